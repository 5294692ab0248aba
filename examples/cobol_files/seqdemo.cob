      *> A COBOL client of the sequential file entry point: creates a
      *> file, writes three records, reads them back, rewrites one and
      *> checks the result. The file name is the first argument. The
      *> run stops at the first failure, naming the status's meaning.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. seqdemo.

       DATA DIVISION.
       WORKING-STORAGE SECTION.
      *> Request codes and open modes of _povpSeqFS.
       78 REQ-CLOSE           VALUE 1.
       78 REQ-CREATE          VALUE 2.
       78 REQ-WRITE           VALUE 4.
       78 REQ-OPEN            VALUE 5.
       78 REQ-GET-ATTRIBUTES  VALUE 6.
       78 REQ-REWRITE         VALUE 7.
       78 REQ-READ-FIRST      VALUE 21.
       78 REQ-READ-NEXT       VALUE 23.
       78 MODE-INPUT          VALUE 0.
       78 MODE-INPUT-OUTPUT   VALUE 2.
       78 MODE-EXTEND         VALUE 3.

       01 WS-REQUEST          USAGE BINARY-SHORT.
       01 WS-MODE             USAGE BINARY-CHAR UNSIGNED.
       01 WS-STATUS           USAGE BINARY-SHORT.
       01 WS-HANDLE           USAGE POINTER.
       01 WS-LENGTH           USAGE BINARY-LONG UNSIGNED.
       01 WS-FILE-NAME        PIC X(1024).
       01 WS-ARGUMENT         PIC X(1000).

       01 FILE-ATTRIBUTES.
          05 FA-RECORD-COUNT  USAGE BINARY-LONG UNSIGNED.
          05 FA-MIN-LENGTH    USAGE BINARY-LONG UNSIGNED.
          05 FA-MAX-LENGTH    USAGE BINARY-LONG UNSIGNED.
          05 FA-THIRD-LENGTH  USAGE BINARY-LONG UNSIGNED.
          05 FA-BLOCK-SIZE    USAGE BINARY-SHORT UNSIGNED.
          05 FA-KEY-COUNT     USAGE BINARY-SHORT.
          05 FA-OPTIONS       USAGE BINARY-SHORT.
          05 FA-RESERVED      USAGE BINARY-SHORT UNSIGNED.

       01 WS-RECORD           PIC X(200).
       01 WS-EXPECTED.
          05 FILLER PIC X(40) VALUE "FIRST RECORD".
          05 FILLER PIC X(40) VALUE "SECOND RECORD, A LITTLE LONGER".
          05 FILLER PIC X(40) VALUE "THIRD".
       01 WS-EXPECTED-TABLE REDEFINES WS-EXPECTED.
          05 WS-EXPECTED-TEXT PIC X(40) OCCURS 3.
       01 WS-LENGTHS.
          05 FILLER USAGE BINARY-LONG UNSIGNED VALUE 12.
          05 FILLER USAGE BINARY-LONG UNSIGNED VALUE 30.
          05 FILLER USAGE BINARY-LONG UNSIGNED VALUE 5.
       01 WS-LENGTH-TABLE REDEFINES WS-LENGTHS.
          05 WS-EXPECTED-LENGTH USAGE BINARY-LONG UNSIGNED OCCURS 3.
       01 WS-INDEX            PIC 9(4).
       01 WS-STATUS-TEXT      PIC X(60).

       PROCEDURE DIVISION.
       MAIN.
           ACCEPT WS-ARGUMENT FROM ARGUMENT-VALUE
           IF WS-ARGUMENT = SPACES
               DISPLAY "usage: seqdemo FILE-NAME" UPON SYSERR
               DISPLAY "  creates or replaces that sequential file"
                       UPON SYSERR
               MOVE 2 TO RETURN-CODE
               STOP RUN
           END-IF
           STRING WS-ARGUMENT DELIMITED BY SPACE
                  X"00" DELIMITED BY SIZE
                  INTO WS-FILE-NAME

      *>   Create, then write the three records.
           INITIALIZE FILE-ATTRIBUTES
           MOVE 1 TO FA-MIN-LENGTH
           MOVE 200 TO FA-MAX-LENGTH
           MOVE REQ-CREATE TO WS-REQUEST
           PERFORM CALL-FS-ATTRIBUTES
           PERFORM EXPECT-OK

           MOVE MODE-INPUT-OUTPUT TO WS-MODE
           PERFORM OPEN-FILE
           PERFORM VARYING WS-INDEX FROM 1 BY 1 UNTIL WS-INDEX > 3
               MOVE WS-EXPECTED-TEXT(WS-INDEX) TO WS-RECORD
               MOVE WS-EXPECTED-LENGTH(WS-INDEX) TO WS-LENGTH
               MOVE REQ-WRITE TO WS-REQUEST
               PERFORM CALL-FS
               PERFORM EXPECT-OK
           END-PERFORM
           PERFORM CLOSE-FILE

      *>   Read back in input-output mode and rewrite the second record.
           MOVE MODE-INPUT-OUTPUT TO WS-MODE
           PERFORM OPEN-FILE
           PERFORM VARYING WS-INDEX FROM 1 BY 1 UNTIL WS-INDEX > 3
               PERFORM READ-AND-CHECK
               IF WS-INDEX = 2
                   MOVE "SECOND RECORD, NOW REWRITTEN!!" TO WS-RECORD
                   MOVE WS-RECORD(1:30) TO WS-EXPECTED-TEXT(2)
                   MOVE 30 TO WS-LENGTH
                   MOVE REQ-REWRITE TO WS-REQUEST
                   PERFORM CALL-FS
                   PERFORM EXPECT-OK
               END-IF
           END-PERFORM
           PERFORM CLOSE-FILE

      *>   Append one more record.
           MOVE MODE-EXTEND TO WS-MODE
           PERFORM OPEN-FILE
           MOVE "FOURTH" TO WS-RECORD
           MOVE 6 TO WS-LENGTH
           MOVE REQ-WRITE TO WS-REQUEST
           PERFORM CALL-FS
           PERFORM EXPECT-OK
           PERFORM CLOSE-FILE

      *>   Read everything back for input, then hit the end of the file.
           MOVE MODE-INPUT TO WS-MODE
           PERFORM OPEN-FILE
           MOVE REQ-GET-ATTRIBUTES TO WS-REQUEST
           PERFORM CALL-FS-ATTRIBUTES
           PERFORM EXPECT-OK
           IF FA-BLOCK-SIZE NOT = 4096 OR FA-MAX-LENGTH NOT = 200
               DISPLAY "wrong attributes: " FA-BLOCK-SIZE " "
                       FA-MAX-LENGTH
               PERFORM STOP-FAILED
           END-IF
           PERFORM VARYING WS-INDEX FROM 1 BY 1 UNTIL WS-INDEX > 3
               PERFORM READ-AND-CHECK
           END-PERFORM
           MOVE 200 TO WS-LENGTH
           MOVE REQ-READ-NEXT TO WS-REQUEST
           PERFORM CALL-FS
           PERFORM EXPECT-OK
           IF WS-LENGTH NOT = 6 OR WS-RECORD(1:6) NOT = "FOURTH"
               DISPLAY "fourth record wrong: status " WS-STATUS
               PERFORM STOP-FAILED
           END-IF
           MOVE 200 TO WS-LENGTH
           PERFORM CALL-FS
           IF WS-STATUS NOT = 9
               DISPLAY "expected end of file (status 9)" UPON SYSERR
               PERFORM STOP-WITH-STATUS
           END-IF
           PERFORM CLOSE-FILE

           DISPLAY "seqdemo: all sequential requests passed"
           MOVE 0 TO RETURN-CODE
           STOP RUN.

       CALL-FS.
           CALL "_povpSeqFS" USING BY VALUE WS-REQUEST
                                   BY REFERENCE WS-HANDLE
                                   BY REFERENCE WS-RECORD
                                   BY REFERENCE WS-LENGTH
                                   BY REFERENCE WS-FILE-NAME
                                   BY VALUE WS-MODE
                             RETURNING WS-STATUS
           END-CALL.

      *> Create and get-attributes take the attribute record as data.
       CALL-FS-ATTRIBUTES.
           CALL "_povpSeqFS" USING BY VALUE WS-REQUEST
                                   BY REFERENCE WS-HANDLE
                                   BY REFERENCE FILE-ATTRIBUTES
                                   BY REFERENCE WS-LENGTH
                                   BY REFERENCE WS-FILE-NAME
                                   BY VALUE WS-MODE
                             RETURNING WS-STATUS
           END-CALL.

       EXPECT-OK.
           IF WS-STATUS NOT = 0
               PERFORM STOP-WITH-STATUS
           END-IF.

       OPEN-FILE.
           MOVE REQ-OPEN TO WS-REQUEST
           PERFORM CALL-FS
           PERFORM EXPECT-OK.

       CLOSE-FILE.
           MOVE REQ-CLOSE TO WS-REQUEST
           PERFORM CALL-FS
           PERFORM EXPECT-OK.

       READ-AND-CHECK.
           MOVE SPACES TO WS-RECORD
           MOVE 200 TO WS-LENGTH
           IF WS-INDEX = 1
               MOVE REQ-READ-FIRST TO WS-REQUEST
           ELSE
               MOVE REQ-READ-NEXT TO WS-REQUEST
           END-IF
           PERFORM CALL-FS
           PERFORM EXPECT-OK
           IF WS-LENGTH NOT = WS-EXPECTED-LENGTH(WS-INDEX)
               OR WS-RECORD(1:40) NOT = WS-EXPECTED-TEXT(WS-INDEX)
               DISPLAY "record " WS-INDEX " read back wrong: "
                       WS-LENGTH " [" WS-RECORD(1:40) "]"
               PERFORM STOP-FAILED
           END-IF.

      *> A check other than a status failed: its line is shown already.
       STOP-FAILED.
           MOVE 1 TO RETURN-CODE
           STOP RUN.

       COPY "fsstatus.cpy".

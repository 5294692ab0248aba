      *> A COBOL client of the indexed file entry point: creates a file
      *> with a primary key and an alternate key that allows duplicates,
      *> writes four records, reads by key, reads on in key order,
      *> rewrites and deletes a record, then checks the file read back
      *> for input. The file name is the first argument. The run stops
      *> at the first failure, naming the status's meaning.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. isamdemo.

       DATA DIVISION.
       WORKING-STORAGE SECTION.
      *> Request codes, open modes and statuses of _povpIsam.
       78 REQ-CLOSE           VALUE 1.
       78 REQ-CREATE          VALUE 2.
       78 REQ-DELETE          VALUE 3.
       78 REQ-WRITE           VALUE 4.
       78 REQ-OPEN            VALUE 5.
       78 REQ-GET-ATTRIBUTES  VALUE 6.
       78 REQ-REWRITE         VALUE 7.
       78 REQ-READ-EQUAL      VALUE 11.
       78 REQ-READ-FIRST      VALUE 21.
       78 REQ-READ-NEXT       VALUE 23.
       78 MODE-INPUT          VALUE 0.
       78 MODE-INPUT-OUTPUT   VALUE 2.
       78 KEY-PRIMARY         VALUE 0.
       78 KEY-NAME            VALUE 1.
       78 ST-NO-RECORD        VALUE 4.
       78 ST-END-OF-FILE      VALUE 9.
       78 ST-DUPLICATE-NAME   VALUE 12.

       01 WS-REQUEST          USAGE BINARY-SHORT.
       01 WS-OPTION           USAGE BINARY-CHAR UNSIGNED.
       01 WS-STATUS           USAGE BINARY-SHORT.
       01 WS-WANTED           USAGE BINARY-SHORT.
       01 WS-HANDLE           USAGE POINTER.
       01 WS-LENGTH           USAGE BINARY-LONG UNSIGNED.
       01 WS-FILE-NAME        PIC X(1024).
       01 WS-ARGUMENT         PIC X(1000).
       01 WS-KEY              PIC X(256).

      *> The attribute record, followed by one description per key.
       01 FILE-ATTRIBUTES.
          05 FA-RECORD-COUNT  USAGE BINARY-LONG UNSIGNED.
          05 FA-MIN-LENGTH    USAGE BINARY-LONG UNSIGNED.
          05 FA-MAX-LENGTH    USAGE BINARY-LONG UNSIGNED.
          05 FA-THIRD-LENGTH  USAGE BINARY-LONG UNSIGNED.
          05 FA-BLOCK-SIZE    USAGE BINARY-SHORT UNSIGNED.
          05 FA-KEY-COUNT     USAGE BINARY-SHORT.
          05 FA-OPTIONS       USAGE BINARY-SHORT.
          05 FA-RESERVED      USAGE BINARY-SHORT UNSIGNED.
          05 FA-KEY OCCURS 2.
             10 KD-POSITION   USAGE BINARY-SHORT UNSIGNED.
             10 KD-LENGTH     USAGE BINARY-SHORT UNSIGNED.
             10 KD-FLAGS      USAGE BINARY-SHORT UNSIGNED.
             10 KD-TYPE       USAGE BINARY-CHAR UNSIGNED.
             10 KD-RESERVED   USAGE BINARY-CHAR UNSIGNED.

       01 CUSTOMER.
          05 CU-NUMBER        PIC 9(6).
          05 CU-NAME          PIC X(10).
          05 CU-CITY          PIC X(24).
       01 WS-DATA.
          05 FILLER PIC X(40)
             VALUE "000010SMITH     LONDON".
          05 FILLER PIC X(40)
             VALUE "000020BROWN     PARIS".
          05 FILLER PIC X(40)
             VALUE "000030JONES     ROME".
          05 FILLER PIC X(40)
             VALUE "000040SMITH     MADRID".
       01 WS-DATA-TABLE REDEFINES WS-DATA.
          05 WS-CUSTOMER PIC X(40) OCCURS 4.
       01 WS-INDEX            PIC 9(4).
       01 WS-EXPECT-NUMBER    PIC 9(6).
       01 WS-STATUS-TEXT      PIC X(60).

       PROCEDURE DIVISION.
       MAIN.
           ACCEPT WS-ARGUMENT FROM ARGUMENT-VALUE
           IF WS-ARGUMENT = SPACES
               DISPLAY "usage: isamdemo FILE-NAME" UPON SYSERR
               DISPLAY "  creates or replaces that indexed file"
                       UPON SYSERR
               MOVE 2 TO RETURN-CODE
               STOP RUN
           END-IF
           STRING WS-ARGUMENT DELIMITED BY SPACE
                  X"00" DELIMITED BY SIZE
                  INTO WS-FILE-NAME

      *>   Create: primary key CU-NUMBER, alternate key CU-NAME with
      *>   duplicates. The create option 0 replaces an older file.
           INITIALIZE FILE-ATTRIBUTES
           MOVE 16 TO FA-MIN-LENGTH
           MOVE 40 TO FA-MAX-LENGTH
           MOVE 2 TO FA-KEY-COUNT
           MOVE 1 TO KD-POSITION(1)
           MOVE 6 TO KD-LENGTH(1)
           MOVE 7 TO KD-POSITION(2)
           MOVE 10 TO KD-LENGTH(2)
           MOVE 1 TO KD-FLAGS(2)
           MOVE 0 TO WS-OPTION
           MOVE REQ-CREATE TO WS-REQUEST
           CALL "_povpIsam" USING BY VALUE WS-REQUEST
                                  BY REFERENCE WS-HANDLE
                                  BY REFERENCE FILE-ATTRIBUTES
                                  BY REFERENCE WS-LENGTH
                                  BY REFERENCE WS-FILE-NAME
                                  BY VALUE WS-OPTION
                            RETURNING WS-STATUS
           END-CALL
           MOVE 0 TO WS-WANTED
           PERFORM EXPECT-STATUS

           MOVE MODE-INPUT-OUTPUT TO WS-OPTION
           PERFORM OPEN-FILE
           PERFORM VARYING WS-INDEX FROM 1 BY 1 UNTIL WS-INDEX > 4
               MOVE WS-CUSTOMER(WS-INDEX) TO CUSTOMER
               MOVE 40 TO WS-LENGTH
               MOVE KEY-PRIMARY TO WS-OPTION
               MOVE REQ-WRITE TO WS-REQUEST
               PERFORM CALL-FS
      *>       The second SMITH is written with the duplicate status.
               IF WS-INDEX = 4
                   MOVE ST-DUPLICATE-NAME TO WS-WANTED
               ELSE
                   MOVE 0 TO WS-WANTED
               END-IF
               PERFORM EXPECT-STATUS
           END-PERFORM

      *>   Read by primary key.
           MOVE "000030" TO WS-KEY
           MOVE KEY-PRIMARY TO WS-OPTION
           MOVE REQ-READ-EQUAL TO WS-REQUEST
           MOVE 0 TO WS-WANTED
           MOVE 30 TO WS-EXPECT-NUMBER
           PERFORM READ-AND-CHECK
           IF CU-CITY NOT = "ROME"
               DISPLAY "read by key gave " CUSTOMER
               PERFORM STOP-FAILED
           END-IF

      *>   Read by name: the first SMITH, another one follows; then read
      *>   next along the names gives the second SMITH and the end.
           MOVE "SMITH" TO WS-KEY
           MOVE KEY-NAME TO WS-OPTION
           MOVE REQ-READ-EQUAL TO WS-REQUEST
           MOVE ST-DUPLICATE-NAME TO WS-WANTED
           MOVE 10 TO WS-EXPECT-NUMBER
           PERFORM READ-AND-CHECK
           MOVE REQ-READ-NEXT TO WS-REQUEST
           MOVE 0 TO WS-WANTED
           MOVE 40 TO WS-EXPECT-NUMBER
           PERFORM READ-AND-CHECK
           MOVE 40 TO WS-LENGTH
           PERFORM CALL-FS
           MOVE ST-END-OF-FILE TO WS-WANTED
           PERFORM EXPECT-STATUS

      *>   Rewrite customer 20 with a new name.
           MOVE "000020" TO WS-KEY
           MOVE KEY-PRIMARY TO WS-OPTION
           MOVE REQ-READ-EQUAL TO WS-REQUEST
           MOVE 0 TO WS-WANTED
           MOVE 20 TO WS-EXPECT-NUMBER
           PERFORM READ-AND-CHECK
           MOVE "ADAMS" TO CU-NAME
           MOVE 40 TO WS-LENGTH
           MOVE REQ-REWRITE TO WS-REQUEST
           PERFORM CALL-FS
           PERFORM EXPECT-STATUS
           MOVE KEY-NAME TO WS-OPTION
           MOVE REQ-READ-FIRST TO WS-REQUEST
           MOVE 20 TO WS-EXPECT-NUMBER
           PERFORM READ-AND-CHECK
           IF CU-NAME NOT = "ADAMS"
               DISPLAY "rewritten record reads " CUSTOMER
               PERFORM STOP-FAILED
           END-IF

      *>   Delete customer 30; reading it again finds nothing.
           MOVE "000030" TO WS-KEY
           MOVE KEY-PRIMARY TO WS-OPTION
           MOVE REQ-READ-EQUAL TO WS-REQUEST
           MOVE 30 TO WS-EXPECT-NUMBER
           PERFORM READ-AND-CHECK
           MOVE REQ-DELETE TO WS-REQUEST
           PERFORM CALL-FS
           PERFORM EXPECT-STATUS
           MOVE "000030" TO WS-KEY
           MOVE 40 TO WS-LENGTH
           MOVE REQ-READ-EQUAL TO WS-REQUEST
           PERFORM CALL-FS
           MOVE ST-NO-RECORD TO WS-WANTED
           PERFORM EXPECT-STATUS
           PERFORM CLOSE-FILE

      *>   For input: three records in primary key order, three left.
           MOVE MODE-INPUT TO WS-OPTION
           PERFORM OPEN-FILE
           MOVE KEY-PRIMARY TO WS-OPTION
           MOVE 0 TO WS-WANTED
           MOVE REQ-READ-FIRST TO WS-REQUEST
           MOVE 10 TO WS-EXPECT-NUMBER
           PERFORM READ-AND-CHECK
           MOVE REQ-READ-NEXT TO WS-REQUEST
           MOVE 20 TO WS-EXPECT-NUMBER
           PERFORM READ-AND-CHECK
           MOVE 40 TO WS-EXPECT-NUMBER
           PERFORM READ-AND-CHECK
           MOVE 40 TO WS-LENGTH
           PERFORM CALL-FS
           MOVE ST-END-OF-FILE TO WS-WANTED
           PERFORM EXPECT-STATUS
           MOVE 40 TO WS-LENGTH
           MOVE REQ-GET-ATTRIBUTES TO WS-REQUEST
           CALL "_povpIsam" USING BY VALUE WS-REQUEST
                                  BY REFERENCE WS-HANDLE
                                  BY REFERENCE FILE-ATTRIBUTES
                                  BY REFERENCE WS-LENGTH
                                  BY REFERENCE WS-KEY
                                  BY VALUE WS-OPTION
                            RETURNING WS-STATUS
           END-CALL
           MOVE 0 TO WS-WANTED
           PERFORM EXPECT-STATUS
           IF FA-RECORD-COUNT NOT = 3 OR KD-LENGTH(2) NOT = 10
               DISPLAY "wrong attributes: " FA-RECORD-COUNT " "
                       KD-LENGTH(2)
               PERFORM STOP-FAILED
           END-IF
           PERFORM CLOSE-FILE

           DISPLAY "isamdemo: all indexed requests passed"
           MOVE 0 TO RETURN-CODE
           STOP RUN.

       CALL-FS.
           CALL "_povpIsam" USING BY VALUE WS-REQUEST
                                  BY REFERENCE WS-HANDLE
                                  BY REFERENCE CUSTOMER
                                  BY REFERENCE WS-LENGTH
                                  BY REFERENCE WS-KEY
                                  BY VALUE WS-OPTION
                            RETURNING WS-STATUS
           END-CALL.

       EXPECT-STATUS.
           IF WS-STATUS NOT = WS-WANTED
               DISPLAY "expected status " WS-WANTED UPON SYSERR
               PERFORM STOP-WITH-STATUS
           END-IF.

       OPEN-FILE.
           MOVE REQ-OPEN TO WS-REQUEST
           CALL "_povpIsam" USING BY VALUE WS-REQUEST
                                  BY REFERENCE WS-HANDLE
                                  BY REFERENCE CUSTOMER
                                  BY REFERENCE WS-LENGTH
                                  BY REFERENCE WS-FILE-NAME
                                  BY VALUE WS-OPTION
                            RETURNING WS-STATUS
           END-CALL
           MOVE 0 TO WS-WANTED
           PERFORM EXPECT-STATUS.

       CLOSE-FILE.
           MOVE REQ-CLOSE TO WS-REQUEST
           PERFORM CALL-FS
           MOVE 0 TO WS-WANTED
           PERFORM EXPECT-STATUS
           IF WS-HANDLE NOT = NULL
               DISPLAY "close left the handle set"
               PERFORM STOP-FAILED
           END-IF.

      *> Reads with the request, key and option set by the caller and
      *> checks the status and the customer number read.
       READ-AND-CHECK.
           MOVE SPACES TO CUSTOMER
           MOVE 40 TO WS-LENGTH
           PERFORM CALL-FS
           PERFORM EXPECT-STATUS
           IF CU-NUMBER NOT = WS-EXPECT-NUMBER OR WS-LENGTH NOT = 40
               DISPLAY "request " WS-REQUEST " read " CUSTOMER
                       " length " WS-LENGTH
               PERFORM STOP-FAILED
           END-IF.

      *> A check other than a status failed: its line is shown already.
       STOP-FAILED.
           MOVE 1 TO RETURN-CODE
           STOP RUN.

       COPY "fsstatus.cpy".

      *> The meaning of a status of _povpSeqFS and _povpIsam (the
      *> POVFS_* constants of povroqfs.h). The program declares
      *> WS-STATUS, WS-REQUEST and WS-STATUS-TEXT PIC X(60).
      *> STOP-WITH-STATUS shows the failed request with the meaning of
      *> its status on the error output and ends the run with code 1.
       STOP-WITH-STATUS.
           EVALUATE WS-STATUS
               WHEN 0  MOVE "success" TO WS-STATUS-TEXT
               WHEN 1  MOVE "unknown request code or open mode"
                           TO WS-STATUS-TEXT
               WHEN 2  MOVE "input/output error" TO WS-STATUS-TEXT
               WHEN 3  MOVE "file not open (null or invalid handle)"
                           TO WS-STATUS-TEXT
               WHEN 4  MOVE "no record satisfies the key condition"
                           TO WS-STATUS-TEXT
               WHEN 5  MOVE "duplicate key where none is allowed"
                           TO WS-STATUS-TEXT
               WHEN 6  MOVE "key number not below the number of keys"
                           TO WS-STATUS-TEXT
               WHEN 9  MOVE "end of file" TO WS-STATUS-TEXT
               WHEN 10 MOVE "no current record" TO WS-STATUS-TEXT
               WHEN 11 MOVE "out of memory, or attribute area too small"
                           TO WS-STATUS-TEXT
               WHEN 12 MOVE "success with a duplicate alternate key"
                           TO WS-STATUS-TEXT
               WHEN 13 MOVE "primary key below the previous one"
                           TO WS-STATUS-TEXT
               WHEN 14 MOVE "record ends before the end of the last key"
                           TO WS-STATUS-TEXT
               WHEN 15 MOVE "access denied (or header cannot be read)"
                           TO WS-STATUS-TEXT
               WHEN 16 MOVE "file exists" TO WS-STATUS-TEXT
               WHEN 17 MOVE "lock violation" TO WS-STATUS-TEXT
               WHEN 18 MOVE "file open elsewhere in a conflicting mode"
                           TO WS-STATUS-TEXT
               WHEN 21 MOVE "not a file of this file system"
                           TO WS-STATUS-TEXT
               WHEN 22 MOVE "number of keys outside 1 to 255"
                           TO WS-STATUS-TEXT
               WHEN 23 MOVE "page size of an older indexed file"
                           TO WS-STATUS-TEXT
               WHEN 24 MOVE "older indexed file with too long records"
                           TO WS-STATUS-TEXT
               WHEN 25 MOVE "sequential file opened as an indexed one"
                           TO WS-STATUS-TEXT
               WHEN 29 MOVE "file name too long" TO WS-STATUS-TEXT
               WHEN 30 MOVE "indexed file damaged" TO WS-STATUS-TEXT
               WHEN 1000 MOVE "indexed file opened as a sequential one"
                           TO WS-STATUS-TEXT
               WHEN OTHER MOVE "unknown status" TO WS-STATUS-TEXT
           END-EVALUATE
           DISPLAY "request " WS-REQUEST " failed with status "
                   WS-STATUS ": " FUNCTION TRIM(WS-STATUS-TEXT)
                   UPON SYSERR
           MOVE 1 TO RETURN-CODE
           STOP RUN.

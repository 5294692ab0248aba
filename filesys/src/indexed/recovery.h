// Recovery of an indexed file from the journal a writer left behind (it died, or its
// close failed). The journal's undo images take the data file back to its last checkpoint,
// a sound file; the requests that succeeded since are then replayed through the ordinary
// request code, the result is written out and the journal removed.
//
// Recovery may itself be cut short at any point: the journal stays until the end and every
// step can be done again.
#pragma once

#include "platform/file.h"

namespace qel::filesys::indexed {

// `data` is the data file `name`, open with the exclusive lock. Returns 0 when there was
// nothing to recover or the file has been recovered; 30 when the journal and the file do not
// agree (the file is left as it is); another status when reading or writing failed.
int recoverIndexedFile(const char* name, platform::File& data, bool durable);

// Create replaces the data file: a journal left for the old file goes with it (called with
// the new file's exclusive lock held). A file of another kind under the journal's name
// stays.
int discardIndexedJournal(const char* name, bool durable);

}  // namespace qel::filesys::indexed

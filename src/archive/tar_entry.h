#ifndef ZORV_TAR_ENTRY_H
#define ZORV_TAR_ENTRY_H

#include <stdint.h>

#include "../platform/platform.h"
#include "entry.h"

// Reads the next entry of a tar archive: its header and every extension
// record before it; `first` says that the header record is in current_header
// already (the first one, read to tell the format). The kind is entry_end at
// a short read or at a record whose name field starts with a NUL. Returns 0,
// after writing "ZORV erreur : Seeking error !", when a move over an
// extension record's data failed; 1 otherwise.
int read_tar_entry(platform::File *stream, archive_entry *entry, int first);

#endif

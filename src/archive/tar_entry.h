#ifndef ZORV_TAR_ENTRY_H
#define ZORV_TAR_ENTRY_H

#include <stdint.h>

#include "../platform/platform.h"
#include "pax_records.h"

// What an entry is to the commands.
const int entry_end = 0;         // the end of the archive: no entry
const int entry_file = 1;        // typeflag NUL or '0'
const int entry_directory = 2;   // typeflag '5'
const int entry_unsupported = 3; // links, devices, sparse files, anything else

// One entry of the archive, as the listing and the extraction see it. The
// records that only describe the next entry (long names, pax headers) are read
// on the way and never show as entries of their own.
struct tar_entry {
  int kind;
  int64_t size;                   // bytes of data after the header, passed over or copied
  uint32_t name_length;           // at most max_name_length
  char name[max_name_length + 1]; // '\' separators, NUL-terminated; may hold control bytes
};

// The entry last read.
extern tar_entry current_entry;

// Reads the next entry: its header and every extension record before it.
// The kind is entry_end at a short read or at a record whose name field
// starts with a NUL. Returns 0, after writing "ZORV erreur : Seeking error !",
// when a move over an extension record's data failed, or "ZORV erreur : ce
// n'est pas une archive tar !" when the archive's first record is not a tar
// header (its checksum is wrong); 1 otherwise.
int read_entry(platform::File *stream, tar_entry *entry);

#endif

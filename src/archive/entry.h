#ifndef ZORV_ENTRY_H
#define ZORV_ENTRY_H

#include <stdint.h>

#include "../platform/platform.h"
#include "pax_records.h"

// What an entry is to the commands.
const int entry_end = 0;         // the end of the archive: no entry
const int entry_file = 1;        // a regular file
const int entry_directory = 2;   // a directory
const int entry_unsupported = 3; // links, devices, encrypted data, a method not decoded

// One entry of the archive, tar or zip, as the listing and the extraction see
// it. The records that only describe the next entry (long names, pax headers)
// are read on the way and never show as entries of their own.
struct archive_entry {
  int kind;
  int64_t size;                   // tar: bytes of data after the header
  platform::file_time time;       // when it was last changed, as the archive says
  uint32_t name_length;           // at most max_name_length
  char name[max_name_length + 1]; // '\' separators, NUL-terminated; may hold control bytes
};

// The entry last read.
extern archive_entry current_entry;

// Reads the next entry. The first call tells the format by the first bytes:
// a tar header whose checksum holds, or the signatures a zip begins with;
// anything else gets "ZORV erreur : ce n'est pas une archive tar !" and 0. The
// kind is entry_end where the entries end, at a short read or where the
// format says. Returns 0 after writing a message when the walk cannot go on.
int read_entry(platform::File *stream, archive_entry *entry);

// Copies the data of the file entry just read into `output`, which was just
// created, and closes it. Returns 1 when the whole data arrived and, where it
// was decoded or its sizes and CRC-32 are known, checked; 0 otherwise, having
// closed `output` with what reached it and written the message that belongs
// on the entry's console line: the archive cut, damaged or without memory to
// decode it, a write refused.
int copy_entry(platform::File *stream, platform::File *output);

// Passes over the data of the entry just read (listing, a directory, an entry
// not extracted). Returns 0, after writing a message line where one belongs,
// when the walk cannot go on.
int pass_entry(platform::File *stream);

#endif

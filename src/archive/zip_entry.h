#ifndef ZORV_ZIP_ENTRY_H
#define ZORV_ZIP_ENTRY_H

#include <stdint.h>

#include "../platform/platform.h"
#include "entry.h"

// A zip archive read strictly forwards, local header after local header, as
// it comes (through a pipe too): the central directory at its end is never
// read. Each entry's data ends where its header's compressed size says, where
// its decoder ends, or at its data descriptor.

// Whether the first `count` bytes of an archive begin a zip: a local header,
// the end record of an empty zip, or a spanning marker before a local header.
int zip_begins(const unsigned char *bytes, uint32_t count);

// Starts reading the zip `stream`, whose first `count` bytes were read already.
void start_zip(platform::File *stream, const unsigned char *first, uint32_t count);

// Reads the next local header. The kind is entry_end at a signature of what
// follows the entries (central directory, end records, digital signature,
// archive extra data), at other bytes where a header should be, at a header
// cut short, or at an empty name. Returns 0 only after a failed seek, told.
int read_zip_entry(archive_entry *entry);

// As copy_entry and pass_entry, for the entry just read.
int copy_zip_entry(platform::File *output);
int pass_zip_entry();

#endif

#ifndef ZORV_ZIP_ENTRY_H
#define ZORV_ZIP_ENTRY_H

#include <stdint.h>

#include "../platform/platform.h"
#include "entry.h"

// A zip archive read strictly forwards, local header after local header, as
// it comes (through a pipe too), then its central directory, which must list
// the same entries. Each entry's data ends where its header's compressed size
// says, where its decoder ends, or at its data descriptor.

// Whether the first `count` bytes of an archive begin a zip: a local header,
// the end record of an empty zip, or a spanning marker before a local header.
int zip_begins(const unsigned char *bytes, uint32_t count);

// Starts reading the zip `stream`, whose first `count` bytes were read already.
void start_zip(platform::File *stream, const unsigned char *first, uint32_t count);

// Reads the next local header. Where the local headers end (at any bytes
// that are none), the kind is entry_end once the central directory and the
// end record after them describe the entries read. Returns 0 after a message
// when the walk cannot go on: a failed seek, an archive that ends inside an
// entry or before its end record, bytes that are no zip record, a central
// directory that lists other entries.
int read_zip_entry(archive_entry *entry);

// As copy_entry and pass_entry, for the entry just read.
int copy_zip_entry(platform::File *output);
int pass_zip_entry();

#endif

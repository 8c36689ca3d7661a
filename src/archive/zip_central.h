#ifndef ZORV_ZIP_CENTRAL_H
#define ZORV_ZIP_CENTRAL_H

#include <stdint.h>

#include "entry.h"

// A zip ends with its central directory, which lists every entry again. The
// walk reads the local headers; once they end, the central directory is read
// on to its end record and must list the same entries: the same number, and
// each with the same name bytes, method, encryption flag, CRC-32 and sizes.
// Both lists are kept as a count and sums of a hash per entry (its name's
// CRC-32, the other values stirred in), so that they are compared whatever
// their order, in constant memory.

// What one list holds.
struct zip_listing {
  uint32_t count;
  uint32_t sum;
  uint32_t squares;
};

// Adds an entry: the CRC-32 of its name bytes, and its other values.
void list_zip_entry(zip_listing *listing, uint32_t name_crc, uint32_t method, uint32_t flags,
                    uint32_t crc, uint64_t compressed, uint64_t size);

// The bytes of the archive after the entries, as the zip reader hands them
// out: at least `count` of them at the reading position, or 0 when the
// archive ends first; and a move over `count` of them (0 when it ends first).
const unsigned char *zip_ahead(uint32_t count);
int zip_pass(uint32_t count);

// Reads the central header at the reading position into `listed`, its name
// through `scratch`'s; 0 when the archive ends inside it.
int zip_central_entry(archive_entry *scratch, zip_listing *listed);

// Reads what follows the last local header, the reading position there, up
// to the end of the end record, and compares the central directory's list
// with `walked`. Returns 1 when the two are the same list; 0 when the bytes
// end first, hold something else, or list other entries (nothing is told).
int central_directory_matches(const zip_listing *walked, archive_entry *scratch);

#endif

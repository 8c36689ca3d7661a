#ifndef ZORV_TAR_HEADER_H
#define ZORV_TAR_HEADER_H

#include <stdint.h>

#include "../platform/platform.h"

// A tar archive is a sequence of 512-byte records: each entry is one header record
// followed by its data in whole records, the last one filled up with zero bytes.
// Every number in a header is ASCII octal, except the base-256 sizes of very large
// entries.
struct tar_header {
  char name[100];     // 0-99: may fill all 100 bytes without a NUL
  char mode[8];       // 100-107
  char uid[8];        // 108-115
  char gid[8];        // 116-123
  char size[12];      // 124-135
  char mtime[12];     // 136-147
  char chksum[8];     // 148-155: verified in the first record only
  char typeflag;      // 156: see tar_entry.h
  char linkname[100]; // 157-256
  char magic[6];      // 257-262: "ustar" and a NUL in POSIX records
  char version[2];    // 263-264
  char uname[32];     // 265-296
  char gname[32];     // 297-328
  char devmajor[8];   // 329-336
  char devminor[8];   // 337-344
  char prefix[155];   // 345-499: POSIX records only; GNU keeps other things here
  char fill[12];      // 500-511
};

static_assert(sizeof(tar_header) == 512, "a header is one record");

// The one header record of the program: the last record read.
extern tar_header current_header;

// Reads the next 512-byte record into `record`. Returns 1 when a whole record
// was read, 0 at a short read (the end of the archive).
int read_header(platform::File *stream, tar_header *record);

// Whether the record's checksum is right: the octal number in `chksum` (after
// leading spaces, up to the first byte that is not a digit; no digit is wrong)
// equals the sum of the record's bytes with `chksum` counted as eight spaces,
// the bytes taken unsigned or, as old writers did, signed.
int checksum_right(const tar_header *record);

// The length of a text field: up to its first NUL, or the whole field.
uint32_t field_length(const char *field, uint32_t width);

// The entry's size in bytes, never negative: octal after leading blanks, or
// base-256 when the field starts with 0x80; 0 when the field holds no number.
int64_t parse_size(const tar_header *record);

// The entry's modification time in seconds since 1970 UTC: octal after
// leading blanks, or base-256 (which may be negative). Returns 0 when the
// field holds no number.
int parse_time(const tar_header *record, int64_t *seconds);

// Moves over an entry's data and zero fill, from just after its header.
// Returns 0 when the move failed.
int skip_entry(platform::File *stream, int64_t size);

// Moves over the zero fill after `size` bytes of data that were read.
// Returns 0 when the move failed.
int skip_padding(platform::File *stream, int64_t size);

#endif

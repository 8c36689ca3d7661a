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
  char chksum[8];     // 148-155: not verified
  char typeflag;      // 156: NUL or '0' file, '5' directory, anything else unsupported
  char linkname[100]; // 157-256
  char rest[255];     // 257-511: ustar magic, owner names, devices, prefix; unused
};

static_assert(sizeof(tar_header) == 512, "a header is one record");

// The one header record of the program: the last record read.
extern tar_header current_header;

// Reads the next 512-byte record into `record` and turns the name's '/' into '\'.
// Returns 1 when a whole record was read, 0 at a short read (the end of the archive).
int read_header(platform::File *stream, tar_header *record);

// The length of the entry name: up to its first NUL, or all 100 bytes.
uint32_t name_length(const tar_header *record);

// The entry's size in bytes, never negative: octal after leading blanks, or
// base-256 when the field starts with 0x80; 0 when the field holds no number.
int64_t parse_size(const tar_header *record);

// How many bytes of data follow the header in the archive: the size field, but
// none for hard links, symbolic links and directories, which never store data
// even when an archiver puts a number there (a directory's allocation size, a
// link's length). Passing over such a number would swallow real headers.
int64_t stored_size(const tar_header *record);

// Moves over an entry's data and zero fill, from just after its header.
// Returns 0 when the move failed.
int skip_entry(platform::File *stream, int64_t size);

// Moves over the zero fill after `size` bytes of data that were read.
// Returns 0 when the move failed.
int skip_padding(platform::File *stream, int64_t size);

#endif

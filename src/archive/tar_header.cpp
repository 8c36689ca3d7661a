#include "tar_header.h"

tar_header current_header;

int read_header(platform::File *stream, tar_header *record) {
  return platform::read(stream, record, sizeof *record) == sizeof *record;
}

uint32_t field_length(const char *field, uint32_t width) {
  uint32_t length = 0;
  while (length < width && field[length] != '\0')
    length++;
  return length;
}

namespace {

// The octal number of a numeric field, after leading blanks, up to the first
// byte that is no octal digit; 0 when there is no digit (`*value` is 0 then).
// Twelve octal digits are 36 bits: no overflow is possible.
int octal(const unsigned char *field, uint32_t width, uint64_t *value) {
  uint32_t i = 0;
  while (i < width && (field[i] == ' ' || field[i] == '\t'))
    i++;
  uint32_t first = i;
  *value = 0;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; i++)
    *value = *value * 8 + (field[i] - '0');
  return i > first;
}

} // namespace

// Entries of 8 GiB and more do not fit eleven octal digits; archivers then store
// the size big-endian in the field's last 11 bytes behind a 0x80 marker:
//   80 00 00 00 00 00 00 02 00 00 00 00   = 0x200000000 bytes (8 GiB)
// 11 bytes can hold more than 63 bits, so the value saturates.
int64_t parse_size(const tar_header *record) {
  const unsigned char *field = reinterpret_cast<const unsigned char *>(record->size);
  const uint32_t width = sizeof record->size;
  uint64_t value = 0;
  if (field[0] == 0x80) {
    for (uint32_t i = 1; i < width; i++) {
      if (value > (static_cast<uint64_t>(INT64_MAX) >> 8))
        return INT64_MAX;
      value = (value << 8) | field[i];
    }
    return static_cast<int64_t>(value);
  }
  octal(field, width, &value);
  return static_cast<int64_t>(value);
}

// GNU tar writes times before 1970 (and past eleven octal digits) in base
// 256: 0x80 then a positive number, or 0xFF and a negative one in two's
// complement, big-endian over the field's bytes; of these the last eight
// hold any time there is.
int parse_time(const tar_header *record, int64_t *seconds) {
  const unsigned char *field = reinterpret_cast<const unsigned char *>(record->mtime);
  const uint32_t width = sizeof record->mtime;
  if (field[0] == 0x80 || field[0] == 0xFF) {
    uint64_t value = field[0] == 0xFF ? ~static_cast<uint64_t>(0) : 0;
    for (uint32_t i = 1; i < width; i++)
      value = (value << 8) | field[i];
    *seconds = static_cast<int64_t>(value);
    return 1;
  }
  uint64_t value;
  if (!octal(field, width, &value))
    return 0;
  *seconds = static_cast<int64_t>(value);
  return 1;
}

namespace {

// Data is stored in whole records: the zero fill completes the last one.
uint64_t padding_of(int64_t size) { return (512 - (static_cast<uint64_t>(size) & 511)) & 511; }

} // namespace

int skip_entry(platform::File *stream, int64_t size) {
  return platform::skip(stream, static_cast<uint64_t>(size) + padding_of(size));
}

int skip_padding(platform::File *stream, int64_t size) {
  return platform::skip(stream, padding_of(size));
}

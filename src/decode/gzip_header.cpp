// A gzip member's header, passed over byte by byte from the decoder's input.

#include "decoder.h"

namespace decode {

namespace {

// The next byte of the header, folded into its CRC-32 (bit by bit: a header
// is a few bytes).
int header_byte(input *in, uint32_t *crc, uint32_t *value) {
  if (input_ahead(in, 1) == 0)
    return 0;
  *value = in->bytes[in->start++];
  *crc ^= *value;
  for (int k = 0; k < 8; k++)
    *crc = *crc & 1 ? 0xEDB88320u ^ (*crc >> 1) : *crc >> 1;
  return 1;
}

// A little-endian number of `count` (at most 4) header bytes.
int header_number(input *in, uint32_t *crc, uint32_t count, uint32_t *value) {
  *value = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t byte;
    if (!header_byte(in, crc, &byte))
      return 0;
    *value |= byte << (8 * i);
  }
  return 1;
}

} // namespace

int pass_gzip_header(input *in) {
  uint32_t crc = 0xFFFFFFFFu, magic, flags, value;
  if (!header_number(in, &crc, 3, &magic) || magic != 0x088B1F ||
      !header_byte(in, &crc, &flags) || (flags & 0xE0) || !header_number(in, &crc, 4, &value) ||
      !header_number(in, &crc, 2, &value))
    return 0;
  if (flags & 0x04) {
    uint32_t length;
    if (!header_number(in, &crc, 2, &length))
      return 0;
    while (length-- > 0)
      if (!header_byte(in, &crc, &value))
        return 0;
  }
  for (uint32_t field = 0x08; field <= 0x10; field <<= 1) {
    if (!(flags & field))
      continue;
    do {
      if (!header_byte(in, &crc, &value))
        return 0;
    } while (value != 0);
  }
  if (flags & 0x02) {
    uint32_t expected = ~crc & 0xFFFF;
    if (!header_number(in, &crc, 2, &value) || value != expected)
      return 0;
  }
  return 1;
}

} // namespace decode

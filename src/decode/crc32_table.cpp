// The CRC-32 of gzip and zip (reflected, polynomial EDB88320h) from tables,
// four bytes a step, where no library gives it: the own inflate built on the
// host (ZORV.COM has its own, with its tables outside its segment).

#include "decoder.h"

namespace decode {

namespace {

// table[k][n] is the CRC of the byte n followed by k zero bytes.
uint32_t table[4][256];

void make_table() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++)
      c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; n++)
    for (int k = 1; k < 4; k++)
      table[k][n] = table[0][table[k - 1][n] & 0xFF] ^ (table[k - 1][n] >> 8);
}

} // namespace

uint32_t crc32(uint32_t value, const unsigned char *bytes, uint32_t count) {
  if (table[0][1] == 0)
    make_table();
  value = ~value;
  for (uint32_t words = count / 4; words > 0; words--) {
    value ^= static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
             static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    bytes += 4;
    value = table[3][value & 0xFF] ^ table[2][(value >> 8) & 0xFF] ^
            table[1][(value >> 16) & 0xFF] ^ table[0][value >> 24];
  }
  for (count &= 3; count > 0; count--)
    value = table[0][(value ^ *bytes++) & 0xFF] ^ (value >> 8);
  return ~value;
}

} // namespace decode

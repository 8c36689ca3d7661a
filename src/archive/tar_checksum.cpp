// The checksum of a tar header: the walk checks every header with it, and
// recognition tells a tar's first record from a .lzma header, which has no
// magic.

#include "tar_header.h"

int checksum_right(const tar_header *record) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(record);
  const uint32_t first = 148;
  const uint32_t width = sizeof record->chksum;
  uint32_t i = 0;
  while (i < width && record->chksum[i] == ' ')
    i++;
  if (i == width || record->chksum[i] < '0' || record->chksum[i] > '7')
    return 0;
  // Eight octal digits are 24 bits: no overflow.
  uint32_t stored = 0;
  for (; i < width && record->chksum[i] >= '0' && record->chksum[i] <= '7'; i++)
    stored = stored * 8 + static_cast<uint32_t>(record->chksum[i] - '0');
  // Every header is checked, and ZORV.COM's 386 reads a tar of small files
  // at the pace of this loop: four bytes a step, in two pairs of 16-bit lanes
  // (a lane adds at most 128 bytes). The checksum field counts as eight
  // spaces.
  uint32_t even = 0, odd = 0;
  for (uint32_t at = 0; at < sizeof *record; at += 4) {
    uint32_t word;
    __builtin_memcpy(&word, bytes + at, 4);
    even += word & 0x00FF00FF;
    odd += word >> 8 & 0x00FF00FF;
  }
  uint32_t sum = (even & 0xFFFF) + (even >> 16) + (odd & 0xFFFF) + (odd >> 16) + 8 * ' ';
  uint32_t highs = 0;
  for (uint32_t at = first; at < first + width; at++)
    sum -= bytes[at];
  if (stored == sum)
    return 1;
  // Old writers summed the bytes signed: each from 0x80 counts 256 less.
  for (uint32_t at = 0; at < sizeof *record; at++)
    if (bytes[at] >= 0x80 && (at < first || at >= first + width))
      highs++;
  return stored == sum - 256 * highs;
}

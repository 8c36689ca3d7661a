#ifndef ZORV_LZW_TABLE_H
#define ZORV_LZW_TABLE_H

#include <stdint.h>

// The code table of compress's LZW: for each code from 256, the code of the
// string it extends and the byte it adds (16-bit codes: 65,536 entries, 192
// KiB). Behind these calls, so that a system whose program has no room for it
// (DOS, ZORV_LZW_FAR_TABLE) can keep it elsewhere, or keep less.
namespace lzw {

const uint32_t table_entries = 65536;

#if ZORV_LZW_FAR_TABLE

// 0 when the system has not the memory.
int table_open();
void table_close();
void table_set(uint32_t code, uint32_t prefix, uint32_t suffix);
uint32_t table_prefix(uint32_t code);
uint32_t table_suffix(uint32_t code);
// The length of a code's string (a byte's is 1), and its first byte.
uint32_t table_length(uint32_t code, uint32_t *first);
// Writes the last `count` bytes of a code's string, backwards from `end`.
void table_write(uint32_t code, unsigned char *end, uint32_t count);

#else

// With each entry its string's length and first byte too (384 KiB in all), so
// that a string is written in one walk.
inline uint16_t prefixes[table_entries];
inline unsigned char suffixes[table_entries];
inline uint16_t lengths[table_entries];
inline unsigned char firsts[table_entries];

inline int table_open() { return 1; }
inline void table_close() {}
inline void table_set(uint32_t code, uint32_t prefix, uint32_t suffix) {
  prefixes[code] = static_cast<uint16_t>(prefix);
  suffixes[code] = static_cast<unsigned char>(suffix);
  lengths[code] = static_cast<uint16_t>(prefix < 256 ? 2 : lengths[prefix] + 1);
  firsts[code] = static_cast<unsigned char>(prefix < 256 ? prefix : firsts[prefix]);
}
inline uint32_t table_prefix(uint32_t code) { return prefixes[code]; }
inline uint32_t table_suffix(uint32_t code) { return suffixes[code]; }
// The length of a code's string (a byte's is 1), and its first byte.
inline uint32_t table_length(uint32_t code, uint32_t *first) {
  if (code < 256) {
    *first = code;
    return 1;
  }
  *first = firsts[code];
  return lengths[code];
}
inline void table_write(uint32_t code, unsigned char *end, uint32_t count) {
  for (; count > 1 && code >= 256; count--, code = prefixes[code])
    *--end = suffixes[code];
  *--end = static_cast<unsigned char>(code >= 256 ? suffixes[code] : code);
}

#endif

} // namespace lzw

#endif

#ifndef ZORV_LZW_TABLE_H
#define ZORV_LZW_TABLE_H

#include <stdint.h>

// The code table of compress's LZW: for each code from 256, the code of the
// string it extends and the byte it adds. 16-bit codes need 65,536 entries,
// 192 KiB: in the program's memory on most systems, in memory asked of DOS on
// DOS (ZORV_LZW_FAR_TABLE), where the program's segment has no room.
namespace lzw {

const uint32_t table_entries = 65536;

#if ZORV_LZW_FAR_TABLE

// 0 when the system has not the memory.
int table_open();
void table_close();
void table_set(uint32_t code, uint32_t prefix, uint32_t suffix);
uint32_t table_prefix(uint32_t code);
uint32_t table_suffix(uint32_t code);

#else

inline uint16_t prefixes[table_entries];
inline unsigned char suffixes[table_entries];

inline int table_open() { return 1; }
inline void table_close() {}
inline void table_set(uint32_t code, uint32_t prefix, uint32_t suffix) {
  prefixes[code] = static_cast<uint16_t>(prefix);
  suffixes[code] = static_cast<unsigned char>(suffix);
}
inline uint32_t table_prefix(uint32_t code) { return prefixes[code]; }
inline uint32_t table_suffix(uint32_t code) { return suffixes[code]; }

#endif

} // namespace lzw

#endif

#ifndef ZORV_INFLATE_WINDOW_H
#define ZORV_INFLATE_WINDOW_H

#include <stdint.h>

// The output that deflate's distances reach back into, 32 KiB (Deflate64's:
// 64 KiB), where the build keeps it: in the program's memory
// (inflate_window_near.cpp), or for ZORV.COM in a block asked of DOS.
// Positions are below the window's size; no call crosses the window's end.
namespace inflate {

const uint32_t deflate_window = 32768;
const uint32_t deflate64_window = 65536;

// Makes a window of at least `size` bytes (one of the two above); 0 when
// there is no memory for it.
int window_open(uint32_t size);
void window_close();

void window_put(uint32_t at, const unsigned char *bytes, uint32_t count);
void window_get(uint32_t at, unsigned char *bytes, uint32_t count);
// Copies forwards one byte at a time, so that a copy whose source overlaps
// its destination repeats the bytes, as deflate means.
void window_repeat(uint32_t to, uint32_t from, uint32_t count);

} // namespace inflate

#endif

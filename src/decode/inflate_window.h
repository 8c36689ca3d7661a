#ifndef ZORV_INFLATE_WINDOW_H
#define ZORV_INFLATE_WINDOW_H

#include <stdint.h>

// The 32 KiB of output that deflate's distances reach back into, where the
// build keeps it: in the program's memory (inflate_window_near.cpp), or for
// ZORV.COM in a block asked of DOS. Positions are below window_size; no call
// crosses the window's end.
namespace inflate {

const uint32_t window_size = 32768;

// Makes the window; 0 when there is no memory for it.
int window_open();
void window_close();

void window_put(uint32_t at, const unsigned char *bytes, uint32_t count);
void window_get(uint32_t at, unsigned char *bytes, uint32_t count);
// Copies forwards one byte at a time, so that a copy whose source overlaps
// its destination repeats the bytes, as deflate means.
void window_repeat(uint32_t to, uint32_t from, uint32_t count);

} // namespace inflate

#endif

// The window in the program's own memory: where memory is flat.

#include "inflate_window.h"

namespace inflate {

namespace {

// Sized for Deflate64; a 32 KiB window uses only the first half.
unsigned char window[deflate64_window];

} // namespace

int window_open(uint32_t) { return 1; }
void window_close() {}

void window_put(uint32_t at, const unsigned char *bytes, uint32_t count) {
  __builtin_memcpy(window + at, bytes, count);
}

void window_get(uint32_t at, unsigned char *bytes, uint32_t count) {
  __builtin_memcpy(bytes, window + at, count);
}

void window_repeat(uint32_t to, uint32_t from, uint32_t count) {
  unsigned char *d = window + to;
  const unsigned char *s = window + from;
  // memcpy is defined only for ranges that share no byte.
  if (to >= from + count || from >= to + count) {
    __builtin_memcpy(d, s, count);
    return;
  }
  // With from 10, to 11 and count 4, each step reads the byte just written, so byte 10 fills 11 to
  // 14.
  while (count-- > 0)
    *d++ = *s++;
}

} // namespace inflate

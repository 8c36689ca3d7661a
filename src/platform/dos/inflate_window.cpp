// The window of ZORV.COM's inflate: 32 KiB asked of DOS when an archive is
// decoded (64 KiB for a zip's Deflate64 entry), outside the program's
// segment, and given back at its close.

#include "calls.h"
#include "memory.h"
#include "../../decode/inflate_window.h"

namespace inflate {

namespace {

uint16_t segment;
uint32_t held; // the block's size

} // namespace

int window_open(uint32_t size) {
  // A zip's entries keep the window: a Deflate64 one after a deflate one
  // needs the larger block.
  if (segment != 0 && held >= size)
    return 1;
  window_close();
  // The CRC's tables may have come first (a zip's stored entry): the window
  // matters more.
  if (!sys::ask_needed_memory(static_cast<uint16_t>(size / 16), &segment))
    return 0;
  held = size;
  return 1;
}

void window_close() {
  if (segment != 0)
    sys::give_back_memory(segment);
  segment = 0;
}

void window_put(uint32_t at, const unsigned char *bytes, uint32_t count) {
  dos::far_put(segment, at, bytes, count);
}

void window_get(uint32_t at, unsigned char *bytes, uint32_t count) {
  dos::far_get(segment, at, bytes, count);
}

void window_repeat(uint32_t to, uint32_t from, uint32_t count) {
  dos::far_repeat(segment, static_cast<uint16_t>(to), static_cast<uint16_t>(from),
                  static_cast<uint16_t>(count));
}

} // namespace inflate

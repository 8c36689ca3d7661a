// The window of ZORV.COM's inflate: 32 KiB asked of DOS when an archive is
// decoded, outside the program's segment, and given back at its close.

#include "calls.h"
#include "memory.h"
#include "../../decode/inflate_window.h"

namespace inflate {

namespace {

uint16_t segment;

} // namespace

int window_open() {
  if (segment != 0)
    return 1;
  if (sys::ask_memory(window_size / 16, 0, &segment) != 0)
    return 1;
  // The CRC's tables may have come first (a zip's stored entry): the window
  // matters more.
  return sys::give_back_crc_tables() && sys::ask_memory(window_size / 16, 0, &segment) != 0;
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

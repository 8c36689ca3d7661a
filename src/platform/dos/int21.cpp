// The real machine under ZORV.COM: int 21h, and the copies to and from memory
// outside the program's segment. Every DOS call of the program passes here, so
// the carry flag becomes the 1/0 result in this one place.

#include "calls.h"

namespace dos {

int int21(Registers *registers) {
  uint32_t ax = registers->ax;
  uint32_t bx = registers->bx;
  uint32_t cx = registers->cx;
  uint32_t dx = registers->data != 0 ? reinterpret_cast<uint32_t>(registers->data) : registers->dx;
  uint32_t si = reinterpret_cast<uint32_t>(registers->answer);
  // ES in the low half of EDI, DS in the high half: no other register is free.
  uint32_t segments = static_cast<uint32_t>(registers->ds) << 16 | registers->es;
  bool carry;
  // DOS keeps SI, DI, BP and the segment registers for the services used here;
  // SI and DI are listed anyway, as resident software may not. ES and DS are
  // the program's segment again after the call: the compiled code counts on it.
  asm volatile("pushw %%es\n"
               "pushw %%ds\n"
               "testw %%di, %%di\n"
               "jz 1f\n"
               "movw %%di, %%es\n"
               "1:\n"
               "shrl $16, %%edi\n"
               "jz 2f\n"
               "movw %%di, %%ds\n"
               "2:\n"
               "int $0x21\n"
               "popw %%ds\n"
               "popw %%es"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), "+D"(segments)
               :
               : "memory");
  registers->ax = static_cast<uint16_t>(ax);
  registers->bx = static_cast<uint16_t>(bx);
  registers->cx = static_cast<uint16_t>(cx);
  registers->dx = static_cast<uint16_t>(dx);
  return !carry;
}

namespace {

const uint32_t widest_copy = 0xFFF0;

// Copies between the program's memory at `near` and segment:offset, into the
// far memory when `to_far`. segment:offset is made into a segment and an
// offset below 16 first, so that a copy of up to 0FFF0h bytes never wraps.
void far_copy(uint16_t segment, uint32_t offset, void *near, uint32_t count, int to_far) {
  uint32_t at = reinterpret_cast<uint32_t>(near);
  while (count > 0) {
    uint16_t s = static_cast<uint16_t>(segment + (offset >> 4));
    uint32_t o = offset & 15;
    uint32_t n = count < widest_copy ? count : widest_copy;
    uint32_t left = n, from_near = at;
    if (to_far)
      asm volatile("pushw %%es\n"
                   "movw %w[s], %%es\n" ZORV_DOS_COPY
                   "popw %%es"
                   : "+D"(o), "+S"(from_near), "+c"(left)
                   : [s] "r"(s)
                   : "edx", "memory");
    else
      asm volatile("pushw %%ds\n"
                   "movw %w[s], %%ds\n" ZORV_DOS_COPY
                   "popw %%ds"
                   : "+D"(from_near), "+S"(o), "+c"(left)
                   : [s] "r"(s)
                   : "edx", "memory");
    at += n;
    offset += n;
    count -= n;
  }
}

} // namespace

void far_put(uint16_t segment, uint32_t offset, const void *from, uint32_t count) {
  far_copy(segment, offset, const_cast<void *>(from), count, 1);
}

void far_get(uint16_t segment, uint32_t offset, void *to, uint32_t count) {
  far_copy(segment, offset, to, count, 0);
}

// Three copies, each the fewest instructions for its case: a match is copied
// here tens of thousands of times in a small archive.
void far_repeat(uint16_t segment, uint16_t to, uint16_t from, uint16_t count) {
  uint32_t d = to, s = from, left = count;
  if (static_cast<uint16_t>(to - from) >= 4) {
    // The source is at least four bytes behind (or ahead): a word of four
    // bytes read is never one this copy has still to write.
    asm volatile("pushw %%ds\n"
                 "pushw %%es\n"
                 "movw %w[segment], %%ds\n"
                 "movw %w[segment], %%es\n" ZORV_DOS_COPY
                 "popw %%es\n"
                 "popw %%ds"
                 : "+D"(d), "+S"(s), "+c"(left)
                 : [segment] "r"(segment)
                 : "edx", "memory");
  } else if (to - from == 1) {
    // A run of one byte (a tar's zeros): stored four at a time.
    uint32_t byte;
    asm volatile("pushw %%es\n"
                 "movw %w[segment], %%es\n"
                 "movb %%es:(%%esi), %%al\n" ZORV_DOS_FILL
                 "popw %%es"
                 : "+D"(d), "+c"(left), "=&a"(byte)
                 : "S"(s), [segment] "r"(segment)
                 : "edx", "memory");
  } else {
    asm volatile("pushw %%ds\n"
                 "pushw %%es\n"
                 "movw %w[segment], %%ds\n"
                 "movw %w[segment], %%es\n"
                 "rep movsb\n"
                 "popw %%es\n"
                 "popw %%ds"
                 : "+D"(d), "+S"(s), "+c"(left)
                 : [segment] "r"(segment)
                 : "memory");
  }
}

} // namespace dos

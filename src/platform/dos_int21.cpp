// The real machine under ZORV.COM: int 21h, and the copies to and from memory
// outside the program's segment. Every DOS call of the program passes here, so
// the carry flag becomes the 1/0 result in this one place.

#include "dos_calls.h"

namespace dos {

int int21(Registers *registers) {
  uint32_t ax = registers->ax;
  uint32_t bx = registers->bx;
  uint32_t cx = registers->cx;
  uint32_t dx = registers->data != 0 ? reinterpret_cast<uint32_t>(registers->data) : registers->dx;
  uint32_t si = reinterpret_cast<uint32_t>(registers->answer);
  uint32_t es = registers->es;
  bool carry;
  // DOS keeps SI, DI, BP and the segment registers for the services used here;
  // SI and DI are listed anyway, as resident software may not. ES is the
  // program's segment again after the call: the compiled code counts on it.
  asm volatile("pushw %%es\n"
               "testw %w[es], %w[es]\n"
               "jz 1f\n"
               "movw %w[es], %%es\n"
               "1:\n"
               "int $0x21\n"
               "popw %%es"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si), [es] "+D"(es)
               :
               : "memory");
  registers->ax = static_cast<uint16_t>(ax);
  registers->bx = static_cast<uint16_t>(bx);
  registers->cx = static_cast<uint16_t>(cx);
  registers->dx = static_cast<uint16_t>(dx);
  return !carry;
}

namespace {

// segment:offset made into a segment and an offset below 16, so that a copy
// of up to 0FFF0h bytes never wraps inside the segment.
void normalise(uint16_t *segment, uint32_t *offset) {
  *segment = static_cast<uint16_t>(*segment + (*offset >> 4));
  *offset &= 15;
}

const uint32_t widest_copy = 0xFFF0;

} // namespace

void far_put(uint16_t segment, uint32_t offset, const void *from, uint32_t count) {
  while (count > 0) {
    uint16_t s = segment;
    uint32_t o = offset;
    normalise(&s, &o);
    uint32_t n = count < widest_copy ? count : widest_copy;
    uint32_t left = n;
    asm volatile("pushw %%es\n"
                 "movw %w[s], %%es\n"
                 "rep movsb\n"
                 "popw %%es"
                 : "+D"(o), "+S"(from), "+c"(left)
                 : [s] "r"(s)
                 : "memory");
    offset += n;
    count -= n;
  }
}

void far_get(uint16_t segment, uint32_t offset, void *to, uint32_t count) {
  while (count > 0) {
    uint16_t s = segment;
    uint32_t o = offset;
    normalise(&s, &o);
    uint32_t n = count < widest_copy ? count : widest_copy;
    uint32_t left = n;
    asm volatile("pushw %%ds\n"
                 "movw %w[s], %%ds\n"
                 "rep movsb\n"
                 "popw %%ds"
                 : "+D"(to), "+S"(o), "+c"(left)
                 : [s] "r"(s)
                 : "memory");
    offset += n;
    count -= n;
  }
}

} // namespace dos

// The real int 21h, for ZORV.COM. Every DOS call of the program passes here, so
// the carry flag becomes the 1/0 result in this one place.

#include "dos_calls.h"

namespace dos {

int int21(Registers *registers) {
  uint32_t ax = registers->ax;
  uint32_t bx = registers->bx;
  uint32_t cx = registers->cx;
  uint32_t dx = registers->data != 0 ? reinterpret_cast<uint32_t>(registers->data) : registers->dx;
  uint32_t si = reinterpret_cast<uint32_t>(registers->answer);
  bool carry;
  // DOS keeps SI, DI, BP and the segment registers for the services used here;
  // SI and DI are listed anyway, as resident software may not.
  asm volatile("int $0x21"
               : "=@ccc"(carry), "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+S"(si)
               :
               : "edi", "memory");
  registers->ax = static_cast<uint16_t>(ax);
  registers->bx = static_cast<uint16_t>(bx);
  registers->cx = static_cast<uint16_t>(cx);
  registers->dx = static_cast<uint16_t>(dx);
  return !carry;
}

} // namespace dos

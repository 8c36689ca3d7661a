#ifndef ZORV_DOS_CALLS_H
#define ZORV_DOS_CALLS_H

#include <stdint.h>

// A copy from DS:ESI to ES:EDI of ECX bytes, four at a time and then the
// rest (EDX is lost): a 386 moves a word of four bytes in the time of one.
#define ZORV_DOS_COPY                                                                              \
  "movl %%ecx, %%edx\n"                                                                             \
  "shrl $2, %%ecx\n"                                                                               \
  "rep movsl\n"                                                                                    \
  "movl %%edx, %%ecx\n"                                                                             \
  "andl $3, %%ecx\n"                                                                               \
  "rep movsb\n"

// A fill of ECX bytes at ES:EDI with the byte in AL, four at a time and
// then the rest (EAX and EDX are lost).
#define ZORV_DOS_FILL                                                                              \
  "movzbl %%al, %%eax\n"                                                                           \
  "imull $0x01010101, %%eax\n"                                                                     \
  "movl %%ecx, %%edx\n"                                                                             \
  "shrl $2, %%ecx\n"                                                                               \
  "rep stosl\n"                                                                                    \
  "movl %%edx, %%ecx\n"                                                                             \
  "andl $3, %%ecx\n"                                                                               \
  "rep stosb\n"

// One DOS service call: the registers going in and coming out. `data` is the
// buffer or path that DS:DX points at (DS is the program's segment); when it
// is set, it takes the place of `dx` going in. `answer` is the buffer that
// DS:SI points at, for the services that write there. `es`, and `ds` for a
// buffer outside the program's segment (at ds:dx), are set for the call when
// they are not 0.
namespace dos {

struct Registers {
  uint16_t ax;
  uint16_t bx;
  uint16_t cx;
  uint16_t dx;
  const void *data;
  void *answer;
  uint16_t es;
  uint16_t ds;
};

// Calls int 21h. Returns 1 when the carry flag came back clear, 0 when DOS
// reported an error (its code is then in ax). The ZORV.COM build does the real
// interrupt; the host tests of this layer link a recording stand-in.
int int21(Registers *registers);

// Copies `count` bytes between the program's memory and the memory at
// segment:offset, outside the program's segment (offset may pass 64 KiB).
void far_put(uint16_t segment, uint32_t offset, const void *from, uint32_t count);
void far_get(uint16_t segment, uint32_t offset, void *to, uint32_t count);
// Copies inside the memory at `segment`, forwards a byte at a time, so that a
// copy onto bytes just after its source repeats them. No offset passes 64 KiB.
void far_repeat(uint16_t segment, uint16_t to, uint16_t from, uint16_t count);

} // namespace dos

#endif

// compress's code table on DOS: 192 KiB asked of DOS when a .Z archive is
// opened, outside the program's segment, and given back at its close: the
// codes' prefixes first, two bytes each in two blocks of 64 KiB, then their
// bytes. Reached through FS, which nothing else of the program uses: a code
// is looked up for every byte it makes.

#include "memory.h"
#include "../../decode/lzw_table.h"

namespace lzw {

namespace {

uint16_t segment;

// The segment of a code's prefix (and, with `at` 0x2000, of its byte).
inline uint16_t block_of(uint32_t code, uint32_t at) {
  return static_cast<uint16_t>(segment + at + (code >> 15 << 12));
}

} // namespace

int table_open() {
  const uint16_t paragraphs = 3 * table_entries / 16;
  return segment != 0 || sys::ask_needed_memory(paragraphs, &segment);
}

void table_close() {
  if (segment != 0)
    sys::give_back_memory(segment);
  segment = 0;
}

void table_set(uint32_t code, uint32_t prefix, uint32_t suffix) {
  asm volatile("movw %w[block], %%fs\n"
               "movw %w[prefix], %%fs:(%[at])"
               :
               : [block] "r"(block_of(code, 0)), [prefix] "r"(prefix), [at] "r"(code << 1 & 0xFFFF)
               : "memory");
  asm volatile("movw %w[block], %%fs\n"
               "movb %b[suffix], %%fs:(%[at])"
               :
               : [block] "r"(static_cast<uint16_t>(segment + 0x2000)), [suffix] "q"(suffix),
                 [at] "r"(code)
               : "memory");
}

// A link of a string, in 16-bit registers: BX the code, SI the table's
// segment. A prefix is in the block of 64 KiB that the code's top bit names,
// at twice the code's low 15 bits.
#define ZORV_LZW_PREFIX                                                                            \
  "shlw $1, %%bx\n"                                                                                \
  "sbbw %%dx, %%dx\n"                                                                              \
  "andw $0x1000, %%dx\n"                                                                           \
  "addw %%si, %%dx\n"                                                                              \
  "movw %%dx, %%fs\n"                                                                              \
  "movw %%fs:(%%bx), %%bx\n"

uint32_t table_prefix(uint32_t code) {
  uint32_t scratch;
  asm volatile(ZORV_LZW_PREFIX
               : "+b"(code), "=&d"(scratch)
               : "S"(static_cast<uint32_t>(segment))
               : "memory");
  return code;
}

// No room for lengths: the string is walked to its first byte, a link a
// step, as it is for its bytes below.
uint32_t table_length(uint32_t code, uint32_t *first) {
  uint32_t length = 1, scratch;
  asm volatile("1:\n"
               "cmpw $256, %%bx\n"
               "jb 2f\n"
               "incw %%cx\n" ZORV_LZW_PREFIX "jmp 1b\n"
               "2:"
               : "+b"(code), "+c"(length), "=&d"(scratch)
               : "S"(static_cast<uint32_t>(segment))
               : "memory");
  *first = code;
  return length;
}

void table_write(uint32_t code, unsigned char *end, uint32_t count) {
  uint32_t scratch, byte;
  asm volatile("1:\n"
               "decw %%di\n"
               "movb %%bl, %%al\n"
               "cmpw $256, %%bx\n"
               "jb 2f\n"
               "leaw 0x2000(%%si), %%dx\n"
               "movw %%dx, %%fs\n"
               "movb %%fs:(%%bx), %%al\n"
               "2:\n"
               "movb %%al, (%%di)\n"
               "decw %%cx\n"
               "jz 3f\n" ZORV_LZW_PREFIX "jmp 1b\n"
               "3:"
               : "+b"(code), "+D"(end), "+c"(count), "=&d"(scratch), "=&a"(byte)
               : "S"(static_cast<uint32_t>(segment))
               : "memory");
}

uint32_t table_suffix(uint32_t code) {
  uint32_t suffix;
  asm volatile("movw %w[block], %%fs\n"
               "movzbl %%fs:(%[at]), %[suffix]"
               : [suffix] "=r"(suffix)
               : [block] "r"(static_cast<uint16_t>(segment + 0x2000)), [at] "r"(code)
               : "memory");
  return suffix;
}

} // namespace lzw

// The CRC-32 of gzip and zip for ZORV.COM, where every decoded byte passes:
// eight bytes a step from eight tables of 1 KiB, in a block asked of DOS (the
// program's segment has no room left for them). Without that block, a bit at
// a time: slower, never wrong.

#include "../../decode/decoder.h"
#include "memory.h"

namespace {

const uint16_t table_paragraphs = 8 * 1024 / 16;

uint16_t tables; // the block's segment, 0 for none
int asked;

// The CRC register after one byte's eight bits went through it.
uint32_t shift_byte(uint32_t c) {
  for (int k = 0; k < 8; k++)
    c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  return c;
}

void set_table_word(uint32_t offset, uint32_t value) {
  asm volatile("pushw %%es\n"
               "movw %w[segment], %%es\n"
               "movl %[value], %%es:(%[offset])\n"
               "popw %%es"
               :
               : [segment] "r"(tables), [offset] "r"(offset), [value] "r"(value)
               : "memory");
}

// Table k (at k KiB) holds for each byte n the CRC of n followed by k zero
// bytes.
void make_tables() {
  for (uint32_t n = 0; n < 256; n++)
    set_table_word(n * 4, shift_byte(n));
  // Each entry from the one a table before: a zero byte more through table
  // 0. In one loop here, as a call per word took a run on a small archive
  // 20 ms at a 386's pace.
  uint32_t segment = tables;
  asm volatile("pushw %%es\n"
               "movw %%ax, %%es\n"
               "movl $1024, %%esi\n"
               "1:\n"
               "movl %%es:-1024(%%esi), %%edx\n"
               "movzbl %%dl, %%edi\n"
               "shrl $8, %%edx\n"
               "xorl %%es:(,%%edi,4), %%edx\n"
               "movl %%edx, %%es:(%%esi)\n"
               "addl $4, %%esi\n"
               "cmpl $8192, %%esi\n"
               "jb 1b\n"
               "popw %%es"
               : "+a"(segment)
               :
               : "esi", "edi", "edx", "memory", "cc");
}

} // namespace

namespace sys {

int give_back_crc_tables() {
  if (tables == 0)
    return 0;
  give_back_memory(tables);
  tables = 0;
  return 1;
}

} // namespace sys

namespace decode {

uint32_t crc32(uint32_t value, const unsigned char *bytes, uint32_t count) {
  if (!asked) {
    asked = 1;
    if (sys::ask_memory(table_paragraphs, 0, &tables) != 0)
      make_tables();
  }
  value = ~value;
  if (tables == 0) {
    while (count-- > 0)
      value = shift_byte(value ^ *bytes++);
    return ~value;
  }
  // Eight bytes: the first four, with the register, index tables 7 to 4,
  // the next four tables 3 to 0. Then the last bytes one at a time.
  uint32_t segment = tables;
  asm volatile("pushw %%es\n"
               "movw %%ax, %%es\n"
               "pushl %%ecx\n"
               "shrl $3, %%ecx\n"
               "jz 2f\n"
               "1:\n"
               "movl (%%esi), %%eax\n"
               "xorl %%edx, %%eax\n"
               "movl 4(%%esi), %%ebx\n"
               "addl $8, %%esi\n"
               "movzbl %%al, %%edi\n"
               "movl %%es:7168(,%%edi,4), %%edx\n"
               "movzbl %%ah, %%edi\n"
               "xorl %%es:6144(,%%edi,4), %%edx\n"
               "shrl $16, %%eax\n"
               "movzbl %%al, %%edi\n"
               "xorl %%es:5120(,%%edi,4), %%edx\n"
               "movzbl %%ah, %%edi\n"
               "xorl %%es:4096(,%%edi,4), %%edx\n"
               "movzbl %%bl, %%edi\n"
               "xorl %%es:3072(,%%edi,4), %%edx\n"
               "movzbl %%bh, %%edi\n"
               "xorl %%es:2048(,%%edi,4), %%edx\n"
               "shrl $16, %%ebx\n"
               "movzbl %%bl, %%edi\n"
               "xorl %%es:1024(,%%edi,4), %%edx\n"
               "movzbl %%bh, %%edi\n"
               "xorl %%es:(,%%edi,4), %%edx\n"
               "decl %%ecx\n"
               "jnz 1b\n"
               "2:\n"
               "popl %%ecx\n"
               "andl $7, %%ecx\n"
               "jz 4f\n"
               "3:\n"
               "movzbl (%%esi), %%eax\n"
               "incl %%esi\n"
               "xorb %%dl, %%al\n"
               "shrl $8, %%edx\n"
               "xorl %%es:(,%%eax,4), %%edx\n"
               "decl %%ecx\n"
               "jnz 3b\n"
               "4:\n"
               "popw %%es"
               : "+S"(bytes), "+d"(value), "+c"(count), "+a"(segment)
               :
               : "ebx", "edi", "memory", "cc");
  return ~value;
}

} // namespace decode

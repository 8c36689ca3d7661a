// What a .COM needs before and after the core, and nothing more: the startup,
// the command line as DOS programs split it, the exit, and the memory functions
// the compiler may call. There is no C library.

#include <stddef.h>
#include <stdint.h>

#include "../../front/front.h"
#include "calls.h"
#include "../platform.h"

// DOS starts a .COM at 0100h with CS = DS = ES = SS = its PSP and SP near the top
// of the segment. The compiled code addresses the stack through ESP, whose high
// half DOS does not clear; and DOS does not zero .bss. A .COM gets the largest
// block DOS has: when that is less than the 64 KiB segment (PSP word 2, the
// segment past the block), the data and the stack would lie on memory that is
// not the program's, and it says so and ends before touching any.
asm(".section .text.start, \"ax\"\n"
    ".globl _start\n"
    "_start:\n"
    "  movw 2, %ax\n"
    "  movw %cs, %bx\n"
    "  subw %bx, %ax\n"
    "  cmpw $0x1000, %ax\n"
    "  jb 1f\n"
    "  movzwl %sp, %esp\n"
    "  cld\n"
    "  movw $__bss_start, %di\n"
    "  movw $__bss_end, %cx\n"
    "  subw %di, %cx\n"
    "  xorb %al, %al\n"
    "  rep stosb\n"
    "  calll dos_main\n"
    "  movb $0x4C, %ah\n" // AH=4Ch exit, AL the exit status dos_main returned
    "  int $0x21\n"
    "1:\n"
    "  movw $2f, %dx\n" // AH=09h write the text at DS:DX up to '$'
    "  movb $0x09, %ah\n"
    "  int $0x21\n"
    "  movw $0x4C01, %ax\n" // a fault told: ERRORLEVEL 1
    "  int $0x21\n"
    "2:\n"
    "  .ascii \"\\r\\nZORV - v0.3b\\r\\n\\r\\nZORV erreur : m\\202moire insuffisante !\\r\\n$\"\n"
    ".text\n");

namespace {

const int most_arguments = 64;
char tail[128];
char *arguments[most_arguments + 1];
char program[] = "ZORV";

// The command tail: its length at PSP offset 80h, the text from 81h, ending in
// CR. Words are split on spaces and tabs; DOS knows no quoting.
int split_command_line(char **argv) {
  const unsigned char *psp_tail;
  asm("movl $0x80, %0" : "=r"(psp_tail)); // an address the compiler must not reason about
  uint32_t length = psp_tail[0];
  if (length > 126)
    length = 126;
  for (uint32_t i = 0; i < length && psp_tail[1 + i] != '\r'; i++)
    tail[i] = static_cast<char>(psp_tail[1 + i]);
  int argc = 0;
  argv[argc++] = program;
  char *p = tail;
  while (argc < most_arguments) {
    while (*p == ' ' || *p == '\t')
      *p++ = '\0';
    if (*p == '\0')
      break;
    argv[argc++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t')
      p++;
  }
  argv[argc] = 0;
  return argc;
}

} // namespace

// Returns the exit status, which the startup hands to DOS (ERRORLEVEL).
extern "C" int dos_main() {
  int status = zorv_main(split_command_line(arguments), arguments);
  platform::finish();
  return status;
}

// The compiler turns struct copies and some loops into these calls.
extern "C" void *memcpy(void *to, const void *from, size_t count) {
  void *d = to;
  asm volatile(ZORV_DOS_COPY : "+D"(d), "+S"(from), "+c"(count) : : "edx", "memory");
  return to;
}

extern "C" void *memmove(void *to, const void *from, size_t count) {
  if (to <= from)
    return memcpy(to, from, count);
  unsigned char *d = static_cast<unsigned char *>(to);
  const unsigned char *s = static_cast<const unsigned char *>(from);
  while (count-- > 0)
    d[count] = s[count];
  return to;
}

extern "C" void *memset(void *to, int value, size_t count) {
  void *d = to;
  asm volatile(ZORV_DOS_FILL : "+D"(d), "+c"(count), "+a"(value) : : "edx", "memory");
  return to;
}

extern "C" int memcmp(const void *a, const void *b, size_t count) {
  const unsigned char *x = static_cast<const unsigned char *>(a);
  const unsigned char *y = static_cast<const unsigned char *>(b);
  for (size_t i = 0; i < count; i++)
    if (x[i] != y[i])
      return x[i] < y[i] ? -1 : 1;
  return 0;
}

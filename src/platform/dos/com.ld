/* ZORV.COM: a flat image loaded at 0100h of its segment, startup first.
   Linked as ELF, then copied out flat (objcopy -O binary): ld collects
   unused sections only when it writes ELF. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

SECTIONS
{
  . = 0x100;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  __file_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}

/* Nothing would run a static constructor. */
ASSERT(SIZEOF(.init_array) == 0, "ZORV.COM has static constructors")
/* A .COM of 32 KiB at most: what DOS users copy onto a floppy with the rest. */
ASSERT(__file_end - 0x100 <= 32 * 1024, "ZORV.COM is over 32 KiB")
/* What DOS leaves above .bss is the stack: keep 6 KiB of it. */
ASSERT(__bss_end <= 0xFFFE - 0x1800, "ZORV.COM leaves too little stack")

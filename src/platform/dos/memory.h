#ifndef ZORV_DOS_MEMORY_H
#define ZORV_DOS_MEMORY_H

#include <stdint.h>

// Memory asked of DOS, outside ZORV.COM's 64 KiB segment: the table of
// directories, the inflate window and the blocks that big files and
// compressed archives move through. Reached with dos::far_put and far_get.
namespace sys {

// Asks DOS for a block of `paragraphs` (16 bytes each); `or_less`: the largest
// block DOS has when it has less. Returns the paragraphs got, 0 for none;
// `*segment` is the block's.
uint16_t ask_memory(uint16_t paragraphs, int or_less, uint16_t *segment);
void give_back_memory(uint16_t segment);

// Gives the CRC-32's tables back, for memory that is needed more (the CRC
// goes on without them); 1 when there were some.
int give_back_crc_tables();

// Asks DOS for a block that a decoder cannot go without (the inflate's
// window, compress's table): when DOS has not the memory, the CRC-32's
// tables, which may have come first, are given back and it is asked again.
inline int ask_needed_memory(uint16_t paragraphs, uint16_t *segment) {
  return ask_memory(paragraphs, 0, segment) != 0 ||
         (give_back_crc_tables() && ask_memory(paragraphs, 0, segment) != 0);
}

} // namespace sys

#endif

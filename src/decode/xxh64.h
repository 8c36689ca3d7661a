#ifndef ZORV_XXH64_H
#define ZORV_XXH64_H

#include <stdint.h>

// XXH64 with seed 0, the hash whose low 32 bits end a zstd frame that has a
// content checksum, taken over the frame's bytes as they are decoded.
namespace decode {

struct xxh64_state {
  uint64_t lanes[4];
  uint64_t total;
  unsigned char tail[32]; // bytes not yet making a whole stripe
  uint32_t tail_count;
};

void xxh64_start(xxh64_state *state);
void xxh64_add(xxh64_state *state, const unsigned char *bytes, uint32_t count);
uint64_t xxh64_digest(const xxh64_state *state);

} // namespace decode

#endif

// XXH64: four lanes over stripes of 32 bytes, merged, then the last bytes
// and the avalanche.

#include "xxh64.h"

namespace decode {

namespace {

const uint64_t prime1 = 0x9E3779B185EBCA87ull;
const uint64_t prime2 = 0xC2B2AE3D27D4EB4Full;
const uint64_t prime3 = 0x165667B19E3779F9ull;
const uint64_t prime4 = 0x85EBCA77C2B2AE63ull;
const uint64_t prime5 = 0x27D4EB2F165667C5ull;

uint64_t rotate(uint64_t value, int bits) { return value << bits | value >> (64 - bits); }

uint64_t read64(const unsigned char *p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; i--)
    value = value << 8 | p[i];
  return value;
}

uint32_t read32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t round(uint64_t lane, uint64_t input) {
  lane += input * prime2;
  return rotate(lane, 31) * prime1;
}

uint64_t merge(uint64_t hash, uint64_t lane) {
  hash ^= round(0, lane);
  return hash * prime1 + prime4;
}

void stripe(uint64_t *lanes, const unsigned char *p) {
  for (int i = 0; i < 4; i++)
    lanes[i] = round(lanes[i], read64(p + 8 * i));
}

} // namespace

void xxh64_start(xxh64_state *state) {
  state->lanes[0] = prime1 + prime2;
  state->lanes[1] = prime2;
  state->lanes[2] = 0;
  state->lanes[3] = 0 - prime1;
  state->total = 0;
  state->tail_count = 0;
}

void xxh64_add(xxh64_state *state, const unsigned char *bytes, uint32_t count) {
  state->total += count;
  if (state->tail_count > 0) {
    while (count > 0 && state->tail_count < 32) {
      state->tail[state->tail_count++] = *bytes++;
      count--;
    }
    if (state->tail_count < 32)
      return;
    stripe(state->lanes, state->tail);
    state->tail_count = 0;
  }
  // The lanes in registers over the long runs.
  uint64_t lanes[4] = {state->lanes[0], state->lanes[1], state->lanes[2], state->lanes[3]};
  for (; count >= 32; bytes += 32, count -= 32)
    stripe(lanes, bytes);
  for (int i = 0; i < 4; i++)
    state->lanes[i] = lanes[i];
  for (uint32_t i = 0; i < count; i++)
    state->tail[i] = bytes[i];
  state->tail_count = count;
}

uint64_t xxh64_digest(const xxh64_state *state) {
  const uint64_t *v = state->lanes;
  uint64_t hash;
  if (state->total >= 32) {
    hash = rotate(v[0], 1) + rotate(v[1], 7) + rotate(v[2], 12) + rotate(v[3], 18);
    for (int i = 0; i < 4; i++)
      hash = merge(hash, v[i]);
  } else {
    hash = prime5;
  }
  hash += state->total;
  const unsigned char *p = state->tail;
  uint32_t left = state->tail_count;
  for (; left >= 8; p += 8, left -= 8) {
    hash ^= round(0, read64(p));
    hash = rotate(hash, 27) * prime1 + prime4;
  }
  if (left >= 4) {
    hash ^= static_cast<uint64_t>(read32(p)) * prime1;
    hash = rotate(hash, 23) * prime2 + prime3;
    p += 4;
    left -= 4;
  }
  for (; left > 0; p++, left--) {
    hash ^= *p * prime5;
    hash = rotate(hash, 11) * prime1;
  }
  hash ^= hash >> 33;
  hash *= prime2;
  hash ^= hash >> 29;
  hash *= prime3;
  hash ^= hash >> 32;
  return hash;
}

} // namespace decode

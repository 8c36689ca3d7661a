#ifndef ZORV_SHORT_NAME_H
#define ZORV_SHORT_NAME_H

#include <stdint.h>

// Generated names are eight decimal digits, zero-filled, a dot and the extension:
// 00000000.FIC, 00000001.DIR.
const uint32_t largest_counter = 99999999;

// Writes "%08i.<extension>" of `counter` and a NUL into `out` (14 bytes).
// Returns 0, writing nothing, when the counter needs more than eight digits.
int make_short_name(char *out, uint32_t counter, const char *extension);

#endif

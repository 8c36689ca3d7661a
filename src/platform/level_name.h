#ifndef ZORV_LEVEL_NAME_H
#define ZORV_LEVEL_NAME_H

#include <stdint.h>

// The name of the directory at one level of the walk's way: "NNNNNNNN.DIR"
// and a NUL, in `out` (13 bytes). The walk never makes a number of more
// than eight digits.
inline void level_name(char *out, uint32_t number) {
  for (int i = 7; i >= 0; i--) {
    out[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  out[8] = '.';
  out[9] = 'D';
  out[10] = 'I';
  out[11] = 'R';
  out[12] = '\0';
}

#endif

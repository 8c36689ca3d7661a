#ifndef ZORV_TEXT_H
#define ZORV_TEXT_H

#include <stdint.h>

// The length of a NUL-terminated byte string: the core has no C library on DOS.
inline uint32_t text_length(const char *text) {
  uint32_t length = 0;
  while (text[length] != '\0')
    length++;
  return length;
}

#endif

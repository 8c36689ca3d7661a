/*
 * Turns a counter into a fixed-width name, filling digits from the right.
 */
#include "short_name.h"

int make_short_name(char *out, uint32_t counter, const char *extension) {
  if (counter > largest_counter)
    return 0;
  for (int i = 7; i >= 0; i--) {
    out[i] = static_cast<char>('0' + counter % 10);
    counter /= 10;
  }
  out[8] = '.';
  uint32_t i = 0;
  // Longer extensions are cut, so the NUL lands at out[12] at most.
  for (; i < 3 && extension[i] != '\0'; i++)
    out[9 + i] = extension[i];
  out[9 + i] = '\0';
  return 1;
}

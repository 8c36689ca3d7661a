#ifndef ZORV_PATH_LIMIT_H
#define ZORV_PATH_LIMIT_H

#include <stdint.h>

// DOS and Windows bound the length of a path, and with it how deep a tree of
// NNNNNNNN.DIR can go. ZORV asks before it makes a directory, so that a tree
// deeper than the system holds is placed whole in the deepest directory that
// fits instead of being lost.

// DOS keeps the current directory in 64 characters after the drive letter,
// leading backslash included: "\A\B\00000000.DIR". FreeDOS refuses the 65th.
const uint32_t dos_path_limit = 64;

// Windows without long paths: MAX_PATH (260, the NUL included) less the room
// for a 12-character name and its backslash inside the new directory, so that
// every file made there still fits: "C:\A\00000000.DIR".
const uint32_t windows_path_limit = 246;

// Whether the directory `name`, made in the directory whose whole path is
// `current` (with or without a backslash at its end), has a path of at most
// `limit` characters.
inline int path_fits(const char *current, const char *name, uint32_t limit) {
  uint32_t length = 0;
  while (current[length] != '\0')
    length++;
  if (length == 0 || current[length - 1] != '\\')
    length++;
  for (uint32_t i = 0; name[i] != '\0'; i++)
    length++;
  return length <= limit;
}

#endif

#ifndef ZORV_WINDOWS_HANDLES_H
#define ZORV_WINDOWS_HANDLES_H

#include <windows.h>

// The core's handles are small numbers, each a slot of a Windows handle.
namespace sys {

HANDLE handle_of(int slot);
// Puts `handle` in a free slot; closes it and returns 0 when none is free.
int take_slot(HANDLE handle, int *slot);
// Takes the handle out of its slot, which is free again; the handle stays open.
HANDLE release_slot(int slot);

// A name of the folder the walk is in, with the path from the drive down:
// the walk never moves the process's current directory. Before a walk, the
// name itself. The returned text lasts until the next call.
const char *in_current(const char *name);
// The path of the folder the walk is in; 0 before a walk.
const char *current_folder();

} // namespace sys

#endif

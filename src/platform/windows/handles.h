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

} // namespace sys

#endif

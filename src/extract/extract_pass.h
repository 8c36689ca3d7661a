#ifndef ZORV_EXTRACT_PASS_H
#define ZORV_EXTRACT_PASS_H

#include "../archive/entry.h"
#include "../platform/platform.h"

// The `x` command: extracts the archive into the current directory, each file as
// NNNNNNNN.FIC, each directory as NNNNNNNN.DIR, numbered per directory, in the
// directory its path names (made on the way when the archive has no entry for
// it), described by the last level of its name. Returns 1 when the end of the
// archive was reached, back in the starting directory, 0 after a failure, which
// leaves the process in the directory where it happened.
int extract_pass(platform::File *stream);

#endif

#ifndef ZORV_EXTRACT_PASS_H
#define ZORV_EXTRACT_PASS_H

#include "../archive/tar_entry.h"
#include "../platform/platform.h"

// The name of the directory entry whose level the walk is in, with '\' separators
// and a '\' at its end; empty at the top level. The descriptions of the entries
// inside are their names without it.
const uint32_t max_prefix_length = max_name_length + 1;
extern char current_prefix[max_prefix_length + 1];

// The `x` command: extracts the archive into the current directory, each file as
// NNNNNNNN.FIC, each directory as NNNNNNNN.DIR, numbered per directory, with the
// archive name as the description. Returns 1 when the end of the archive was
// reached, 0 after a failure, which leaves the process in the directory where it
// happened.
int extract_pass(platform::File *stream);

#endif

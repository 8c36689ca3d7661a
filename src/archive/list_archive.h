#ifndef ZORV_LIST_ARCHIVE_H
#define ZORV_LIST_ARCHIVE_H

#include "../platform/platform.h"

// The `d` command: writes the name of every entry, one per line, in archive
// order, whatever its type. Ends at the end of the archive, or after a failed
// move with "ZORV erreur : Seeking error !".
void list_archive(platform::File *stream);

#endif

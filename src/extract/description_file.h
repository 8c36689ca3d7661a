#ifndef ZORV_DESCRIPTION_FILE_H
#define ZORV_DESCRIPTION_FILE_H

#include <stdint.h>

// 4DOS keeps one description per file name in the hidden file "descript.ion" of
// each directory, one line each: the short name, a space, the description, CR LF.

// Appends the line "<short_name> <description>" CR LF, the description being
// the `length` bytes at `description`, at the byte end of the current
// directory's "descript.ion" (created when missing), control bytes of the
// description written as '?', and hands it to the system (on DOS, committed).
// The file stays open for the next lines of the same directory (and, where
// the system holds directories, for when the walk comes back), until
// close_descriptions. Returns 0 when the line could not be written whole: the
// file cannot be opened (or is no plain file of this directory: a link, a
// pipe, a directory), or a write failed; the file is then cut back to what it
// held before the line, and closed.
int append_description(const char *short_name, const char *description, uint32_t length);

// Takes the line just appended back out of the file: what it names could
// not be made after all (its name taken meanwhile, the directory refused), and
// no line ever names what the run did not make.
void take_back_description();

// Puts the current directory's description file down before the walk goes
// elsewhere: held with its directory where the system holds directories,
// otherwise closed and its attributes set to hidden only. Returns 0 when a
// close failed.
int put_down_descriptions();

// Closes every description file that append_description left open, each then
// set to hidden only: when the walk ends or stops. Returns 0 when a close
// failed. Whether the attribute is set is not looked at: hidden once its
// lines are written, as on DOS a write marks the file changed (the archive
// flag), which the attribute set afterwards clears.
int close_descriptions();

#endif

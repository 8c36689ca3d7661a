#ifndef ZORV_FRONT_H
#define ZORV_FRONT_H

#include "../platform/platform.h"

// The exit status, for scripts and batch files (ERRORLEVEL on DOS): the
// command did its whole work (or the usage was asked for, with no argument);
// it stopped on a fault that a "ZORV erreur" message told; the call itself
// is wrong (a count of arguments other than none and two, an unknown
// command).
const int status_done = 0;
const int status_fault = 1;
const int status_wrong_call = 2;

// The whole run of the program: banner, arguments, command letter, archive, one
// command. Returns the exit status.
int zorv_main(int argc, char **argv);

// Opens the archive for reading bytes; on failure writes
// "ZORV erreur : impossible d'ouvrir l'archive (<path>) !" and returns no file.
// An archive compressed in a format this build cannot decode is closed again
// after "ZORV erreur : compression <format> non supportée !".
platform::File *open_archive(const char *path);

// Closes the archive; the outcome is of no use.
void close_archive(platform::File *stream);

#endif

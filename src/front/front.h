#ifndef ZORV_FRONT_H
#define ZORV_FRONT_H

#include "../platform/platform.h"

// The whole run of the program: banner, arguments, command letter, archive, one
// command. Always returns 0, the exit status; failures are told by messages only.
int zorv_main(int argc, char **argv);

// Opens the archive for reading bytes; on failure writes
// "ZORV erreur : impossible d'ouvrir l'archive (<path>) !" and returns no file.
// An archive compressed in a format this build cannot decode is closed again
// after "ZORV erreur : compression <format> non supportée !".
platform::File *open_archive(const char *path);

// Closes the archive; the outcome is of no use.
void close_archive(platform::File *stream);

#endif

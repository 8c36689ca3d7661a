#ifndef ZORV_MESSAGES_H
#define ZORV_MESSAGES_H

#include <stdint.h>

#include "../platform/platform.h"

// The console texts shared by the commands. All of them are French, in code page
// 437: "é" is the byte 0x82 and "ç" 0x87.

// The name at the head of the usage text and of every error message.
extern const char program_name[];

// Copies `count` bytes of an archive name, writing each control byte (0x01-0x1F,
// 0x7F) as '?'. An archive name could otherwise carry terminal escape sequences,
// or a line end that forges a further line of output or of a description file.
// Bytes 0x80 and above are kept: they are the name's own letters.
void copy_printable(char *out, const char *name, uint32_t count);

// Writes `count` bytes of an archive name to the console, control bytes as '?'.
void say_name(const char *name, uint32_t count);

// Writes "ZORV erreur : ", the head of every fault's message, and records
// that the run told a fault; the caller writes the rest of the line.
void begin_error();

// Writes "ZORV erreur : <text> !" and a line end, and goes out to the
// console at once: the run stops there.
void say_error(const char *text);

// Whether a run told a fault ("ZORV erreur"): its exit status is then 1.
// Cleared when a run starts (the tests run several in one process).
extern int fault_told;

// Writes "ZORV erreur : archive compressée endommagée !" and a line end, once
// a run: a zip entry that the damage of its .gz cut short tells it, and the
// front end does not tell it again.
void say_damaged();
extern int damage_told;

// Writes "ZORV erreur : mémoire insuffisante !" and a line end.
void say_no_memory();

// Writes "ZORV erreur : écriture impossible (disque plein ?) !" and a line
// end: an extracted file's write or close was refused.
void say_write_failed();

// Where the archive's bytes stopped short: tells why when it was its
// compressed data, damaged or without memory for its decoder (once a run, as
// say_damaged), and returns 1; returns 0, telling nothing, when the archive
// simply ended.
int say_stream_fault(platform::File *stream);

#endif

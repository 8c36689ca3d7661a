#ifndef ZORV_FUZZ_SUPPORT_H
#define ZORV_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

// What both fuzz targets share.
namespace fuzzing {

// Runs the program's whole path, "zorv <command> <archive>", on the input as an
// archive, in the current directory, with the console sent nowhere. The process
// stops when a read of the archive starts before the end of an earlier one: no
// walk may come back to a record it has read.
void run_zorv(const uint8_t *data, size_t size, const char *command);

} // namespace fuzzing

#endif

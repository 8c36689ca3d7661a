#ifndef ZORV_FUZZ_SUPPORT_H
#define ZORV_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

// What both fuzz targets share: the input as an archive file, the console sent
// nowhere, and a watch on every read of the archive.
namespace fuzzing {

// Writes the input to the archive file and returns its path.
std::string archive_file(const uint8_t *data, size_t size);

// Swaps the platform's calls for ones that discard console output and stop the
// process when a read of the archive starts before the end of an earlier one: no
// walk may come back to a record it has read.
void watch_archive_reads();

// Called before each input: forgets the archive's earlier reads.
void forget_reads();

} // namespace fuzzing

#endif

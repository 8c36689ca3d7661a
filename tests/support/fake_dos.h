#ifndef ZORV_TESTS_FAKE_DOS_H
#define ZORV_TESTS_FAKE_DOS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A stand-in for int 21h, for testing the DOS layer on the host: a few files in
// memory, a megabyte of far memory whose blocks 48h hands out one after the
// other from segment block_segment, and a record of every call with its
// registers.
namespace fakedos {

struct Call {
  uint16_t ax, bx, cx, dx, es, ds;
  std::string data; // the path of a path call, the bytes of a write
};

struct State {
  std::map<std::string, std::string> files;
  std::map<std::string, bool> devices;    // names that are character devices
  std::map<std::string, uint16_t> refuse; // names whose open fails with this code
  std::string current_directory;          // as 47h gives it: no drive, no leading '\'
  bool no_current_directory = false;      // 47h fails
  uint32_t disk_room = 0xFFFFFFFF;        // bytes that writes to files may still add
  uint16_t free_paragraphs = 0x8000;      // the largest block 48h can give
  uint16_t next_segment = 0x3000;         // where 48h puts the next block
  std::vector<unsigned char> memory = std::vector<unsigned char>(1 << 20); // far_put, far_get
  std::vector<Call> calls;
};

extern State dos;

const uint16_t block_segment = 0x3000;

// Resets the files and the record of calls.
void reset();

// The calls whose AH is `service`.
std::vector<Call> calls_to(uint8_t service);

} // namespace fakedos

#endif

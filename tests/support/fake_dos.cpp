/*
 * Answers int 21h calls in memory, so that DOS code can run and be checked on the host. int21
 * records the registers it is given, then switches on AH and works on the shared state `dos` and
 * on a private table from handle numbers to file names and positions. The far_ functions reach the
 * same memory array, at segment * 16 + offset. Tests fill `dos` after reset, run the code, then
 * look at its files or at calls_to.
 */
#include "fake_dos.h"

#include <cstring>

#include "platform/dos/calls.h"

namespace fakedos {

State dos;

namespace {

struct Handle {
  std::string name;
  uint32_t position;
};
std::map<int, Handle> handles;
int next_handle = 5;

// The return value plays the carry flag: 0 is failure with the code in AX, 1 is success.
int fail(dos::Registers *r, uint16_t code) {
  r->ax = code;
  return 0;
}

// Numbers start at 5 because DOS keeps 0 to 4 for the standard handles; a closed number isn't
// given out again before reset.
int open_handle(dos::Registers *r, const std::string &name) {
  handles[next_handle] = {name, 0};
  r->ax = static_cast<uint16_t>(next_handle++);
  return 1;
}

} // namespace

// Far memory, disk room and refusals go back to their defaults too, so a test sets its own after
// this call.
void reset() {
  dos = State();
  handles.clear();
  next_handle = 5;
}

std::vector<Call> calls_to(uint8_t service) {
  std::vector<Call> found;
  for (const Call &call : dos.calls)
    if ((call.ax >> 8) == service)
      found.push_back(call);
  return found;
}

} // namespace fakedos

namespace dos {

using fakedos::dos;

int int21(Registers *r) {
  uint8_t ah = static_cast<uint8_t>(r->ax >> 8);
  fakedos::Call call = {r->ax, r->bx, r->cx, r->dx, r->es, r->ds, ""};
  const char *path = static_cast<const char *>(r->data);
  // A buffer outside the program's segment: DS:DX in the far memory.
  if (r->ds != 0)
    path = reinterpret_cast<const char *>(dos.memory.data() + r->ds * 16u + r->dx);
  if (ah == 0x3D || ah == 0x3C || ah == 0x5B || ah == 0x39 || ah == 0x3B || ah == 0x43)
    call.data = path;
  if (ah == 0x40)
    call.data.assign(path, r->cx);
  // Recorded before the switch, which overwrites registers; failed calls are therefore kept as
  // well, with their input values.
  dos.calls.push_back(call);

  switch (ah) {
  case 0x3D:
    if (dos.refuse.count(path))
      return fakedos::fail(r, dos.refuse[path]);
    if (!dos.files.count(path))
      return fakedos::fail(r, 0x02);
    return fakedos::open_handle(r, path);
  case 0x5B:
    if (dos.files.count(path))
      return fakedos::fail(r, 0x50);
    dos.files[path] = "";
    return fakedos::open_handle(r, path);
  case 0x3E:
    fakedos::handles.erase(r->bx);
    return 1;
  case 0x3F: {
    // at() throws on a handle that isn't open, instead of answering with a DOS error code.
    fakedos::Handle &h = fakedos::handles.at(r->bx);
    const std::string &bytes = dos.files[h.name];
    uint32_t n = h.position >= bytes.size() ? 0 : static_cast<uint32_t>(bytes.size() - h.position);
    if (n > r->cx)
      n = r->cx;
    std::memcpy(const_cast<char *>(path), bytes.data() + h.position, n);
    h.position += n;
    r->ax = static_cast<uint16_t>(n);
    return 1;
  }
  case 0x40: {
    if (r->bx == 1) {
      r->ax = r->cx;
      return 1;
    }
    fakedos::Handle &h = fakedos::handles.at(r->bx);
    std::string &bytes = dos.files[h.name];
    // A write of nothing cuts the file where the handle stands.
    if (r->cx == 0) {
      bytes.resize(h.position);
      r->ax = 0;
      return 1;
    }
    // A full disk gives a short write, not a failure: with 5 bytes of room and CX = 8, AX comes
    // back as 5.
    uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(r->cx, dos.disk_room));
    dos.disk_room -= n;
    // After a seek past the end, the gap is filled with zeros, without counting against disk_room.
    bytes.resize(std::max<std::size_t>(bytes.size(), h.position));
    bytes.replace(h.position, n, call.data.substr(0, n));
    h.position += n;
    r->ax = n;
    return 1;
  }
  case 0x42: {
    fakedos::Handle &h = fakedos::handles.at(r->bx);
    // CX:DX is signed: FFFF:FFFE is -2, which from the end of a 10-byte file gives position 8.
    int32_t offset = static_cast<int32_t>((static_cast<uint32_t>(r->cx) << 16) | r->dx);
    uint32_t base = (r->ax & 0xFF) == 0   ? 0
                    : (r->ax & 0xFF) == 1 ? h.position
                                          : static_cast<uint32_t>(dos.files[h.name].size());
    h.position = base + static_cast<uint32_t>(offset);
    r->ax = static_cast<uint16_t>(h.position);
    r->dx = static_cast<uint16_t>(h.position >> 16);
    return 1;
  }
  case 0x47:
    if (dos.no_current_directory)
      return fakedos::fail(r, 0x0F);
    std::memcpy(r->answer, dos.current_directory.c_str(), dos.current_directory.size() + 1);
    return 1;
  case 0x44:
    r->dx = dos.devices[fakedos::handles.at(r->bx).name] ? 0x80 : 0x00;
    return 1;
  case 0x48:
    if (r->bx > dos.free_paragraphs) {
      // BX reports the largest block left, so a caller can ask for too much and retry with that
      // size.
      r->bx = dos.free_paragraphs;
      return fakedos::fail(r, 0x08);
    }
    r->ax = dos.next_segment;
    dos.next_segment = static_cast<uint16_t>(dos.next_segment + r->bx);
    dos.free_paragraphs = static_cast<uint16_t>(dos.free_paragraphs - r->bx);
    return 1;
  case 0x68:
  case 0x39:
  case 0x3B:
  case 0x43:
  case 0x57:
  case 0x49:
  case 0x4A:
    return 1;
  default:
    return fakedos::fail(r, 0x01);
  }
}

} // namespace dos

namespace dos {

void far_put(uint16_t segment, uint32_t offset, const void *from, uint32_t count) {
  std::memcpy(fakedos::dos.memory.data() + segment * 16u + offset, from, count);
}

void far_get(uint16_t segment, uint32_t offset, void *to, uint32_t count) {
  std::memcpy(to, fakedos::dos.memory.data() + segment * 16u + offset, count);
}

void far_repeat(uint16_t segment, uint16_t to, uint16_t from, uint16_t count) {
  unsigned char *base = fakedos::dos.memory.data() + segment * 16u;
  // Goes byte by byte upwards so that an overlap repeats: with "ab" at `from`, `to` two bytes
  // further and a count of 4, the result is "ababab". memmove would not do that.
  for (uint16_t i = 0; i < count; i++)
    base[to + i] = base[from + i];
}

} // namespace dos

namespace sys {

// ZORV.COM's CRC-32 runs on its tables in far memory, in 386 code: the host
// build of the DOS layer computes it from near tables and holds none.
int give_back_crc_tables() { return 0; }

} // namespace sys

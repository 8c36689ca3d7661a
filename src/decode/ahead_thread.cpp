// Decoding ahead of the reader, on a thread of its own: the thread fills a
// ring of pieces in turn while the walk writes out the one it holds.

#include "decoder.h"
#include "../platform/system.h"

namespace decode {

namespace {

struct Piece {
  unsigned char *bytes;
  uint32_t count;
  int status;     // the decoder's, after these bytes
  trailer ending; // a member's, when these bytes end one
  int full;       // made, and not yet given back by the reader
};

const uint32_t ring_pieces = 4;
// About 100 microseconds of watching before the reader sleeps.
const uint32_t watch_spins = 4096;

void spin_pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

Piece pieces[ring_pieces];
uint32_t piece_size;
uint32_t reading; // the piece the reader takes next, or holds
int held;         // the reader holds pieces[reading]
int stop;         // the reader is done: the thread ends
const decoder *decoding;
input *compressed;
// The member the reader is in: the CRC-32 and size of its bytes so far.
uint32_t member_crc;
uint32_t member_size;

// Fills the pieces in turn, waiting while the next one is still the
// reader's, until the compressed data ends or the reader stops.
void decode_pieces(void *) {
  uint32_t at = 0;
  for (;;) {
    Piece *piece = &pieces[at];
    sys::lock();
    while (piece->full && !stop)
      sys::wait_signal();
    int stopped = stop;
    sys::unlock();
    if (stopped)
      return;
    int status = going_on;
    uint32_t count = decoding->read(compressed, piece->bytes, piece_size, &status);
    sys::lock();
    piece->count = count;
    piece->status = status;
    piece->ending = member_end;
    __atomic_store_n(&piece->full, 1, __ATOMIC_RELEASE);
    sys::send_signal();
    sys::unlock();
    if (status != going_on && status != member_done)
      return;
    at = (at + 1) % ring_pieces;
  }
}

} // namespace

int crc_by_reader;
trailer member_end;

int start_ahead(const decoder *source, input *in) {
  piece_size = sys::decoded_buffer_size / ring_pieces;
  for (uint32_t i = 0; i < ring_pieces; i++) {
    pieces[i].bytes = sys::decoded_buffer + i * piece_size;
    pieces[i].full = 0;
  }
  reading = 0;
  held = 0;
  stop = 0;
  decoding = source;
  compressed = in;
  member_crc = member_size = 0;
  crc_by_reader = source->leaves_crc;
  if (sys::start_thread(decode_pieces, 0))
    return 1;
  crc_by_reader = 0;
  return 0;
}

uint32_t take_piece(unsigned char **bytes, int *status) {
  for (;;) {
    sys::lock();
    if (held) {
      pieces[reading].full = 0;
      reading = (reading + 1) % ring_pieces;
      held = 0;
      sys::send_signal();
    }
    Piece *piece = &pieces[reading];
    if (!piece->full) {
      // The next piece is most often a few dozen microseconds away (a
      // listing passes over data as fast as it comes): watching for it costs
      // less than being put to sleep and woken by the system for each one.
      sys::unlock();
      for (uint32_t spins = 0; spins < watch_spins && !__atomic_load_n(&piece->full, __ATOMIC_ACQUIRE);
           spins++)
        spin_pause();
      sys::lock();
    }
    while (!piece->full)
      sys::wait_signal();
    held = 1;
    sys::unlock();
    *bytes = piece->bytes;
    *status = piece->status;
    if (crc_by_reader) {
      member_crc = crc32(member_crc, piece->bytes, piece->count);
      member_size += piece->count;
      if (piece->ending.present) {
        // A check that fails is damage after the member's bytes.
        if (member_crc != piece->ending.crc || member_size != piece->ending.size)
          *status = damaged;
        member_crc = member_size = 0;
      }
    }
    // A member may end with no byte of its own in a piece: the reader wants
    // bytes, or the end.
    if (piece->count > 0 || *status != going_on)
      return piece->count;
  }
}

void stop_ahead() {
  sys::lock();
  stop = 1;
  sys::send_signal();
  sys::unlock();
  sys::join_thread();
  crc_by_reader = 0;
}

} // namespace decode

#include "inflate_reference.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "decode/decoder.h"

namespace decode {
extern const decoder inflate_decoder;
}

namespace tartest {

Decoded zlib_decode(const std::string &gz) {
  Decoded out;
  z_stream stream = {};
  // 15 is the largest window, 32 KB; adding 16 makes zlib expect a gzip header and trailer.
  inflateInit2(&stream, 15 + 16);
  std::size_t at = 0;
  unsigned char piece[65536];
  for (;;) {
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gz.data() + at));
    stream.avail_in = static_cast<uInt>(gz.size() - at);
    stream.next_out = piece;
    stream.avail_out = sizeof piece;
    int result = inflate(&stream, Z_NO_FLUSH);
    out.bytes.append(reinterpret_cast<char *>(piece), sizeof piece - stream.avail_out);
    at = gz.size() - stream.avail_in;
    if (result == Z_STREAM_END) {
      // Another member follows only if its magic and the deflate method come next. Other bytes
      // after a member, such as zero fill, end the decoding without counting as damage.
      std::string next = gz.substr(at, 3);
      if (next.size() == 3 && next[0] == '\x1f' && next[1] == '\x8b' && next[2] == '\x08') {
        inflateReset(&stream);
        continue;
      }
      break;
    }
    // A full output buffer may leave decoded bytes waiting inside zlib, even with all input used.
    if (result == Z_OK && stream.avail_out == 0)
      continue;
    if (result == Z_OK && stream.avail_in > 0)
      continue;
    // Reached on an error of zlib, or when the input runs out before the end of a member.
    out.damaged = true;
    break;
  }
  inflateEnd(&stream);
  return out;
}

Decoded own_decode(const std::string &gz, const std::string &scratch, uint32_t piece) {
  Decoded out;
  int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, gz.data(), gz.size()) != static_cast<ssize_t>(gz.size()))
    return {"", true};
  close(fd);
  fd = open(scratch.c_str(), O_RDONLY);
  static unsigned char buffer[300];
  decode::input in = {fd, buffer, sizeof buffer, 0, 0, 0};
  const decode::decoder &inflate = decode::inflate_decoder;
  if (!inflate.open()) {
    close(fd);
    return {"", true};
  }
  std::string bytes(piece, '\0');
  for (;;) {
    int status = decode::going_on;
    uint32_t made = inflate.read(&in, reinterpret_cast<unsigned char *>(&bytes[0]), piece, &status);
    out.bytes.append(bytes, 0, made);
    // A member that ended whole: the next read goes on with the next one.
    if (status != decode::going_on && status != decode::member_done) {
      out.damaged = status == decode::damaged;
      break;
    }
  }
  inflate.close();
  close(fd);
  return out;
}

} // namespace tartest

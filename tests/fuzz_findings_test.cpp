// Inputs a long fuzzing campaign found to put bytes into a file that the
// archive does not hold, or to read differently through a pipe: each one, as
// a file and through a pipe in pieces of 17 bytes, tells the damage with the
// same console, and every file made is a beginning of what the data decodes
// to by another decoder (zlib, or the tests' own Deflate64).

#include "sandbox.h"

namespace tartest {
namespace {

const std::string damaged_message = "ZORV erreur : archive compress\x82"
                                    "e endommag\x82"
                                    "e !\n";

// What zlib makes of a gzip file before its fault, or of a zip entry's raw
// deflate data (by its name).
const char zlib_made[] = R"(import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
if len(sys.argv) > 2:
    at = 0
    while data[at:at + 4] == b'PK\x03\x04':
        n, e = struct.unpack('<HH', data[at + 26:at + 30])
        packed = struct.unpack('<I', data[at + 18:at + 22])[0]
        if data[at + 30:at + 30 + n].decode() == sys.argv[2]:
            data, wbits = data[at + 30 + n + e:at + 30 + n + e + packed], -15
            break
        at += 30 + n + e + packed
else:
    wbits = 31
d = zlib.decompressobj(wbits)
out = b''
for i in range(len(data)):
    try:
        out += d.decompress(data[i:i + 1])
    except zlib.error:
        break
sys.stdout.buffer.write(out)
)";

class FuzzFindings : public Sandbox {};

TEST_F(FuzzFindings, DamageToldAlikeAndNoByteMadeUp) {
  write_file(path("zlib_made.py"), zlib_made);
  const std::string findings = ZORV_SOURCE_DIR "/tests/fuzz-findings/";
  const std::string deflate64 = "python3 " ZORV_SOURCE_DIR "/tests/support/deflate64_matches.py";
  const struct {
    const char *file;
    const char *made;   // a file `x` makes, or none
    std::string truth;  // the command that prints what its data decodes to
    std::size_t from;   // where that file's bytes begin in it
    bool listing_decodes; // `d` reads the damaged data (a zip's sized entries it passes over)
  } cases[] = {
      // ISA-L's output moved over a match reaching before the data's start.
      {"zorv-x-isal-lookback.tar.gz", "00000000.FIC", "python3 zlib_made.py ", 512, true},
      // The same in a zip: the match filled from the entry before.
      {"zorv-x-isal-lookback-stale.zip", "00000001.FIC", "python3 zlib_made.py {} b.txt", 0,
       false},
      {"zorv-d-isal-lookback.gz", nullptr, "", 0, true},
      // The own inflate with its input cut inside a length's extra bits.
      {"zorv-x-inflate-cut-length-extra.zip", "00000000.FIC", deflate64 + " --made runs.bin {}", 0,
       false},
      // libzstd's bytes before the fault, read as an end record.
      {"zorv-d-zstd-end-record.tar.zst", nullptr, "", 0, true},
      // A frame of empty blocks whose header says 256 bytes: libzstd ends it
      // whole when fed in pieces, refuses it when it has it at once.
      {"zstd-frame-short-of-its-size.zst", nullptr, "", 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::string archive = findings + c.file;
    for (const char *command : {"d", "x"}) {
      SCOPED_TRACE(command);
      std::string dir = path(std::string(command) + "-file-" + c.file);
      std::string pipe_dir = path(std::string(command) + "-pipe-" + c.file);
      shell("mkdir '" + dir + "' '" + pipe_dir + "'", root);
      Outcome from_file = run_zorv({command, archive}, dir);
      RunOptions piped;
      piped.feed = Feed::small;
      piped.stdin_bytes = read_file(archive);
      Outcome from_pipe = run_zorv({command, "/dev/stdin"}, pipe_dir, piped);
      bool told = std::string(command) == "x" || c.listing_decodes;
      EXPECT_EQ(from_file.status, told ? 1 : 0);
      EXPECT_EQ(from_file.out.find("ZORV erreur") != std::string::npos, told) << from_file.out;
      EXPECT_EQ(from_pipe.out, from_file.out);
      if (std::string(command) != "x" || c.made == nullptr)
        continue;
      std::string truth = c.truth;
      std::size_t at = truth.find("{}");
      if (at != std::string::npos)
        truth.replace(at, 2, "'" + archive + "'");
      else
        truth += "'" + archive + "'";
      std::string decoded = output_of("cd '" + root + "' && " + truth).substr(c.from);
      for (const std::string &where : {dir, pipe_dir}) {
        std::string made = read_file(where + "/" + c.made);
        EXPECT_EQ(decoded.compare(0, made.size(), made), 0)
            << c.made << ": " << made.size() << " bytes, not the start of the "
            << decoded.size() << " the data decodes to";
        EXPECT_LE(made.size(), decoded.size());
      }
    }
  }
}

} // namespace
} // namespace tartest

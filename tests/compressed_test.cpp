// Compressed archives as people download them: the decoded bytes are the
// archive, so `d` and `x` of a compressed archive must give exactly what they
// give for the same archive uncompressed, whoever compressed it and however.
// Damage is told where the walk needs the bytes past it, after everything that
// decoded before it.

#include <algorithm>

#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

const std::string damaged_message = "ZORV erreur : archive compress\x82"
                                    "e endommag\x82"
                                    "e !\n";
const std::string not_tar_message = "ZORV erreur : ce n'est pas une archive tar !\n";

struct Result {
  Outcome run;
  Tree tree;
};

// Python writes what no command-line tool does: level 0 (stored blocks) and a
// gzip header with every optional field (FEXTRA, FNAME, FCOMMENT, FHCRC).
const char python_gzip_fields[] = R"(import sys, zlib, struct
data = open('plain.tar', 'rb').read()
header = bytes([0x1f, 0x8b, 8, 0x1e]) + struct.pack('<I', 0) + bytes([0, 3])
extra = b'AB' + struct.pack('<H', 5) + b'hello'
header += struct.pack('<H', len(extra)) + extra + b'plain.tar\0' + b'a comment\0'
header += struct.pack('<H', zlib.crc32(header) & 0xffff)
body = zlib.compressobj(6, zlib.DEFLATED, -15)
member = header + body.compress(data) + body.flush()
member += struct.pack('<II', zlib.crc32(data), len(data) & 0xffffffff)
open('fields.gz', 'wb').write(member)
)";

const char python_skippable_zstd[] = R"(import struct
frame = open('plain.tar.zst', 'rb').read()
skip = struct.pack('<II', 0x184D2A53, 6) + b'zorv!!'
open('skippable.zst', 'wb').write(frame + skip)
)";

// compress as its version 2.0 wrote it, which ncompress no longer can (its
// -C output is refused by every reader): no block mode, no clear code, the
// table full and kept. Judged by gzip's own decoder first.
const char python_compress_2[] = R"(import sys
# compress as compress 2.0 wrote it: no block mode (no clear code), so the
# table fills and stays full; codes in groups of eight, the rest of a group
# padding where the width grows. The width grows past the largest code, as
# compress 4.0 has it: with 9 bits, to 10 once the table is full.
data = open(sys.argv[1], 'rb').read()
most = int(sys.argv[3])
out = bytearray(b'\x1f\x9d' + bytes([most]))
acc = 0
count = 0
width = 9
group = 0
maxcode = (1 << width) - 1
def put(code):
    global acc, count, group
    acc |= code << count
    count += width
    group = (group + 1) % 8
    while count >= 8:
        out.append(acc & 0xFF)
        acc >>= 8
        count -= 8
table = {bytes([i]): i for i in range(256)}
free = 256
w = b''
for byte in data:
    wc = w + bytes([byte])
    if wc in table:
        w = wc
        continue
    put(table[w])
    if free > maxcode:
        while group != 0:
            put(0)
        width += 1
        maxcode = (1 << most) if width == most else (1 << width) - 1
    if free < (1 << most):
        table[wc] = free
        free += 1
    w = bytes([byte])
if w:
    put(table[w])
if count > 0:
    out.append(acc & 0xFF)
open(sys.argv[2], 'wb').write(out)
)";

class Compressed : public Sandbox {
protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Sizes around a record and past the decoders' 128 KiB buffers, a long
    // name (a pax record), nested directories and a file of zeros that
    // compresses to almost nothing.
    shell("mkdir -p tree/docs/sub tree/empty-dir", root);
    write_file(path("tree/readme.txt"), pattern(100, 1));
    write_file(path("tree/empty"), "");
    write_file(path("tree/docs/a.txt"), pattern(511, 2));
    write_file(path("tree/docs/b.txt"), pattern(513, 3));
    write_file(path("tree/docs/sub/deep.bin"), pattern(300001, 4));
    write_file(path("tree/docs/zeros.bin"), std::string(400000, '\0'));
    write_file(path("tree/docs/" + std::string(150, 'n') + ".txt"), "long name\n");
    shell("tar --format=posix --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner "
          "--pax-option=delete=atime,delete=ctime -cf plain.tar tree",
          root);
    plain = read_file(path("plain.tar"));
    write_file(path("fields.py"), python_gzip_fields);
    write_file(path("skippable.py"), python_skippable_zstd);
    write_file(path("compress2.py"), python_compress_2);
  }

  // Runs `command` on the archive at `archive_path` in a fresh directory.
  Result run(const std::string &command, const std::string &archive_path,
             Feed feed = Feed::path) {
    std::string dir = path("run-" + std::to_string(runs++));
    shell("mkdir '" + dir + "'", root);
    RunOptions options;
    std::vector<std::string> args = {command, archive_path};
    if (feed != Feed::path) {
      options.feed = feed;
      options.stdin_bytes = read_file(archive_path);
      args[1] = "/dev/stdin";
    }
    Result result;
    result.run = run_zorv(args, dir, options);
    result.tree = snapshot(dir);
    return result;
  }

  // `command` of these bytes as an uncompressed archive: what the compressed
  // archive must give.
  Result reference(const std::string &command, const std::string &bytes) {
    std::string name = "reference-" + std::to_string(runs) + ".tar";
    write_file(path(name), bytes);
    return run(command, path(name));
  }

  // Makes `name` in the sandbox with a shell command (run where plain.tar is).
  std::string make(const std::string &name, const std::string &command) {
    shell(command, root);
    return path(name);
  }

  // The same console and tree as the uncompressed archive, from a file and
  // through a pipe fed in uneven pieces.
  void same_as_plain(const std::string &compressed, bool through_pipe = false) {
    for (const char *command : {"d", "x"}) {
      SCOPED_TRACE(command);
      Result want = reference(command, plain);
      Result got = run(command, compressed);
      EXPECT_EQ(got.run.status, 0);
      EXPECT_EQ(got.run.err, "");
      EXPECT_EQ(got.run.out, want.run.out);
      EXPECT_TRUE(same_tree(want.tree, got.tree));
      if (through_pipe) {
        Result piped = run(command, compressed, Feed::uneven);
        EXPECT_EQ(piped.run.out, want.run.out);
        EXPECT_TRUE(same_tree(want.tree, piped.tree));
      }
    }
  }

  std::string plain;
  int runs = 0;
};

// Every format, from the real tools and from Python, with the variations
// that decide whether a decoder reads everything: several members, streams
// and frames, padding, bytes after the end, every level.
TEST_F(Compressed, EveryFormatReadsAsTheUncompressedArchive) {
  // Two halves compressed apart and put end to end, as `cat a.gz b.gz` does.
  const std::string half = std::to_string(plain.size() / 2 + 777);
  auto halves = [&](const std::string &tool, const std::string &out) {
    return "head -c " + half + " plain.tar | " + tool + " > " + out + " && tail -c +" +
           std::to_string(std::stoul(half) + 1) + " plain.tar | " + tool + " >> " + out;
  };
  const struct {
    const char *label;
    const char *name;
    std::string command;
    bool through_pipe;
  } cases[] = {
      {"gzip -6", "a.gz", "gzip -6 -c plain.tar > a.gz", true},
      {"gzip -1", "a1.gz", "gzip -1 -c plain.tar > a1.gz", false},
      {"gzip -9 -n", "a9.gz", "gzip -9 -n -c plain.tar > a9.gz", false},
      {"gzip, two members", "two.gz", halves("gzip -c", "two.gz"), true},
      {"gzip, trailing zeros", "zeros.gz",
       "gzip -c plain.tar > zeros.gz && head -c 5000 /dev/zero >> zeros.gz", false},
      {"gzip, trailing garbage", "garbage.gz",
       "gzip -c plain.tar > garbage.gz && printf 'garbage\\037\\213' >> garbage.gz", false},
      {"gzip, stored blocks (level 0)", "stored.gz",
       "python3 -c \"import gzip; open('stored.gz', 'wb').write(gzip.compress(open('plain.tar', "
       "'rb').read(), 0))\"",
       false},
      // Through a pipe too: the extra field arriving in small pieces.
      {"gzip header with every optional field", "fields.gz", "python3 fields.py", true},
      {"pigz", "p.gz", "pigz -c plain.tar > p.gz", false},
      {"pigz, two members", "p2.gz", halves("pigz -c", "p2.gz"), false},
      {"igzip", "i.gz", "igzip -c plain.tar > i.gz", false},
      {"xz", "a.xz", "xz -c plain.tar > a.xz", true},
      {"xz -0", "a0.xz", "xz -0 -c plain.tar > a0.xz", false},
      {"xz -9e, sha256 check", "a9.xz", "xz -9e --check=sha256 -c plain.tar > a9.xz", false},
      {"xz, blocks for threads", "blocks.xz",
       "xz -T2 --block-size=64KiB -c plain.tar > blocks.xz", false},
      {"xz, two streams", "two.xz", halves("xz -c", "two.xz"), true},
      {"xz, stream padding between and after", "padded.xz",
       "head -c " + half + " plain.tar | xz -c > padded.xz && head -c 8 /dev/zero >> padded.xz"
       " && tail -c +" + std::to_string(std::stoul(half) + 1) +
           " plain.tar | xz -c >> padded.xz && head -c 4 /dev/zero >> padded.xz",
       false},
      {"xz, trailing garbage", "garbage.xz",
       "xz -c plain.tar > garbage.xz && printf 'garbage' >> garbage.xz", false},
      {"lzma from Python", "py.xz",
       "python3 -c \"import lzma; open('py.xz', 'wb').write(lzma.compress(open('plain.tar', "
       "'rb').read()))\"",
       false},
      {"bzip2", "a.bz2", "bzip2 -c plain.tar > a.bz2", true},
      {"bzip2 -1 (many blocks)", "a1.bz2", "bzip2 -1 -c plain.tar > a1.bz2", false},
      {"bzip2, two streams", "two.bz2", halves("bzip2 -c", "two.bz2"), false},
      {"bzip2, trailing garbage", "garbage.bz2",
       "bzip2 -c plain.tar > garbage.bz2 && head -c 300 /dev/zero >> garbage.bz2", false},
      {"zstd", "a.zst", "zstd -q -c plain.tar > a.zst", true},
      {"zstd -19, no checksum", "a19.zst", "zstd -q -19 --no-check -c plain.tar > a19.zst", false},
      {"zstd, two frames", "two.zst", halves("zstd -q -c", "two.zst"), false},
      {"zstd, skippable frame after", "skippable.zst",
       "zstd -q -c plain.tar > plain.tar.zst && python3 skippable.py",
       false},
      // pzstd puts a skippable frame before each of its frames.
      {"pzstd", "p.zst", "pzstd -q -p 2 -c plain.tar > p.zst", true},
      {"pzstd, two runs end to end", "p2.zst", halves("pzstd -q -p 2 -c", "p2.zst"), true},
      {"zstd, trailing garbage", "garbage.zst",
       "zstd -q -c plain.tar > garbage.zst && printf 'garbage!' >> garbage.zst", false},
      // compress's table fills, grows and is cleared at every width.
      {"compress (16-bit codes)", "a.Z", "compress -c plain.tar > a.Z", true},
      {"compress -b15", "a15.Z", "compress -b15 -c plain.tar > a15.Z", false},
      {"compress -b14", "a14.Z", "compress -b14 -c plain.tar > a14.Z", false},
      {"compress -b13", "a13.Z", "compress -b13 -c plain.tar > a13.Z", false},
      {"compress -b12", "a12.Z", "compress -b12 -c plain.tar > a12.Z", true},
      {"compress -b11", "a11.Z", "compress -b11 -c plain.tar > a11.Z", false},
      {"compress -b10", "a10.Z", "compress -b10 -c plain.tar > a10.Z", false},
      {"compress 2.0, 12 bits, no block mode (Python)", "nb12.Z",
       "python3 compress2.py plain.tar nb12.Z 12 && gzip -dc < nb12.Z | cmp -s - plain.tar", true},
      {"compress 2.0, 9 bits, no block mode (Python)", "nb9.Z",
       "python3 compress2.py plain.tar nb9.Z 9 && gzip -dc < nb9.Z | cmp -s - plain.tar", false},
      {"compress 2.0, 16 bits, no block mode (Python)", "nb16.Z",
       "python3 compress2.py plain.tar nb16.Z 16 && gzip -dc < nb16.Z | cmp -s - plain.tar", false},
      {"lzip", "a.lz", "lzip -c plain.tar > a.lz", true},
      {"lzip -0", "a0.lz", "lzip -0 -c plain.tar > a0.lz", false},
      {"lzip, members of 200 KB", "m.lz", "lzip -b 200KB -c plain.tar > m.lz", false},
      {"lzip, two files end to end", "two.lz", halves("lzip -c", "two.lz"), false},
      {"lzip, trailing garbage", "garbage.lz",
       "lzip -c plain.tar > garbage.lz && printf 'garbage!' >> garbage.lz", false},
      {"plzip, a member per 64 KiB", "p.lz", "plzip -B 64KiB -n 2 -c plain.tar > p.lz", true},
      {"lzma (xz-utils)", "a.lzma", "lzma -c plain.tar > a.lzma", true},
      {"lzma -0", "a0.lzma", "lzma -0 -c plain.tar > a0.lzma", false},
      // Dictionaries of 2^n + 2^(n-1) bytes, and the smallest.
      {"lzma, 12 MiB dictionary", "d12.lzma", "lzma --lzma1=dict=12MiB -c plain.tar > d12.lzma",
       false},
      {"lzma, 4 KiB dictionary", "d4.lzma", "lzma --lzma1=dict=4KiB -c plain.tar > d4.lzma", false},
      {"lzma_alone (the size in its header)", "sdk.lzma",
       "lzma_alone e plain.tar sdk.lzma > /dev/null 2>&1", true},
      {"lzma from Python (FORMAT_ALONE)", "py.lzma",
       "python3 -c \"import lzma; open('py.lzma', 'wb').write(lzma.compress("
       "open('plain.tar', 'rb').read(), format=lzma.FORMAT_ALONE))\"",
       false},
      {"lz4", "a.lz4", "lz4 -q -c plain.tar > a.lz4", true},
      {"lz4 -9, block checksums, no content checksum", "b.lz4",
       "lz4 -q -9 -BX --no-frame-crc -c plain.tar > b.lz4", false},
      {"lz4, linked 64 KB blocks, content size", "l.lz4",
       "lz4 -q -B4 -BD --content-size -c plain.tar > l.lz4", false},
      {"lz4, two frames", "two.lz4", halves("lz4 -q -c", "two.lz4"), true},
      {"lz4 legacy frame", "legacy.lz4", "lz4 -q -l -c plain.tar > legacy.lz4", true},
      {"lz4, legacy frame then a frame", "mixed.lz4",
       "head -c " + half + " plain.tar | lz4 -q -l > mixed.lz4 && tail -c +" +
           std::to_string(std::stoul(half) + 1) + " plain.tar | lz4 -q >> mixed.lz4",
       false},
      {"lz4, skippable frame between", "skip.lz4",
       "head -c " + half + " plain.tar | lz4 -q > skip.lz4 && "
       "printf '\\120\\052\\115\\030\\003\\0\\0\\0abc' >> skip.lz4 && tail -c +" +
           std::to_string(std::stoul(half) + 1) + " plain.tar | lz4 -q >> skip.lz4",
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    same_as_plain(make(c.name, c.command), c.through_pipe);
  }
}

// Where the walk on the uncompressed archive stops: just after its
// end-of-archive record. Damage past it is never reached.
std::size_t walk_end(const std::string &tar) {
  std::size_t at = 0;
  while (at + 512 <= tar.size() && tar[at] != '\0') {
    uint64_t size = 0;
    for (std::size_t i = 124; i < 136 && tar[at + i] >= '0' && tar[at + i] <= '7'; i++)
      size = size * 8 + static_cast<uint64_t>(tar[at + i] - '0');
    at += 512 + static_cast<std::size_t>((size + 511) / 512 * 512);
  }
  return at + 512;
}

// What the plain tar, cut where the decoding stopped, tells, with the
// compressed archive's `told` in place of its cut: the damage is why the data
// ended.
std::string told_instead(std::string plain_out, const std::string &told) {
  if (told.empty())
    return plain_out;
  if (plain_out.size() >= cut_message.size() &&
      plain_out.compare(plain_out.size() - cut_message.size(), cut_message.size(), cut_message) == 0)
    plain_out.resize(plain_out.size() - cut_message.size());
  return plain_out + told;
}

// A file cut by damage may end a little earlier or later with one decoder than
// with another; what it holds must still be the start of the whole file.
::testing::AssertionResult same_tree_but_cut_file(const Tree &want, const Tree &got,
                                                  const Tree &whole) {
  if (want.size() != got.size())
    return same_tree(want, got);
  for (const auto &item : want) {
    auto found = got.find(item.first);
    auto full = whole.find(item.first);
    if (found == got.end())
      return same_tree(want, got);
    if (found->second == item.second)
      continue;
    bool both_starts = full != whole.end() && full->second.compare(0, found->second.size(),
                                                                   found->second) == 0 &&
                       full->second.compare(0, item.second.size(), item.second) == 0;
    if (!both_starts)
      return ::testing::AssertionFailure()
             << item.first << ": " << found->second.size() - 2 << " bytes where "
             << item.second.size() - 2 << " were decoded; not the start of the file";
  }
  return ::testing::AssertionSuccess();
}

// Cuts in every format: what decoded before the fault is handled as usual,
// then the message continues the console line, or has one of its own after
// the end-of-archive record, as the member it lies in is read to its end.
TEST_F(Compressed, DamageIsToldWhereTheWalkNeedsTheBytesPastIt) {
  const struct {
    const char *format;
    const char *compress;   // plain.tar on standard input, the archive out
    const char *decompress; // the tool that says how much decodes before a cut
  } formats[] = {
      {"gzip", "gzip -c", "gzip -dc"},
      {"xz", "xz -c", "xz -dc"},
      {"bzip2", "bzip2 -c", "bzip2 -dc"},
      {"zstd", "zstd -q -c", "zstd -q -dc"},
      // lzip's tool writes nothing of a member that is cut; xz's decoder of
      // lzip writes what decodes before the cut.
      {"lzip", "lzip -c", "xz --format=lzip -dc"},
      {"lzma", "lzma -c", "lzma -dc"},
      {"lz4", "lz4 -q -c", "lz4 -q -dc"},
      // compress has no check and no end: a cut in it is a cut tar.
      {"compress", "compress -c", "uncompress -c"},
  };
  const std::size_t end = walk_end(plain);
  Result whole = reference("x", plain);
  for (const auto &format : formats) {
    std::string name = std::string("whole.") + format.format;
    shell(std::string(format.compress) + " < plain.tar > " + name, root);
    std::string compressed = read_file(path(name));
    const struct {
      const char *label;
      std::size_t length;
    } cuts[] = {
        // (.lzma has no magic: a cut inside its header is no .lzma.)
        {"inside the header", std::string(format.format) == "lzma" ? 16u : 10u},
        {"a quarter in", compressed.size() / 4},
        {"half way", compressed.size() / 2},
        {"just before the end", compressed.size() - 3},
    };
    for (const auto &at : cuts) {
      SCOPED_TRACE(std::string(format.format) + ", cut " + at.label);
      std::string cut_name = "cut-" + std::to_string(runs) + "." + format.format;
      write_file(path(cut_name), cut(compressed, at.length));
      std::string decoded =
          output_of("cd '" + root + "' && " + format.decompress + " " + cut_name + " 2>/dev/null | cat");
      // The zstd tool writes nothing of a frame cut in its checksum; the
      // library gives every byte of the data before it.
      if (std::string(format.format) == "zstd" && at.length + 4 > compressed.size())
        decoded = plain;
      for (const char *command : {"d", "x"}) {
        SCOPED_TRACE(command);
        Result want = reference(command, decoded);
        std::string told = std::string(format.format) == "compress" ? "" : damaged_message;
        for (Feed feed : {Feed::path, Feed::uneven}) {
          Result got = run(command, path(cut_name), feed);
          EXPECT_EQ(got.run.status, told.empty() ? want.run.status : 1);
          EXPECT_EQ(got.run.out, told_instead(want.run.out, told));
          EXPECT_TRUE(same_tree_but_cut_file(want.tree, got.tree, whole.tree));
        }
      }
    }
  }
}

// A check value that fails at the end of the first of two members (streams,
// frames) comes after all that member's bytes: they are handled, then the
// message. The same fault in the only member lies after the end-of-archive
// record: every entry is handled, then the message, on a line of its own.
// In the second of two members, which the walk never enters, it is not told.
TEST_F(Compressed, FailedCheckBeforeAndAfterTheEndOfArchive) {
  const std::size_t first = plain.size() / 2 + 777;
  write_file(path("first.tar"), plain.substr(0, first));
  write_file(path("second.tar"), plain.substr(first));
  const struct {
    const char *format;
    const char *compress;
    std::size_t from_end; // the byte flipped, counted from the end of a member
  } formats[] = {
      {"gzip", "gzip -c", 6},       // in the CRC-32
      {"xz", "xz -c", 6},           // in the stream footer
      {"bzip2", "bzip2 -c", 2},     // in the stream's combined CRC
      {"zstd", "zstd -q -c", 2},    // in the content checksum
      {"lzip", "lzip -c", 20},      // in the member's CRC-32
      {"lz4", "lz4 -q -c", 2},      // in the content checksum
  };
  for (const auto &format : formats) {
    SCOPED_TRACE(format.format);
    std::string one = output_of(std::string(format.compress) + " < '" + path("first.tar") + "'");
    std::string two = output_of(std::string(format.compress) + " < '" + path("second.tar") + "'");
    std::string only = output_of(std::string(format.compress) + " < '" + path("plain.tar") + "'");
    one[one.size() - format.from_end] ^= 0x55;
    only[only.size() - format.from_end] ^= 0x55;
    for (const char *command : {"d", "x"}) {
      SCOPED_TRACE(command);
      Result want = reference(command, plain.substr(0, first));
      Result got = run(command, archive(one + two, "before." + std::string(format.format)));
      EXPECT_EQ(got.run.out, told_instead(want.run.out, damaged_message));
      EXPECT_TRUE(same_tree(want.tree, got.tree));
      Result full = reference(command, plain);
      got = run(command, archive(only, "after." + std::string(format.format)));
      EXPECT_EQ(got.run.out, full.run.out + damaged_message);
      EXPECT_EQ(got.run.status, 1);
      EXPECT_TRUE(same_tree(full.tree, got.tree));
      // The walk ends in the first of two whole members: a bad second one is
      // never read.
      std::string whole_one = output_of(std::string(format.compress) + " < '" + path("plain.tar") + "'");
      got = run(command, archive(whole_one + only, "later." + std::string(format.format)));
      EXPECT_EQ(got.run.out, full.run.out);
      EXPECT_EQ(got.run.status, 0);
      EXPECT_TRUE(same_tree(full.tree, got.tree));
    }
  }
}

// A byte flipped inside the compressed data of the first of two members:
// whatever the decoder made of it, the fault lies before the end-of-archive
// record, and the run ends with the message, without a crash.
TEST_F(Compressed, FlippedByteInsideTheDataEndsWithTheMessage) {
  const std::size_t first = plain.size() / 2 + 777;
  write_file(path("first.tar"), plain.substr(0, first));
  write_file(path("second.tar"), plain.substr(first));
  // bzip2 hands out a block before its CRC is checked: with one block for
  // the whole member, the first record would be junk, judged as not tar; with
  // blocks of 100 kB the flipped byte lands in a later one.
  for (const char *compress :
       {"gzip -c", "xz -c", "bzip2 -1 -c", "zstd -q -c", "lzip -c", "lz4 -q -c"}) {
    SCOPED_TRACE(compress);
    std::string one = output_of(std::string(compress) + " < '" + path("first.tar") + "'");
    std::string two = output_of(std::string(compress) + " < '" + path("second.tar") + "'");
    // In the random file's data, which no decoder can guess.
    one[one.size() / 3] ^= 0x10;
    std::string name = archive(one + two, "flipped-" + std::to_string(runs++));
    for (const char *command : {"d", "x"}) {
      Result got = run(command, name);
      EXPECT_EQ(got.run.status, 1);
      ASSERT_GE(got.run.out.size(), damaged_message.size());
      EXPECT_EQ(got.run.out.substr(got.run.out.size() - damaged_message.size()), damaged_message);
    }
  }
}

// A Debian source package's .tar.lzma, as dpkg-source writes one (-Zlzma):
// what the lzma program unpacks it to, from a file and through a pipe.
TEST_F(Compressed, DebianSourcePackageAsTarLzma) {
  if (!have_tool("dpkg-source"))
    GTEST_SKIP() << "dpkg-source is not installed (Debian package dpkg-dev)";
  shell("mkdir -p hello-1.0/debian/source && cp -r tree hello-1.0/ && "
        "printf 'Source: hello\\nMaintainer: A <a@example.org>\\n\\nPackage: hello\\n"
        "Architecture: all\\nDescription: d\\n d\\n' > hello-1.0/debian/control && "
        "printf 'hello (1.0) unstable; urgency=low\\n\\n  * x\\n\\n"
        " -- A <a@example.org>  Mon, 04 Jan 2027 00:00:00 +0000\\n' > hello-1.0/debian/changelog && "
        "echo '3.0 (native)' > hello-1.0/debian/source/format && "
        "dpkg-source -Zlzma -b hello-1.0 > /dev/null 2>&1 && lzma -dc hello_1.0.tar.lzma > hello.tar",
        root);
  std::string unpacked = read_file(path("hello.tar"));
  ASSERT_GT(unpacked.size(), 10000u);
  for (const char *command : {"d", "x"}) {
    SCOPED_TRACE(command);
    Result want = reference(command, unpacked);
    for (Feed feed : {Feed::path, Feed::uneven}) {
      Result got = run(command, path("hello_1.0.tar.lzma"), feed);
      EXPECT_EQ(got.run.status, 0);
      EXPECT_EQ(got.run.out, want.run.out);
      EXPECT_TRUE(same_tree(want.tree, got.tree));
    }
  }
}

// The frames of pzstd on an archive larger than its chunks, each after a
// skippable frame, from a file and through a pipe; and skippable frames at
// the start with no zstd frame after them, which are no compression.
TEST_F(Compressed, SkippableFramesFirst) {
  write_file(path("tree/docs/big.bin"), pattern(5 << 20, 9));
  shell("tar --format=posix --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner "
        "--pax-option=delete=atime,delete=ctime -cf plain.tar tree && "
        "pzstd -q -1 -p 2 -c plain.tar > frames.zst",
        root);
  plain = read_file(path("plain.tar"));
  // The fixture holds what it is meant to: several frames, each announced.
  EXPECT_GE(std::stoi(output_of("python3 -c \"import struct\n"
                                "b = open('" + path("frames.zst") + "', 'rb').read(); i = n = 0\n"
                                "while i < len(b) and b[i + 1:i + 4] == b'\\x2a\\x4d\\x18':\n"
                                "  n += 1; i += 12 + struct.unpack('<I', b[i + 8:i + 12])[0]\n"
                                "print(n if i == len(b) else -1)\"")),
            2);
  same_as_plain(path("frames.zst"), true);

  // A skippable frame that holds `bytes`.
  auto skippable = [](uint8_t kind, const std::string &bytes) {
    std::string frame = {static_cast<char>(0x50 | kind), 0x2A, 0x4D, 0x18};
    for (int i = 0; i < 4; i++)
      frame += static_cast<char>(bytes.size() >> (8 * i));
    return frame + bytes;
  };
  shell("zstd -q -c plain.tar > plain.tar.zst", root);
  std::string zstd = read_file(path("plain.tar.zst"));
  write_file(path("two-skippable.zst"), skippable(0, "zorv!!") + skippable(15, "zorv!!") + zstd);
  same_as_plain(path("two-skippable.zst"), true);
  const struct {
    const char *label;
    std::string bytes;
  } not_zstd[] = {
      {"alone", skippable(0, std::string(1000, 's'))},
      {"before garbage", skippable(3, "zorv!!") + std::string(2000, 'g')},
      {"before a tar", skippable(0, "zorv!!") + plain},
  };
  for (const auto &c : not_zstd) {
    for (const char *command : {"d", "x"}) {
      SCOPED_TRACE(std::string(c.label) + ", " + command);
      write_file(path("skippable.bin"), c.bytes);
      Result got = run(command, path("skippable.bin"));
      EXPECT_EQ(got.run.out, banner + not_tar_message);
      EXPECT_EQ(got.run.status, 1);
      EXPECT_TRUE(got.tree.empty());
    }
  }
}

// The first record of the archive must be a tar header: what is not one gets
// the message and nothing is made, compressed or not.
TEST_F(Compressed, FirstRecordThatIsNotTarMakesNothing) {
  shell("seq 1 2000 > text.txt && gzip -c text.txt > text.gz && head -c 5000 "
        "/dev/urandom > random.bin && gzip -c random.bin > random.gz",
        root);
  for (const char *name : {"text.txt", "text.gz", "random.bin", "random.gz"}) {
    for (const char *command : {"d", "x"}) {
      SCOPED_TRACE(std::string(name) + ", " + command);
      Result got = run(command, path(name));
      EXPECT_EQ(got.run.out, banner + not_tar_message);
      EXPECT_TRUE(got.tree.empty());
    }
  }
}

// A .lzma file has no magic: its header is told from a tar's first record by
// the record's checksum. A tar whose first name begins with bytes that pass
// for a .lzma header is a tar; the same record with its checksum wrong is
// .lzma data, and damaged; bytes that break one rule of the header are
// neither.
TEST_F(Compressed, LzmaHeaderOrTarRecord) {
  auto lzma_like = [](const std::string &first13) {
    std::string name = first13 + std::string(100 - first13.size(), '\0');
    return header(name, '0', octal_size(1));
  };
  const std::string unknown_size = std::string("\x5d\0\0\x80\0", 5) + std::string(8, '\xff');
  const std::string tar = lzma_like(unknown_size) + "x" + std::string(511, '\0') + end();
  std::string bad_sum = tar;
  bad_sum[148] = '7';
  auto breaking = [&](std::size_t at, char byte) {
    std::string record = unknown_size;
    record[at] = byte;
    std::string bytes = tar;
    bytes.replace(0, 13, record);
    bytes[148] = '7';
    return bytes;
  };
  const struct {
    const char *label;
    std::string bytes;
    std::string listing;
  } cases[] = {
      {"a tar whose checksum holds", tar, "]\n"},
      {"the same record, checksum wrong", bad_sum, damaged_message},
      {"properties byte 225", breaking(0, '\xe1'), not_tar_message},
      {"dictionary of 8 MiB + 5 KiB", breaking(2, '\x14'), not_tar_message},
      {"size of 2^48", breaking(11, '\x01'), not_tar_message},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Result got = run("d", archive(c.bytes, "lzma-like-" + std::to_string(runs) + ".tar"));
    EXPECT_EQ(got.run.out, banner + c.listing);
  }
}

// The record with `field` in its checksum field, NUL-filled to its 8 bytes.
std::string with_checksum(std::string record, std::string field) {
  field.resize(8, '\0');
  record.replace(148, 8, field);
  return record;
}

// The sum of a record's bytes with its checksum field counted as spaces.
long record_sum(const std::string &record, bool as_signed) {
  long sum = 0;
  for (std::size_t i = 0; i < 512; i++) {
    unsigned char byte = i >= 148 && i < 156 ? ' ' : static_cast<unsigned char>(record[i]);
    sum += as_signed ? static_cast<signed char>(byte) : byte;
  }
  return sum;
}

std::string octal(long value, const char *format) {
  char text[16];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
  return text;
}

// Checksums as writers write them are all right; a wrong one is refused in
// the first record only.
TEST_F(Compressed, FirstRecordChecksumEveryWayWritersWriteIt) {
  std::string plain_record = header("a.txt", '0', octal_size(1));
  std::string high_record = header("caf\xe9\xff\xfe.txt", '0', octal_size(1));
  long sum = record_sum(plain_record, false);
  long high_unsigned = record_sum(high_record, false);
  long high_signed = record_sum(high_record, true);
  const std::string rest = std::string(1, 'a') + std::string(511, '\0') + end();
  const struct {
    const char *label;
    std::string record;
    bool right;
  } cases[] = {
      {"six digits, NUL, space (GNU tar)", with_checksum(plain_record, octal(sum, "%06o") + '\0' + ' '), true},
      {"seven digits and NUL (bsdtar, Python)", with_checksum(plain_record, octal(sum, "%07o") + '\0'), true},
      {"leading spaces", with_checksum(plain_record, "  " + octal(sum, "%o") + " "), true},
      {"eight digits, nothing after", with_checksum(plain_record, octal(sum, "%08o")), true},
      {"high bytes summed unsigned", with_checksum(high_record, octal(high_unsigned, "%06o") + '\0' + ' '), true},
      {"high bytes summed signed (old writers)", with_checksum(high_record, octal(high_signed, "%06o") + '\0' + ' '), true},
      // The field counts as spaces whatever follows its digits.
      {"a high byte after the digits", with_checksum(high_record, octal(high_unsigned, "%06o") + '\0' + '\xff'), true},
      {"a high byte after the digits, signed", with_checksum(high_record, octal(high_signed, "%07o") + '\x80'), true},
      {"one off", with_checksum(plain_record, octal(sum + 1, "%06o") + '\0' + ' '), false},
      {"empty field", with_checksum(plain_record, std::string(8, '\0')), false},
      {"spaces only", with_checksum(plain_record, std::string(8, ' ')), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::string name = archive(c.record + rest, "sum-" + std::to_string(runs) + ".tar");
    Result listing = run("d", name);
    Result extraction = run("x", name);
    std::string entry_name = c.record.substr(0, c.record.find('\0'));
    if (c.right) {
      EXPECT_EQ(listing.run.out, banner + entry_name + "\n");
      EXPECT_EQ(extraction.run.out, banner + entry_name + file_ok);
    } else {
      EXPECT_EQ(listing.run.out, banner + not_tar_message);
      EXPECT_EQ(extraction.run.out, banner + not_tar_message);
      EXPECT_TRUE(extraction.tree.empty());
    }
  }
}

// The first record tells the format; what is too short to judge ends the
// walk silently. A later header with a wrong checksum is damage.
TEST_F(Compressed, TheFirstWholeRecordTellsTheFormat) {
  std::string bad_second = with_checksum(header("b.txt", '0', octal_size(1)), "0000000");
  const struct {
    const char *label;
    std::string bytes;
    std::string listing;
  } cases[] = {
      {"bad checksum in a later record", file("a.txt", "a") + bad_second + "b" +
                                             std::string(511, '\0') + end(),
       "a.txt\nZORV erreur : archive endommag\x82"
       "e !\n"},
      {"empty file", "", ""},
      {"shorter than a record", "not a tar archive at all", ""},
      {"first record all zeros", std::string(512, '\0') + "junk" + std::string(508, '\0'), ""},
      {"first record with a NUL name", with_checksum(std::string(512, '\0'), "junk") + end(), ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Result got = run("d", archive(c.bytes, "later-" + std::to_string(runs) + ".tar"));
    EXPECT_EQ(got.run.out, banner + c.listing);
  }
}

} // namespace
} // namespace tartest

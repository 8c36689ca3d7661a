// The archives people download, made by the real writers, damaged at many
// places chosen by a seeded draw (a flipped bit, a cut), and every run judged
// by one rule: status 0 means the console and the tree are those of the
// undamaged archive, byte for byte, under their names; any other result is
// status 1 after a message. Bytes that no check covers are left out: a plain
// tar's entry data (files, pax records, long names) and a plain tar cut
// between two records.

#include <random>

#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

struct Writer {
  const char *label;
  const char *name;    // the archive it makes from tree/, in the sandbox
  const char *command;
  bool plain_tar;      // uncompressed tar: its data is covered by no check
};

const Writer writers[] = {
    {"GNU tar, gnu", "gnu.tar", "tar --format=gnu --sort=name -cf gnu.tar tree", true},
    {"GNU tar, pax", "pax.tar", "tar --format=pax --sort=name -cf pax.tar tree", true},
    {"gzip -9", "a.tar.gz", "tar --format=gnu -cf - tree | gzip -9 > a.tar.gz", false},
    {"pigz", "p.tar.gz", "tar --format=pax -cf - tree | pigz > p.tar.gz", false},
    {"xz, one block", "a.tar.xz", "tar -cf - tree | xz > a.tar.xz", false},
    {"xz, 64 KiB blocks", "b.tar.xz", "tar -cf - tree | xz -T2 --block-size=64KiB > b.tar.xz",
     false},
    {"bzip2", "a.tar.bz2", "tar -cf - tree | bzip2 > a.tar.bz2", false},
    {"zstd", "a.tar.zst", "tar -cf - tree | zstd -q > a.tar.zst", false},
    {"pzstd", "p.tar.zst", "tar -cf - tree | pzstd -q -p 2 > p.tar.zst", false},
    {"lzip", "a.tar.lz", "tar -cf - tree | lzip > a.tar.lz", false},
    {"plzip, members of 64 KiB", "p.tar.lz", "tar -cf - tree | plzip -B 64KiB -n 2 > p.tar.lz",
     false},
    {"lz4 (content checksum)", "a.tar.lz4", "tar -cf - tree | lz4 -q > a.tar.lz4", false},
    {"lz4, block checksums", "b.tar.lz4", "tar -cf - tree | lz4 -q -BX --no-frame-crc > b.tar.lz4",
     false},
    {"Info-ZIP, deflate", "i.zip", "zip -q -r i.zip tree", false},
    {"Info-ZIP, stored", "s.zip", "zip -q -0 -r s.zip tree", false},
    {"bsdtar's zip", "b.zip", "bsdtar --format=zip -cf b.zip tree", false},
    {"7-Zip, Deflate64", "d64.zip", "7zz a -tzip -mm=Deflate64 d64.zip tree > /dev/null", false},
    {"Python's zipfile", "py.zip",
     "python3 -c \"import os, zipfile\n"
     "with zipfile.ZipFile('py.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
     "    for top, dirs, files in os.walk('tree'):\n"
     "        dirs.sort()\n"
     "        z.write(top)\n"
     "        for f in sorted(files): z.write(os.path.join(top, f))\"",
     false},
};

// The byte ranges of a plain tar that no check covers: every entry's data
// and zero fill, read from its headers (size in octal).
std::vector<std::pair<std::size_t, std::size_t>> unchecked_data(const std::string &tar) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t at = 0;
  while (at + 512 <= tar.size() && tar[at] != '\0') {
    std::size_t size = std::stoull(tar.substr(at + 124, 12), nullptr, 8);
    std::size_t records = (size + 511) / 512 * 512;
    ranges.push_back({at + 512, at + 512 + records});
    at += 512 + records;
  }
  return ranges;
}

class DamageCampaign : public Sandbox {
protected:
  void SetUp() override {
    Sandbox::SetUp();
    // Text, bytes that do not compress, empty files, a name past 100 bytes,
    // four levels.
    shell("mkdir -p tree/docs/deep/er/est tree/empty-dir && seq 1 20000 > tree/numbers.txt", root);
    write_file(path("tree/random.bin"), pattern(70000, 9));
    write_file(path("tree/empty"), "");
    write_file(path("tree/docs/empty-too"), "");
    write_file(path("tree/docs/" + std::string(120, 'n') + ".txt"), "a long name\n");
    for (int i = 0; i < 8; i++)
      write_file(path("tree/docs/deep/" + std::to_string(i) + ".txt"),
                 pattern(static_cast<std::size_t>(100 + 700 * i), static_cast<unsigned>(i)));
    write_file(path("tree/docs/deep/er/est/last.txt"), "the deepest\n");
  }

  struct Run {
    Outcome outcome;
    Tree tree;
  };

  Run run(const std::string &command, const std::string &bytes) {
    std::string dir = path("run-" + std::to_string(runs++));
    write_file(path("damaged"), bytes);
    shell("mkdir '" + dir + "'", root);
    Run result;
    result.outcome = run_zorv({command, path("damaged")}, dir);
    result.tree = snapshot(dir);
    shell("rm -rf '" + dir + "'", root);
    return result;
  }

  int runs = 0;
};

TEST_F(DamageCampaign, StatusZeroMeansTheTreePacked) {
  const int flips = 24, cuts = 12;
  for (const Writer &writer : writers) {
    SCOPED_TRACE(writer.label);
    shell(writer.command, root);
    const std::string archive = read_file(path(writer.name));
    ASSERT_GT(archive.size(), 1000u);
    std::map<std::string, Run> whole;
    for (const char *command : {"d", "x"}) {
      whole[command] = run(command, archive);
      ASSERT_EQ(whole[command].outcome.status, 0) << whole[command].outcome.out;
    }
    auto ranges = writer.plain_tar ? unchecked_data(archive)
                                   : std::vector<std::pair<std::size_t, std::size_t>>();
    auto unchecked = [&](std::size_t at) {
      for (const auto &range : ranges)
        if (at >= range.first && at < range.second)
          return true;
      return false;
    };
    std::mt19937 draw(static_cast<unsigned>(archive.size()));
    // Drawn until as many places as asked are judged: a plain tar's places
    // fall mostly in its data.
    int judged = 0;
    for (int attempt = 0; judged < flips + cuts && attempt < 5000; attempt++) {
      std::size_t at = std::uniform_int_distribution<std::size_t>(1, archive.size() - 1)(draw);
      std::string damaged = archive;
      std::string what;
      if (judged < flips) {
        int bit = std::uniform_int_distribution<int>(0, 7)(draw);
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
        what = "bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped";
        if (unchecked(at))
          continue;
      } else {
        damaged.resize(at);
        what = "cut at " + std::to_string(at);
        if (writer.plain_tar && (at % 512 == 0 || unchecked(at)))
          continue;
      }
      SCOPED_TRACE(what);
      judged++;
      for (const char *command : {"d", "x"}) {
        SCOPED_TRACE(command);
        Run got = run(command, damaged);
        if (got.outcome.status == 0) {
          EXPECT_EQ(got.outcome.out, whole[command].outcome.out) << "a wrong result told as whole";
          EXPECT_TRUE(same_tree(whole[command].tree, got.tree));
        } else {
          EXPECT_EQ(got.outcome.status, 1);
          EXPECT_NE(got.outcome.out.find("ZORV erreur : "), std::string::npos) << got.outcome.out;
        }
        EXPECT_EQ(got.outcome.err, "");
      }
    }
    EXPECT_EQ(judged, flips + cuts);
  }
}

} // namespace
} // namespace tartest

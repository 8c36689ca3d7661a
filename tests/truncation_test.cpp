// Archives from GNU tar and Python's tarfile cut at every record boundary and
// at offsets inside records: whatever the cut, the listing is the start of the
// full listing, every file completed before the cut is whole, the cut file
// holds exactly the bytes that arrived, and a cut inside a record is told. A pipe that ends at the same byte gives
// the same console and tree.

#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

struct Entry {
  std::size_t header;
  std::size_t data;
  std::size_t size;
  bool regular;
};

// Where each entry stands in a well-formed archive: the test's own reading,
// independent of the program's.
std::vector<Entry> entries_of(const std::string &archive) {
  std::vector<Entry> entries;
  std::size_t at = 0;
  while (at + 512 <= archive.size() && archive[at] != '\0') {
    std::size_t size = std::stoull(archive.substr(at + 124, 12), nullptr, 8);
    char type = archive[at + 156];
    entries.push_back({at, at + 512, size, type == '0' || type == '\0'});
    at += 512 + (size + 511) / 512 * 512;
  }
  return entries;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

bool is_file(const std::string &path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".FIC") == 0;
}

class Truncation : public Sandbox {
protected:
  void SetUp() override {
    Sandbox::SetUp();
    shell("mkdir -p tree/docs/deep/er tree/empty-dir && ln -s docs tree/link", root);
    const std::size_t sizes[] = {0, 1, 100, 511, 512, 513, 1500, 5000};
    for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
      std::string dir = i % 3 == 0 ? "tree" : i % 3 == 1 ? "tree/docs" : "tree/docs/deep/er";
      write_file(path(dir + "/f" + std::to_string(i)), pattern(sizes[i], static_cast<unsigned>(i)));
    }
  }

  void sweep(const std::string &tar_name) {
    std::string archive = read_file(path(tar_name));
    std::vector<Entry> entries = entries_of(archive);
    ASSERT_GT(entries.size(), 10u);
    std::size_t end = entries.back().data + (entries.back().size + 511) / 512 * 512;

    std::string full_dir = path("full");
    shell("mkdir full", root);
    std::string full_listing = run_zorv({"d", path(tar_name)}, full_dir).out;
    run_zorv({"x", path(tar_name)}, full_dir);
    Tree full = snapshot(full_dir);
    std::vector<std::string> full_lines = lines_of(full_listing);

    std::vector<std::size_t> cuts;
    for (std::size_t record = 0; record * 512 <= end + 512; record++) {
      cuts.push_back(record * 512);
      for (std::size_t inside : {1, 100, 300, 511})
        if (record % 2 == 0 || inside == 1)
          cuts.push_back(record * 512 + inside);
    }
    for (std::size_t cut : cuts) {
      SCOPED_TRACE(tar_name + " cut at " + std::to_string(cut));
      std::string piece = "cut.tar";
      write_file(path(piece), archive.substr(0, cut));
      std::string dir = "cut-" + std::to_string(cut);
      shell("mkdir " + dir, root);

      std::size_t whole_headers = 0, files = 0, bytes = 0;
      bool inside_data = false;
      for (const Entry &e : entries) {
        if (e.header + 512 > cut)
          break;
        whole_headers++;
        if (e.regular) {
          files++;
          bytes += cut <= e.data ? 0 : std::min(e.size, cut - e.data);
          inside_data = cut < e.data + e.size;
        }
      }

      // A cut inside a record the walk reads as a header (an end record too)
      // is told by both commands; between records the archive just ends. Too
      // little for a first record is no archive yet: it ends silently.
      bool inside_header = false;
      for (const Entry &e : entries)
        inside_header = inside_header || (e.header > 0 && e.header < cut && cut < e.header + 512);
      inside_header = inside_header || (end < cut && cut < end + 512);

      Outcome list = run_zorv({"d", path(piece)}, path(dir));
      ASSERT_EQ(list.status, inside_header ? 1 : 0);
      ASSERT_EQ(list.err, "");
      std::vector<std::string> listed = lines_of(list.out);
      std::vector<std::string> want(full_lines.begin(),
                                    full_lines.begin() + static_cast<long>(3 + whole_headers));
      if (inside_header)
        want.push_back(cut_message.substr(0, cut_message.size() - 1));
      ASSERT_EQ(listed, want) << "the listing is the start of the full one";

      Outcome extract = run_zorv({"x", path(piece)}, path(dir));
      ASSERT_EQ(extract.status, inside_data || inside_header ? 1 : 0);
      ASSERT_EQ(extract.err, "");
      // A cut inside a file's data ends its line with why, a cut inside a
      // header its own line; elsewhere the archive just ends, every line
      // complete.
      if (inside_data || inside_header)
        EXPECT_EQ(extract.out.substr(extract.out.size() - std::min(extract.out.size(), cut_message.size())),
                  cut_message);
      else
        EXPECT_EQ(extract.out.find("erreur"), std::string::npos) << extract.out;
      Tree got = snapshot(path(dir));
      std::size_t got_files = 0, got_bytes = 0, partial = 0;
      for (const auto &item : got) {
        auto in_full = full.find(item.first);
        ASSERT_NE(in_full, full.end()) << item.first << " is not in the full extraction";
        ASSERT_EQ(in_full->second.compare(0, item.second.size(), item.second), 0)
            << item.first << " is not the start of its full content";
        if (is_file(item.first)) {
          got_files++;
          got_bytes += item.second.size() - 2;
          partial += item.second.size() < in_full->second.size();
        }
      }
      EXPECT_EQ(got_files, files);
      EXPECT_EQ(got_bytes, bytes) << "every byte that arrived is written, and no more";
      EXPECT_LE(partial, 1u);

      // The same bytes through a pipe, in uneven pieces: the same console and tree.
      RunOptions piped;
      piped.feed = Feed::uneven;
      piped.stdin_bytes = archive.substr(0, cut);
      std::string pipe_dir = dir + "-pipe";
      shell("mkdir " + pipe_dir, root);
      EXPECT_EQ(run_zorv({"d", "/dev/stdin"}, path(pipe_dir), piped).out, list.out);
      EXPECT_EQ(run_zorv({"x", "/dev/stdin"}, path(pipe_dir), piped).out, extract.out);
      EXPECT_TRUE(same_tree(got, snapshot(path(pipe_dir))));
      shell("rm -rf " + dir + " " + pipe_dir, root);
    }
  }
};

TEST_F(Truncation, GnuTarArchiveCutAnywhere) {
  shell("tar -b1 --format=gnu --sort=name -cf gnu.tar tree", root);
  sweep("gnu.tar");
}

TEST_F(Truncation, PythonArchiveCutAnywhere) {
  shell("python3 -c \"import tarfile\n"
        "with tarfile.open('py.tar', 'w', format=tarfile.GNU_FORMAT) as t: t.add('tree')\"",
        root);
  sweep("py.tar");
}

} // namespace
} // namespace tartest

// Long names as today's archivers write them: the POSIX prefix field, GNU long
// name records, pax headers. Every archiver's archive of one tree of long names
// is judged against that archiver's own listing: `d` must list the same names,
// and `x` must put every file in the numbered directory its path names, with
// its description exact.

#include <sstream>

#include "sandbox.h"
#include "tar_writer.h"
#include "walk_model.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

struct ArchiverCase {
  const char *label;
  std::string create; // makes ARCHIVE of `tree` in the sandbox
  std::string list;   // lists ARCHIVE, one name per line, '/' after a directory
  bool ustar;         // the format holds names of at most 256 bytes, split at a '/'
  std::string lead;   // what the archiver puts before "tree/" in every name
};

void PrintTo(const ArchiverCase &row, std::ostream *out) { *out << row.label; }

const std::string gnu_tar =
    "tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf ARCHIVE ";
const std::string gnu_list = "tar --quoting-style=literal -tf ARCHIVE";
const std::string bsd_list = "LC_ALL=C.UTF-8 bsdtar -tf ARCHIVE";
std::string python_create(const std::string &format) {
  return "python3 -c \"import tarfile\nwith tarfile.open('ARCHIVE', 'w', format=tarfile." + format +
         ") as t: t.add('tree')\"";
}
const std::string python_list =
    "python3 -c \"import sys, tarfile\nfor m in tarfile.open('ARCHIVE'):\n"
    "  sys.stdout.buffer.write((m.name + ('/' if m.isdir() else '') + '\\n')"
    ".encode('utf-8', 'surrogateescape'))\"";
// Forges serve `git archive` tarballs under a folder named after the commit.
const std::string git_lead = "project-0123456789abcdef0123456789abcdef01234567/";

const ArchiverCase archiver_cases[] = {
    {"gnu_tar_gnu", gnu_tar + "--format=gnu tree", gnu_list, false, ""},
    {"gnu_tar_oldgnu", gnu_tar + "--format=oldgnu tree", gnu_list, false, ""},
    {"gnu_tar_ustar", gnu_tar + "--format=ustar tree", gnu_list, true, ""},
    {"gnu_tar_posix", gnu_tar + "--format=posix tree", gnu_list, false, ""},
    {"bsdtar_default", "bsdtar -cf ARCHIVE tree", bsd_list, false, ""},
    {"bsdtar_ustar", "bsdtar --format=ustar -cf ARCHIVE tree", bsd_list, true, ""},
    {"bsdtar_pax", "bsdtar --format=pax -cf ARCHIVE tree", bsd_list, false, ""},
    {"busybox_tar", "busybox tar -cf ARCHIVE tree", "busybox tar -tf ARCHIVE", false, ""},
    {"python_gnu", python_create("GNU_FORMAT"), python_list, false, ""},
    {"python_ustar", python_create("USTAR_FORMAT"), python_list, true, ""},
    {"python_pax", python_create("PAX_FORMAT"), python_list, false, ""},
    // git has no listing of its own archives: GNU tar's stands in.
    {"git_archive",
     "git init -q repo && cp -R tree repo/ && git -C repo add -A && "
     "git -C repo -c user.name=t -c user.email=t@example.org commit -qm t && "
     "git -C repo archive --prefix=" +
         git_lead + " HEAD > ARCHIVE",
     gnu_list, false, git_lead},
};

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
    text.replace(at, from.size(), to), at += to.size();
  return text;
}

class LongNames : public Sandbox, public ::testing::WithParamInterface<ArchiverCase> {
protected:
  // Makes a file whose name in the archive, `lead` and "tree/" included, is
  // `length` bytes long: a chain of directories of at most 80 bytes each and a
  // file of at most 100, so that a POSIX ustar header can split any name of up
  // to 256 bytes between its prefix and name fields.
  void make_file_of_length(std::size_t length, char letter, std::size_t lead) {
    std::size_t rest = length - lead - 5;
    std::string relative;
    if (rest > 100) {
      std::size_t file = rest == 101 ? 99 : 100;
      std::size_t dirs = rest - file - 1;
      std::vector<std::size_t> parts;
      while (dirs > 80) {
        parts.push_back(80);
        dirs -= 81;
      }
      if (dirs == 0) {
        parts.back()--;
        dirs = 1;
      }
      parts.push_back(dirs);
      for (std::size_t part : parts)
        relative += std::string(part, letter) + "/";
      rest = file;
    }
    relative += std::string(rest, static_cast<char>(letter - 'a' + 'A'));
    add_file("tree/" + relative, pattern(length % 700, static_cast<unsigned>(length)));
  }

  void add_file(const std::string &relative, const std::string &bytes) {
    std::string dir = relative.substr(0, relative.rfind('/'));
    shell("mkdir -p '" + dir + "'", root);
    write_file(path(relative), bytes);
  }

  // The archive of the case's tree, and the names its archiver lists.
  std::vector<std::string> make_archive(const ArchiverCase &c) {
    const std::size_t lengths[] = {99, 100, 101, 155, 156, 255, 256, 300, 1000, 4095};
    char letter = 'a';
    for (std::size_t length : lengths)
      if (!c.ustar || length <= 256)
        make_file_of_length(length, letter++, c.lead.size());
    add_file("tree/caf\xc3\xa9/\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9\n");
    add_file("tree/caf\xc3\xa9/513.bin", pattern(513, 7));
    if (!c.ustar) {
      // A directory whose own name is past 100 bytes, with files inside.
      std::string wide = "tree/" + std::string(120, 'w') + "/";
      add_file(wide + "one", "1");
      add_file(wide + "two", "22");
    }
    shell(replace_all(c.create, "ARCHIVE", "archive.tar"), root);
    std::istringstream lines(
        output_of("cd '" + root + "' && " + replace_all(c.list, "ARCHIVE", "archive.tar")));
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);)
      names.push_back(line);
    return names;
  }
};

TEST_P(LongNames, ListAndExtractAsTheArchiverLists) {
  const ArchiverCase &c = GetParam();
  std::vector<std::string> names = make_archive(c);
  ASSERT_GT(names.size(), 15u);
  std::string listing;
  for (const std::string &name : names) {
    ASSERT_LE(name.size(), 4095u);
    listing += backslashes(name) + "\n";
  }
  std::string tar = path("archive.tar");
  EXPECT_EQ(zorv({"d", tar}).out, banner + listing);

  // bsdtar writes a directory's subdirectories before their contents; each
  // entry still lands in the directory its path names.
  std::vector<ModelEntry> entries;
  for (const std::string &name : names)
    entries.push_back(
        {name, name.back() == '/' ? "" : read_file(path(name.substr(c.lead.size())))});
  ModelResult want = model_extraction(entries);
  Outcome run = zorv({"x", tar});
  EXPECT_EQ(run.out, banner + want.console);
  EXPECT_TRUE(same_tree(want.tree, snapshot(work)));
}

std::string archiver_name(const ::testing::TestParamInfo<ArchiverCase> &info) {
  return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Archivers, LongNames, ::testing::ValuesIn(archiver_cases), archiver_name);

} // namespace
} // namespace tartest

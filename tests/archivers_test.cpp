// Archives from real archivers: GNU tar in its three formats and Python's
// tarfile, over one nested tree with names and sizes that matter.

#include <unistd.h>

#include <fstream>

#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

// Builds one source tree on disk, packs it with a real archiver and keeps the bytes each file
// should come back with. SetUp fills `sources` and the tree from the same map, gnu_tar and
// python_tar pack that tree, and numbered_tree turns the map into the expected extraction. A file
// added to the map also needs its place in numbered_tree, in gnu_listing and in the console text
// of the GNU test, and it shifts the numbers of the files sorted after it.
class Archivers : public Sandbox {
protected:
  void SetUp() override {
    Sandbox::SetUp();
    // The link dangles until the loop below writes readme.txt; `ln -s` does not check its target.
    shell("mkdir -p tree/docs/sub && ln -s readme.txt tree/link", root);
    // The sizes sit around the 512-byte record: 511 bytes need one byte of padding, 512 none, 513
    // a second record with 511 bytes of padding, and 300001 fill 586 records with 31 bytes to
    // spare. The empty file has a header and no data at all.
    sources = {
        {"tree/readme.txt", pattern(100, 1)}, {"tree/empty", ""},
        {"tree/docs/a.txt", pattern(511, 2)}, {"tree/docs/b.txt", pattern(512, 3)},
        {"tree/docs/c.txt", pattern(513, 4)}, {"tree/docs/sub/deep.bin", pattern(300001, 5)},
        {"tree/Read Me.txt", "spaces\n"},     {"tree/caf\xc3\xa9.txt", "accent\n"},
    };
    for (const auto &item : sources)
      write_file(path(item.first), item.second);
  }

  // The tree every archive of `tree` extracts to, GNU tar's sorted order.
  Tree numbered_tree(const std::string &cafe_description) {
    // Files and directories are counted apart, from zero in each directory, so docs is
    // 00000000.DIR although two files come before it. The symbolic link takes no number and no
    // description: empty is 00000002.FIC and readme.txt, after the link, is 00000003.FIC. Looking
    // up a name that is not in `sources` would insert it and quietly expect an empty file.
    return {
        {"00000000.DIR", "D"},
        {"descript.ion", "F 00000000.DIR tree\\\r\n"},
        {"00000000.DIR/00000000.FIC", "F " + sources["tree/Read Me.txt"]},
        {"00000000.DIR/00000001.FIC", "F " + sources["tree/caf\xc3\xa9.txt"]},
        {"00000000.DIR/00000000.DIR", "D"},
        {"00000000.DIR/00000000.DIR/00000000.FIC", "F " + sources["tree/docs/a.txt"]},
        {"00000000.DIR/00000000.DIR/00000001.FIC", "F " + sources["tree/docs/b.txt"]},
        {"00000000.DIR/00000000.DIR/00000002.FIC", "F " + sources["tree/docs/c.txt"]},
        {"00000000.DIR/00000000.DIR/00000000.DIR", "D"},
        {"00000000.DIR/00000000.DIR/00000000.DIR/00000000.FIC",
         "F " + sources["tree/docs/sub/deep.bin"]},
        {"00000000.DIR/00000000.DIR/00000000.DIR/descript.ion", "F 00000000.FIC deep.bin\r\n"},
        {"00000000.DIR/00000000.DIR/descript.ion",
         "F 00000000.FIC a.txt\r\n00000001.FIC b.txt\r\n00000002.FIC c.txt\r\n"
         "00000000.DIR sub\\\r\n"},
        {"00000000.DIR/00000002.FIC", "F "},
        {"00000000.DIR/00000003.FIC", "F " + sources["tree/readme.txt"]},
        {"00000000.DIR/descript.ion",
         "F 00000000.FIC Read Me.txt\r\n00000001.FIC " + cafe_description +
             "\r\n00000000.DIR docs\\\r\n00000002.FIC empty\r\n00000003.FIC readme.txt\r\n"},
    };
  }

  std::string gnu_tar(const std::string &format) {
    // Sorting by name matters most: the numbers follow archive order, which would otherwise be the
    // order the file system gives. The format also names the archive, and running in `root` makes
    // every member name start with tree.
    shell("tar --format=" + format +
              " --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf " + format +
              ".tar tree",
          root);
    return path(format + ".tar");
  }

  std::string python_tar(const std::string &format) {
    // `format` is the name of a tarfile constant, such as GNU_FORMAT, and is pasted into both the
    // file name and the script.
    shell("python3 -c \"import tarfile\n"
          "with tarfile.open('py-" +
              format + ".tar', 'w', format=tarfile." + format + ") as t: t.add('tree')\"",
          root);
    return path("py-" + format + ".tar");
  }

  std::map<std::string, std::string> sources;
};

// Byte order puts the capital R before the lower-case names. Directories end in a backslash, and
// the link is listed although it is never extracted.
const std::string gnu_listing = "tree\\\n"
                                "tree\\Read Me.txt\n"
                                "tree\\caf\xc3\xa9.txt\n"
                                "tree\\docs\\\n"
                                "tree\\docs\\a.txt\n"
                                "tree\\docs\\b.txt\n"
                                "tree\\docs\\c.txt\n"
                                "tree\\docs\\sub\\\n"
                                "tree\\docs\\sub\\deep.bin\n"
                                "tree\\empty\n"
                                "tree\\link\n"
                                "tree\\readme.txt\n";

TEST_F(Archivers, GnuFormatListsAndExtractsExactly) {
  std::string tar = gnu_tar("gnu");
  EXPECT_EQ(zorv({"d", tar}).out, banner + gnu_listing);
  Outcome run = zorv({"x", tar});
  // The link is reported as unsupported and the run goes on to readme.txt after it.
  EXPECT_EQ(run.out, banner + "tree\\" + dir_ok + "tree\\Read Me.txt" + file_ok +
                         "tree\\caf\xc3\xa9.txt" + file_ok + "tree\\docs\\" + dir_ok +
                         "tree\\docs\\a.txt" + file_ok + "tree\\docs\\b.txt" + file_ok +
                         "tree\\docs\\c.txt" + file_ok + "tree\\docs\\sub\\" + dir_ok +
                         "tree\\docs\\sub\\deep.bin" + file_ok + "tree\\empty" + file_ok +
                         "tree\\link" + unsupported + "tree\\readme.txt" + file_ok);
  EXPECT_TRUE(same_tree(numbered_tree("caf\xc3\xa9.txt"), snapshot(work)));
}

// The names here all fit the 100-byte name field, so ustar has no need to split one into its
// prefix field.
TEST_F(Archivers, UstarFormatListsAndExtractsAsGnu) {
  std::string tar = gnu_tar("ustar");
  EXPECT_EQ(zorv({"d", tar}).out, banner + gnu_listing);
  zorv({"x", tar});
  EXPECT_TRUE(same_tree(numbered_tree("caf\xc3\xa9.txt"), snapshot(work)));
}

// The pax headers before entries are read, never listed or extracted: the
// archive extracts as the GNU format does.
TEST_F(Archivers, PosixFormatListsAndExtractsAsGnu) {
  std::string tar = gnu_tar("posix");
  EXPECT_EQ(zorv({"d", tar}).out, banner + gnu_listing);
  zorv({"x", tar});
  EXPECT_TRUE(same_tree(numbered_tree("caf\xc3\xa9.txt"), snapshot(work)));
}

// No option sets the order here: tarfile's add() sorts each directory's names itself, which for
// this tree gives the same order as `--sort=name`.
TEST_F(Archivers, PythonGnuFormatExtractsAsGnuTar) {
  std::string tar = python_tar("GNU_FORMAT");
  EXPECT_EQ(zorv({"d", tar}).out, banner + gnu_listing);
  zorv({"x", tar});
  EXPECT_TRUE(same_tree(numbered_tree("caf\xc3\xa9.txt"), snapshot(work)));
}

// Python's pax format writes a pax header before every entry whose name is
// not ASCII, with '?' in the header's own name field: the pax path is the name.
TEST_F(Archivers, PythonPaxFormatExtractsAsGnuTar) {
  std::string tar = python_tar("PAX_FORMAT");
  EXPECT_EQ(zorv({"d", tar}).out, banner + gnu_listing);
  zorv({"x", tar});
  EXPECT_TRUE(same_tree(numbered_tree("caf\xc3\xa9.txt"), snapshot(work)));
}

// Entries of 2 GiB and more are passed over whole: their data never shows as
// records. The archive is sparse, so this costs no disk.
TEST_F(Sandbox, HugeEntriesArePassedOver) {
  // `size_field` is what the header says and `size` is the same number for placing the next
  // header; if they differed, the walk would look for "next" in the wrong place.
  struct Huge {
    const char *label;
    std::string size_field;
    uint64_t size;
  };
  // In base-256 the first byte, 0x80, marks a big-endian binary number: 0x02 followed by four
  // bytes worth 1 is 2 * 2^32 + 1. Cut to 32 bits that size would be 1. The length 12 is given
  // because the literal holds NULs.
  const Huge cases[] = {
      {"3 GiB, octal", octal_size(3ull << 30), 3ull << 30},
      {"8 GiB, base-256", std::string("\x80\0\0\0\0\0\0\x02\0\0\0\x01", 12), (8ull << 30) + 1},
  };
  for (const Huge &c : cases) {
    SCOPED_TRACE(c.label);
    std::string tar = path("huge.tar");
    write_file(tar, header("huge", '0', c.size_field));
    // Rounds the data up to whole records: 8 GiB + 1 takes 8 GiB + 512 bytes after the header.
    ASSERT_EQ(truncate(tar.c_str(), static_cast<off_t>(512 + (c.size + 511) / 512 * 512)), 0);
    {
      // The inner block closes the stream, so the appended bytes are in the file before the
      // program reads it.
      std::ofstream out(tar, std::ios::binary | std::ios::app);
      std::string rest = file("next", "n") + end();
      out.write(rest.data(), static_cast<std::streamsize>(rest.size()));
    }
    // The skipped data reads as zeros, so a walk that took it for records would meet an
    // end-of-archive record and miss "next". Only `d` is run, as extracting would write gigabytes.
    EXPECT_EQ(zorv({"d", tar}).out, banner + "huge\nnext\n");
    ASSERT_EQ(unlink(tar.c_str()), 0);
  }
}

// Python's tarfile writes whatever size it is given into the header of a
// directory or a link, and no data after it. The entry that follows each is a
// real header: listed, and extracted where it belongs.
TEST_F(Sandbox, SizedDirectoryAndLinksFromPython) {
  // The size 4096 equals everything from the directory's header to the end marker: three files of
  // 1024 bytes with their headers and two link headers of 512. Skipping it as data would lose all
  // five later entries. Each file holds three characters cut from the name before it: "..." after
  // dir/, "har" after dir/hard, "sym" after dir/sym.
  shell("python3 -c \"import io, tarfile\n"
        "with tarfile.open('sized.tar', 'w') as t:\n"
        "  for name, kind in (('dir/', tarfile.DIRTYPE), ('dir/hard', tarfile.LNKTYPE),\n"
        "                     ('dir/sym', tarfile.SYMTYPE)):\n"
        "    i = tarfile.TarInfo(name); i.type = kind; i.size = 4096\n"
        "    i.linkname = '' if kind == tarfile.DIRTYPE else 'dir/after'\n"
        "    t.addfile(i)\n"
        "    f = tarfile.TarInfo(name.rstrip('/') + ('/after' if kind == tarfile.DIRTYPE else "
        "'-after'))\n"
        "    f.size = 3\n"
        "    t.addfile(f, io.BytesIO(name[4:8].ljust(3, '.').encode()[:3]))\"",
        root);
  std::string tar = path("sized.tar");
  EXPECT_EQ(zorv({"d", tar}).out, banner + "dir\\\ndir\\after\ndir\\hard\ndir\\hard-after\n"
                                           "dir\\sym\ndir\\sym-after\n");
  Outcome run = zorv({"x", tar});
  EXPECT_EQ(run.out, banner + "dir\\" + dir_ok + "dir\\after" + file_ok + "dir\\hard" +
                         unsupported + "dir\\hard-after" + file_ok + "dir\\sym" + unsupported +
                         "dir\\sym-after" + file_ok);
  // The links leave no gap in the numbers: hard-after follows after as 00000001.FIC.
  EXPECT_TRUE(
      same_tree({{"00000000.DIR", "D"},
                 {"00000000.DIR/00000000.FIC", F("...")},
                 {"00000000.DIR/00000001.FIC", F("har")},
                 {"00000000.DIR/00000002.FIC", F("sym")},
                 {"00000000.DIR/descript.ion", F("00000000.FIC after\r\n00000001.FIC hard-after\r\n"
                                                 "00000002.FIC sym-after\r\n")},
                 {"descript.ion", F("00000000.DIR dir\\\r\n")}},
                snapshot(work)));
}

} // namespace
} // namespace tartest

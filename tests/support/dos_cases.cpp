#include "dos_cases.h"


#include <sys/stat.h>

#include <cstdlib>
#include <ostream>
#include <sstream>

#include "tar_writer.h"
#include "zip_writer.h"

namespace tartest {

namespace {

const std::string ghost_data = file("ghost", "boo") + file("ghost2", "");

// What `make` returns, made in a directory of its own that goes afterwards.
std::string in_scratch(const std::function<std::string(const std::string &root)> &make) {
  char name[] = "/tmp/zorv-dos-XXXXXX";
  if (mkdtemp(name) == nullptr)
    return "";
  std::string root = name;
  std::string made = make(root);
  std::system(("rm -rf '" + root + "'").c_str());
  return made;
}

// A nested tree with names that matter on DOS (a space, UTF-8 and Latin-1
// bytes) and sizes around a record, archived by `command` run in its parent.
std::string archiver_archive(const std::string &command) {
  return in_scratch([&](const std::string &root) {
    shell("mkdir -p tree/docs/sub && ln -s docs tree/link", root);
    write_file(root + "/tree/Read Me.txt", "spaces\r\n");
    write_file(root + "/tree/caf\xc3\xa9.txt", "utf-8\r\n");
    write_file(root + "/tree/\xe9t\xe9.txt", "latin-1\r\n");
    write_file(root + "/tree/empty", "");
    write_file(root + "/tree/docs/s511", pattern(511, 21));
    write_file(root + "/tree/docs/s512", pattern(512, 22));
    write_file(root + "/tree/docs/s513", pattern(513, 23));
    write_file(root + "/tree/docs/sub/deep.bin", pattern(30001, 24));
    shell(command, root);
    return read_file(root + "/out.tar");
  });
}

// Names far past 100 bytes, three levels deep at most so that every level fits
// a DOS path: a directory whose own name is 120 bytes, a file name of 300
// bytes, UTF-8 names, archived by `command` run in the tree's parent.
std::string long_names_archive(const std::string &command) {
  return in_scratch([&](const std::string &root) {
    std::string wide = "tree/" + std::string(120, 'w');
    std::string deep = wide + "/caf\xc3\xa9 " + std::string(200, 'e');
    shell("mkdir -p '" + deep + "'", root);
    write_file(root + "/" + wide + "/" + std::string(150, 'f'), pattern(700, 31));
    write_file(root + "/" + deep + "/" + std::string(240, 'g') + ".txt", "deep\r\n");
    write_file(root + "/tree/" + std::string(250, 'h'), pattern(513, 32));
    write_file(root + "/tree/\xc3\xa9t\xc3\xa9.txt", "utf-8\r\n");
    shell(command, root);
    return read_file(root + "/out.tar");
  });
}

// Extension records crafted one rule at a time, all at the top level.
std::string crafted_extensions() {
  return long_name(std::string(4095, 'L')) + file("cut", "4095") +
         pax_header(pax_record("SCHILY.xattr.user.big", std::string(20000, 'v')) +
                    pax_record("path", "far/away.txt")) +
         file("own", "far") + pax_header(pax_record("path", "good") + "13 path=badX") +
         file("own", "good") + pax_header(pax_record("size", "1000")) +
         header("sized", '0', octal_size(0)) + pattern(1000, 33) + std::string(24, '\0') +
         pax_header(pax_record("GNU.sparse.major", "1") + pax_record("GNU.sparse.name", "holes")) +
         entry("./GNUSparseFile.0/holes", '0', ghost_data) + long_name("K", 'K') +
         patched(header("ignored", '0', octal_size(0)), 345, "prefix") + end();
}

// About 4 MB packed by GNU tar and gzip -9 (the tree of mixed_tree.py): a
// text of words (long matches, dynamic blocks), bytes that do not compress
// (stored blocks), and files around and past 64 KiB, which DOS moves in
// several calls.
std::string four_megabytes(const std::string &pack) {
  return in_scratch([&](const std::string &root) {
    shell(ZORV_SOURCE_DIR "/tests/support/mixed_tree.py . && " + pack, root);
    return read_file(root + "/out.tar");
  });
}

std::string four_megabytes_gz() {
  return four_megabytes("tar --format=gnu --sort=name -cf - tree | gzip -9 > out.tar");
}

// The same zip with method 99, which no build knows, where its local
// and central headers give one of `methods`: what ZORV.COM makes of it is what the host
// makes of this. Entries end at their compressed size (no descriptors).
std::string unknown_methods(std::string zip, std::initializer_list<uint32_t> methods) {
  auto le = [&](std::size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--)
      value = value << 8 | static_cast<unsigned char>(zip[at + i]);
    return value;
  };
  std::size_t at = 0;
  while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\x03\x04") == 0) {
    if (le(at + 6, 2) & 8)
      return "";
    for (uint32_t method : methods)
      if (le(at + 8, 2) == method)
        zip.replace(at + 8, 2, le16(99));
    at += 30 + le(at + 26, 2) + le(at + 28, 2) + le(at + 18, 4);
  }
  // The central directory says the same.
  while (at + 46 <= zip.size() && zip.compare(at, 4, "PK\x01\x02") == 0) {
    for (uint32_t method : methods)
      if (le(at + 10, 2) == method)
        zip.replace(at + 10, 2, le16(99));
    at += 46 + le(at + 28, 2) + le(at + 30, 2) + le(at + 32, 2);
  }
  return zip;
}

// A zip of one file in each method that some build has no decoder for, the
// data packed by the real compressors: bzip2 (12), zstd (93) and xz (95),
// between stored entries.
std::string methods_zip() {
  return in_scratch([&](const std::string &root) {
    std::string data = pattern(70001, 51);
    write_file(root + "/data", data);
    shell("bzip2 -c data > data.bz2 && zstd -q -c data > data.zst && xz -c data > data.xz", root);
    auto packed = [&](const char *entry_name, uint16_t method, const char *file) {
      return packed_entry(entry_name, data, method, read_file(root + "/" + file));
    };
    ZipEntry first, last;
    first.name = "first.txt";
    first.data = "first\r\n";
    last.name = "last.txt";
    last.data = "last\r\n";
    return zip_of({first, packed("bzip2.bin", 12, "data.bz2"), packed("zstd.bin", 93, "data.zst"),
                   packed("xz.bin", 95, "data.xz"), last});
  });
}

// Deflate64 by 7-Zip of data whose matches reach past 32 KiB: a text of
// words, and a block of 40,000 bytes that comes back 60,000 bytes later.
std::string far_distances_zip() {
  return in_scratch([&](const std::string &root) {
    shell("mkdir far && cd far && python3 -c \"import random\n"
          "random.seed(11)\n"
          "words = [bytes(random.choice(b'abcdefghij') for _ in range(random.randint(2, 9))) "
          "for _ in range(3000)]\n"
          "open('text.txt', 'wb').write(b' '.join(random.choice(words) for _ in range(40000)))\n"
          "block = random.randbytes(40000)\n"
          "open('far.bin', 'wb').write(block + random.randbytes(20000) + block)\" && "
          "7zz a -tzip -mm=Deflate64 -bd -bso0 ../out.zip . ",
          root);
    return read_file(root + "/out.zip");
  });
}

// Deflate64 with the longest lengths (65,538) at the farthest distances,
// which 7-Zip never writes: crafted by the tests' own Deflate64 tool.
std::string crafted_deflate64_zip() {
  return in_scratch([&](const std::string &root) {
    shell("python3 " ZORV_SOURCE_DIR "/tests/support/deflate64_matches.py --craft c.raw c.out",
          root);
    ZipEntry crafted =
        packed_entry("crafted.bin", read_file(root + "/c.out"), 9, read_file(root + "/c.raw"));
    ZipEntry after;
    after.name = "after.txt";
    after.data = "after\r\n";
    return zip_of({crafted, after});
  });
}

// A zstd skippable frame that holds `bytes`.
std::string skippable_frame(const std::string &bytes) {
  return std::string("\x50\x2A\x4D\x18", 4) + le32(static_cast<uint32_t>(bytes.size())) + bytes;
}

std::string example_archive() { return read_file(ZORV_SOURCE_DIR "/examples/exemple.tar"); }

} // namespace

namespace {

std::vector<DosCase> make_dos_cases() {
  std::string nested = directory("a/") + directory("a/b/") + file("a/b/c.txt", "c") +
                       file("a/d.txt", "d") + file("e.txt", "e") + directory("f") +
                       file("f/g", "g") + end();
  std::string truncated = file("one", "1") + file("two", pattern(3000, 9)).substr(0, 512 + 1700);
  std::string gnu = archiver_archive("tar --format=gnu --sort=name -cf out.tar tree");
  std::string python = archiver_archive("python3 -c \"import tarfile\n"
                                        "with tarfile.open('out.tar', 'w') as t: t.add('tree')\"");
  std::string tar_options = " --sort=name --mtime=@0 --owner=0 --group=0 -cf out.tar tree";
  std::string long_gnu = long_names_archive("tar --format=gnu" + tar_options);
  std::string long_pax = long_names_archive("tar --format=posix" + tar_options);
  std::string long_python =
      long_names_archive("python3 -c \"import tarfile\n"
                         "with tarfile.open('out.tar', 'w', format=tarfile.PAX_FORMAT) as t: "
                         "t.add('tree')\"");
  // bsdtar: a directory's subdirectories before their contents; npm: no
  // directory entries at all.
  std::string bsdtar = archiver_archive("bsdtar -cf out.tar tree");
  std::string files_only =
      archiver_archive("find tree -type f | sort | tar --no-recursion -cf out.tar -T -");
  // npm's order: the files by their base name, nearly every one in another
  // directory than the one before.
  std::string by_base_name = archiver_archive(
      "find tree -type f | awk -F/ '{print $NF \"\\t\" $0}' | sort | cut -f2- | "
      "tar --no-recursion -cf out.tar -T -");
  std::string npm_many;
  for (int f = 0; f < 4; f++)
    for (const char *d : {"pkg", "pkg/lib", "pkg/src/core", "pkg/lib/util", "pkg/src"})
      npm_many += file(std::string(d) + "/f" + std::to_string(f) + ".js",
                       std::string(d) + " " + std::to_string(f) + "\n");
  npm_many += end();
  std::string order = file("a/b/x", "x") + directory("b/") + directory("a/b/") + file("b/y", "y") +
                      file("a/z", "z") + directory("a/") + file("./a/w", "w") + end();
  // Compressed archives: gzip, which ZORV.COM decodes, by the tools people
  // use; whole, in two members, cut and damaged; the others named.
  std::string gnu_gz = archiver_archive("tar --format=gnu --sort=name -czf out.tar tree");
  std::string python_gz =
      archiver_archive("python3 -c \"import tarfile\n"
                       "with tarfile.open('out.tar', 'w:gz') as t: t.add('tree')\"");
  std::string stored_gz = archiver_archive(
      "tar --format=gnu --sort=name -cf a.tar tree && python3 -c \"import gzip\n"
      "open('out.tar', 'wb').write(gzip.compress(open('a.tar', 'rb').read(), 0))\"");
  std::string two_members = archiver_archive(
      "tar --format=gnu --sort=name -cf a.tar tree && "
      "(head -c 6000 a.tar | gzip -c; tail -c +6001 a.tar | gzip -1 -c) > out.tar");
  std::string damaged_gz = gnu_gz;
  damaged_gz[damaged_gz.size() / 2] ^= 0x10;
  std::string not_tar_gz = archiver_archive("echo 'hello, not a tar' | gzip -c > out.tar");
  // Zips, stored and deflated, which every build reads: by the tools people
  // use, to a pipe (data descriptors), cut, damaged, a stored one inside a
  // .gz, and crafted descriptors and zip64 sizes.
  std::string zip = archiver_archive("zip -qr out.tar tree");
  std::string zip_piped = archiver_archive("zip -qr - tree | cat > out.tar");
  std::string zip_damaged = zip;
  zip_damaged[zip_damaged.size() / 2] ^= 0x10;
  ZipEntry described;
  described.name = "dir/described.txt";
  described.data = pattern(70000, 41);
  described.method = 8;
  described.flags = 8;
  described.header_sizes = false;
  described.descriptor_signature = false;
  ZipEntry wide = described;
  wide.name = "dir/zip64.txt";
  wide.zip64 = true;
  wide.descriptor_signature = true;
  ZipEntry scanned;
  scanned.name = "scanned.txt";
  scanned.data = "stored PK\x07\x08 until the descriptor\r\n";
  scanned.flags = 8;
  scanned.header_sizes = false;
  ZipEntry encrypted;
  encrypted.name = "secret.txt";
  encrypted.data = "xyz";
  encrypted.flags = 1;
  // Damage the walk finds only past its end record, or in the records and
  // central directory that close an archive; and damage it never needs.
  std::string gz_bad_crc = gnu_gz;
  gz_bad_crc[gz_bad_crc.size() - 6] ^= 0x01;
  std::string gz_bad_second = gnu_gz + damaged_gz;
  std::string bad_header = header("b.txt", '0', octal_size(1));
  bad_header.replace(148, 8, "0000000", 8);
  std::string bad_second_header =
      file("a.txt", "a") + bad_header + "b" + std::string(511, '\0') + end();
  std::string pax_cut = file("one", "1") +
                        pax_header(pax_record("path", std::string(3000, 'p'))).substr(0, 1500);
  ZipEntry first_entry;
  first_entry.name = "first.txt";
  first_entry.data = "first\r\n";
  ZipEntry other_name = first_entry;
  other_name.name = "First.txt";
  const std::string pair = le64(12) + le32(0x7109871A) + "signed!!";
  const std::string apk_block =
      le64(pair.size() + 24) + pair + le64(pair.size() + 24) + "APK Sig Block 42";
  std::string zip_gz = archiver_archive("zip -qr0 - tree | gzip -c > out.tar");
  std::string zip_gz_bad_second = zip_gz + damaged_gz;
  const std::string banner = "\nZORV - v0.3b\n\n";
  auto unsupported = [&](const char *label, const char *args, const std::string &command,
                         const char *format) {
    DosCase c = {label, {args, "@"}, archiver_archive(command)};
    c.dos_console = banner + "ZORV erreur : compression " + format + " non support\x82" "e !\n";
    return c;
  };
  auto seven_zip = [](const char *method) {
    return archiver_archive(std::string("7zz a -tzip -mm=") + method +
                            " -bd -bso0 out.zip tree && mv out.zip out.tar");
  };
  // Zip methods that ZORV.COM has no decoder for: named as unsupported, as the
  // host names an unknown method, the rest of the zip read.
  auto dos_reads_less = [](const char *label, const char *args, const std::string &zip,
                           std::initializer_list<uint32_t> methods) {
    DosCase c = {label, {args, "@"}, zip};
    c.dos_reference = unknown_methods(zip, methods);
    return c;
  };
  std::vector<DosCase> cases = {
      {"EXEMPLE", {"x", "@"}, example_archive()},
      {"LISTE", {"D", "@"}, example_archive()},
      {"NESTED", {"x", "@"}, nested},
      {"NESTLIST", {"dir", "@"}, nested},
      {"GNUTAR", {"x", "@"}, gnu},
      {"GNULIST", {"d", "@"}, gnu},
      {"PYTAR", {"x", "@"}, python},
      // Larger than the DOS layer's 16 KiB buffers, and the sizes round a record.
      {"BIGFILE",
       {"x", "@"},
       file("big.bin", pattern(100001, 3)) + file("s513", pattern(513, 4)) + file("s0", "") +
           file("s512", pattern(512, 5)) + file("s511", pattern(511, 6)) + end()},
      {"UNSUPP",
       {"X", "@"},
       header("link", '2', octal_size(0)) + entry("vendor", 'Z', ghost_data) +
           header("dir/", '5', octal_size(4096)) + file("dir/after", "a") + end()},
      {"TRUNCD", {"x", "@"}, truncated},
      {"TRUNCL", {"d", "@"}, truncated},
      {"TRUNCH", {"x", "@"}, file("one", "1") + file("two", "2").substr(0, 200)},
      {"MISSING", {"x", "NOPE.TAR"}, ""},
      {"BADCMD", {"-x", "@"}, file("one", "1") + end()},
      {"USAGE", {}, ""},
      // A count of arguments other than none and two is a wrong call.
      {"USAGE3", {"x", "@", "de-trop"}, file("one", "1") + end()},
      {"EXISTS", {"x", "@"}, directory("d/") + file("d/x", "x") + end(), true},
      {"CONTROL",
       {"x", "@"},
       file("evil\n00000001.FIC forged\x1b[1m", "e") + file("caf\x82\xe9", "c") + end()},
      {"LONGGNU", {"x", "@"}, long_gnu},
      {"LONGPAX", {"x", "@"}, long_pax},
      {"LONGLIST", {"d", "@"}, long_pax},
      {"LONGPY", {"x", "@"}, long_python},
      {"BSDTAR", {"x", "@"}, bsdtar},
      {"NPM", {"x", "@"}, files_only},
      {"NPMORDER", {"x", "@"}, by_base_name},
      {"NPMMANY", {"x", "@"}, npm_many},
      {"ORDER", {"x", "@"}, order},
      {"EXTENDED", {"x", "@"}, crafted_extensions()},
      {"EXTLIST", {"d", "@"}, crafted_extensions()},
      {"GZGNU", {"x", "@"}, gnu_gz},
      {"GZLIST", {"d", "@"}, gnu_gz},
      {"GZPY", {"x", "@"}, python_gz},
      {"GZSTORE", {"x", "@"}, stored_gz},
      {"GZMEMB", {"x", "@"}, two_members},
      {"GZ4MB", {"x", "@"}, four_megabytes_gz()},
      {"GZCUT", {"x", "@"}, gnu_gz.substr(0, gnu_gz.size() * 2 / 3)},
      {"GZCUTL", {"d", "@"}, gnu_gz.substr(0, gnu_gz.size() * 2 / 3)},
      {"GZTRAIL", {"x", "@"}, gnu_gz.substr(0, gnu_gz.size() - 3)},
      {"GZBAD", {"x", "@"}, damaged_gz},
      {"GZNOTTAR", {"x", "@"}, not_tar_gz},
      {"ZIP", {"x", "@"}, zip},
      {"ZIPLIST", {"d", "@"}, zip},
      {"ZIPPIPE", {"x", "@"}, zip_piped},
      {"ZIPSTORE", {"x", "@"}, archiver_archive("zip -qr0 out.tar tree")},
      {"ZIPBSD", {"x", "@"}, archiver_archive("bsdtar --format zip -cf out.tar tree")},
      {"ZIP7", {"x", "@"}, archiver_archive("7zz a -tzip -bd -bso0 out.zip tree && mv out.zip out.tar")},
      {"ZIPLONG", {"x", "@"}, long_names_archive("zip -qr out.tar tree")},
      {"ZIP4MB", {"x", "@"}, four_megabytes("zip -qr -6 out.tar tree")},
      {"ZIPCUT", {"x", "@"}, zip_piped.substr(0, zip_piped.size() * 2 / 3)},
      {"ZIPCUTL", {"d", "@"}, zip_piped.substr(0, zip_piped.size() * 2 / 3)},
      {"ZIPBAD", {"x", "@"}, zip_damaged},
      {"ZIPGZ", {"x", "@"}, archiver_archive("zip -qr0 - tree | gzip -c > out.tar")},
      {"ZIPCRAFT", {"x", "@"}, zip_of({described, wide, scanned, encrypted})},
      // Deflate64, which every build reads: by 7-Zip, of a tree and of data
      // with far distances, and crafted with the longest lengths.
      {"ZIPD64", {"x", "@"}, seven_zip("Deflate64")},
      {"ZIPD64FR", {"x", "@"}, far_distances_zip()},
      {"ZIPD64LG", {"x", "@"}, crafted_deflate64_zip()},
      {"ZIPD64L", {"d", "@"}, crafted_deflate64_zip()},
      {"ZIPCRAFL", {"d", "@"}, zip_of({described, wide, scanned, encrypted})},
      dos_reads_less("ZIP7BZ2", "x", seven_zip("BZip2"), {12}),
      dos_reads_less("ZIP7LZMA", "x", seven_zip("LZMA"), {14}),
      dos_reads_less("ZIPMETH", "x", methods_zip(), {12, 93, 95}),
      dos_reads_less("ZIPMETHL", "d", methods_zip(), {12, 93, 95}),
      unsupported("XZ", "x", "tar -cJf out.tar tree", "xz"),
      unsupported("XZLIST", "d", "tar -cJf out.tar tree", "xz"),
      unsupported("BZIP2", "x", "tar -cjf out.tar tree", "bzip2"),
      unsupported("ZSTD", "x", "tar --zstd -cf out.tar tree", "zstd"),
      // GNU tar with the programs of each; Linux and Windows read them all.
      unsupported("LZIP", "x", "tar --lzip -cf out.tar tree", "lzip"),
      // (Debian's GNU tar --lzma writes xz.)
      unsupported("LZMA", "x", "tar -cf a.tar tree && lzma -c a.tar > out.tar", "lzma"),
      unsupported("LZMALIST", "d", "tar -cf a.tar tree && lzma -c a.tar > out.tar", "lzma"),
      unsupported("LZ4", "x", "tar -I lz4 -cf out.tar tree", "lz4"),
      unsupported("LZ4LEG", "x", "tar -cf a.tar tree && lz4 -q -l -c a.tar > out.tar", "lz4"),
      // compress, which every build reads: 16 and 12 bits, and a listing.
      // (compress's status is 2 where its output is no smaller.)
      {"COMPRESS", {"x", "@"},
       archiver_archive("tar -cf a.tar tree && { compress -c a.tar > out.tar || [ $? = 2 ]; }")},
      {"COMPRE12", {"x", "@"},
       archiver_archive("tar -cf a.tar tree && { compress -b12 -c a.tar > out.tar || [ $? = 2 ]; }")},
      {"COMPRESL", {"d", "@"},
       archiver_archive("tar -cf a.tar tree && { compress -c a.tar > out.tar || [ $? = 2 ]; }")},
      // 4 MB: the table filled and cleared many times, strings written across
      // the DOS layer's buffers.
      {"COMPRE4M", {"x", "@"},
       four_megabytes("tar --format=gnu --sort=name -cf - tree | compress -c > out.tar")},
      // pzstd's skippable frame first is zstd too.
      unsupported("PZSTD", "x", "tar -cf a.tar tree && pzstd -q -p 2 -c a.tar > out.tar", "zstd"),
      // A skippable frame alone, or before what is no zstd frame, is no
      // compression: every build reads it as tar.
      {"SKIPALON", {"x", "@"}, skippable_frame(std::string(1000, 's'))},
      {"SKIPGARB", {"d", "@"}, skippable_frame("zorv!!") + std::string(2000, 'g')},
      {"GZCRC", {"x", "@"}, gz_bad_crc},
      {"GZCRCL", {"d", "@"}, gz_bad_crc},
      {"GZSECOND", {"x", "@"}, gz_bad_second},
      {"TARSUM", {"x", "@"}, bad_second_header},
      {"TARPAXC", {"d", "@"}, pax_cut},
      {"ZIPCDCUT", {"x", "@"}, zip.substr(0, zip.size() - 10)},
      {"ZIPCDNAM", {"x", "@"}, zip_local(first_entry) + zip_central({other_name})},
      {"ZIPAPK", {"x", "@"}, zip_local(first_entry) + apk_block + zip_central({first_entry})},
      {"ZIPEND", {"d", "@"}, zip_local(first_entry) + zip_end(0)},
      {"ZIPGZ2", {"x", "@"}, zip_gz_bad_second},
  };
  // A second extraction into the same directory lands beside the first.
  DosCase twice = {"TWICE", {"x", "@"}, file("a.txt", "first") + file("b.txt", "") + end()};
  twice.twice = true;
  cases.push_back(twice);
  // A zip extracted where a tar was, its "docs\" a directory of its own (its
  // entries dated, as 4DOS's listing wants a valid date).
  ZipEntry docs, in_docs, top;
  docs.name = "docs/";
  in_docs.name = "docs/b.txt";
  in_docs.data = "b\r\n";
  top.name = "readme.txt";
  top.data = "r\r\n";
  DosCase beside = {"BESIDE", {"x", "@"},
                    directory("docs/") + file("docs/a.txt", "a\r\n") + file("top.txt", "t\r\n") +
                        end()};
  for (ZipEntry *e : {&docs, &in_docs, &top})
    e->dos_time = ((2024u - 1980u) << 9 | 1u << 5 | 15u) << 16 | 12u << 11;
  beside.second_archive = zip_of({docs, in_docs, top});
  cases.push_back(beside);
  // A directory where the description file should be: nothing is made, and
  // the line says why.
  DosCase blocked = {"DESCDIR", {"x", "@"}, file("a.txt", "a") + end()};
  blocked.description_directory = true;
  cases.push_back(blocked);
  return cases;
}

} // namespace

// Made once: the archivers run only the first time.
const std::vector<DosCase> &dos_cases() {
  static const std::vector<DosCase> cases = make_dos_cases();
  return cases;
}

void PrintTo(const DosCase &row, std::ostream *out) { *out << row.label; }
std::string case_name(const ::testing::TestParamInfo<DosCase> &info) { return info.param.label; }

void expect_like_host(const std::string &console, const std::string &host_console, const Tree &tree,
                      const Tree &host_tree) {
  ASSERT_FALSE(console.empty()) << "the program did not run";
  EXPECT_EQ(console, crlf(host_console));
  EXPECT_TRUE(same_tree(upper_case_names(host_tree), tree));
}

// IF ERRORLEVEL n holds for n and above. A shell may open the file of a
// line's redirection whatever its IF decides (DOSBox's does): each level has
// a file of its own, which holds a word only where the level was reached.
// NAME.ST0 says that the lines ran.
std::string errorlevel_batch(const std::string &name) {
  std::string lines = "ECHO S > C:\\" + name + ".ST0\r\n";
  for (char level = '1'; level <= '3'; level++)
    lines += std::string("IF ERRORLEVEL ") + level + " ECHO S > C:\\" + name + ".ST" + level + "\r\n";
  return lines;
}

int dos_status(const std::function<std::string(const std::string &)> &dos_file,
               const std::string &name) {
  if (dos_file(name + ".ST0").empty())
    return -1;
  int status = 0;
  for (char level = '1'; level <= '3'; level++)
    if (!dos_file(name + ".ST" + level).empty())
      status = level - '0';
  return status;
}

std::string crlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

Tree upper_case_names(const Tree &tree) {
  Tree out;
  for (const auto &item : tree) {
    std::string name = item.first;
    for (char &c : name)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    out[name] = item.second;
  }
  return out;
}

void lay_out_case(const DosCase &c, const std::string &dir, bool fat) {
  std::string label = c.label;
  mkdir((dir + "/" + label).c_str(), 0755);
  if (!c.archive.empty())
    write_file(dir + "/" + label + ".TAR", c.archive);
  if (!c.second_archive.empty())
    write_file(dir + "/" + label + ".ZIP", c.second_archive);
  if (c.existing_directory_name)
    write_file(dir + "/" + label + "/00000000.DIR", "mine");
  if (c.description_directory)
    mkdir((dir + "/" + label + (fat ? "/DESCRIPT.ION" : "/descript.ion")).c_str(), 0755);
}

std::vector<std::string> case_args(const DosCase &c, const std::string &archive) {
  std::vector<std::string> args;
  for (const std::string &arg : c.args)
    args.push_back(arg == "@" ? archive : arg);
  return args;
}

std::string run_case(const DosCase &c, const std::string &dir, const std::string &archive,
                     const RunOptions &options, int *status) {
  std::string here = dir + "/" + c.label;
  Outcome run = run_zorv(case_args(c, archive), here, options);
  std::string console = run.out;
  if (c.twice) {
    run = run_zorv(case_args(c, archive), here, options);
    console += run.out;
  }
  if (!c.second_archive.empty()) {
    std::string second = archive.substr(0, archive.size() - 4) + ".ZIP";
    run = run_zorv(case_args(c, second), here, options);
    console += run.out;
  }
  if (status != nullptr)
    *status = run.status;
  return console;
}

std::string stage_dos_cases(const std::string &host, const std::string &dos,
                            std::map<std::string, std::string> *host_consoles) {
  std::string batch;
  for (const DosCase &c : dos_cases()) {
    std::string label = c.label;
    DosCase reference = c;
    if (!c.dos_reference.empty())
      reference.archive = c.dos_reference;
    lay_out_case(reference, host);
    lay_out_case(c, dos, true);
    (*host_consoles)[label] =
        c.dos_console.empty() ? run_case(c, host, "../" + label + ".TAR") : c.dos_console;
    std::string line = "C:\\ZORV.COM";
    for (const std::string &arg : case_args(c, "C:\\" + label + ".TAR"))
      line += " " + arg;
    batch += "CD \\" + label + "\r\n" + line + " > C:\\" + label + ".OUT\r\n";
    if (c.twice)
      batch += line + " >> C:\\" + label + ".OUT\r\n";
    if (!c.second_archive.empty()) {
      std::string second = "C:\\ZORV.COM";
      for (const std::string &arg : case_args(c, "C:\\" + label + ".ZIP"))
        second += " " + arg;
      batch += second + " >> C:\\" + label + ".OUT\r\n";
    }
    batch += errorlevel_batch(label) + "CD \\\r\n";
  }
  return batch;
}

const std::vector<HelpCase> &help_cases() {
  // DOS programs answer "/?", GNU programs "--help" and "--version"; Windows
  // programs take both kinds. Anything else alone is a wrong call.
  static const std::vector<HelpCase> cases = {
      {"HELPQ", "/?", usage, 0, usage, 0},
      {"HELPLONG", "--help", usage, 2, usage, 0},
      {"HELPVER", "--version", usage, 2, "", 0},
      {"HELPH", "-h", usage, 2, usage, 2},
      {"HELPTYPO", "--hlep", usage, 2, usage, 2},
  };
  return cases;
}

std::string help_batch() {
  std::string batch;
  for (const HelpCase &c : help_cases())
    batch += "C:\\ZORV.COM " + c.argument + " > C:\\" + c.label + ".OUT\r\n" +
             errorlevel_batch(c.label);
  return batch;
}

void expect_dos_help(const std::function<std::string(const std::string &)> &dos_file) {
  for (const HelpCase &c : help_cases()) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(dos_file(std::string(c.label) + ".OUT"), crlf(banner + c.dos_console));
    EXPECT_EQ(dos_status(dos_file, c.label), c.dos_status);
  }
}

void expect_known_dos_results(const std::function<std::string(const std::string &)> &dos_file) {
  std::string banner_dos = "\r\nZORV - v0.3b\r\n\r\n";
  EXPECT_EQ(dos_file("MISSING.OUT"),
            banner_dos + "ZORV erreur : impossible d'ouvrir l'archive (NOPE.TAR) !\r\n");
  EXPECT_EQ(dos_file("BADCMD.OUT"), banner_dos + "ZORV erreur: commande inconnue (-x) !\r\n");
  // A file 00000000.DIR in the way: its number is passed over.
  EXPECT_EQ(dos_file("EXISTS.OUT"),
            banner_dos + "d\\: Cr\x82"
                         "ation du r\x82pertoire ... Ok.\r\n"
                         "d\\x: Extraction du fichier ...  Ok.\r\n");
  EXPECT_EQ(dos_file("EXISTS/DESCRIPT.ION"), "00000001.DIR d\\\r\n");
  EXPECT_EQ(dos_file("BIGFILE/00000000.FIC"), pattern(100001, 3));
  EXPECT_EQ(dos_file("TRUNCD/00000001.FIC"), pattern(1700, 9));
  EXPECT_EQ(dos_file("CONTROL/DESCRIPT.ION"),
            "00000000.FIC evil?00000001.FIC forged?[1m\r\n00000001.FIC caf\x82\xe9\r\n");
  // The second run lands beside the first and changes no earlier byte.
  const std::string twice_run = banner_dos +
                                "a.txt: Extraction du fichier ...  Ok.\r\n"
                                "b.txt: Extraction du fichier ...  Ok.\r\n";
  EXPECT_EQ(dos_file("TWICE.OUT"), twice_run + twice_run);
  EXPECT_EQ(dos_file("TWICE/00000000.FIC"), "first");
  EXPECT_EQ(dos_file("TWICE/00000002.FIC"), "first");
  EXPECT_EQ(dos_file("EXTENDED/DESCRIPT.ION"),
            "00000000.FIC " + std::string(4095, 'L') +
                "\r\n00000000.DIR far\\\r\n00000001.FIC good\r\n00000002.FIC sized\r\n"
                "00000001.DIR prefix\\\r\n");
  EXPECT_EQ(dos_file("EXTENDED/00000000.DIR/DESCRIPT.ION"), "00000000.FIC away.txt\r\n");
  EXPECT_EQ(dos_file("EXTENDED/00000001.DIR/DESCRIPT.ION"), "00000000.FIC ignored\r\n");
  EXPECT_EQ(dos_file("EXTENDED/00000002.FIC"), pattern(1000, 33));
  EXPECT_EQ(dos_file("TWICE/DESCRIPT.ION"), "00000000.FIC a.txt\r\n00000001.FIC b.txt\r\n"
                                           "00000002.FIC a.txt\r\n00000003.FIC b.txt\r\n");
}

namespace {

// Nine levels with a file in each, an empty directory below the ninth, then
// entries higher up again, at levels 2, 1 and 0.
std::vector<ModelEntry> nine_levels() {
  const char *const parts[] = {"projet",  "src", "main", "java", "org",
                               "exemple", "app", "util", "deep"};
  std::vector<ModelEntry> entries;
  std::string name;
  int level = 0;
  for (const char *part : parts) {
    name += std::string(part) + "/";
    level++;
    entries.push_back({name, ""});
    entries.push_back(
        {name + "f" + std::to_string(level) + ".txt",
         pattern(static_cast<std::size_t>(level) * 300, static_cast<unsigned>(level))});
  }
  entries.push_back({name + "vide/", ""});
  entries.push_back({"projet/src/retour.txt", "retour\r\n"});
  entries.push_back({"projet/fin.txt", pattern(513, 40)});
  entries.push_back({"top.txt", "top\r\n"});
  return entries;
}

struct DeepRun {
  const char *output;    // C:\<output>.OUT
  const char *directory; // where it runs, as DOS names it
  const char *tree;      // the same, as a path of the copied-out disk
};

const DeepRun deep_runs[] = {
    {"DEEPROOT", "\\", ""},
    {"DEEPJEUX", "\\JEUX\\NOUVEAU", "JEUX/NOUVEAU"},
};

} // namespace

void lay_out_deep_runs(const std::string &dos) {
  std::string bytes;
  for (const ModelEntry &entry : nine_levels())
    bytes += entry.name.back() == '/' ? directory(entry.name) : file(entry.name, entry.data);
  write_file(dos + "/DEEP9.TAR", bytes + end());
}

std::string table_full_archive() {
  return directory("a/") + file("a/x", "x") + directory("b/") + file("c/y", "y") +
         directory("d/") + file("e", "e") + end();
}

void lay_out_table_full(const std::string &dos) {
  write_file(dos + "/TABLE.TAR", table_full_archive());
  mkdir((dos + "/TABLE").c_str(), 0755);
}

std::string table_full_batch() {
  return "CD \\TABLE\r\nC:\\ZORVT.COM x C:\\TABLE.TAR > C:\\TABLE.OUT\r\n" +
         errorlevel_batch("TABLE") + "CD \\\r\n";
}

void expect_table_full(const std::function<std::string(const std::string &)> &dos_file,
                       const Tree &tree) {
  std::string made = ": Cr\x82" "ation du r\x82pertoire ...";
  EXPECT_EQ(dos_file("TABLE.OUT"), "\r\nZORV - v0.3b\r\n\r\n"
                                   "a\\" + made + " Ok.\r\n"
                                   "a\\x: Extraction du fichier ...  Ok.\r\n"
                                   "b\\" + made + " Ok.\r\n"
                                   "c\\y: Extraction du fichier ...  Ok.\r\n"
                                   "d\\" + made + "ZORV erreur : trop de repertoires !\r\n");
  EXPECT_EQ(dos_status(dos_file, "TABLE"), 1);
  EXPECT_TRUE(same_tree({{"00000000.DIR", "D"},
                         {"00000000.DIR/00000000.FIC", F("x")},
                         {"00000000.DIR/DESCRIPT.ION", F("00000000.FIC x\r\n")},
                         {"00000001.DIR", "D"},
                         {"00000002.DIR", "D"},
                         {"00000002.DIR/00000000.FIC", F("y")},
                         {"00000002.DIR/DESCRIPT.ION", F("00000000.FIC y\r\n")},
                         {"DESCRIPT.ION", F("00000000.DIR a\\\r\n00000001.DIR b\\\r\n"
                                            "00000002.DIR c\\\r\n")}},
                        tree));
}

namespace {

// A source release the size of Apache Commons Lang 3.14's (713 files, its
// Maven layout), packed by bsdtar, and the order bsdtar wrote it in.
struct Commons {
  std::string archive;
  std::vector<ModelEntry> entries;
};

Commons make_commons() {
  char name[] = "/tmp/zorv-dos-commons-XXXXXX";
  if (mkdtemp(name) == nullptr)
    return {};
  std::string root = name;
  const std::string top = "commons-lang3-3.14.0-src/";
  const std::string java = "/java/org/apache/commons/lang3/";
  const struct {
    const char *package;
    int main_files, test_files;
  } packages[] = {{"", 60, 70},          {"arch/", 3, 2},          {"builder/", 20, 25},
                  {"compare/", 2, 2},    {"concurrent/", 40, 45},  {"concurrent/locks/", 2, 2},
                  {"event/", 3, 4},      {"exception/", 8, 9},     {"function/", 60, 55},
                  {"math/", 4, 5},       {"mutable/", 10, 9},      {"reflect/", 10, 15},
                  {"stream/", 4, 5},     {"text/", 20, 20},        {"text/translate/", 15, 12},
                  {"time/", 10, 15},     {"tuple/", 5, 6},         {"util/", 4, 4}};
  std::vector<std::string> files = {top + "LICENSE.txt", top + "NOTICE.txt", top + "pom.xml",
                                    top + "README.md", top + "src/site/site.xml",
                                    top + "src/site/resources/images/logo.png",
                                    top + "src/main/resources/META-INF/LICENSE"};
  for (const auto &p : packages) {
    for (int i = 0; i < p.main_files; i++)
      files.push_back(top + "src/main" + java + p.package + "Classe" + std::to_string(i) + ".java");
    for (int i = 0; i < p.test_files; i++)
      files.push_back(top + "src/test" + java + p.package + "Classe" + std::to_string(i) +
                      "Test.java");
  }
  while (files.size() < 713)
    files.push_back(top + "src/site/xdoc/page" + std::to_string(files.size()) + ".xml");
  int n = 0;
  for (const std::string &file : files) {
    std::string full = root + "/" + file;
    shell("mkdir -p '" + full.substr(0, full.rfind('/')) + "'", root);
    write_file(full, pattern(static_cast<std::size_t>(200 + (n * 37) % 1800), n));
    n++;
  }
  shell("mkdir -p " + top + "src/main/javadoc", root); // an empty directory too
  shell("bsdtar -cf out.tar " + top, root);
  Commons commons;
  commons.archive = read_file(root + "/out.tar");
  std::istringstream names(output_of("cd '" + root + "' && LC_ALL=C.UTF-8 bsdtar -tf out.tar"));
  for (std::string line; std::getline(names, line);)
    commons.entries.push_back({line, line.back() == '/' ? "" : read_file(root + "/" + line)});
  std::system(("rm -rf '" + root + "'").c_str());
  return commons;
}

const Commons &commons() {
  static const Commons made = make_commons();
  return made;
}

} // namespace

void lay_out_commons(const std::string &dos) {
  write_file(dos + "/COMMONS.TAR", commons().archive);
}

std::string commons_batch() {
  return "MD \\X\r\nCD \\X\r\nC:\\ZORV.COM x C:\\COMMONS.TAR > C:\\COMMONS.OUT\r\nCD \\\r\n";
}

void expect_commons(const std::function<std::string(const std::string &)> &dos_file,
                    const Tree &tree) {
  std::size_t files = 0;
  for (const ModelEntry &entry : commons().entries)
    files += entry.name.back() != '/';
  EXPECT_EQ(files, 713u);
  ModelResult want = model_extraction(commons().entries, "\\X", 64);
  EXPECT_EQ(dos_file("COMMONS.OUT"), crlf(banner + want.console));
  EXPECT_TRUE(same_tree(upper_case_names(want.tree), tree));
}

namespace {

// 63 directories of 63 subdirectories, every level 16 bytes long: 4,032
// directories, then a file in the first and in the last, found again.
std::vector<ModelEntry> many_directories() {
  std::vector<ModelEntry> entries;
  char top[32], sub[64];
  for (int i = 0; i < 63; i++) {
    std::snprintf(top, sizeof top, "repertoire-%05d/", i);
    entries.push_back({top, ""});
    for (int j = 0; j < 63; j++) {
      std::snprintf(sub, sizeof sub, "%ssousrep-%08d/", top, j);
      entries.push_back({sub, ""});
    }
  }
  entries.push_back({"repertoire-00000/sousrep-00000000/fin.txt", "premier"});
  entries.push_back({"repertoire-00062/sousrep-00000062/fin.txt", "dernier"});
  return entries;
}

} // namespace

void lay_out_many_directories(const std::string &dos) {
  std::string bytes;
  for (const ModelEntry &entry : many_directories())
    bytes += entry.name.back() == '/' ? directory(entry.name) : file(entry.name, entry.data);
  write_file(dos + "/MANYDIRS.TAR", bytes + end());
}

std::string many_directories_batch() {
  return "MD \\MANY\r\nCD \\MANY\r\nC:\\ZORV.COM x C:\\MANYDIRS.TAR > C:\\MANYDIRS.OUT\r\n"
         "CD \\\r\n";
}

void expect_many_directories(const std::function<std::string(const std::string &)> &dos_file,
                             const Tree &tree) {
  ModelResult want = model_extraction(many_directories(), "\\MANY", 64);
  std::size_t directories = 0;
  for (const auto &item : want.tree)
    directories += item.second == "D";
  EXPECT_EQ(directories, 4032u);
  EXPECT_EQ(dos_file("MANYDIRS.OUT"), crlf(banner + want.console));
  EXPECT_TRUE(same_tree(upper_case_names(want.tree), tree));
}

std::string deep_batch() {
  return "MD \\JEUX\r\nMD \\JEUX\\NOUVEAU\r\n"
         "CD \\\r\nC:\\ZORV.COM x C:\\DEEP9.TAR > C:\\DEEPROOT.OUT\r\n" +
         errorlevel_batch("DEEPROOT") +
         "CD \\JEUX\\NOUVEAU\r\nC:\\ZORV.COM x C:\\DEEP9.TAR > C:\\DEEPJEUX.OUT\r\n" +
         errorlevel_batch("DEEPJEUX") + "CD \\\r\n";
}

namespace {

// \LIMIT000.AAA\LIMIT000.BBB\LIMIT000.CCC\LIMIT000.DDD is 52 characters.
const std::string probe_base = "\\LIMIT000.AAA\\LIMIT000.BBB\\LIMIT000.CCC\\LIMIT000.DDD";
const std::string probe_64 = probe_base + "\\LIMIT00.EE";
const std::string probe_65 = probe_base + "\\LIMIT000.EEE";

std::string host_path(std::string dos) {
  for (char &c : dos)
    c = c == '\\' ? '/' : c;
  return dos.substr(1);
}

} // namespace

std::string path_limit_probe_batch() {
  std::string batch, path;
  for (const char *part : {"LIMIT000.AAA", "LIMIT000.BBB", "LIMIT000.CCC", "LIMIT000.DDD"}) {
    path += "\\" + std::string(part);
    batch += "MD " + path + "\r\n";
  }
  return batch + "MD " + probe_64 + "\r\nCD " + probe_64 + "\r\nECHO x > F.TXT\r\nCD \\\r\nMD " +
         probe_65 + "\r\n";
}

void path_limit_probe_results(const std::function<Tree(const std::string &)> &dos_tree,
                              bool *sixty_four, bool *sixty_five) {
  Tree tree = dos_tree("LIMIT000.AAA");
  *sixty_four = tree.count(host_path(probe_64).substr(13) + "/F.TXT") == 1;
  *sixty_five = tree.count(host_path(probe_65).substr(13)) == 1;
}

void expect_deep_runs(const std::function<std::string(const std::string &)> &dos_file,
                      const std::function<Tree(const std::string &)> &dos_tree) {
  for (const DeepRun &run : deep_runs) {
    SCOPED_TRACE(run.output);
    ModelResult want = model_extraction(nine_levels(), run.directory, 64);
    EXPECT_EQ(dos_file(std::string(run.output) + ".OUT"), crlf(banner + want.console));
    // The levels placed in the deepest directory that fits are the whole
    // work done: no fault.
    EXPECT_EQ(dos_status(dos_file, run.output), 0);
    Tree got;
    for (const auto &item : dos_tree(run.tree))
      if (item.first.find_first_not_of("0123456789") == 8 || item.first == "DESCRIPT.ION")
        got[item.first] = item.second;
    EXPECT_TRUE(same_tree(upper_case_names(want.tree), got));
  }
  // From C:\ four levels fit (C:\ and 52 characters); from C:\JEUX\NOUVEAU
  // three. The rest lies in the deepest level, described by its path below it.
  EXPECT_EQ(dos_file("00000000.DIR/00000000.DIR/00000000.DIR/00000000.DIR/DESCRIPT.ION"),
            "00000000.FIC f4.txt\r\n00000001.FIC org\\f5.txt\r\n"
            "00000002.FIC org\\exemple\\f6.txt\r\n00000003.FIC org\\exemple\\app\\f7.txt\r\n"
            "00000004.FIC org\\exemple\\app\\util\\f8.txt\r\n"
            "00000005.FIC org\\exemple\\app\\util\\deep\\f9.txt\r\n");
  EXPECT_EQ(dos_file("JEUX/NOUVEAU/00000000.DIR/00000000.DIR/00000000.DIR/DESCRIPT.ION"),
            "00000000.FIC f3.txt\r\n00000001.FIC java\\f4.txt\r\n00000002.FIC java\\org\\f5.txt\r\n"
            "00000003.FIC java\\org\\exemple\\f6.txt\r\n"
            "00000004.FIC java\\org\\exemple\\app\\f7.txt\r\n"
            "00000005.FIC java\\org\\exemple\\app\\util\\f8.txt\r\n"
            "00000006.FIC java\\org\\exemple\\app\\util\\deep\\f9.txt\r\n");
  EXPECT_EQ(dos_file("JEUX/NOUVEAU/00000000.DIR/00000000.DIR/DESCRIPT.ION"),
            "00000000.FIC f2.txt\r\n00000000.DIR main\\\r\n00000001.FIC retour.txt\r\n");
  EXPECT_EQ(dos_file("00000000.DIR/00000000.DIR/00000000.DIR/00000000.DIR/00000005.FIC"),
            pattern(9 * 300, 9));
}

std::map<std::string, std::map<std::string, std::string>> descriptions_of(const Tree &tree) {
  std::map<std::string, std::map<std::string, std::string>> out;
  for (const auto &item : upper_case_names(tree)) {
    const std::string &path = item.first;
    const std::string leaf = "DESCRIPT.ION";
    if (path.size() < leaf.size() || path.compare(path.size() - leaf.size(), leaf.size(), leaf))
      continue;
    std::string dir = path.substr(0, path.size() - leaf.size());
    std::string text = item.second.substr(2); // "F " and the bytes
    for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      if (end - at >= 13)
        out[dir][text.substr(at, 12)] = text.substr(at + 13, end - at - 13);
  }
  return out;
}

} // namespace tartest

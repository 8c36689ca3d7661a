// Zip archives: those the usual tools write, judged against what Python's
// zipfile reads of them through their central directory, and crafted ones
// for each rule of the forwards reading: where entries end, where data ends,
// descriptors, zip64 sizes, unsupported entries, damage.

#include <cstdio>
#include <sstream>

#include "sandbox.h"
#include "tar_writer.h"
#include "walk_model.h"
#include "zip_writer.h"

namespace tartest {
namespace {

const std::string damaged_message = "ZORV erreur : archive compress\x82"
                                    "e endommag\x82"
                                    "e !\n";

// Every entry of a zip as its central directory says, in its order: name
// length, name, data length, data, as decimal lengths on lines of their own.
const char python_manifest[] = R"(import sys, zipfile
out = sys.stdout.buffer
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        name = info.orig_filename.encode('cp437' if not info.flag_bits & 0x800 else 'utf-8')
        data = b'' if info.is_dir() else z.read(info)
        out.write(b'%d\n' % len(name) + name + b'%d\n' % len(data) + data)
)";

// Python's zipfile writing the tree with one method.
const char python_writer[] = R"(import os, sys, zipfile
method = {'stored': zipfile.ZIP_STORED, 'deflated': zipfile.ZIP_DEFLATED,
          'bzip2': zipfile.ZIP_BZIP2, 'lzma': zipfile.ZIP_LZMA}[sys.argv[2]]
with zipfile.ZipFile(sys.argv[1], 'w', method) as z:
    for top, dirs, files in os.walk('tree'):
        dirs.sort()
        z.write(top)
        for f in sorted(files):
            z.write(os.path.join(top, f))
)";

std::vector<ModelEntry> parse_manifest(const std::string &text) {
  std::vector<ModelEntry> entries;
  std::size_t at = 0;
  auto next = [&](std::string *out) {
    std::size_t line = text.find('\n', at);
    std::size_t length = std::stoul(text.substr(at, line - at));
    *out = text.substr(line + 1, length);
    at = line + 1 + length;
  };
  while (at < text.size()) {
    ModelEntry entry;
    next(&entry.name);
    next(&entry.data);
    entries.push_back(entry);
  }
  return entries;
}

class Zip : public Sandbox {
protected:
  void SetUp() override {
    Sandbox::SetUp();
    shell("mkdir -p tree/docs/sub tree/empty-dir", root);
    write_file(path("tree/readme.txt"), pattern(100, 1));
    write_file(path("tree/empty"), "");
    write_file(path("tree/docs/a.txt"), pattern(511, 2));
    write_file(path("tree/docs/b.txt"), pattern(512, 3));
    write_file(path("tree/docs/sub/deep.bin"), pattern(300001, 5));
    write_file(path("tree/docs/zeros.bin"), std::string(200000, '\0'));
    write_file(path("tree/Read Me.txt"), "spaces\n");
    write_file(path("tree/docs/" + std::string(150, 'n') + ".txt"), "long name\n");
    write_file(path("manifest.py"), python_manifest);
    write_file(path("writer.py"), python_writer);
  }

  // Runs `command` on the archive at `archive_path` in a fresh directory.
  Outcome run(const std::string &command, const std::string &archive_path, Feed feed,
              std::map<std::string, std::string> *tree) {
    std::string dir = path("run-" + std::to_string(runs++));
    shell("mkdir '" + dir + "'", root);
    RunOptions options;
    std::vector<std::string> args = {command, archive_path};
    if (feed != Feed::path) {
      options.feed = feed;
      options.stdin_bytes = read_file(archive_path);
      args[1] = "/dev/stdin";
    }
    Outcome outcome = run_zorv(args, dir, options);
    *tree = snapshot(dir);
    return outcome;
  }

  // `d` and `x` of the zip at `archive_path` give what its entries, as
  // Python's zipfile reads them, make: from a file and through a pipe in
  // uneven pieces.
  void same_as_manifest(const std::string &archive_path, const std::string &zip_for_manifest) {
    std::vector<ModelEntry> entries =
        parse_manifest(output_of("cd '" + root + "' && python3 manifest.py '" + zip_for_manifest + "'"));
    ASSERT_FALSE(entries.empty());
    std::string listing;
    for (const ModelEntry &entry : entries)
      listing += backslashes(entry.name) + "\n";
    ModelResult model = model_extraction(entries);
    for (Feed feed : {Feed::path, Feed::uneven}) {
      SCOPED_TRACE(feed == Feed::path ? "from the file" : "through a pipe");
      std::map<std::string, std::string> tree;
      Outcome listed = run("d", archive_path, feed, &tree);
      EXPECT_EQ(listed.out, banner + listing);
      EXPECT_EQ(listed.err, "");
      Outcome extracted = run("x", archive_path, feed, &tree);
      EXPECT_EQ(extracted.out, banner + model.console);
      EXPECT_TRUE(same_tree(model.tree, tree));
    }
  }

  // The local header and data of `entry`, its data `data_size` bytes after
  // the header, cut at seven places in the data and flipped at each: `x`
  // ends the entry's line with the message, status 1, and what a cut left
  // written is a beginning of the file's bytes (a flip that still decodes
  // is told by the check).
  void expect_damage_anywhere(const ZipEntry &entry, std::size_t data_size) {
    std::string local = zip_local(entry);
    std::size_t data = 30 + entry.name.size();
    for (std::size_t at = data + 1; at < data + data_size; at += data_size / 7) {
      SCOPED_TRACE("at " + std::to_string(at));
      std::string flipped = local;
      flipped[at] = static_cast<char>(flipped[at] ^ 0x21);
      for (const std::string &bytes : {local.substr(0, at), flipped + zip_central({entry})}) {
        std::map<std::string, std::string> tree;
        Outcome extracted = run("x", archive(bytes, "bad.zip"), Feed::path, &tree);
        EXPECT_EQ(extracted.out, banner + entry.name + file_start + damaged_message);
        EXPECT_EQ(extracted.status, 1);
        const std::string &made = tree["00000000.FIC"];
        ASSERT_GE(made.size(), 2u);
        std::string bytes_made = made.substr(2);
        if (bytes.size() < local.size())
          EXPECT_EQ(bytes_made, entry.data.substr(0, bytes_made.size()));
      }
    }
  }

  int runs = 0;
};

TEST_F(Zip, WrittenByTheToolsPeopleUse) {
  const struct {
    const char *label;
    const char *command; // run where the tree is; makes `zip`
    const char *zip;
  } makers[] = {
      {"Info-ZIP zip -r", "zip -qr a.zip tree", "a.zip"},
      {"Info-ZIP zip -r -0", "zip -qr0 a0.zip tree", "a0.zip"},
      {"Info-ZIP zip -r -9", "zip -qr9 a9.zip tree", "a9.zip"},
      {"Info-ZIP zip to a pipe (data descriptors)", "zip -qr - tree | cat > pipe.zip", "pipe.zip"},
      {"Info-ZIP zip of its standard input (zip64, 8-byte descriptor)",
       "zip -q - - < tree/docs/sub/deep.bin | cat > stdin.zip", "stdin.zip"},
      {"bsdtar --format zip", "bsdtar --format zip -cf b.zip tree", "b.zip"},
      {"bsdtar --format zip, stored",
       "bsdtar --format zip --options zip:compression=store -cf bs.zip tree", "bs.zip"},
      {"Python zipfile, stored", "python3 writer.py ps.zip stored", "ps.zip"},
      {"Python zipfile, deflated", "python3 writer.py pd.zip deflated", "pd.zip"},
      {"Python zipfile, bzip2", "python3 writer.py pb.zip bzip2", "pb.zip"},
      {"Python zipfile, lzma", "python3 writer.py pl.zip lzma", "pl.zip"},
      {"7-Zip a -tzip", "7zz a -tzip -bd -bso0 seven.zip tree", "seven.zip"},
      {"7-Zip a -tzip -mm=BZip2", "7zz a -tzip -mm=BZip2 -bd -bso0 seven-bz.zip tree",
       "seven-bz.zip"},
      {"7-Zip a -tzip -mm=LZMA", "7zz a -tzip -mm=LZMA -bd -bso0 seven-lz.zip tree",
       "seven-lz.zip"},
      {"git archive --format=zip",
       "git init -q repo && cp -r tree repo/ && cd repo && git add tree && "
       "git -c user.name=t -c user.email=t@t commit -qm t && "
       "git archive --format=zip -o ../git.zip HEAD",
       "git.zip"},
      {"a jar from a Debian package", "cp /usr/share/java/hamcrest-2.2.jar hamcrest.jar",
       "hamcrest.jar"},
  };
  for (const auto &maker : makers) {
    SCOPED_TRACE(maker.label);
    shell(maker.command, root);
    same_as_manifest(path(maker.zip), maker.zip);
  }
}

// Deflate64 (method 9), as 7-Zip writes it: text, bytes that do not
// compress and long runs, past 64 KiB, with distances of codes 30 and 31. No
// Python reads it: ZORV's trees and consoles are judged against the same tree
// stored by 7-Zip, and 7-Zip's own extraction against the tree.
TEST_F(Zip, Deflate64FromSevenZip) {
  shell("mkdir d64 && cd d64 && python3 -c \"import random\n"
        "random.seed(9)\n"
        "words = [bytes(random.choice(b'abcdefghij') for _ in range(random.randint(2, 9))) "
        "for _ in range(3000)]\n"
        "open('text.txt', 'wb').write(b' '.join(random.choice(words) for _ in range(60000)))\n"
        "block = random.randbytes(40000)\n"
        "open('far.bin', 'wb').write(block + random.randbytes(20000) + block + block)\n"
        "open('zeros.bin', 'wb').write(bytes(300000))\n"
        "open('random.bin', 'wb').write(random.randbytes(100000))\" && "
        "7zz a -tzip -mm=Deflate64 -bd -bso0 ../d64.zip . && "
        "7zz a -tzip -mm=Copy -bd -bso0 ../copy.zip . && "
        "7zz x -bd -bso0 -o../by7z ../d64.zip",
        root);
  EXPECT_TRUE(same_tree(snapshot(path("d64")), snapshot(path("by7z"))));
  // The fixture holds the far distances it is made for, each entry decoding
  // to its CRC-32 by the tests' own decoder.
  std::string matches = output_of("python3 " ZORV_SOURCE_DIR
                                  "/tests/support/deflate64_matches.py '" + path("d64.zip") + "'");
  std::istringstream lines(matches);
  std::string name, check;
  long distance, length;
  std::map<std::string, long> farthest;
  while (lines >> name >> check >> distance >> length) {
    EXPECT_EQ(check, "crc-ok") << name;
    farthest[name] = distance;
  }
  EXPECT_EQ(farthest.size(), 3u) << matches;
  EXPECT_GT(farthest["far.bin"], 32768) << matches;
  EXPECT_GT(farthest["text.txt"], 49152) << matches;
  for (const char *command : {"d", "x"}) {
    for (Feed feed : {Feed::path, Feed::uneven}) {
      SCOPED_TRACE(std::string(command) + (feed == Feed::path ? ", from the file" : ", piped"));
      std::map<std::string, std::string> want, got;
      Outcome stored = run(command, path("copy.zip"), Feed::path, &want);
      Outcome deflate64 = run(command, path("d64.zip"), feed, &got);
      EXPECT_EQ(deflate64.out, stored.out);
      EXPECT_EQ(deflate64.status, 0);
      EXPECT_TRUE(same_tree(want, got));
    }
  }
}

TEST_F(Zip, InsideAGzip) {
  shell("zip -qr - tree | gzip -c > a.zip.gz && zip -qr a.zip tree", root);
  same_as_manifest(path("a.zip.gz"), "a.zip");
}

// A crafted zip, and what `d` and `x` must give for it.
struct Crafted {
  std::string label;
  std::string zip;
  std::string listing; // after the banner
  std::string console; // after the banner
  std::map<std::string, std::string> tree;
};

const std::string stored_text = "stored bytes\n";
const std::string deflated_text = pattern(70000, 7);

// The usual end of a good run: one file a.txt at the top, then b.txt.
std::map<std::string, std::string> two_files(const std::string &a, const std::string &b) {
  return {{"00000000.FIC", F(a)},
          {"00000001.FIC", F(b)},
          {"descript.ion", F("00000000.FIC a.txt\r\n00000001.FIC b.txt\r\n")}};
}

ZipEntry entry(const std::string &name, const std::string &data, uint16_t method = 0,
               uint16_t flags = 0) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  e.method = method;
  e.flags = flags;
  return e;
}

std::vector<Crafted> crafted_cases() {
  std::vector<Crafted> cases;
  const std::string a_then_b_listing = "a.txt\nb.txt\n";
  const std::string a_then_b_console = "a.txt" + file_ok + "b.txt" + file_ok;
  const ZipEntry a = entry("a.txt", stored_text);
  const ZipEntry b = entry("b.txt", deflated_text, 8);

  // Where the entries end: the central directory and what may stand around
  // it, in any order of its headers.
  const std::string central = zip_central({a, b});
  const std::string headers = central.substr(0, central.size() - 22);
  const std::string end_record = central.substr(central.size() - 22);
  const std::string pair = le64(12) + le32(0x7109871A) + "signed!!";
  const std::string apk_block = le64(pair.size() + 24) + pair + le64(pair.size() + 24) +
                                "APK Sig Block 42";
  const std::string zip64_end = "PK\x06\x06" + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) +
                                le64(2) + le64(2) + le64(headers.size()) + le64(0);
  const std::string locator = "PK\x06\x07" + le32(0) + le64(0) + le32(1);
  const struct {
    const char *label;
    std::string after;
  } ends[] = {
      {"the central directory and its end record", central},
      {"central headers in another order", zip_central({b, a})},
      {"an end record's comment, and bytes after it",
       central.substr(0, central.size() - 2) + le16(7) + "comment" + "and garbage PK\x03\x04"},
      {"an APK Signing Block before the central directory", apk_block + central},
      {"archive extra data before the central directory", "PK\x06\x08" + le32(4) + "data" + central},
      {"a digital signature after the central headers",
       headers + "PK\x05\x05" + le16(3) + "sig" + end_record},
      {"a zip64 end record and its locator", headers + zip64_end + locator + end_record},
      {"counts of FFFF in the end record, the zip64 one's 2",
       headers + zip64_end + locator + end_record.substr(0, 8) + le16(0xFFFF) + le16(0xFFFF) +
           end_record.substr(12)},
  };
  for (const auto &end : ends)
    cases.push_back({end.label, zip_local(a) + zip_local(b) + end.after, a_then_b_listing,
                     a_then_b_console, two_files(stored_text, deflated_text)});

  // Endings that describe other entries than those read, or no zip record:
  // every file made stays, and the message has a line of its own.
  ZipEntry renamed = b;
  renamed.name = "B.txt";
  ZipEntry other_crc = b;
  other_crc.crc_delta = 1;
  ZipEntry other_size = b;
  other_size.size_delta = 1;
  ZipEntry other_method = a;
  other_method.method = 12;
  other_method.packed_given = true;
  other_method.packed = stored_text;
  ZipEntry encrypted = a;
  encrypted.flags = 1;
  const struct {
    const char *label;
    std::string after;
  } damaged_ends[] = {
      {"garbage", "not a header at all, and more after it"},
      {"a header cut short", zip_local(entry("c.txt", "c")).substr(0, 20)},
      {"a header cut in its name", zip_local(entry("c.txt", "c")).substr(0, 32)},
      {"the archive's end", ""},
      {"an empty name", zip_local(entry("", "c")) + zip_local(entry("d.txt", "d")) + central},
      {"a name that begins with a NUL", zip_local(entry(std::string("\0e.txt", 6), "e")) + central},
      {"an end record alone", zip_end(0)},
      {"a central directory of one entry fewer", zip_central({a})},
      {"a central directory of one entry more", zip_central({a, b, entry("c.txt", "c")})},
      {"one entry listed twice, the other not", zip_central({a, a})},
      {"a central name other than the local one", zip_central({a, renamed})},
      {"a central CRC-32 other than the local one", zip_central({a, other_crc})},
      {"a central size other than the local one", zip_central({a, other_size})},
      {"a central method other than the local one", zip_central({other_method, b})},
      {"a central encryption flag", zip_central({encrypted, b})},
      {"an end record's count other", headers + zip_end(3)},
      {"an end record's count of FFFF without zip64", headers + zip_end(0xFFFF)},
      {"a central header cut", central.substr(0, 30)},
      {"an end record cut", central.substr(0, central.size() - 5)},
      {"an APK Signing Block without its magic", apk_block.substr(0, apk_block.size() - 1) + "!" + central},
      {"a zip64 end record cut", headers + zip64_end.substr(0, 30)},
  };
  for (const auto &end : damaged_ends)
    cases.push_back({end.label, zip_local(a) + zip_local(b) + end.after,
                     a_then_b_listing + damaged_message, a_then_b_console + damaged_message,
                     two_files(stored_text, deflated_text)});

  cases.push_back({"an empty zip", "PK\x05\x06" + std::string(18, '\0'), "", "", {}});
  for (const char *marker : {"PK\x07\x08", "PK00"})
    cases.push_back({std::string("a spanning marker ") + (marker[2] == '0' ? "PK00" : "PK78"),
                     std::string(marker, 4) + zip_of({a, b}), a_then_b_listing, a_then_b_console,
                     two_files(stored_text, deflated_text)});

  // Names: cut at a NUL, '/' made '\', control bytes shown as '?', a
  // directory by its last '\'.
  {
    ZipEntry dir = entry("docs/", "");
    ZipEntry in_dir = entry(std::string("docs/x\x01y.txt\0ignored", 21), "x");
    ZipEntry back = entry("docs\\z.txt", "z");
    cases.push_back({"names with NUL, '\\' and control bytes",
                     zip_of({dir, in_dir, back}),
                     "docs\\\ndocs\\x?y.txt\ndocs\\z.txt\n",
                     "docs\\" + dir_ok + "docs\\x?y.txt" + file_ok + "docs\\z.txt" + file_ok,
                     {{"00000000.DIR", "D"},
                      {"descript.ion", F("00000000.DIR docs\\\r\n")},
                      {"00000000.DIR/00000000.FIC", F("x")},
                      {"00000000.DIR/00000001.FIC", F("z")},
                      {"00000000.DIR/descript.ion",
                       F("00000000.FIC x?y.txt\r\n00000001.FIC z.txt\r\n")}}});
    std::string long_name(5000, 'L');
    cases.push_back({"a name over 4,095 bytes", zip_of({entry(long_name, "long")}),
                     long_name.substr(0, 4095) + "\n", long_name.substr(0, 4095) + file_ok,
                     {{"00000000.FIC", F("long")},
                      {"descript.ion", F("00000000.FIC " + long_name.substr(0, 4095) + "\r\n")}}});
  }

  // Where the data ends.
  {
    ZipEntry d = b;
    d.flags = 8;
    d.header_sizes = false;
    ZipEntry no_signature = d;
    no_signature.descriptor_signature = false;
    ZipEntry stored_scan = entry("a.txt", "before PK\x07\x08" + le32(0) + le32(3) + " after", 0, 8);
    stored_scan.header_sizes = false;
    ZipEntry stored_sized = entry("a.txt", stored_text, 0, 8);
    ZipEntry zip64 = b;
    zip64.zip64 = true;
    ZipEntry zip64_descriptor = d;
    zip64_descriptor.zip64 = true;
    ZipEntry bad_extra = b;
    bad_extra.extra = le16(0x5455) + le16(200) + "short";
    ZipEntry other_extra = b;
    other_extra.extra = le16(0x5455) + le16(5) + std::string(5, 'x');
    const struct {
      const char *label;
      ZipEntry first;
      std::string first_data;
    } data_ends[] = {
        {"deflate with a descriptor and its signature", d, deflated_text},
        {"deflate with a descriptor without signature", no_signature, deflated_text},
        {"stored with a descriptor, found by the scan past a false one", stored_scan,
         stored_scan.data},
        {"stored with a descriptor, at the header's size", stored_sized, stored_text},
        {"zip64 sizes in the extra field", zip64, deflated_text},
        {"zip64 sizes and an 8-byte descriptor", zip64_descriptor, deflated_text},
        {"an extra field that runs past the extra area", bad_extra, deflated_text},
        {"another extra field before", other_extra, deflated_text},
    };
    for (const auto &c : data_ends) {
      ZipEntry first = c.first;
      first.name = "a.txt";
      ZipEntry second = entry("b.txt", stored_text);
      cases.push_back({c.label, zip_of({first, second}), a_then_b_listing, a_then_b_console,
                       two_files(c.first_data, stored_text)});
    }
  }

  // Unsupported entries: listed, not extracted, their data passed over.
  {
    ZipEntry encrypted = entry("a.txt", "secret", 0, 1);
    ZipEntry encrypted_dir = entry("d/", "", 0, 1);
    ZipEntry unknown = entry("a.txt", "", 99);
    unknown.packed_given = true;
    unknown.packed = "whatever the data holds PK\x03\x04 fake";
    ZipEntry unknown_scan = unknown;
    unknown_scan.flags = 8;
    unknown_scan.header_sizes = false;
    ZipEntry encrypted_deflate = entry("a.txt", "", 8, 1 | 8);
    encrypted_deflate.packed_given = true;
    encrypted_deflate.packed = "12 bytes hdr" + raw_deflate("x");
    encrypted_deflate.header_sizes = false;
    for (const ZipEntry &first : {encrypted, unknown, unknown_scan, encrypted_deflate})
      cases.push_back({std::string("unsupported: method ") + std::to_string(first.method) +
                           ", flags " + std::to_string(first.flags),
                       zip_of({first, entry("b.txt", stored_text)}), "a.txt\nb.txt\n",
                       "a.txt" + unsupported + "b.txt" + file_ok,
                       {{"00000000.FIC", F(stored_text)},
                        {"descript.ion", F("00000000.FIC b.txt\r\n")}}});
    cases.push_back({"an encrypted directory entry",
                     zip_of({encrypted_dir, entry("b.txt", stored_text)}), "d\\\nb.txt\n",
                     "d\\" + unsupported + "b.txt" + file_ok,
                     {{"00000000.FIC", F(stored_text)},
                      {"descript.ion", F("00000000.FIC b.txt\r\n")}}});
  }

  // Damage: the bytes made stay, the message ends the entry's line, and
  // nothing after it is reached.
  {
    ZipEntry bad_crc = entry("a.txt", stored_text);
    bad_crc.crc_delta = 1;
    ZipEntry bad_size = b;
    bad_size.name = "a.txt";
    bad_size.size_delta = -1;
    ZipEntry bad_descriptor_crc = b;
    bad_descriptor_crc.name = "a.txt";
    bad_descriptor_crc.flags = 8;
    bad_descriptor_crc.header_sizes = false;
    bad_descriptor_crc.crc_delta = 5;
    ZipEntry flipped = b;
    flipped.name = "a.txt";
    flipped.packed_given = true;
    flipped.packed = raw_deflate(deflated_text);
    flipped.packed[flipped.packed.size() / 2] ^= 0x55;
    const struct {
      const char *label;
      ZipEntry first;
      bool made_some; // a file was made (the damage is in its data)
    } damaged[] = {
        {"a stored file whose CRC-32 differs", bad_crc, true},
        {"a deflated file whose size differs", bad_size, true},
        {"a descriptor whose CRC-32 differs", bad_descriptor_crc, true},
        {"a flipped byte inside deflate data", flipped, true},
    };
    for (const auto &c : damaged) {
      Crafted one = {c.label, zip_of({c.first, entry("b.txt", stored_text)}), "", "", {}};
      // `d` reads through a check only where only the decoder finds the end.
      bool listing_checks = (c.first.flags & 8) && c.first.method == 8;
      one.listing = listing_checks ? "a.txt\n" + damaged_message : a_then_b_listing;
      one.console = "a.txt" + file_start + damaged_message;
      one.tree = {{"descript.ion", F("00000000.FIC a.txt\r\n")}};
      cases.push_back(one);
    }
  }
  return cases;
}

// The tree's files whose content a damaged entry leaves as it comes: only
// its presence is compared.
std::map<std::string, std::string> without_damaged_file(std::map<std::string, std::string> tree) {
  auto found = tree.find("00000000.FIC");
  if (found != tree.end())
    found->second = "F (made)";
  return tree;
}

TEST_F(Zip, CraftedCases) {
  for (const Crafted &c : crafted_cases()) {
    SCOPED_TRACE(c.label);
    std::string zip = archive(c.zip, "c.zip");
    // Damage on an entry's line: that file holds what came.
    bool damage = c.console.find(file_start + damaged_message) != std::string::npos;
    for (Feed feed : {Feed::path, Feed::uneven}) {
      SCOPED_TRACE(feed == Feed::path ? "from the file" : "through a pipe");
      std::map<std::string, std::string> tree;
      Outcome listed = run("d", zip, feed, &tree);
      EXPECT_EQ(listed.out, banner + c.listing);
      Outcome extracted = run("x", zip, feed, &tree);
      EXPECT_EQ(extracted.out, banner + c.console);
      if (damage) {
        std::map<std::string, std::string> want = c.tree;
        want["00000000.FIC"] = "F (made)";
        EXPECT_TRUE(same_tree(want, without_damaged_file(tree)));
      } else {
        EXPECT_TRUE(same_tree(c.tree, tree));
      }
    }
  }
}

// zstd (93) and xz (95) data, which no common zip writer makes yet: packed by
// the zstd and xz tools into crafted entries, among stored ones.
TEST_F(Zip, ZstdAndXzMethods) {
  std::string data = pattern(300001, 61);
  write_file(path("data"), data);
  shell("zstd -q -c data > data.zst && xz -c data > data.xz", root);
  std::string zip = archive(zip_of({entry("first.txt", "first"),
                                    packed_entry("zstd.bin", data, 93, read_file(path("data.zst"))),
                                    packed_entry("xz.bin", data, 95, read_file(path("data.xz")))}),
                            "methods.zip");
  for (Feed feed : {Feed::path, Feed::uneven}) {
    std::map<std::string, std::string> tree;
    Outcome run_x = run("x", zip, feed, &tree);
    EXPECT_EQ(run_x.out,
              banner + "first.txt" + file_ok + "zstd.bin" + file_ok + "xz.bin" + file_ok);
    EXPECT_EQ(tree["00000001.FIC"], F(data));
    EXPECT_EQ(tree["00000002.FIC"], F(data));
  }
}

// What 7-Zip never writes (its lengths stop at 257): length code 285's 16
// extra bits up to 65,538, at distances of codes 30 and 31, crafted and
// decoded by the tests' own decoder; cut or damaged anywhere, the bytes made
// are a beginning of the file's and the message comes.
TEST_F(Zip, Deflate64LongestLengthsAndDamage) {
  shell("python3 " ZORV_SOURCE_DIR "/tests/support/deflate64_matches.py --craft c.raw c.out", root);
  ZipEntry crafted =
      packed_entry("crafted.bin", read_file(path("c.out")), 9, read_file(path("c.raw")));
  std::string zip = archive(zip_local(crafted) + zip_central({crafted}), "crafted.zip");
  EXPECT_EQ(
      output_of("python3 " ZORV_SOURCE_DIR "/tests/support/deflate64_matches.py '" + zip + "'"),
      "crafted.bin crc-ok 65536 65538\n");
  std::map<std::string, std::string> tree;
  EXPECT_EQ(run("x", zip, Feed::uneven, &tree).out, banner + "crafted.bin" + file_ok);
  EXPECT_EQ(tree["00000000.FIC"], F(crafted.data));

  expect_damage_anywhere(crafted, crafted.packed.size());
}

// A zip cut anywhere: every entry before the cut as from the whole zip; the
// cut one as far as it came; then the message, on the cut entry's line where
// it is written, on a line of its own elsewhere. Too few bytes for a zip's
// signature are no zip: an empty archive.
TEST_F(Zip, CutAnywhere) {
  ZipEntry a = entry("a.txt", stored_text);
  ZipEntry b = entry("b.txt", deflated_text, 8, 8);
  b.header_sizes = false;
  std::string first = zip_local(a);
  std::string second = zip_local(b);
  std::string central = zip_central({a, b});
  std::string whole = first + second + central;
  std::size_t b_data = first.size() + 30 + 5;               // after b's header and name
  std::size_t b_descriptor = first.size() + second.size() - 16;
  std::size_t end_record = whole.size() - 22;
  const std::string a_ok = "a.txt" + file_ok, b_ok = "b.txt" + file_ok;
  const struct {
    std::size_t length;
    std::string listing; // after the banner
    std::string console;
  } cuts[] = {
      {3, "", ""},
      {29, damaged_message, damaged_message},
      {first.size() - 5, "a.txt\n" + damaged_message, "a.txt" + file_start + damaged_message},
      {first.size(), "a.txt\n" + damaged_message, a_ok + damaged_message},
      {first.size() + 10, "a.txt\n" + damaged_message, a_ok + damaged_message},
      {b_data + 100, "a.txt\nb.txt\n" + damaged_message,
       a_ok + "b.txt" + file_start + damaged_message},
      // Inside the descriptor: no check, no " Ok.", the file as it decoded.
      {b_descriptor - 1, "a.txt\nb.txt\n" + damaged_message,
       a_ok + "b.txt" + file_start + damaged_message},
      {b_descriptor + 6, "a.txt\nb.txt\n" + damaged_message,
       a_ok + "b.txt" + file_start + damaged_message},
      // Between the entries and their central directory, inside it, inside
      // the end record: every file whole, and the message.
      {b_descriptor + 16, "a.txt\nb.txt\n" + damaged_message, a_ok + b_ok + damaged_message},
      {b_descriptor + 16 + 50, "a.txt\nb.txt\n" + damaged_message, a_ok + b_ok + damaged_message},
      {end_record, "a.txt\nb.txt\n" + damaged_message, a_ok + b_ok + damaged_message},
      {whole.size() - 1, "a.txt\nb.txt\n" + damaged_message, a_ok + b_ok + damaged_message},
      {whole.size(), "a.txt\nb.txt\n", a_ok + b_ok},
  };
  for (const auto &c : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(c.length));
    std::string zip = archive(whole.substr(0, c.length), "cut.zip");
    for (Feed feed : {Feed::path, Feed::uneven}) {
      std::map<std::string, std::string> tree;
      Outcome listed = run("d", zip, feed, &tree);
      Outcome extracted = run("x", zip, feed, &tree);
      EXPECT_EQ(listed.out, banner + c.listing);
      EXPECT_EQ(extracted.out, banner + c.console);
      if (c.length >= b_descriptor)
        EXPECT_EQ(tree["00000001.FIC"], F(deflated_text));
    }
  }
}

// A stored entry found by the scan with no descriptor after it: every byte
// to the archive's end is its data, and the archive is told cut there.
TEST_F(Zip, ScanWithoutDescriptorTakesAllToTheEnd) {
  ZipEntry a = entry("a.txt", stored_text, 0, 8);
  a.header_sizes = false;
  std::string local = zip_local(a);
  std::string zip = archive(local.substr(0, local.size() - 16) + "and the rest", "scan.zip");
  std::map<std::string, std::string> tree;
  EXPECT_EQ(run("d", zip, Feed::path, &tree).out, banner + "a.txt\n" + damaged_message);
  EXPECT_EQ(run("x", zip, Feed::uneven, &tree).out, banner + "a.txt" + file_start + damaged_message);
  EXPECT_EQ(tree["00000000.FIC"], F(stored_text + "and the rest"));
}

// Deflate data cut or damaged anywhere, with a descriptor: the bytes zlib
// makes of it stay, and the message comes.
TEST_F(Zip, DeflateCutOrFlippedAnywhere) {
  ZipEntry b = entry("b.txt", deflated_text, 8, 8);
  b.header_sizes = false;
  // The data, less its 16-byte descriptor.
  expect_damage_anywhere(b, zip_local(b).size() - (30 + 5) - 16);
}

// Zip's LZMA properties name any dictionary up to 4 GiB: one of 4 GiB on a
// small entry decodes in what the entry needs, as the same entry with its own.
TEST_F(Zip, LzmaDictionaryOfFourGigabytes) {
  shell("python3 -c \"import zipfile\n"
        "with zipfile.ZipFile('l.zip', 'w', zipfile.ZIP_LZMA) as z: z.write('tree/docs/a.txt')\" && "
        "python3 -c \"import struct\n"
        "b = bytearray(open('l.zip', 'rb').read())\n"
        "n, e = struct.unpack('<HH', b[26:30])\n"
        "b[30 + n + e + 5:30 + n + e + 9] = b'\\xff' * 4\n"
        "open('big-dictionary.zip', 'wb').write(b)\"",
        root);
  std::map<std::string, std::string> tree;
  Outcome extracted = run("x", path("big-dictionary.zip"), Feed::path, &tree);
  EXPECT_EQ(extracted.out, banner + "tree\\docs\\a.txt" + file_ok);
  EXPECT_EQ(tree["00000000.DIR/00000000.DIR/00000000.FIC"], F(pattern(511, 2)));
}

} // namespace
} // namespace tartest

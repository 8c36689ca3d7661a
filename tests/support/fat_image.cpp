#include "fat_image.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "sandbox.h"

namespace tartest {

namespace {

const long sector = 512;
const long partition_start = 63; // the first sector of the partition
const long cylinders = 65, heads = 16, sectors = 63;

// mtools refuses images whose geometry it cannot check; these are ours.
const std::string mtools = "MTOOLS_SKIP_CHECK=1 ";

void put_le32(std::string *bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++)
    (*bytes)[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The image file and the offset of its file system, from an mtools name.
void split(const std::string &disk, std::string *file, long *offset) {
  std::size_t at = disk.find("@@");
  *file = disk.substr(0, at);
  *offset = at == std::string::npos ? 0 : std::atol(disk.c_str() + at + 2);
}

} // namespace

std::string make_hard_disk(const std::string &image) {
  const long total = cylinders * heads * sectors;
  std::string mbr(static_cast<std::size_t>(sector), '\0');
  // Active; CHS 0/1/1 to 64/15/63 (cylinder bits 8-9 in the sector byte); FAT16.
  const unsigned char entry[8] = {0x80, 1, 1, 0, 0x06, heads - 1, sectors, cylinders - 1};
  for (std::size_t i = 0; i < 8; i++)
    mbr[446 + i] = static_cast<char>(entry[i]);
  put_le32(&mbr, 446 + 8, partition_start);
  put_le32(&mbr, 446 + 12, static_cast<uint32_t>(total - partition_start));
  mbr[510] = static_cast<char>(0x55);
  mbr[511] = static_cast<char>(0xAA);
  {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(mbr.data(), static_cast<std::streamsize>(mbr.size()));
  }
  shell("truncate -s " + std::to_string(total * sector) + " '" + image + "'", "/");
  // mkfs.fat counts in KiB: the partition's sectors, rounded down to whole KiB.
  long kib = (total - partition_start) / 2;
  // A root directory of 1,024 entries, not 512: every case puts its archive,
  // directory and outputs there.
  shell("mkfs.fat -F 16 -r 1024 --offset " + std::to_string(partition_start) + " -h " +
            std::to_string(partition_start) + " -g " + std::to_string(heads) + "/" +
            std::to_string(sectors) + " '" + image + "' " + std::to_string(kib) + " > /dev/null",
        "/");
  return image + "@@" + std::to_string(partition_start * sector);
}

std::string make_floppy(const std::string &image) {
  shell("rm -f '" + image + "' && mkfs.fat -C '" + image + "' 1440 > /dev/null", "/");
  return image;
}

void copy_into(const std::string &disk, const std::string &dir) {
  shell(mtools + "mcopy -s -o -i '" + disk + "' * ::/", dir);
}

void copy_out(const std::string &disk, const std::string &dos_path, const std::string &dir) {
  shell("mkdir -p '" + dir + "'", "/");
  shell(mtools + "mcopy -s -n -i '" + disk + "' '" + dos_path + "' .", dir);
}

std::map<std::string, std::string> attributes(const std::string &disk,
                                              const std::string &dos_path) {
  // A line of `mattrib -/` is the letters, then the path from the root:
  //   "      H      ::/EX/DESCRIPT.ION"
  std::string listing = output_of(mtools + "mattrib -/ -i '" + disk + "' '" + dos_path + "'");
  std::string prefix = dos_path + (dos_path.back() == '/' ? "" : "/");
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = listing.substr(at, end - at);
    std::size_t path_at = line.find("::/");
    if (path_at == std::string::npos)
      continue;
    std::string path = line.substr(path_at);
    if (path.compare(0, prefix.size(), prefix) != 0)
      continue;
    std::string letters;
    for (std::size_t i = 0; i < path_at; i++)
      if (line[i] != ' ')
        letters += line[i];
    out[path.substr(prefix.size())] = letters;
  }
  return out;
}

long free_bytes(const std::string &disk) {
  // The last line of mdir: "   1 337 344 bytes free", digits grouped by spaces.
  std::string listing = output_of(mtools + "mdir -i '" + disk + "' ::/");
  std::size_t end = listing.rfind(" bytes free");
  if (end == std::string::npos)
    return -1;
  std::size_t start = listing.rfind('\n', end);
  std::string digits;
  for (std::size_t i = start == std::string::npos ? 0 : start + 1; i < end; i++)
    if (listing[i] >= '0' && listing[i] <= '9')
      digits += listing[i];
  return digits.empty() ? -1 : std::atol(digits.c_str());
}

long cluster_bytes(const std::string &disk) {
  // minfo: "sector size: 512 bytes", then "cluster size: 4 sectors".
  std::string info = output_of(mtools + "minfo -i '" + disk + "'");
  std::size_t at = info.find("cluster size: ");
  std::size_t sector_at = info.find("sector size: ");
  if (at == std::string::npos || sector_at == std::string::npos)
    return -1;
  return std::atol(info.c_str() + at + 14) * std::atol(info.c_str() + sector_at + 13);
}

bool fat_is_clean(const std::string &disk, std::string *report) {
  std::string file;
  long offset;
  split(disk, &file, &offset);
  std::string checked = file;
  if (offset > 0) {
    // fsck.fat has no offset option: it checks a copy of the partition.
    checked = file + ".part";
    shell("dd if='" + file + "' of='" + checked +
              "' bs=512 skip=" + std::to_string(offset / sector) + " status=none",
          "/");
  }
  int status = -1;
  *report = output_of("fsck.fat -n '" + checked + "'", &status);
  if (checked != file)
    std::remove(checked.c_str());
  return status == 0;
}

} // namespace tartest

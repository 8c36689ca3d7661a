#ifndef ZORV_TESTS_FAT_IMAGE_H
#define ZORV_TESTS_FAT_IMAGE_H

#include <map>
#include <string>

// FAT disk images for the DOS runs, made by mkfs.fat and read by mtools: the
// Linux kernels here have no FAT driver to mount them. An image is named to
// mtools as "FILE" (a floppy) or "FILE@@OFFSET" (the partition of a hard disk).
namespace tartest {

// A 33 MB hard disk image as FreeDOS accepts it: 65 cylinders of 16 heads and
// 63 sectors, an MBR with one active FAT16 partition (type 06) from sector 63,
// whose root directory holds 1,024 entries.
// Returns the mtools name of the partition.
std::string make_hard_disk(const std::string &image);

// A 1.44 MB FAT12 floppy image; its mtools name is the file itself.
std::string make_floppy(const std::string &image);

// Copies everything in the host directory `dir` into the image's root.
void copy_into(const std::string &disk, const std::string &dir);

// Copies everything below `dos_path` ("::/" for the root) into the host
// directory `dir`. Names come back as FAT stores them, in upper case.
void copy_out(const std::string &disk, const std::string &dos_path, const std::string &dir);

// The attribute letters (R, A, S, H) that the file system really holds, for
// every file and directory below `dos_path`, by path relative to it.
std::map<std::string, std::string> attributes(const std::string &disk, const std::string &dos_path);

// The bytes free on the image, and the size of its clusters.
long free_bytes(const std::string &disk);
long cluster_bytes(const std::string &disk);

// What fsck.fat -n says of the image's file system (of the partition for a hard
// disk image), and whether it found it clean.
bool fat_is_clean(const std::string &disk, std::string *report);

} // namespace tartest

#endif

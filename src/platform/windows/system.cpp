// The raw services of ZORV.EXE, on the Win32 API alone: no C runtime stdio, so
// console bytes reach standard output exactly as the core wrote them (code page
// 437 texts; 0x82 and 0x87 are also é and ç in code page 850).

#define WIN32_LEAN_AND_MEAN
// Slim reader/writer locks and condition variables: Windows Vista and later.
#define _WIN32_WINNT 0x0600
#include <windows.h>

#include "handles.h"
#include "../path_limit.h"
#include "../platform.h"
#include "../system.h"

namespace sys {

namespace {

// The core's handles are small numbers: slot 0 is standard output, the others
// hold the files open at one time (an archive, an output file, a description
// file).
HANDLE handles[8];
const int console_slot = 0;

} // namespace

HANDLE handle_of(int slot) {
  if (slot == console_slot)
    return GetStdHandle(STD_OUTPUT_HANDLE);
  return handles[slot];
}

HANDLE release_slot(int slot) {
  HANDLE handle = handles[slot];
  handles[slot] = 0;
  return handle;
}

int take_slot(HANDLE handle, int *slot) {
  if (handle == INVALID_HANDLE_VALUE)
    return 0;
  for (int i = 1; i < static_cast<int>(sizeof handles / sizeof handles[0]); i++) {
    if (handles[i] == 0) {
      handles[i] = handle;
      *slot = i;
      return 1;
    }
  }
  CloseHandle(handle);
  return 0;
}

const int console_handle = console_slot;
const int console_crlf = 1;

// Asked as GNU programs are, and as Windows programs are.
const switch_meaning switches[] = {
    {"--help", platform::asks_usage},
    {"/?", platform::asks_usage},
    {"--version", platform::asks_version},
    {0, 0},
};

char console_buffer[8 * 1024];
const uint32_t console_buffer_size = sizeof console_buffer;

unsigned char archive_buffer[128 * 1024];
const uint32_t archive_buffer_size = sizeof archive_buffer;
unsigned char output_buffer[128 * 1024];
const uint32_t output_buffer_size = sizeof output_buffer;
unsigned char compressed_buffer[128 * 1024];
const uint32_t compressed_buffer_size = sizeof compressed_buffer;
// Four pieces of 128 KiB: the decoding thread fills some while the walk
// writes out another.
unsigned char decoded_buffer[4 * 128 * 1024];
const uint32_t decoded_buffer_size = sizeof decoded_buffer;

namespace {

HANDLE decoding_thread;
SRWLOCK ring_lock = SRWLOCK_INIT;
CONDITION_VARIABLE ring_signal = CONDITION_VARIABLE_INIT;
void (*thread_work)(void *);
void *thread_argument;

DWORD WINAPI run_thread(LPVOID) {
  thread_work(thread_argument);
  return 0;
}

} // namespace

int start_thread(void (*work)(void *), void *argument) {
  thread_work = work;
  thread_argument = argument;
  decoding_thread = CreateThread(0, 0, run_thread, 0, 0, 0);
  return decoding_thread != 0;
}

void join_thread() {
  WaitForSingleObject(decoding_thread, INFINITE);
  CloseHandle(decoding_thread);
}

void lock() { AcquireSRWLockExclusive(&ring_lock); }
void unlock() { ReleaseSRWLockExclusive(&ring_lock); }
void wait_signal() { SleepConditionVariableSRW(&ring_signal, &ring_lock, INFINITE, 0); }
void send_signal() { WakeAllConditionVariable(&ring_signal); }

// A directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: asked for
// an archive, it fails as a missing file does.
int open_read(const char *path, int *handle, ReadInfo *info) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, 0);
  if (!take_slot(file, handle))
    return 0;
  // Only a disk file is positioned by a seek; a pipe or a device is read forwards.
  LARGE_INTEGER size;
  info->seekable = GetFileType(file) == FILE_TYPE_DISK;
  info->size_known = info->seekable && GetFileSizeEx(file, &size);
  info->size = info->size_known ? static_cast<uint64_t>(size.QuadPart) : 0;
  return 1;
}

// CREATE_NEW refuses any name that exists, file or directory: nothing is ever
// overwritten.
int create_new(const char *name, int *handle) {
  return take_slot(CreateFileA(in_current(name), GENERIC_WRITE, 0, 0, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, 0),
                   handle);
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link (a symbolic link, a junction)
// itself rather than what it names; what opens is then checked: a plain disk
// file with no other name, never a link, a directory or a device.
int open_append(const char *name, int *handle, uint64_t *size) {
  HANDLE file = CreateFileA(in_current(name), GENERIC_WRITE, FILE_SHARE_READ, 0, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, 0);
  if (!take_slot(file, handle))
    return 0;
  BY_HANDLE_FILE_INFORMATION about;
  LARGE_INTEGER nothing, end;
  nothing.QuadPart = 0;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &about) ||
      (about.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      about.nNumberOfLinks > 1 || !SetFilePointerEx(file, nothing, &end, FILE_END)) {
    close(*handle);
    return 0;
  }
  *size = static_cast<uint64_t>(end.QuadPart);
  return 1;
}

// The top folder's descript.ion, read as open_append checks it: a plain disk
// file, never a link, a directory or a device.
int open_description_read(int *handle) {
  HANDLE file = CreateFileA("descript.ion", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, 0);
  if (!take_slot(file, handle))
    return 0;
  BY_HANDLE_FILE_INFORMATION about;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &about) ||
      (about.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    close(*handle);
    return 0;
  }
  return 1;
}

int cut_back(int handle, uint64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  return SetFilePointerEx(handle_of(handle), at, 0, FILE_BEGIN) &&
         SetEndOfFile(handle_of(handle));
}

// A write is in the system's cache once it returns, where a close would put it.
int commit(int) { return 1; }

// The end of a pipe is ERROR_BROKEN_PIPE, of a file a read of 0 bytes: both 0.
uint32_t read(int handle, void *buffer, uint32_t count) {
  DWORD done = 0;
  if (!ReadFile(handle_of(handle), buffer, count, &done, 0))
    return 0;
  return done;
}

uint32_t write(int handle, const void *buffer, uint32_t count) {
  DWORD done = 0;
  if (!WriteFile(handle_of(handle), buffer, count, &done, 0))
    return 0;
  return done;
}

// The offset is signed: a longer move takes several steps.
int seek_forward(int handle, uint64_t distance) {
  const uint64_t widest = static_cast<uint64_t>(INT64_MAX);
  while (distance > 0) {
    uint64_t step = distance < widest ? distance : widest;
    LARGE_INTEGER offset;
    offset.QuadPart = static_cast<LONGLONG>(step);
    if (!SetFilePointerEx(handle_of(handle), offset, 0, FILE_CURRENT))
      return 0;
    distance -= step;
  }
  return 1;
}

int close(int handle) {
  if (handle == console_slot)
    return 1;
  int ok = CloseHandle(handles[handle]) != 0;
  handles[handle] = 0;
  return ok;
}

// A read or a write costs no more per call than the bytes it moves:
// compressed bytes are read as any others, and data is written a buffer at a
// time.
uint32_t read_ahead(int handle, void *buffer, uint32_t count) {
  return read(handle, buffer, count);
}
uint32_t gather_size() { return 0; }
void gather_put(uint32_t, const void *, uint32_t) {}
uint32_t gather_write(int, uint32_t) { return 0; }

// Windows copies through the program's buffers.
int copy_direct(int, int, int, uint64_t, uint64_t *) { return copy_none; }

namespace {

// The modification time as a FILETIME (100 ns steps since 1601 UTC): the
// Unix time first, then NTFS's, then the DOS date and time read in the
// system's time zone, with the daylight saving time of that date. Returns 0
// when the entry has none that Windows can hold.
int modification_time(const platform::file_time *time, FILETIME *at) {
  uint64_t steps;
  if (time->has_unix) {
    const int64_t seconds_1601 = 11644473600LL;
    if (time->seconds < -seconds_1601)
      return 0;
    steps = static_cast<uint64_t>(time->seconds + seconds_1601) * 10000000u +
            time->nanoseconds / 100;
  } else if (time->has_ntfs) {
    steps = time->ntfs;
  } else if (time->has_dos) {
    FILETIME local_steps;
    SYSTEMTIME local, utc;
    if (!DosDateTimeToFileTime(static_cast<WORD>(time->dos >> 16),
                               static_cast<WORD>(time->dos), &local_steps) ||
        !FileTimeToSystemTime(&local_steps, &local) ||
        !TzSpecificLocalTimeToSystemTime(0, &local, &utc) || !SystemTimeToFileTime(&utc, at))
      return 0;
    return 1;
  } else {
    return 0;
  }
  at->dwLowDateTime = static_cast<DWORD>(steps);
  at->dwHighDateTime = static_cast<DWORD>(steps >> 32);
  return 1;
}

} // namespace

void set_file_time(int handle, const platform::file_time *time) {
  FILETIME at;
  if (modification_time(time, &at))
    SetFileTime(handle_of(handle), 0, 0, &at);
}

namespace {

// Opens the folder `name` itself, never what a reparse point names, with
// `access`; held open without FILE_SHARE_DELETE, it can be neither moved nor
// swapped meanwhile. INVALID_HANDLE_VALUE where it is no real folder.
HANDLE open_folder(const char *name, DWORD access) {
  HANDLE folder = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, 0);
  if (folder == INVALID_HANDLE_VALUE)
    return folder;
  BY_HANDLE_FILE_INFORMATION about;
  if (GetFileInformationByHandle(folder, &about) &&
      (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return folder;
  CloseHandle(folder);
  return INVALID_HANDLE_VALUE;
}

} // namespace

void set_directory_time(const char *name, const platform::file_time *time) {
  FILETIME at;
  if (!modification_time(time, &at))
    return;
  HANDLE folder = open_folder(in_current(name), FILE_WRITE_ATTRIBUTES);
  if (folder == INVALID_HANDLE_VALUE)
    return;
  SetFileTime(folder, 0, 0, &at);
  CloseHandle(folder);
}

// A current directory longer than the buffer is past the limit already. When
// Windows cannot tell, making the directory decides.
int directory_fits(const char *name) {
  const char *walk = current_folder();
  if (walk != 0)
    return path_fits(walk, name, windows_path_limit);
  char current[MAX_PATH + 1];
  DWORD length = GetCurrentDirectoryA(sizeof current, current);
  if (length == 0)
    return 1;
  if (length >= sizeof current)
    return 0;
  return path_fits(current, name, windows_path_limit);
}

int make_directory(const char *name) { return CreateDirectoryA(in_current(name), 0) != 0; }

// Hidden, and read-only, system and archive cleared: the DOS byte 0x02.
int set_hidden(const char *name) {
  return SetFileAttributesA(in_current(name), FILE_ATTRIBUTE_HIDDEN) != 0;
}

// The console takes the OEM code page's bytes as they are.
int console_utf8() { return 0; }
uint32_t utf8_of(unsigned char, char *) { return 0; }

// The table of directories' block, grown on the process heap.
void *resize_block(void *block, uint32_t size) {
  return block == 0 ? HeapAlloc(GetProcessHeap(), 0, size)
                    : HeapReAlloc(GetProcessHeap(), 0, block, size);
}
void free_block(void *block) {
  if (block != 0)
    HeapFree(GetProcessHeap(), 0, block);
}

} // namespace sys

// A test-only preload library that records the file operations a gateway run
// makes on the station's files, with the bytes of every write, so that a test
// can rebuild what a power failure at any moment could have left on the disk.
//
// Only relative names count (the station's own files), and calls on a
// descriptor only when such a name opened a regular file or a directory. One
// line per successful operation, in the order made, fields split by tabs:
//   open PATH INODE CREATED DIR_INODE   open and creat; CREATED 1: the call made the file
//   write INODE OFFSET HEX              (a write at the position is recorded at it)
//   truncate INODE LENGTH               ftruncate, and an open with O_TRUNC
//   extend INODE LENGTH                 fallocate or posix_fallocate that grew the file
//   sync INODE                          fsync or fdatasync of a file
//   syncdir INODE                       fsync or fdatasync of a directory
//   unlink PATH INODE DIR_INODE
//   rename FROM TO INODE FROM_DIR_INODE TO_DIR_INODE   rename and renameat2
//   link FROM TO INODE TO_DIR_INODE     a further name for the file
// Stores into a shared writable mapping of such a file make no system call:
// the mapping is compared with a copy of it at each recorded call, at its
// msync and munmap and at the end of the process, and each stretch that
// changed is recorded as a write (an msync with MS_SYNC then as a sync).
//
// TARNVEL_RECORD=F names the file the lines are appended to.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "faults/preload_symbols.h"

namespace {

using namespace tarnvel::faults;

constexpr int kMaxMappings = 16;

struct Tracked {
  bool counted = false;
  bool directory = false;
  bool append = false;
  ino_t inode = 0;
};

// A shared writable mapping of a station file and what it held when last seen.
struct Mapping {
  unsigned char* address = nullptr;
  std::size_t length = 0;  // the part inside the file: the rest cannot be read
  std::size_t mapped = 0;
  off_t offset = 0;
  ino_t inode = 0;
  unsigned char* seen = nullptr;
};

struct State {
  bool ready = false;
  int record_fd = -1;
  DescriptorTable<Tracked> fds;
  Mapping mappings[kMaxMappings];
};

State state;

using FallocateFn = int (*)(int, int, off_t, off_t);
using PosixFallocateFn = int (*)(int, off_t, off_t);
using MmapFn = void* (*)(void*, size_t, int, int, int, off_t);
using MsyncFn = int (*)(void*, size_t, int);
using MunmapFn = int (*)(void*, size_t);

void Setup() {
  if (state.ready) return;
  state.ready = true;
  const char* record = std::getenv("TARNVEL_RECORD");
  if (record == nullptr) return;
  REAL(open, OpenFn);
  REAL(close, CloseFn);
  state.record_fd = OpenOutOfTheWay(record, real_open, real_close);
}

// The record's lines go out in pieces; the process is single-threaded.
void Put(const char* bytes, std::size_t size) {
  while (size > 0 && state.record_fd >= 0) {
    const ssize_t put = ::syscall(SYS_write, state.record_fd, bytes, size);
    if (put <= 0) return;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
}

void PutText(const char* format, ...) {
  char line[1200];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length > 0) Put(line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

void PutWrite(ino_t inode, off_t offset, const unsigned char* bytes, std::size_t size) {
  PutText("write\t%llu\t%lld\t", static_cast<unsigned long long>(inode),
          static_cast<long long>(offset));
  static const char kDigits[] = "0123456789abcdef";
  char hex[4096];
  std::size_t used = 0;
  for (std::size_t i = 0; i < size; ++i) {
    hex[used++] = kDigits[bytes[i] >> 4];
    hex[used++] = kDigits[bytes[i] & 15];
    if (used == sizeof hex) {
      Put(hex, used);
      used = 0;
    }
  }
  Put(hex, used);
  Put("\n", 1);
}

bool CountsPath(const char* path) {
  Setup();
  return state.record_fd >= 0 && path != nullptr && path[0] != '/';
}

// No set-up here: a descriptor counts only after a counted open. Calls on
// descriptors (an anonymous mmap) come before the C library has its
// environment, under a sanitizer runtime.
bool CountsFd(int fd) { return state.fds.Counts(fd); }

ino_t InodeOf(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 ? info.st_ino : 0;
}

ino_t DirectoryInodeOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return InodeOf(".");
  char directory[1024];
  std::snprintf(directory, sizeof directory, "%.*s", static_cast<int>(slash - path), path);
  return InodeOf(directory[0] == '\0' ? "/" : directory);
}

// Stores made into the mappings since they were last seen, as writes.
void RecordStores() {
  for (Mapping& mapping : state.mappings) {
    if (mapping.address == nullptr) continue;
    std::size_t i = 0;
    while (i < mapping.length) {
      if (mapping.address[i] == mapping.seen[i]) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < mapping.length && mapping.address[end] != mapping.seen[end]) ++end;
      std::memcpy(mapping.seen + i, mapping.address + i, end - i);
      PutWrite(mapping.inode, mapping.offset + static_cast<off_t>(i), mapping.address + i, end - i);
      i = end;
    }
  }
}

// A write or a cut through a descriptor shows in the mappings too: no store.
void SeeFile(ino_t inode) {
  for (Mapping& mapping : state.mappings) {
    if (mapping.address != nullptr && mapping.inode == inode)
      std::memcpy(mapping.seen, mapping.address, mapping.length);
  }
}

void CutMappings(ino_t inode, off_t length) {
  for (Mapping& mapping : state.mappings) {
    if (mapping.address == nullptr || mapping.inode != inode) continue;
    const off_t inside = length > mapping.offset ? length - mapping.offset : 0;
    const std::size_t kept = std::min(mapping.mapped, static_cast<std::size_t>(inside));
    if (kept > mapping.length) std::memset(mapping.seen + mapping.length, 0, kept - mapping.length);
    mapping.length = kept;
  }
}

void Remember(int fd, int flags) {
  if (!DescriptorTable<Tracked>::Holds(fd)) return;
  struct stat info {};
  Tracked& tracked = state.fds[fd];
  tracked = Tracked{};
  if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) return;
  tracked.counted = true;
  tracked.directory = S_ISDIR(info.st_mode);
  tracked.append = (flags & O_APPEND) != 0;
  tracked.inode = info.st_ino;
}

int OpenRecorded(const char* path, int flags, mode_t mode) {
  REAL(open, OpenFn);
  if (!CountsPath(path)) return real_open(path, flags, mode);
  RecordStores();
  const bool existed = InodeOf(path) != 0;
  const int fd = real_open(path, flags, mode);
  if (fd < 0) return fd;
  const int saved = errno;
  Remember(fd, flags);
  if (CountsFd(fd)) {
    const Tracked& tracked = state.fds[fd];
    const bool created = !existed && (flags & O_CREAT) != 0;
    PutText("open\t%s\t%llu\t%d\t%llu\n", path, static_cast<unsigned long long>(tracked.inode),
            created ? 1 : 0, static_cast<unsigned long long>(DirectoryInodeOf(path)));
    if (!created && (flags & O_TRUNC) != 0 && !tracked.directory) {
      PutText("truncate\t%llu\t0\n", static_cast<unsigned long long>(tracked.inode));
      CutMappings(tracked.inode, 0);
    }
  }
  errno = saved;
  return fd;
}

// write and pwrite alike: `offset` < 0 is a write at the current position.
ssize_t WriteRecorded(int fd, const void* buffer, size_t size, off_t offset) {
  REAL(write, WriteFn);
  REAL(pwrite, PwriteFn);
  if (!CountsFd(fd)) {
    return offset < 0 ? real_write(fd, buffer, size) : real_pwrite(fd, buffer, size, offset);
  }
  RecordStores();
  const Tracked& tracked = state.fds[fd];
  off_t at = offset;
  if (offset < 0) {
    struct stat info {};
    at = tracked.append && ::fstat(fd, &info) == 0 ? info.st_size : ::lseek(fd, 0, SEEK_CUR);
  }
  const ssize_t put =
      offset < 0 ? real_write(fd, buffer, size) : real_pwrite(fd, buffer, size, offset);
  const int saved = errno;
  if (put > 0) {
    PutWrite(tracked.inode, at, static_cast<const unsigned char*>(buffer),
             static_cast<std::size_t>(put));
    SeeFile(tracked.inode);
  }
  errno = saved;
  return put;
}

int SyncRecorded(SyncFn real, int fd) {
  if (!CountsFd(fd)) return real(fd);
  RecordStores();
  const int result = real(fd);
  const int saved = errno;
  const Tracked& tracked = state.fds[fd];
  if (result == 0) {
    PutText("%s\t%llu\n", tracked.directory ? "syncdir" : "sync",
            static_cast<unsigned long long>(tracked.inode));
  }
  errno = saved;
  return result;
}

off_t SizeOf(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_size : 0;
}

void RecordGrowth(int fd, off_t before) {
  const off_t after = SizeOf(fd);
  if (after <= before) return;
  PutText("extend\t%llu\t%lld\n", static_cast<unsigned long long>(state.fds[fd].inode),
          static_cast<long long>(after));
  CutMappings(state.fds[fd].inode, after);
}

void* MapRecorded(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  REAL(mmap, MmapFn);
  void* result = real_mmap(address, length, protection, flags, fd, offset);
  if (result == MAP_FAILED || !CountsFd(fd) || (flags & MAP_SHARED) == 0 ||
      (protection & PROT_WRITE) == 0) {
    return result;
  }
  RecordStores();
  struct stat info {};
  const int saved = errno;
  for (Mapping& mapping : state.mappings) {
    if (mapping.address != nullptr) continue;
    const off_t size = ::fstat(fd, &info) == 0 ? info.st_size : 0;
    mapping.address = static_cast<unsigned char*>(result);
    mapping.mapped = length;
    mapping.length = size > offset ? std::min(length, static_cast<std::size_t>(size - offset)) : 0;
    mapping.offset = offset;
    mapping.inode = state.fds[fd].inode;
    mapping.seen = static_cast<unsigned char*>(std::malloc(length));
    if (mapping.seen == nullptr) std::abort();
    std::memcpy(mapping.seen, mapping.address, mapping.length);
    break;
  }
  errno = saved;
  return result;
}

}  // namespace

// A rename, or a rename that never replaces (recorded alike: where it
// succeeds, no file stood at `to`).
template <typename Call>
int RenameRecorded(const char* from, const char* to, Call call) {
  if (!CountsPath(from) || !CountsPath(to)) return call();
  RecordStores();
  const ino_t inode = InodeOf(from);
  const ino_t from_directory = DirectoryInodeOf(from);
  const ino_t to_directory = DirectoryInodeOf(to);
  const int result = call();
  const int saved = errno;
  if (result == 0) {
    PutText("rename\t%s\t%s\t%llu\t%llu\t%llu\n", from, to, static_cast<unsigned long long>(inode),
            static_cast<unsigned long long>(from_directory),
            static_cast<unsigned long long>(to_directory));
  }
  errno = saved;
  return result;
}

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return OpenRecorded(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return OpenRecorded(path, flags, mode);
}

int creat(const char* path, mode_t mode) {
  return OpenRecorded(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

int creat64(const char* path, mode_t mode) { return creat(path, mode); }

ssize_t write(int fd, const void* buffer, size_t size) {
  return WriteRecorded(fd, buffer, size, -1);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return WriteRecorded(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  return WriteRecorded(fd, buffer, size, offset);
}

int ftruncate(int fd, off_t length) {
  REAL(ftruncate, FtruncateFn);
  if (!CountsFd(fd)) return real_ftruncate(fd, length);
  RecordStores();
  const int result = real_ftruncate(fd, length);
  const int saved = errno;
  if (result == 0) {
    PutText("truncate\t%llu\t%lld\n", static_cast<unsigned long long>(state.fds[fd].inode),
            static_cast<long long>(length));
    CutMappings(state.fds[fd].inode, length);
  }
  errno = saved;
  return result;
}

int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

int fallocate(int fd, int mode, off_t offset, off_t length) {
  REAL(fallocate, FallocateFn);
  if (!CountsFd(fd)) return real_fallocate(fd, mode, offset, length);
  RecordStores();
  const off_t before = SizeOf(fd);
  const int result = real_fallocate(fd, mode, offset, length);
  const int saved = errno;
  if (result == 0) RecordGrowth(fd, before);
  errno = saved;
  return result;
}

int fallocate64(int fd, int mode, off_t offset, off_t length) {
  return fallocate(fd, mode, offset, length);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
  REAL(posix_fallocate, PosixFallocateFn);
  if (!CountsFd(fd)) return real_posix_fallocate(fd, offset, length);
  RecordStores();
  const off_t before = SizeOf(fd);
  const int result = real_posix_fallocate(fd, offset, length);
  if (result == 0) RecordGrowth(fd, before);
  return result;
}

int posix_fallocate64(int fd, off_t offset, off_t length) {
  return posix_fallocate(fd, offset, length);
}

int fsync(int fd) {
  REAL(fsync, SyncFn);
  return SyncRecorded(real_fsync, fd);
}

int fdatasync(int fd) {
  REAL(fdatasync, SyncFn);
  return SyncRecorded(real_fdatasync, fd);
}

int close(int fd) {
  REAL(close, CloseFn);
  if (CountsFd(fd)) state.fds[fd] = Tracked{};
  return real_close(fd);
}

int unlink(const char* path) {
  REAL(unlink, UnlinkFn);
  if (!CountsPath(path)) return real_unlink(path);
  RecordStores();
  const ino_t inode = InodeOf(path);
  const ino_t directory = DirectoryInodeOf(path);
  const int result = real_unlink(path);
  const int saved = errno;
  if (result == 0) {
    PutText("unlink\t%s\t%llu\t%llu\n", path, static_cast<unsigned long long>(inode),
            static_cast<unsigned long long>(directory));
  }
  errno = saved;
  return result;
}

int rename(const char* from, const char* to) {
  REAL(rename, RenameFn);
  return RenameRecorded(from, to, [&] { return real_rename(from, to); });
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to,
              unsigned flags) {
  REAL(renameat2, Renameat2Fn);
  return RenameRecorded(
      from, to, [&] { return real_renameat2(from_directory, from, to_directory, to, flags); });
}

int link(const char* from, const char* to) {
  REAL(link, LinkFn);
  if (!CountsPath(from) || !CountsPath(to)) return real_link(from, to);
  RecordStores();
  const int result = real_link(from, to);
  const int saved = errno;
  if (result == 0) {
    PutText("link\t%s\t%s\t%llu\t%llu\n", from, to, static_cast<unsigned long long>(InodeOf(to)),
            static_cast<unsigned long long>(DirectoryInodeOf(to)));
  }
  errno = saved;
  return result;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return MapRecorded(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return MapRecorded(address, length, protection, flags, fd, offset);
}

int msync(void* address, size_t length, int flags) {
  REAL(msync, MsyncFn);
  RecordStores();
  const int result = real_msync(address, length, flags);
  const int saved = errno;
  if (result == 0 && (flags & MS_SYNC) != 0) {
    for (const Mapping& mapping : state.mappings) {
      if (mapping.address != nullptr && mapping.address <= address &&
          static_cast<unsigned char*>(address) < mapping.address + mapping.mapped) {
        PutText("sync\t%llu\n", static_cast<unsigned long long>(mapping.inode));
      }
    }
  }
  errno = saved;
  return result;
}

int munmap(void* address, size_t length) {
  REAL(munmap, MunmapFn);
  RecordStores();
  for (Mapping& mapping : state.mappings) {
    if (mapping.address == address) {
      std::free(mapping.seen);
      mapping = Mapping{};
    }
  }
  return real_munmap(address, length);
}

}  // extern "C"

// Stores made after the last recorded call.
__attribute__((destructor)) static void RecordLastStores() { RecordStores(); }

#pragma once
// What the two preload libraries (the fault library and the op recorder)
// share: the C library's own function behind a preloaded one of the same
// name, the types of the calls both wrap, the descriptor table, and the
// output file kept out of the gateway's way.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnvel::faults {

template <typename Fn>
Fn Real(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    static const char kMessage[] = "preload library: a libc function is missing\n";
    ::syscall(SYS_write, 2, kMessage, sizeof kMessage - 1);
    std::abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

using OpenFn = int (*)(const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using FtruncateFn = int (*)(int, off_t);
using SyncFn = int (*)(int);
using CloseFn = int (*)(int);
using UnlinkFn = int (*)(const char*);
using RenameFn = int (*)(const char*, const char*);
using Renameat2Fn = int (*)(int, const char*, int, const char*, unsigned);
using LinkFn = int (*)(const char*, const char*);

// What a library keeps of each descriptor; `Entry` has a `counted` flag,
// set when a counted open gave the descriptor for a regular file or a
// directory.
template <typename Entry>
class DescriptorTable {
 public:
  static constexpr int kSize = 1024;

  static bool Holds(int fd) { return fd >= 0 && fd < kSize; }
  bool Counts(int fd) const { return Holds(fd) && entries_[fd].counted; }
  Entry& operator[](int fd) { return entries_[fd]; }
  const Entry& operator[](int fd) const { return entries_[fd]; }

 private:
  Entry entries_[kSize];
};

// Opens `path` to append to, on a high descriptor the gateway will never
// get; -1 when it cannot be opened.
inline int OpenOutOfTheWay(const char* path, OpenFn real_open, CloseFn real_close) {
  const int fd = real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return fd;
  const int high = fcntl(fd, F_DUPFD_CLOEXEC, 900);
  if (high < 0) return fd;
  real_close(fd);
  return high;
}

}  // namespace tarnvel::faults

// Looked up once, at the first call.
#define REAL(fn, type)             \
  static type real_##fn = nullptr; \
  if (real_##fn == nullptr) real_##fn = ::tarnvel::faults::Real<type>(#fn)

// A test-only preload library that counts the file operations a gateway run
// makes and makes one of them fail, or kills the process at it.
//
// Counted: open, read and pread, write and pwrite, lseek, fstat, ftruncate,
// fsync, fdatasync, close, unlink, rename, renameat2, lstat, stat and opendir on the
// station's own files, that is on relative names and on names under
// TARNVEL_FAULT_ROOT. Calls on a descriptor count only when a counted open
// gave it for a regular file or a directory (opened to sync its entries), so
// the console (standard output and error) and the system's own files never
// count.
//
// Driven by the environment:
//   TARNVEL_FAULT_AT=N       the N-th counted operation (from 1) is the fault point
//   TARNVEL_FAULT_ERRNO=E    it fails with this error (ENOENT, EACCES, ENOSPC,
//                            EIO, ... or a number); a write failing with ENOSPC
//                            first writes half of its bytes, as a filling disk does
//   TARNVEL_FAULT_DONE=1     the operation is carried out first and then reported
//                            as failed, as a lost reply on a network disk makes it
//   TARNVEL_FAULT_KILL=W     instead of failing, SIGKILL the process: "before"
//                            the operation, "after" it, or "inside" a write
//                            (after half of its bytes are on disk)
//   TARNVEL_FAULT_TRACE=F    append one line per counted operation to F:
//                            number, operation, file, result
//   TARNVEL_FAULT_ROOT=D     absolute directory whose files count as well

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "faults/preload_symbols.h"

namespace {

using namespace tarnvel::faults;

constexpr int kNameSize = 240;

struct Tracked {
  bool counted = false;
  bool disk_full = false;  // a short write happened: the next write fails
  char name[kNameSize] = {};
};

enum class Kill { kNone, kBefore, kAfter, kInside };

struct State {
  bool ready = false;
  long fault_at = 0;
  int fault_errno = 0;
  Kill kill = Kill::kNone;
  bool done_then_fail = false;
  int trace_fd = -1;
  char root[512] = {};
  std::size_t root_length = 0;
  long count = 0;
  DescriptorTable<Tracked> fds;
};

State state;

using ReadFn = ssize_t (*)(int, void*, size_t);
using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using LseekFn = off_t (*)(int, off_t, int);
using FstatFn = int (*)(int, struct stat*);
using StatFn = int (*)(const char*, struct stat*);
using OpendirFn = DIR* (*)(const char*);

int ErrnoOfName(const char* text) {
  struct Row {
    const char* name;
    int value;
  };
  static const Row kRows[] = {{"ENOENT", ENOENT},   {"EACCES", EACCES}, {"ENOSPC", ENOSPC},
                              {"EIO", EIO},         {"EROFS", EROFS},   {"EMFILE", EMFILE},
                              {"ENOTDIR", ENOTDIR}, {"EFBIG", EFBIG},   {"EPERM", EPERM},
                              {"EINTR", EINTR},     {"EDQUOT", EDQUOT}, {"EBADF", EBADF}};
  for (const Row& row : kRows) {
    if (std::strcmp(text, row.name) == 0) return row.value;
  }
  return std::atoi(text);
}

void Setup() {
  if (state.ready) return;
  state.ready = true;
  if (const char* at = std::getenv("TARNVEL_FAULT_AT")) state.fault_at = std::atol(at);
  if (const char* e = std::getenv("TARNVEL_FAULT_ERRNO")) state.fault_errno = ErrnoOfName(e);
  if (const char* d = std::getenv("TARNVEL_FAULT_DONE")) state.done_then_fail = *d == '1';
  if (const char* k = std::getenv("TARNVEL_FAULT_KILL")) {
    if (std::strcmp(k, "before") == 0) state.kill = Kill::kBefore;
    if (std::strcmp(k, "after") == 0) state.kill = Kill::kAfter;
    if (std::strcmp(k, "inside") == 0) state.kill = Kill::kInside;
  }
  if (const char* root = std::getenv("TARNVEL_FAULT_ROOT")) {
    std::snprintf(state.root, sizeof state.root, "%s", root);
    state.root_length = std::strlen(state.root);
  }
  if (const char* trace = std::getenv("TARNVEL_FAULT_TRACE")) {
    REAL(open, OpenFn);
    REAL(close, CloseFn);
    state.trace_fd = OpenOutOfTheWay(trace, real_open, real_close);
  }
}

bool CountsPath(const char* path) {
  Setup();
  if (path == nullptr) return false;
  if (path[0] != '/') return true;  // relative: the station's own files
  return state.root_length > 0 && std::strncmp(path, state.root, state.root_length) == 0;
}

bool CountsFd(int fd) {
  Setup();
  return state.fds.Counts(fd);
}

const char* NameOf(int fd) { return state.fds[fd].name; }

void Trace(long number, const char* op, const char* target, const char* result) {
  if (state.trace_fd < 0) return;
  char line[kNameSize + 128];
  const int length =
      std::snprintf(line, sizeof line, "%ld\t%s\t%s\t%s\n", number, op, target, result);
  if (length <= 0) return;
  REAL(write, WriteFn);
  const std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
  real_write(state.trace_fd, line, size);
}

void KillNow() {
  ::kill(::getpid(), SIGKILL);
  for (;;) pause();
}

// What happens at one counted operation.
enum class Action { kRun, kFail };

Action Arrive(const char* op, const char* target) {
  const long number = ++state.count;
  const bool here = state.fault_at > 0 && number == state.fault_at;
  if (here && state.kill == Kill::kBefore) {
    Trace(number, op, target, "killed before");
    KillNow();
  }
  if (here && state.kill == Kill::kNone && state.fault_errno != 0) {
    Trace(number, op, target, "fault");
    if (!state.done_then_fail) return Action::kFail;
  }
  Trace(number, op, target, "ok");
  return Action::kRun;
}

// After the operation ran: a kill placed after it.
void Leave() {
  if (state.fault_at > 0 && state.count == state.fault_at &&
      (state.kill == Kill::kAfter || state.kill == Kill::kInside)) {
    KillNow();
  }
}

// The operation was carried out; at a "done" fault point it is reported as
// failed all the same.
bool FailsAfterDoing() {
  return state.fault_at > 0 && state.count == state.fault_at && state.kill == Kill::kNone &&
         state.fault_errno != 0 && state.done_then_fail;
}

template <typename T>
T Finish(T result, T failed) {
  const int saved = errno;
  Leave();
  if (FailsAfterDoing()) {
    errno = state.fault_errno;
    return failed;
  }
  errno = saved;
  return result;
}

bool InsideWriteHere() {
  return state.fault_at > 0 && state.count == state.fault_at && state.kill == Kill::kInside;
}

bool DiskFullWriteHere() {
  return state.fault_at > 0 && state.count == state.fault_at && state.kill == Kill::kNone &&
         state.fault_errno == ENOSPC && !state.done_then_fail;
}

void Remember(int fd, const char* path) {
  if (!DescriptorTable<Tracked>::Holds(fd)) return;
  struct stat info {};
  REAL(fstat, FstatFn);
  Tracked& tracked = state.fds[fd];
  tracked = Tracked{};
  if (real_fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
    tracked.counted = true;
    std::snprintf(tracked.name, sizeof tracked.name, "%s", path);
  }
}

int OpenCounted(const char* name, const char* path, int flags, mode_t mode) {
  REAL(open, OpenFn);
  if (!CountsPath(path)) return real_open(path, flags, mode);
  char op[32];
  std::snprintf(op, sizeof op, "%s", (flags & O_CREAT) ? "open-create" : name);
  if (Arrive(op, path) == Action::kFail) {
    errno = state.fault_errno;
    return -1;
  }
  const int fd = real_open(path, flags, mode);
  const int saved = errno;
  if (fd >= 0) Remember(fd, path);
  Leave();
  if (FailsAfterDoing()) {
    // Opened (and maybe created) all the same; the caller never gets it.
    if (fd >= 0) {
      state.fds[fd] = Tracked{};
      REAL(close, CloseFn);
      real_close(fd);
    }
    errno = state.fault_errno;
    return -1;
  }
  errno = saved;
  return fd;
}

}  // namespace

// A call on a path: counted, failed at the fault point, else carried out
// (and, in the "done then failed" mode, reported as failed all the same).
template <typename Fn, typename... Rest>
int PathCall(const char* op, Fn real, const char* path, Rest... rest) {
  if (!CountsPath(path)) return real(path, rest...);
  if (Arrive(op, path) == Action::kFail) {
    errno = state.fault_errno;
    return -1;
  }
  return Finish<int>(real(path, rest...), -1);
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
  return OpenCounted("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return OpenCounted("open", path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) {
  REAL(read, ReadFn);
  if (!CountsFd(fd)) return real_read(fd, buffer, size);
  if (Arrive("read", NameOf(fd)) == Action::kFail) {
    errno = state.fault_errno;
    return -1;
  }
  const ssize_t got = real_read(fd, buffer, size);
  return Finish<ssize_t>(got, -1);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
  REAL(pread, PreadFn);
  if (!CountsFd(fd)) return real_pread(fd, buffer, size, offset);
  if (Arrive("read", NameOf(fd)) == Action::kFail) {
    errno = state.fault_errno;
    return -1;
  }
  const ssize_t got = real_pread(fd, buffer, size, offset);
  return Finish<ssize_t>(got, -1);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  return pread(fd, buffer, size, offset);
}

// write and pwrite alike: `offset` < 0 is a write at the current position.
static ssize_t WriteCounted(int fd, const void* buffer, size_t size, off_t offset) {
  REAL(write, WriteFn);
  REAL(pwrite, PwriteFn);
  auto put_bytes = [&](size_t count) {
    return offset < 0 ? real_write(fd, buffer, count) : real_pwrite(fd, buffer, count, offset);
  };
  if (!CountsFd(fd)) return put_bytes(size);
  Tracked& tracked = state.fds[fd];
  if (tracked.disk_full) {
    // The disk filled up on the write before: nothing more fits.
    Trace(state.count, "write", tracked.name, "disk still full");
    errno = ENOSPC;
    return -1;
  }
  if (Arrive("write", tracked.name) == Action::kFail) {
    if (DiskFullWriteHere() && size > 1) {
      tracked.disk_full = true;
      return put_bytes(size / 2);
    }
    errno = state.fault_errno;
    return -1;
  }
  if (InsideWriteHere() && size > 1) {
    put_bytes(size / 2);
    KillNow();
  }
  const ssize_t put = put_bytes(size);
  return Finish<ssize_t>(put, -1);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  return WriteCounted(fd, buffer, size, -1);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  return WriteCounted(fd, buffer, size, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
  return WriteCounted(fd, buffer, size, offset);
}

off_t lseek(int fd, off_t offset, int whence) {
  REAL(lseek, LseekFn);
  if (!CountsFd(fd)) return real_lseek(fd, offset, whence);
  if (Arrive("lseek", NameOf(fd)) == Action::kFail) {
    errno = state.fault_errno;
    return -1;
  }
  const off_t result = real_lseek(fd, offset, whence);
  return Finish<off_t>(result, -1);
}

off_t lseek64(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

int fstat(int fd, struct stat* info) {
  REAL(fstat, FstatFn);
  if (!CountsFd(fd)) return real_fstat(fd, info);
  if (Arrive("fstat", NameOf(fd)) == Action::kFail) {
    errno = state.fault_errno;
    return -1;
  }
  const int result = real_fstat(fd, info);
  return Finish<int>(result, -1);
}

int ftruncate(int fd, off_t length) {
  REAL(ftruncate, FtruncateFn);
  if (!CountsFd(fd)) return real_ftruncate(fd, length);
  if (Arrive("ftruncate", NameOf(fd)) == Action::kFail) {
    errno = state.fault_errno;
    return -1;
  }
  const int result = real_ftruncate(fd, length);
  // Cutting a file back gives its blocks back: the disk has room again.
  if (result == 0) state.fds[fd].disk_full = false;
  return Finish<int>(result, -1);
}

int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }

// fsync and fdatasync alike: what a power failure would keep.
static int SyncCounted(const char* op, SyncFn real, int fd) {
  if (!CountsFd(fd)) return real(fd);
  if (Arrive(op, NameOf(fd)) == Action::kFail) {
    errno = state.fault_errno;
    return -1;
  }
  return Finish<int>(real(fd), -1);
}

int fsync(int fd) {
  REAL(fsync, SyncFn);
  return SyncCounted("fsync", real_fsync, fd);
}

int fdatasync(int fd) {
  REAL(fdatasync, SyncFn);
  return SyncCounted("fdatasync", real_fdatasync, fd);
}

int close(int fd) {
  REAL(close, CloseFn);
  if (!CountsFd(fd)) return real_close(fd);
  char name[kNameSize];
  std::snprintf(name, sizeof name, "%s", NameOf(fd));
  state.fds[fd] = Tracked{};
  if (Arrive("close", name) == Action::kFail) {
    real_close(fd);  // Linux frees the descriptor even when close reports an error
    errno = state.fault_errno;
    return -1;
  }
  const int result = real_close(fd);
  return Finish<int>(result, -1);
}

int unlink(const char* path) {
  REAL(unlink, UnlinkFn);
  return PathCall("unlink", real_unlink, path);
}

int rename(const char* from, const char* to) {
  REAL(rename, RenameFn);
  return PathCall("rename", real_rename, from, to);
}

// The rename that never replaces, as the gateway moves a file it built into
// place: the station's names are relative, so only AT_FDCWD comes here.
int renameat2(int from_directory, const char* from, int to_directory, const char* to,
              unsigned flags) {
  REAL(renameat2, Renameat2Fn);
  if (!CountsPath(from)) return real_renameat2(from_directory, from, to_directory, to, flags);
  if (Arrive("renameat2", from) == Action::kFail) {
    errno = state.fault_errno;
    return -1;
  }
  return Finish<int>(real_renameat2(from_directory, from, to_directory, to, flags), -1);
}

int link(const char* from, const char* to) {
  REAL(link, LinkFn);
  return PathCall("link", real_link, from, to);
}

int lstat(const char* path, struct stat* info) {
  REAL(lstat, StatFn);
  return PathCall("lstat", real_lstat, path, info);
}

int stat(const char* path, struct stat* info) {
  REAL(stat, StatFn);
  return PathCall("stat", real_stat, path, info);
}

DIR* opendir(const char* path) {
  REAL(opendir, OpendirFn);
  if (!CountsPath(path)) return real_opendir(path);
  if (Arrive("opendir", path) == Action::kFail) {
    errno = state.fault_errno;
    return nullptr;
  }
  DIR* result = real_opendir(path);
  const int saved = errno;
  Leave();
  if (FailsAfterDoing()) {
    if (result != nullptr) closedir(result);
    errno = state.fault_errno;
    return nullptr;
  }
  errno = saved;
  return result;
}

}  // extern "C"

#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "platform/dos_names.h"
#include "platform/gathered_output.h"

namespace tarnvel::platform {
namespace {

// A file that grows by this much since the disk was last asked to start
// writing it is asked again: the sync before its input goes then finds
// most of it written, and the disk works while the run goes on.
constexpr std::int64_t kWritebackChunk = 8 * 1024 * 1024;

int OpenRaw(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The entries of the directory that holds `path` to the disk; failures name
// the file `name` of `role`.
void SyncDirectoryOfPath(const std::string& path, std::string_view name, const FileRole& role) {
  const std::size_t slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "."
                                : slash == 0               ? "/"
                                                           : path.substr(0, slash);
  auto fail = [&](int op, int error_number) {
    const int code = CodeOfError(error_number, directory);
    FatalError(code, role.location_base + op, PlainWords(op, role.what, name, code));
  };
  const int entries = OpenRaw(directory, O_RDONLY | O_DIRECTORY);
  if (entries < 0) fail(loc::kOpenDirectory, errno);
  // EINVAL: a file system that keeps no directory to sync.
  if (::fsync(entries) != 0 && errno != EINVAL) {
    const int error = errno;
    ::close(entries);
    fail(loc::kSyncDirectory, error);
  }
  if (::close(entries) != 0 && errno != EINTR) fail(loc::kCloseDirectory, errno);
}

// What a name that stat or open failed on leads to, in words after "names".
std::string WhatFailed(int error_number) {
  switch (error_number) {
    case ENAMETOOLONG:
      return "a name too long";
    case ENOTDIR:
      return "a file below a file that is no directory";
    case ENOENT:
      return "a file in a missing directory";
    case EACCES:
    case EPERM:
      return "a file it may not read";
    case ELOOP:
      return "a loop of links";
    default:
      return "a file it cannot look at (" + std::string(std::strerror(error_number)) + ")";
  }
}

// What stands at a path that is no regular file.
std::string WhatStands(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

bool DirectoryMissing(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  struct stat info {};
  return stat(path.substr(0, slash).c_str(), &info) != 0;
}

}  // namespace

int CodeOfError(int error_number, const std::string& path) {
  switch (error_number) {
    case ENOENT: {
      // A missing directory on the way is "path not found", a missing file is not.
      const std::size_t slash = path.find_last_of('/');
      if (slash != std::string::npos && slash > 0) {
        struct stat info {};
        if (stat(path.substr(0, slash).c_str(), &info) != 0) return code::kPathNotFound;
      }
      return code::kFileNotFound;
    }
    case ENOTDIR:
      return code::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return code::kAccessDenied;
    case EROFS:
      return code::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return code::kDiskFull;
    case EMFILE:
    case ENFILE:
      return code::kTooManyFiles;
    case EIO:
      return code::kDeviceIo;
    default:
      return code::kFileSystem;
  }
}

File File::Open(std::string_view name, OpenMode mode, const FileRole& role) {
  const std::string written = MapDriveAndSeparators(name, role, loc::kOpen);
  // The name as written first: one system call in the usual case.
  int fd = OpenRaw(written, mode == OpenMode::kReadWriteCreate ? O_RDWR : O_RDONLY);
  std::string path = written;
  bool created = false;
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    path = MatchOrFail(written, name, role, loc::kOpen);
    fd = OpenRaw(path, mode == OpenMode::kReadWriteCreate ? (O_RDWR | O_CREAT) : O_RDONLY);
    // Most likely made now (or through a link to a missing file); a name
    // found in another case only costs one sync of its directory more.
    created = mode == OpenMode::kReadWriteCreate;
  }
  if (fd < 0) {
    const int code = CodeOfError(errno, path);
    FatalError(code, role.location_base + loc::kOpen,
               PlainWords(loc::kOpen, role.what, name, code));
  }
  return File(fd, std::string(name), role, std::move(path), created);
}

RegularOpen File::OpenRegular(std::string_view name, const FileRole& role) {
  RegularOpen opened;
  std::string path;
  try {
    path = MapDriveAndSeparators(name, role, loc::kOpen);
  } catch (const FatalFailure&) {
    opened.what = "a file on a drive that is not mapped";
    return opened;
  }
  struct stat info {};
  int looked = stat(path.c_str(), &info);
  if (looked != 0 && (errno == ENOENT || errno == ENOTDIR)) {
    // Not there as written: perhaps in another case.
    int error = 0;
    path = MatchComponents(path, error);
    if (error != 0) {
      opened.what = WhatFailed(error);
      return opened;
    }
    looked = stat(path.c_str(), &info);
  }
  if (looked != 0) {
    if (errno == ENOENT && !DirectoryMissing(path)) {
      opened.missing = true;
    } else {
      opened.what = WhatFailed(errno);
    }
    return opened;
  }
  if (!S_ISREG(info.st_mode)) {
    opened.what = WhatStands(info.st_mode);
    return opened;
  }
  // Non-blocking all the same: what stood there may have been swapped for
  // a FIFO since.
  const int fd = OpenRaw(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    opened.what = WhatFailed(errno);
    return opened;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    opened.what = WhatStands(info.st_mode);
    ::close(fd);
    return opened;
  }
  // O_NONBLOCK stays: a regular file reads and writes the same with it.
  opened.file.emplace(File(fd, std::string(name), role, std::move(path), false));
  return opened;
}

File::File(int fd, std::string name, const FileRole& role, std::string path, bool created)
    : fd_(fd), name_(std::move(name)), role_(role), path_(std::move(path)), created_(created) {}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      position_(other.position_),
      written_from_(other.written_from_),
      name_(std::move(other.name_)),
      role_(other.role_),
      path_(std::move(other.path_)),
      created_(other.created_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    position_ = other.position_;
    written_from_ = other.written_from_;
    name_ = std::move(other.name_);
    role_ = other.role_;
    path_ = std::move(other.path_);
    created_ = other.created_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

void File::Fail(int op, int error_number) const {
  const int code = CodeOfError(error_number, name_);
  FatalError(code, role_.location_base + op, PlainWords(op, role_.what, name_, code));
}

std::size_t File::Read(std::span<std::uint8_t> buffer) {
  ssize_t got;
  do {
    got = ::pread(fd_, buffer.data(), buffer.size(), position_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) Fail(loc::kRead, errno);
  position_ += got;
  return static_cast<std::size_t>(got);
}

std::size_t File::ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer) {
  position_ = offset;
  return Read(buffer);
}

std::string File::ReadAt(std::int64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  position_ = offset;
  std::size_t got = 0;
  while (got < count) {
    const std::size_t more =
        Read(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + got, count - got));
    if (more == 0) break;
    got += more;
  }
  bytes.resize(got);
  return bytes;
}

std::int64_t File::Length() {
  struct stat info {};
  if (fstat(fd_, &info) != 0) Fail(loc::kLength, errno);
  return info.st_size;
}

FileKey File::Key() {
  struct stat info {};
  if (fstat(fd_, &info) != 0) Fail(loc::kLength, errno);
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

SharedMapping File::MapShared(std::size_t size) {
  void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (bytes == MAP_FAILED) Fail(loc::kWrite, errno);
  return SharedMapping(static_cast<char*>(bytes), size);
}

SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : bytes_(other.bytes_), size_(other.size_) {
  other.bytes_ = nullptr;
  other.size_ = 0;
}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
  if (this != &other) {
    if (bytes_ != nullptr) ::munmap(bytes_, size_);
    bytes_ = other.bytes_;
    size_ = other.size_;
    other.bytes_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SharedMapping::~SharedMapping() {
  if (bytes_ != nullptr) ::munmap(bytes_, size_);
}

std::int64_t File::SeekToEnd() {
  const off_t end = lseek(fd_, 0, SEEK_END);
  if (end < 0) Fail(loc::kSeek, errno);
  position_ = end;
  return end;
}

void File::Write(std::string_view bytes) { WriteAtOffset(position_, bytes); }

void File::WriteAtOffset(std::int64_t offset, std::string_view bytes) {
  const std::int64_t start = offset;
  // pwrite: the position is ours to keep, no seek needed per record.
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) Fail(loc::kWrite, errno);
    if (put == 0) Fail(loc::kWrite, ENOSPC);
    offset += put;
    position_ = offset;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  position_ = offset;
  if (written_from_ < 0 || start < written_from_) written_from_ = start;
  if (offset - written_from_ >= kWritebackChunk) {
    // A hint only: what goes to the disk for good is what Sync puts there.
    ::sync_file_range(fd_, written_from_, offset - written_from_, SYNC_FILE_RANGE_WRITE);
    written_from_ = offset;
  }
}

void File::WriteWhole(std::string_view bytes, std::string_view restore) {
  WriteWholeAt(position_, bytes, restore);
}

void File::WriteWholeAt(std::int64_t offset, std::string_view bytes, std::string_view restore) {
  try {
    WriteAtOffset(offset, bytes);
  } catch (const FatalFailure&) {
    // Back to the length the file had (the write only ever grew it), then the
    // overwritten bytes again: neither step needs new room on a full disk.
    // Best effort: the report that follows names the first failure.
    const auto length = offset + static_cast<std::int64_t>(restore.size());
    if (ftruncate(fd_, length) == 0 &&
        (restore.empty() || ::pwrite(fd_, restore.data(), restore.size(), offset) > 0)) {
      position_ = offset;
    }
    throw;
  }
}

std::int64_t File::WriteGatheredAt(std::int64_t offset, std::string& gathered,
                                   std::string_view restore) {
  try {
    WriteWholeAt(offset, gathered, restore);
  } catch (...) {
    gathered.clear();
    throw;
  }
  const std::int64_t end = offset + static_cast<std::int64_t>(gathered.size());
  gathered.clear();
  return end;
}

void File::Truncate(std::int64_t length) {
  if (ftruncate(fd_, length) != 0) Fail(loc::kCutBack, errno);
}

bool File::TryLockExclusive() {
  int result;
  do {
    result = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  if (errno != EWOULDBLOCK) Fail(loc::kLock, errno);
  return false;
}

RecordLock File::TryLockRecords() {
  // An open file description lock: a lock of the process would drop at the
  // close of any descriptor of the file, a journal mark's read among them.
  struct flock whole {};
  whole.l_type = F_RDLCK;
  whole.l_whence = SEEK_SET;
  int result;
  do {
    result = ::fcntl(fd_, F_OFD_SETLK, &whole);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return {true, 0};
  if (errno != EAGAIN && errno != EACCES) Fail(loc::kLock, errno);
  struct flock holder {};
  holder.l_type = F_RDLCK;
  holder.l_whence = SEEK_SET;
  // A holder's lock of the open-file kind names no pid (-1).
  const bool named = ::fcntl(fd_, F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
  return {false, named && holder.l_pid > 0 ? static_cast<int>(holder.l_pid) : 0};
}

void File::Sync() {
  SyncData();
  if (created_) SyncEntry();
}

void File::SyncData() {
  // EINVAL: a file that cannot be synced (a pipe, a device) holds its bytes
  // as well as it can.
  if (::fdatasync(fd_) != 0 && errno != EINVAL) Fail(loc::kSync, errno);
}

void File::SyncEntry() {
  // A new file's name lives in its directory: without this a power failure
  // can take the whole file, synced data and all. Through a link, the entry
  // made is the linked file's.
  std::string target = path_;
  std::array<char, 4096> link{};
  const ssize_t link_length = ::readlink(path_.c_str(), link.data(), link.size() - 1);
  if (link_length > 0) {
    const std::string named(link.data(), static_cast<std::size_t>(link_length));
    const std::size_t slash = path_.find_last_of('/');
    target =
        named[0] == '/' || slash == std::string::npos ? named : path_.substr(0, slash + 1) + named;
  }
  SyncDirectoryOfPath(target, name_, role_);
  created_ = false;
}

void File::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(loc::kClose, errno);
}

void DeleteFile(std::string_view name, const FileRole& role) {
  // The lines shown and logged about the file's messages are written before it goes.
  WriteEveryGathered();
  const std::string path = ResolveName(name, role, loc::kDelete);
  if (::unlink(path.c_str()) != 0) {
    const int code = CodeOfError(errno, path);
    FatalError(code, role.location_base + loc::kDelete,
               PlainWords(loc::kDelete, role.what, name, code));
  }
}

void SyncDirectoryOf(std::string_view name, const FileRole& role) {
  SyncDirectoryOfPath(ResolveName(name, role, loc::kOpenDirectory), name, role);
}

void ReplaceFile(std::string_view from, std::string_view to, const FileRole& role) {
  const std::string from_path = ResolveName(from, role, loc::kRename);
  RenamePath(from_path, ResolveName(to, role, loc::kRename), from, role);
}

namespace {

// What stat says of the file a name leads to; none when nothing is there or
// the name cannot be resolved or looked up.
std::optional<struct stat> StatFailedLookUpAbsent(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string path;
  try {
    int error = 0;
    path = MatchComponents(MapDriveAndSeparators(name, FileRole{"file", 0}, loc::kOpen), error);
  } catch (const FatalFailure&) {
    return std::nullopt;
  }
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

}  // namespace

std::optional<FileKey> KeyFailedLookUpAbsent(std::string_view name) {
  const std::optional<struct stat> info = StatFailedLookUpAbsent(name);
  if (!info) return std::nullopt;
  return FileKey{static_cast<std::uint64_t>(info->st_dev),
                 static_cast<std::uint64_t>(info->st_ino)};
}

bool ExistsFailedLookUpAbsent(std::string_view name) {
  return KeyFailedLookUpAbsent(name).has_value();
}

namespace {

// What stat says of the file a name leads to; none when nothing is there. A
// name that cannot be looked up ends the run (role base + open).
std::optional<struct stat> StatFailedLookUpFatal(std::string_view name, const FileRole& role) {
  const std::string path = ResolveName(name, role, loc::kOpen);
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) return info;
  if (errno == ENOENT) return std::nullopt;
  const int code = CodeOfError(errno, path);
  FatalError(code, role.location_base + loc::kOpen, PlainWords(loc::kOpen, role.what, name, code));
}

}  // namespace

bool ExistsFailedLookUpFatal(std::string_view name, const FileRole& role) {
  return StatFailedLookUpFatal(name, role).has_value();
}

std::string NoRegularFileFailedLookUpFatal(std::string_view name, const FileRole& role) {
  const std::optional<struct stat> info = StatFailedLookUpFatal(name, role);
  if (!info || S_ISREG(info->st_mode)) return {};
  return WhatStands(info->st_mode);
}

bool LinkNew(std::string_view from, std::string_view to, const FileRole& role) {
  const std::string from_path = ResolveName(from, role, loc::kRename);
  const std::string to_path = ResolveName(to, role, loc::kRename);
  if (::link(from_path.c_str(), to_path.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  // Named as a rename names the file it moves.
  const int code = CodeOfError(errno, from_path);
  FatalError(code, role.location_base + loc::kRename,
             PlainWords(loc::kRename, role.what, from, code));
}

namespace {

// Where `to` is `from` under a further name, a move by link that was cut
// short between its link and its unlink (a run killed there): the move is
// finished, not done again under another name.
template <typename Fail>
bool FinishLinkedMove(const std::string& from_path, const std::string& to_path, Fail fail) {
  struct stat from_info {};
  struct stat to_info {};
  if (stat(from_path.c_str(), &from_info) != 0 || stat(to_path.c_str(), &to_info) != 0 ||
      from_info.st_dev != to_info.st_dev || from_info.st_ino != to_info.st_ino)
    return false;
  if (::unlink(from_path.c_str()) != 0) fail(errno);
  return true;
}

}  // namespace

bool MoveToFreeName(std::string_view from, std::string_view to, const FileRole& role) {
  const std::string from_path = ResolveName(from, role, loc::kRename);
  const std::string to_path = ResolveName(to, role, loc::kRename);
  auto fail = [&](int error_number) {
    const int code = CodeOfError(error_number, from_path);
    FatalError(code, role.location_base + loc::kRename,
               PlainWords(loc::kRename, role.what, from, code));
  };
  if (::renameat2(AT_FDCWD, from_path.c_str(), AT_FDCWD, to_path.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EEXIST) return FinishLinkedMove(from_path, to_path, fail);
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) fail(errno);
  // A file system without that rename (an older network one): the link
  // takes the name only where it is free.
  if (::link(from_path.c_str(), to_path.c_str()) != 0) {
    if (errno == EEXIST) return FinishLinkedMove(from_path, to_path, fail);
    fail(errno);
  }
  if (::unlink(from_path.c_str()) != 0) fail(errno);
  return true;
}

std::string FollowLinks(std::string_view name, const FileRole& role) {
  std::string path = ResolveName(name, role, loc::kOpen);
  // As many links as the kernel follows itself.
  for (int depth = 0; depth < 40; ++depth) {
    std::array<char, 4096> link{};
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size() - 1);
    if (length <= 0) return path;
    const std::string named(link.data(), static_cast<std::size_t>(length));
    const std::size_t slash = path.find_last_of('/');
    path =
        named[0] == '/' || slash == std::string::npos ? named : path.substr(0, slash + 1) + named;
  }
  return path;
}

std::optional<std::int64_t> SecondsSinceChange(std::string_view name, const FileRole& role) {
  const std::string path = ResolveName(name, role, loc::kOpen);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::nullopt;
    const int code = CodeOfError(errno, path);
    FatalError(code, role.location_base + loc::kOpen,
               PlainWords(loc::kOpen, role.what, name, code));
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) - static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

bool TakenFailedLookUpTaken(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

void RenamePath(const std::string& path, const std::string& target, std::string_view name,
                const FileRole& role) {
  // A rename takes an input away too (set aside, or out of a flow file).
  WriteEveryGathered();
  if (::rename(path.c_str(), target.c_str()) != 0) {
    const int code = CodeOfError(errno, path);
    FatalError(code, role.location_base + loc::kRename,
               PlainWords(loc::kRename, role.what, name, code));
  }
}

}  // namespace tarnvel::platform

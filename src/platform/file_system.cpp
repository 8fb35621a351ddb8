#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/fatal_error.h"
#include "frame/locations.h"
#include "frame/text.h"

namespace tarnvel::platform {
namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The one entry of `directory` that equals `component` without regard to
// case; the component as written when there is none or more than one. A
// directory that cannot be read leaves its error in `error`.
std::string MatchInDirectory(const std::string& directory, const std::string& component,
                             int& error) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    error = errno;
    return component;
  }
  std::string found;
  int matches = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) error = errno;
      break;
    }
    if (SameIgnoringCase(entry->d_name, component)) {
      found = entry->d_name;
      ++matches;
    }
  }
  closedir(dir);
  return matches == 1 ? found : component;
}

// The names in `directory`, upper-cased; none when it cannot be read.
std::vector<std::string> UpperNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    for (char& c : name) c = AsciiUpper(c);
    names.push_back(std::move(name));
  }
  closedir(dir);
  return names;
}

// Drive mapping and separators, without looking at the disk.
std::string MapDriveAndSeparators(std::string_view name, const FileRole& role, int op) {
  if (name.empty()) {
    FatalError(code::kEmptyFileName, role.location_base + op,
               PlainWords(op, role, name, code::kEmptyFileName));
  }
  std::string path;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    const std::string variable = std::string("TARNVEL_DRIVE_") + AsciiUpper(name[0]);
    const char* root = std::getenv(variable.c_str());
    if (root == nullptr || *root == '\0') {
      FatalError(code::kFileNotFound, role.location_base + op,
                 PlainWords(op, role, name, code::kFileNotFound) + " (drive " +
                     std::string(1, AsciiUpper(name[0])) + ": is not mapped; set " + variable + ")");
    }
    path = root;
    path += '/';
    name.remove_prefix(2);
  }
  for (char c : name) path += (c == '\\') ? '/' : c;
  return path;
}

// Matches every component of `path` to the disk: exactly, else case-insensitively.
// A look-up that fails for another reason than a missing name (an I/O error,
// a directory that may not be read) leaves the first such error in `error`.
std::string MatchComponents(const std::string& path, int& error) {
  std::string result;
  std::size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    result = "/";
    start = 1;
  }
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (!component.empty()) {
      if (component != "." && component != "..") {
        struct stat info {};
        std::string exact = result + component;
        if (lstat(exact.c_str(), &info) != 0) {
          if (errno == ENOENT) {
            std::string directory = result.empty() ? "." : result;
            int listing_error = 0;
            component = MatchInDirectory(directory, component, listing_error);
            if (error == 0) error = listing_error;
          } else if (error == 0) {
            error = errno;
          }
        }
      }
      result += component;
    }
    if (end < path.size()) {
      if (!result.empty() && result.back() != '/') result += '/';
    }
    start = end + 1;
  }
  return result;
}

int OpenRaw(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// MatchComponents for an operation that must not go on when a name could not
// be looked up: the look-up's own error ends the run, rather than a "not
// found" for a name that may well be there, or a new file beside it.
std::string MatchOrFail(const std::string& path, std::string_view name, const FileRole& role,
                        int op) {
  int error = 0;
  std::string matched = MatchComponents(path, error);
  if (error != 0) {
    const int code = CodeOfError(error, matched);
    FatalError(code, role.location_base + op, PlainWords(op, role, name, code));
  }
  return matched;
}

const char* VerbOf(int op) {
  switch (op) {
    case loc::kOpen: return "open";
    case loc::kRead: return "read";
    case loc::kWrite: return "write";
    case loc::kSeek: return "position in";
    case loc::kLength: return "find the length of";
    case loc::kClose: return "close";
    case loc::kDelete: return "delete";
    case loc::kRename: return "rename";
    case loc::kCutBack: return "cut back";
    case loc::kLine: return "read a line from";
    default: return "use";
  }
}

}  // namespace

std::string PlainWords(int op, const FileRole& role, std::string_view name, int code) {
  std::string words = "cannot ";
  words += VerbOf(op);
  words += ' ';
  words += role.what;
  if (!name.empty()) {
    words += ' ';
    words += UpperCase(name);  // as the banner and the settings show names
  }
  words += ": ";
  words += CodeMeaning(code);
  return words;
}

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
    case ENOTDIR: return code::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return code::kAccessDenied;
    case EROFS: return code::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return code::kDiskFull;
    case EMFILE:
    case ENFILE: return code::kTooManyFiles;
    case EIO: return code::kDeviceIo;
    default: return code::kFileSystem;
  }
}

std::string ResolveName(std::string_view name, const FileRole& role) {
  return MatchOrFail(MapDriveAndSeparators(name, role, loc::kOpen), name, role, loc::kOpen);
}

File File::Open(std::string_view name, OpenMode mode, const FileRole& role) {
  const std::string written = MapDriveAndSeparators(name, role, loc::kOpen);
  // The name as written first: one system call in the usual case.
  int fd = OpenRaw(written, mode == OpenMode::kReadWriteCreate ? O_RDWR : O_RDONLY);
  std::string path = written;
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    path = MatchOrFail(written, name, role, loc::kOpen);
    fd = OpenRaw(path, mode == OpenMode::kReadWriteCreate ? (O_RDWR | O_CREAT) : O_RDONLY);
  }
  if (fd < 0) {
    const int code = CodeOfError(errno, path);
    FatalError(code, role.location_base + loc::kOpen, PlainWords(loc::kOpen, role, name, code));
  }
  return File(fd, std::string(name), role);
}

File::File(int fd, std::string name, const FileRole& role)
    : fd_(fd), name_(std::move(name)), role_(role) {}

File::File(File&& other) noexcept
    : fd_(other.fd_), position_(other.position_), name_(std::move(other.name_)), role_(other.role_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    position_ = other.position_;
    name_ = std::move(other.name_);
    role_ = other.role_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

void File::Fail(int op, int error_number) const {
  const int code = CodeOfError(error_number, name_);
  FatalError(code, role_.location_base + op, PlainWords(op, role_, name_, code));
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

void File::Seek(std::int64_t offset) {
  if (lseek(fd_, offset, SEEK_SET) < 0) Fail(loc::kSeek, errno);
  position_ = offset;
}

std::int64_t File::SeekToEnd() {
  const off_t end = lseek(fd_, 0, SEEK_END);
  if (end < 0) Fail(loc::kSeek, errno);
  position_ = end;
  return end;
}

void File::Write(std::string_view bytes) {
  WriteAtOffset(position_, bytes);
}

void File::WriteAtOffset(std::int64_t offset, std::string_view bytes) {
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

void File::Truncate(std::int64_t length) {
  if (ftruncate(fd_, length) != 0) Fail(loc::kCutBack, errno);
}

void File::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(loc::kClose, errno);
}

void DeleteFile(std::string_view name, const FileRole& role) {
  const std::string path =
      MatchOrFail(MapDriveAndSeparators(name, role, loc::kDelete), name, role, loc::kDelete);
  if (::unlink(path.c_str()) != 0) {
    const int code = CodeOfError(errno, path);
    FatalError(code, role.location_base + loc::kDelete, PlainWords(loc::kDelete, role, name, code));
  }
}

void ReplaceFile(std::string_view from, std::string_view to, const FileRole& role) {
  const std::string from_path =
      MatchOrFail(MapDriveAndSeparators(from, role, loc::kRename), from, role, loc::kRename);
  const std::string to_path =
      MatchOrFail(MapDriveAndSeparators(to, role, loc::kRename), to, role, loc::kRename);
  if (::rename(from_path.c_str(), to_path.c_str()) != 0) {
    const int code = CodeOfError(errno, from_path);
    FatalError(code, role.location_base + loc::kRename, PlainWords(loc::kRename, role, to, code));
  }
}

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  std::string path;
  try {
    int error = 0;
    path = MatchComponents(MapDriveAndSeparators(name, FileRole{"file", 0}, loc::kOpen), error);
  } catch (const FatalFailure&) {
    return false;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::string SetAside(std::string_view name, const FileRole& role) {
  const std::string path =
      MatchOrFail(MapDriveAndSeparators(name, role, loc::kRename), name, role, loc::kRename);
  const std::string name_text(name);
  // The extension starts after the last dot of the last component.
  auto base_of = [](const std::string& text) {
    const std::size_t separator = text.find_last_of("/\\:");
    const std::size_t dot = text.find_last_of('.');
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return text;
    return text.substr(0, dot);
  };
  const std::string path_base = base_of(path);
  const std::string name_base = base_of(name_text);
  // A name is taken when any case of it is there: a tosser's "00030064.bad"
  // and our "00030064.BAD" would be one file to a DOS-minded tool.
  const std::size_t slash = path_base.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : path_base.substr(0, slash + 1);
  const std::vector<std::string> present = UpperNamesIn(directory);
  std::string upper_base = slash == std::string::npos ? path_base : path_base.substr(slash + 1);
  for (char& c : upper_base) c = AsciiUpper(c);
  for (int number = 0; number < 100; ++number) {
    std::string extension = ".BAD";
    if (number > 0) extension = (number < 10 ? ".B0" : ".B") + std::to_string(number);
    const std::string target = path_base + extension;
    struct stat info {};
    if (lstat(target.c_str(), &info) == 0 || errno != ENOENT) continue;
    if (std::find(present.begin(), present.end(), upper_base + extension) != present.end()) continue;
    if (::rename(path.c_str(), target.c_str()) != 0) {
      const int code = CodeOfError(errno, path);
      FatalError(code, role.location_base + loc::kRename, PlainWords(loc::kRename, role, name, code));
    }
    return name_base + extension;
  }
  FatalError(code::kFileSystem, role.location_base + loc::kRename,
             PlainWords(loc::kRename, role, name, code::kFileSystem) +
                 " (every name from .BAD to .B99 is taken)");
}

}  // namespace tarnvel::platform

#include "tools/station_files.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ground/locations.h"
#include "ground/text.h"
#include "platform/text_file.h"

namespace tarnvel::tools {
namespace {

// The name as written, mapped and with "/" for "\", but not matched to the
// disk: what the gateway tries first.
std::string AsWritten(std::string_view name) {
  std::string path;
  if (name.size() >= 2 && name[1] == ':') {
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // The letter is upper-cased first, so "c:DATA\X.TXT" with TARNVEL_DRIVE_C=/srv/c becomes
    // "/srv/c/DATA/X.TXT".
    const char* root = std::getenv((std::string("TARNVEL_DRIVE_") + drive).c_str());
    path = std::string(root != nullptr ? root : "") + "/";
    name.remove_prefix(2);
  }
  for (char c : name) path += c == '\\' ? '/' : c;
  return path;
}

std::string DirectoryOf(const std::string& path) {
  // "/srv/c/A.TXT" gives "/srv/c", "/A.TXT" gives "/" and a bare "A.TXT" gives ".".
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

FatalFailure Failure(int code, std::string_view name, const platform::FileRole& role, int op) {
  return FatalFailure{code, role.location_base + op, PlainWords(op, role.what, name, code)};
}

}  // namespace

ResolvedFile Resolve(std::string_view name, const platform::FileRole& role) {
  ResolvedFile file;
  file.path = platform::ResolveName(name, role);
  struct stat info {};
  // Any stat failure counts as absent and leaves size at 0; a directory counts as existing.
  file.exists = stat(file.path.c_str(), &info) == 0;
  if (file.exists) file.size = info.st_size;
  file.case_matched = file.path != AsWritten(name);
  return file;
}

FatalFailure CreationFailure(const ResolvedFile& file, std::string_view name,
                             const platform::FileRole& role) {
  const std::string directory = DirectoryOf(file.path);
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) {
    return Failure(platform::CodeOfError(errno == ENOENT ? ENOENT : errno, file.path), name, role,
                   loc::kOpen);
  }
  if (!S_ISDIR(info.st_mode)) return Failure(code::kPathNotFound, name, role, loc::kOpen);
  // Adding an entry needs both write and search permission on the directory.
  if (access(directory.c_str(), W_OK | X_OK) != 0) {
    return Failure(platform::CodeOfError(errno, file.path), name, role, loc::kOpen);
  }
  return FatalFailure{0, 0, {}};
}

FatalFailure ChangeFailure(const ResolvedFile& file, std::string_view name,
                           const platform::FileRole& role) {
  struct stat info {};
  // Tested before access, because a directory can pass the read and write test too.
  if (stat(file.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return Failure(code::kAccessDenied, name, role, loc::kOpen);
  }
  if (access(file.path.c_str(), R_OK | W_OK) != 0) {
    return Failure(platform::CodeOfError(errno, file.path), name, role, loc::kOpen);
  }
  return FatalFailure{0, 0, {}};
}

LineEndCount CountLineEnds(const std::string& path) {
  LineEndCount count;
  std::ifstream in(path, std::ios::binary);
  std::streambuf* bytes = in.rdbuf();
  int previous = -1;
  // sbumpc returns an int, which keeps byte 0xFF apart from the end of the file. A file that did
  // not open ends at once, with both counts 0.
  for (auto next = bytes->sbumpc(); next != std::char_traits<char>::eof(); next = bytes->sbumpc()) {
    const int byte = static_cast<unsigned char>(std::char_traits<char>::to_char_type(next));
    if (byte == kCtrlZ) break;
    if (byte == kCr) ++count.cr;
    if (byte == kLf && previous != kCr && previous != kLf) ++count.bare_lf;
    previous = byte;
  }
  return count;
}

int FlockHolder(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  // "1: FLOCK  ADVISORY  WRITE 4711 fd:01:1234567 0 EOF": the device in hex.
  char device[32];
  std::snprintf(device, sizeof device, "%02x:%02x:", ::major(info.st_dev), ::minor(info.st_dev));
  const std::string file = device + std::to_string(info.st_ino);
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    fields >> number >> kind >> mode >> access >> pid >> where;
    if (kind == "FLOCK" && where == file) return std::atoi(pid.c_str());
  }
  return 0;
}

}  // namespace tarnvel::tools

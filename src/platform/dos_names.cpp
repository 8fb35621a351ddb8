/*
 * Turns a DOS-style name into a Linux path in two steps: MapDriveAndSeparators works on the text
 * alone, then MatchComponents walks the result against the disk. ResolveName joins the two, and
 * MatchOrFail turns a look-up error into the end of the run. FileIdentity builds on that path to
 * compare files, while the last function asks whether a name is taken whatever its case.
 */
#include "platform/dos_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "ground/fatal_error.h"

namespace tarnvel::platform {
namespace {

// Folds ASCII letters only, whatever the locale; bytes above 127 must be equal to match.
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
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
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
  // With both "Mail" and "MAIL" there, "mail" fits two entries, and picking one would depend on
  // the listing's order.
  return matches == 1 ? found : component;
}

}  // namespace

std::string MapDriveAndSeparators(std::string_view name, const FileRole& role, int op) {
  if (name.empty()) {
    FatalError(code::kEmptyFileName, role.location_base + op,
               PlainWords(op, role.what, name, code::kEmptyFileName));
  }
  std::string path;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    const std::string variable = std::string("TARNVEL_DRIVE_") + AsciiUpper(name[0]);
    const char* root = std::getenv(variable.c_str());
    if (root == nullptr || *root == '\0') {
      FatalError(code::kFileNotFound, role.location_base + op,
                 PlainWords(op, role.what, name, code::kFileNotFound) + " (drive " +
                     std::string(1, AsciiUpper(name[0])) + ": is not mapped; set " + variable +
                     ")");
    }
    // With TARNVEL_DRIVE_C set to /srv/dos, "C:\IN\" becomes "/srv/dos//IN/"; MatchComponents
    // later drops the doubled slash. The mapped root is itself matched to the disk like the rest.
    path = root;
    path += '/';
    name.remove_prefix(2);
  }
  for (char c : name) path += (c == '\\') ? '/' : c;
  return path;
}

// Works from left to right, so each directory is listed under its real spelling, found the step
// before. A trailing slash is kept. After an error the walk goes on, but the first error is the
// one reported.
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
        // lstat does not follow links, so a link whose target is gone still counts as an exact
        // match.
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

std::string MatchOrFail(const std::string& path, std::string_view name, const FileRole& role,
                        int op) {
  int error = 0;
  std::string matched = MatchComponents(path, error);
  if (error != 0) {
    // The error code is worked out from the path as matched, while the report shows the name as it
    // was given.
    const int code = CodeOfError(error, matched);
    FatalError(code, role.location_base + op, PlainWords(op, role.what, name, code));
  }
  return matched;
}

std::string ResolveName(std::string_view name, const FileRole& role, int op) {
  return MatchOrFail(MapDriveAndSeparators(name, role, op), name, role, op);
}

std::string FileIdentity(std::string_view name, const FileRole& role) {
  // Case is settled first, because realpath looks names up exactly; it then resolves links and
  // relative parts. Its buffer comes from malloc and must be freed here.
  const std::string path = ResolveName(name, role, loc::kOpen);
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;  // not there: as resolved
  std::string identity(real);
  std::free(real);
  return identity;
}

bool TakenInAnyCaseFailedLookUpTaken(const std::string& path) {
  if (TakenFailedLookUpTaken(path)) return true;
  const std::size_t slash = path.find_last_of('/');
  // The slash stays with the directory, so "/x.bad" is looked for in "/" and not in an empty name.
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  bool taken = false;
  while (const dirent* entry = readdir(dir)) {
    if (SameIgnoringCase(entry->d_name, name)) {
      taken = true;
      break;
    }
  }
  closedir(dir);
  return taken;
}

}  // namespace tarnvel::platform

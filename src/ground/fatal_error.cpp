/*
 * Turns a failure into an exception and into the words that describe it. PlainWords joins a verb
 * from VerbOf, the file and a reason from CodeMeaning into the sentence that a caller can hand to
 * FatalError. FatalError throws it with its two numbers, and ErrorReport formats these numbers as
 * a line of their own.
 */
#include "ground/fatal_error.h"

#include <utility>

#include "ground/locations.h"
#include "ground/text.h"

namespace tarnvel {
namespace {

// Expects the bare operation, not its sum with a file's base number: 3 gives "position in", but 43
// would fall through to "use".
const char* VerbOf(int op) {
  switch (op) {
    case loc::kOpen:
      return "open";
    case loc::kRead:
      return "read";
    case loc::kWrite:
      return "write";
    case loc::kSeek:
      return "position in";
    case loc::kLength:
      return "find the length of";
    case loc::kClose:
      return "close";
    case loc::kDelete:
      return "delete";
    case loc::kRename:
      return "rename";
    case loc::kCutBack:
      return "cut back";
    case loc::kLine:
      return "read a line from";
    case loc::kSync:
      return "sync";
    // The three directory steps read alike; only the location number tells them apart.
    case loc::kOpenDirectory:
    case loc::kSyncDirectory:
    case loc::kCloseDirectory:
      return "sync the directory entry of";
    case loc::kLock:
      return "lock";
    default:
      return "use";
  }
}

}  // namespace

void FatalError(int code, int location, std::string plain_words) {
  // The throw keeps the [[noreturn]] promise, so callers need no return value after the call.
  throw FatalFailure{code, location, std::move(plain_words)};
}

std::string ErrorReport(int code, int location) {
  return "Error " + std::to_string(code) + "  at pgm-ctr: " + std::to_string(location) + " ";
}

std::string CodeMeaning(int code) {
  switch (code) {
    case code::kOutOfRange:
      return "argument out of range";
    case code::kNumberTooLarge:
      return "number too large for its field";
    case code::kOutOfMemory:
      return "out of memory";
    case code::kTextTooLong:
      return "text longer than 32767 characters";
    case code::kFileNotFound:
      return "file not found";
    case code::kRunActive:
      return "another run is active in this station";
    case code::kDeviceIo:
      return "device input/output error";
    case code::kDiskFull:
      return "disk full";
    case code::kInputPastEnd:
      return "input past end of file";
    case code::kEmptyFileName:
      return "empty file name";
    case code::kTooManyFiles:
      return "too many open files";
    case code::kWriteProtected:
      return "write-protected (read-only file system)";
    case code::kAccessDenied:
      return "access denied";
    case code::kPathNotFound:
      return "path not found";
    // kFileSystem has no case of its own and gets its words here, as does an unknown code.
    default:
      return "file system error";
  }
}

std::string PlainWords(int op, std::string_view what, std::string_view name, int code) {
  std::string words = "cannot ";
  words += VerbOf(op);
  words += ' ';
  words += what;
  // An empty name is left out together with its blank, so the colon follows `what` directly.
  if (!name.empty()) {
    words += ' ';
    words += UpperCase(name);  // as the banner and the settings show names
  }
  words += ": ";
  words += CodeMeaning(code);
  return words;
}

}  // namespace tarnvel

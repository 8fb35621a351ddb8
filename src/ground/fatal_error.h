#pragma once
// The single failure path of a run: every failing file or text operation ends
// here, is reported once by the main sequence, and ends the run.

#include <string>
#include <string_view>

namespace tarnvel {

// Failure codes, as shown in the error report and used as the exit status.
namespace code {
inline constexpr int kOutOfRange = 5;
inline constexpr int kNumberTooLarge = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kTextTooLong = 15;
inline constexpr int kFileSystem = 51;
inline constexpr int kFileNotFound = 53;
inline constexpr int kRunActive = 55;  // another run holds the station: this one did nothing
inline constexpr int kDeviceIo = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kEmptyFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kWriteProtected = 70;
inline constexpr int kAccessDenied = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace code

// Thrown by FatalError and caught once, by the main sequence. Unwinding closes
// every open file on the way.
struct FatalFailure {
  int code;
  int location;
  std::string plain_words;  // what failed, on which file, for the sysop
};

[[noreturn]] void FatalError(int code, int location, std::string plain_words);

// "Error", blank, code, blank, " at pgm-ctr:", blank, location, blank.
std::string ErrorReport(int code, int location);

// The meaning of a failure code in a few words ("file not found").
std::string CodeMeaning(int code);

// The sysop's sentence for a failed operation `op` (loc::kOpen ...) on a
// file: "cannot open control file QRELAY.CTL: file not found".
std::string PlainWords(int op, std::string_view what, std::string_view name, int code);

}  // namespace tarnvel

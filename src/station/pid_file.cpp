#include "station/pid_file.h"

#include <charconv>

#include "ground/fatal_error.h"
#include "ground/text.h"
#include "platform/process.h"

namespace tarnvel {
namespace {

constexpr std::size_t kPidTextSize = 32;

}  // namespace

int PidIn(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  int pid = 0;
  const auto result = std::from_chars(text.data() + first, text.data() + text.size(), pid);
  if (result.ec != std::errc()) return 0;
  const std::string_view rest = text.substr(static_cast<std::size_t>(result.ptr - text.data()));
  return rest.empty() || rest.front() == '\n' || rest.starts_with("\r\n") ? pid : 0;
}

int PidOfFlag(const std::string& name, const platform::FileRole& role) {
  // Its maker may remove it at any moment.
  platform::RegularOpen open = platform::File::OpenRegular(name, role);
  if (!open.file) return 0;
  const std::string text = open.file->ReadAt(0, kPidTextSize);
  open.file->Close();
  return PidIn(text);
}

std::string FlagStanding(const std::string& name, const platform::FileRole& role) {
  const int pid = PidOfFlag(name, role);
  return UpperCase(name) + (pid > 0 ? " of pid " + std::to_string(pid) : std::string());
}

void WritePidCopy(const std::string& copy, const platform::FileRole& role) {
  if (platform::ExistsFailedLookUpFatal(copy, role)) platform::DeleteFile(copy, role);
  platform::File file = platform::File::Open(copy, platform::OpenMode::kReadWriteCreate, role);
  try {
    file.Write(std::to_string(platform::OwnProcessId()) + "\n");
    // On the disk before its link: after a power failure the flag, if
    // there, names this run, whose pid is gone.
    file.SyncData();
  } catch (const FatalFailure&) {
    // A full disk: an empty flag still says taken, as crashmail's and fbb's
    // do, and the run stops at the file it has to write.
  }
  file.Close();
}

}  // namespace tarnvel

#pragma once
// "qrelay.rej": messages of the export file that could not go to the Phone
// BBS (too long, or cut off by the end of the file), kept whole as their
// original lines so the sysop can forward them by hand. Opened at the first
// message kept, for the rest of the pass; short messages gather in memory
// and go out whole, several in one write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/gathered_output.h"

namespace tarnvel {

struct KeptRejected {
  std::int64_t length;  // the reject file's length after it, the gathered bytes too
  bool bare_lf;         // the bytes held an LF with no CR before it: LF line ends
};

class RejectFile final : public platform::GatheredOutput {
 public:
  // Whether Keep gathers a message of `length` bytes; a longer one is
  // copied in blocks, after what is gathered.
  static bool Gathers(std::int64_t length);

  // Copies bytes `begin` to `end` of the export file to the end of the
  // reject file, ending them with CR LF when the file ended without it. A
  // failed write cuts the reject file back to its length before.
  KeptRejected Keep(std::string_view export_name, std::int64_t begin, std::int64_t end);
  // Writes the gathered messages in one write; a failure cuts the file back
  // to its length before, and they are not tried again.
  void WriteGathered() override;
  // Writes what is gathered and syncs the reject file, its directory entry
  // too when this open made it, so what it kept is on the disk before the
  // export file goes; closes. Nothing when nothing was kept.
  void Finish();

 private:
  std::optional<platform::File> file_;
  std::int64_t written_ = 0;  // the file's length, without the gathered bytes
  std::string gathered_;
};

}  // namespace tarnvel

#pragma once
// "qrelay.rej": messages of the export file that could not go to the Phone
// BBS (too long, or cut off by the end of the file), kept whole as their
// original lines so the sysop can forward them by hand.

#include <cstdint>
#include <string_view>

namespace tarnvel {

// Copies bytes `begin` to `end` of the export file to the end of the reject
// file, ending them with CR LF when the file ended without it. A failed
// write cuts the reject file back to its length before.
struct KeptRejected {
  bool created;         // this call made the reject file
  std::int64_t length;  // the reject file's length after it
  bool bare_lf;         // the bytes held an LF with no CR before it: LF line ends
};
KeptRejected KeepRejected(std::string_view export_name, std::int64_t begin, std::int64_t end);

// Syncs the reject file, and its directory entry when `created` (by any call
// of the run), so what it kept is on the disk before the export file goes.
void SyncRejected(bool created);

}  // namespace tarnvel

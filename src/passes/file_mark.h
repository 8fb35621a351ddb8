#pragma once
// What the journal keeps of a file a pass reads or writes: enough for the
// next run to tell whether it is still the same file, and how far it went.
// An input counts as the same when it is the same file object and still
// begins and goes on with the bytes it had (a BBS may have appended to it);
// an output when it is the same file object and no shorter.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "station/journal.h"

namespace tarnvel {

struct FileMark {
  bool present = false;
  platform::FileStamp stamp;
  std::uint32_t head = 0;  // CRC-32 of the first 4 KiB (inputs only)
  std::uint32_t tail = 0;  // of the 4 KiB before its length (inputs only)
};

// The journal's keys for one file: "in.ino", "in.len", ...
struct MarkKeys {
  std::string_view device, inode, born, length, head, tail;
};
inline constexpr MarkKeys kExportKeys{"in.dev", "in.ino",  "in.born",
                                      "in.len", "in.head", "in.tail"};
inline constexpr MarkKeys kPacketKeys{"pkt.dev", "pkt.ino", "pkt.born", "pkt.len", "", ""};
inline constexpr MarkKeys kRejectKeys{"rej.dev", "rej.ino", "rej.born", "rej.len", "", ""};
inline constexpr MarkKeys kHoldKeys{"hold.dev", "hold.ino",  "hold.born",
                                    "hold.len", "hold.head", "hold.tail"};
inline constexpr MarkKeys kFlowKeys{"flow.dev", "flow.ino",  "flow.born",
                                    "flow.len", "flow.head", "flow.tail"};
inline constexpr MarkKeys kImportKeys{"imp.dev", "imp.ino", "imp.born", "imp.len", "", ""};

// `loose_end` bytes at its end are left out of the mark: the closing 00 00
// of a packet, which a tosser that appends to it writes over.
FileMark MarkInput(platform::File& file, std::int64_t loose_end = 0);
FileMark MarkOutput(platform::FileStamp stamp);
// The mark of the named file, or an absent one; an input's with its CRCs.
FileMark MarkOfName(std::string_view name, const platform::FileRole& role, bool input);
inline constexpr std::int64_t kPacketClosing = 2;

void AddMark(std::vector<JournalField>& fields, const MarkKeys& keys, const FileMark& mark);
FileMark MarkIn(const JournalRecord& record, const MarkKeys& keys);

// Whether the named input still holds what `marked` held; an absent mark
// never matches.
bool StillHolds(std::string_view name, const platform::FileRole& role, const FileMark& marked);
bool StillHolds(platform::File& file, const FileMark& marked);
// Whether the output `now` is the file marked, at least as long as `length`.
bool SameOutput(const FileMark& now, const FileMark& marked, std::int64_t length);

}  // namespace tarnvel

#pragma once
// What the journal keeps of a file a pass reads or writes: its length and
// the CRC-32 of its first and of its last 4 KiB up to that length. The next
// run takes a file for the one marked when it is at least as long and holds
// the same bytes there: a BBS may have appended to its file, written it anew
// through a copy, or the station been moved to another disk, and it is still
// the same file; one written with other messages is not.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "station/journal.h"
#include "station/journal_keys.h"

namespace tarnvel {

struct FileMark {
  bool present = false;
  std::int64_t length = 0;
  std::uint32_t head = 0;
  std::uint32_t tail = 0;
};

// The closing 00 00 of a packet, which a tosser that appends to the packet
// writes over: left out of its mark.
inline constexpr std::int64_t kPacketClosing = 2;

// The open file's mark over its first `length` bytes (all of it without).
FileMark MarkOf(platform::File& file, std::optional<std::int64_t> length = std::nullopt);
// The same for the named file; an absent one when it is not there.
FileMark MarkOfName(std::string_view name, const platform::FileRole& role,
                    std::optional<std::int64_t> length = std::nullopt);

void AddMark(std::vector<JournalField>& fields, const MarkKeys& keys, const FileMark& mark);
FileMark MarkIn(const JournalRecord& record, const MarkKeys& keys);

// Whether the file still holds what `marked` held; an absent mark never matches.
bool StillHolds(platform::File& file, const FileMark& marked);
bool StillHolds(std::string_view name, const platform::FileRole& role, const FileMark& marked);

}  // namespace tarnvel

/*
 * Makes and compares fingerprints of files, so that a later run can tell whether a file is still
 * the one it knew. MarkOf takes the length and two CRCs, AddMark and MarkIn carry them through a
 * journal record, and StillHolds computes the CRCs again over the marked length. Both directions
 * share EndCrcs, so a mark and its check cover the same bytes.
 */
#include "station/file_mark.h"

#include <algorithm>
#include <utility>

#include "ground/checksum.h"

namespace tarnvel {
namespace {

constexpr std::int64_t kMarkedBytes = 4096;

// The CRCs of the first bytes and of those before `length`.
std::pair<std::uint32_t, std::uint32_t> EndCrcs(platform::File& file, std::int64_t length) {
  const std::int64_t head_size = std::min(length, kMarkedBytes);
  const std::uint32_t head = Crc32(file.ReadAt(0, static_cast<std::size_t>(head_size)));
  // Up to 4096 bytes the first block is the whole text and serves as both. At 6000 bytes the tail
  // starts at 1904 and overlaps the head.
  if (length <= kMarkedBytes) return {head, head};
  return {head, Crc32(file.ReadAt(length - kMarkedBytes, static_cast<std::size_t>(kMarkedBytes)))};
}

}  // namespace

FileMark MarkOf(platform::File& file, std::optional<std::int64_t> length) {
  FileMark mark{true, length ? *length : file.Length()};
  const auto [head, tail] = EndCrcs(file, mark.length);
  mark.head = head;
  mark.tail = tail;
  file.Rewind();
  return mark;
}

FileMark MarkOfName(std::string_view name, const platform::FileRole& role,
                    std::optional<std::int64_t> length) {
  if (!platform::ExistsFailedLookUpFatal(name, role)) return {};
  platform::File file = platform::File::Open(name, platform::OpenMode::kReadOnly, role);
  const FileMark mark = MarkOf(file, length);
  file.Close();
  return mark;
}

void AddMark(std::vector<JournalField>& fields, const MarkKeys& keys, const FileMark& mark) {
  fields.push_back({keys.there, mark.present ? 1 : 0});
  fields.push_back({keys.length, mark.length});
  fields.push_back({keys.head, mark.head});
  fields.push_back({keys.tail, mark.tail});
}

// Get gives 0 for a key the record lacks, so a record without these keys yields an absent mark.
FileMark MarkIn(const JournalRecord& record, const MarkKeys& keys) {
  FileMark mark;
  mark.present = record.Get(keys.there) != 0;
  mark.length = record.Get(keys.length);
  mark.head = static_cast<std::uint32_t>(record.Get(keys.head));
  mark.tail = static_cast<std::uint32_t>(record.Get(keys.tail));
  return mark;
}

bool StillHolds(platform::File& file, const FileMark& marked) {
  // The length test comes first, so the reads below stay inside the file. Bytes past the marked
  // length are ignored.
  if (!marked.present || file.Length() < marked.length) return false;
  const auto [head, tail] = EndCrcs(file, marked.length);
  file.Rewind();
  return head == marked.head && tail == marked.tail;
}

bool StillHolds(std::string_view name, const platform::FileRole& role, const FileMark& marked) {
  if (!marked.present || !platform::ExistsFailedLookUpFatal(name, role)) return false;
  platform::File file = platform::File::Open(name, platform::OpenMode::kReadOnly, role);
  const bool holds = StillHolds(file, marked);
  file.Close();
  return holds;
}

}  // namespace tarnvel

/*
 * Fingerprints files for the journal, so that a later run can tell whether a file is still the one
 * used before. MarkInput and MarkOutput build a mark, AddMark turns it into journal fields and
 * MarkIn rebuilds it from them. StillHolds and SameOutput compare such a mark with the present
 * state.
 */
#include "passes/file_mark.h"

#include <algorithm>

#include "ground/checksum.h"

namespace tarnvel {
namespace {

constexpr std::int64_t kMarkedBytes = 4096;

// The CRCs of the first bytes and of those before `length`.
std::pair<std::uint32_t, std::uint32_t> EndCrcs(platform::File& file, std::int64_t length) {
  // 5000 bytes give a head over bytes 0-4095 and a tail over 904-4999, which overlap; up to 4096
  // bytes one CRC serves as both.
  const std::int64_t head_size = std::min(length, kMarkedBytes);
  const std::uint32_t head = Crc32(file.ReadAt(0, static_cast<std::size_t>(head_size)));
  if (length <= kMarkedBytes) return {head, head};
  return {head, Crc32(file.ReadAt(length - kMarkedBytes, static_cast<std::size_t>(kMarkedBytes)))};
}

bool SameObject(const platform::FileStamp& a, const platform::FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.born == b.born;
}

}  // namespace

FileMark MarkInput(platform::File& file, std::int64_t loose_end) {
  FileMark mark{true, file.Stamp()};
  // A packet of 5000 bytes with a loose end of 2 is marked as 4998 bytes, and the tail CRC stops
  // there too.
  mark.stamp.length = std::max<std::int64_t>(0, mark.stamp.length - loose_end);
  const auto [head, tail] = EndCrcs(file, mark.stamp.length);
  mark.head = head;
  mark.tail = tail;
  return mark;
}

FileMark MarkOutput(platform::FileStamp stamp) { return FileMark{true, stamp}; }

FileMark MarkOfName(std::string_view name, const platform::FileRole& role, bool input) {
  if (!platform::FileThere(name, role)) return {};
  platform::File file = platform::File::Open(name, platform::OpenMode::kReadOnly, role);
  const FileMark mark = input ? MarkInput(file) : MarkOutput(file.Stamp());
  file.Close();
  return mark;
}

void AddMark(std::vector<JournalField>& fields, const MarkKeys& keys, const FileMark& mark) {
  // An absent file is inode 0, which no file has.
  fields.push_back({keys.device, mark.present ? static_cast<std::int64_t>(mark.stamp.device) : 0});
  fields.push_back({keys.inode, mark.present ? static_cast<std::int64_t>(mark.stamp.inode) : 0});
  fields.push_back({keys.born, mark.stamp.born});
  fields.push_back({keys.length, mark.stamp.length});
  // Keys without CRC names, such as kPacketKeys, leave out these fields; MarkIn skips them by the
  // same test.
  if (!keys.head.empty()) fields.push_back({keys.head, mark.head});
  if (!keys.tail.empty()) fields.push_back({keys.tail, mark.tail});
}

FileMark MarkIn(const JournalRecord& record, const MarkKeys& keys) {
  FileMark mark;
  mark.stamp.inode = static_cast<std::uint64_t>(record.Get(keys.inode));
  // Presence has no field of its own: inode 0, as AddMark writes it, means absent.
  mark.present = mark.stamp.inode != 0;
  mark.stamp.device = static_cast<std::uint64_t>(record.Get(keys.device));
  mark.stamp.born = record.Get(keys.born);
  mark.stamp.length = record.Get(keys.length);
  if (!keys.head.empty()) mark.head = static_cast<std::uint32_t>(record.Get(keys.head));
  if (!keys.tail.empty()) mark.tail = static_cast<std::uint32_t>(record.Get(keys.tail));
  return mark;
}

bool StillHolds(platform::File& file, const FileMark& marked) {
  if (!marked.present) return false;
  const platform::FileStamp now = file.Stamp();
  // Growth is allowed, shrinking is not. The CRCs are taken at the marked length: marked at 6000
  // bytes and now 9000, the tail is still bytes 1904-5999.
  if (!SameObject(now, marked.stamp) || now.length < marked.stamp.length) return false;
  const auto [head, tail] = EndCrcs(file, marked.stamp.length);
  return head == marked.head && tail == marked.tail;
}

bool StillHolds(std::string_view name, const platform::FileRole& role, const FileMark& marked) {
  if (!marked.present || !platform::FileThere(name, role)) return false;
  platform::File file = platform::File::Open(name, platform::OpenMode::kReadOnly, role);
  const bool holds = StillHolds(file, marked);
  file.Close();
  return holds;
}

// `length` comes from the caller; the mark's own length is not compared.
bool SameOutput(const FileMark& now, const FileMark& marked, std::int64_t length) {
  return now.present && marked.present && SameObject(now.stamp, marked.stamp) &&
         now.stamp.length >= length;
}

}  // namespace tarnvel

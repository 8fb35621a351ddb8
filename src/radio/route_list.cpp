/*
 * Turns route-list lines into a lookup from a recipient's name to an address and node. Load and
 * FromLines both fill bytes_, hand its lines to AddLine and finish with BuildIndex, after which
 * Find only reads. Entries hold offsets into bytes_, not views, so they still fit when the whole
 * list is moved or copied.
 */
#include "radio/route_list.h"

#include "ground/text.h"
#include "platform/file.h"
#include "platform/text_file.h"
#include "station/station_files.h"

namespace tarnvel {
RouteList RouteList::Load() {
  // Opening creates a missing file; its length of 0 then takes the same path as a list that is too
  // short.
  platform::File file = platform::File::Open(
      files::kRouteList.name, platform::OpenMode::kReadWriteCreate, files::kRouteList.role);
  const std::int64_t length = file.Length();
  if (length < kSmallestRouteList) {
    file.Close();
    platform::DeleteFile(files::kRouteList.name, files::kRouteList.role);
    return RouteList();
  }
  RouteList list;
  list.bytes_ = ReadSettingsBytes(file, static_cast<std::size_t>(length));
  file.Close();
  ForEachSettingLine(list.bytes_,
                     [&list](std::size_t start, std::size_t size) { list.AddLine(start, size); });
  list.BuildIndex();
  return list;
}

RouteList RouteList::FromLines(const std::vector<std::string>& lines) {
  RouteList list;
  // AddLine reads from bytes_, so all lines are joined first. Nothing is put between them: sizes
  // 11 and 9 give starts 0 and 11.
  for (const std::string& line : lines) list.bytes_ += line;
  std::size_t start = 0;
  for (const std::string& line : lines) {
    list.AddLine(start, line.size());
    start += line.size();
  }
  list.BuildIndex();
  return list;
}

void RouteList::AddLine(std::size_t start, std::size_t length) {
  const std::string_view line = std::string_view(bytes_).substr(start, length);
  const std::size_t comma = line.find(',');
  const std::size_t slash = line.find('/');
  if (comma == std::string_view::npos || slash == std::string_view::npos) return;
  // A control byte would reach a To field: such a line is no entry.
  if (HasControlByte(line)) return;
  // 'CALL2,3/200' is kept as comma 5, slash 7, length 11.
  entries_.push_back(Entry{start, static_cast<std::uint16_t>(comma),
                           static_cast<std::uint16_t>(slash), static_cast<std::uint16_t>(length)});
}

void RouteList::BuildIndex() {
  // Runs after the last AddLine, as the entry count is taken here.
  by_name_ = KeyIndex::Build(
      static_cast<std::uint32_t>(entries_.size()),
      [this](std::uint32_t e) { return HashUpperCase(Name(e)); },
      [this](std::uint32_t a, std::uint32_t b) { return SameUpperCase(Name(a), Name(b)); });
}

std::string_view RouteList::Name(std::uint32_t entry) const {
  return std::string_view(bytes_).substr(entries_[entry].start, entries_[entry].comma);
}

std::optional<RouteTarget> RouteList::Find(std::string_view to_text) const {
  // A list Load found too short never had its index built.
  if (entries_.empty()) return std::nullopt;
  const auto group = by_name_.Find(
      HashUpperCase(to_text), [&](std::uint32_t e) { return SameUpperCase(to_text, Name(e)); });
  if (group.empty()) return std::nullopt;
  // A later entry for the same name replaces an earlier one.
  const Entry& entry = entries_[group.back()];
  const std::string_view line = std::string_view(bytes_).substr(entry.start, entry.length);
  // A "/" at the very end gives an empty node.
  return RouteTarget{std::string(line.substr(entry.comma + 1u)),
                     std::string(line.substr(entry.slash + 1u))};
}

}  // namespace tarnvel

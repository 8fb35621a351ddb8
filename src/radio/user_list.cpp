#include "radio/user_list.h"

#include <algorithm>
#include <cstring>

#include "ground/text.h"
#include "radio/list_file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

// The first character and the one after the first blank upper case, every
// other one lower case: the name rule, done where the name stands.
void NormaliseInPlace(char* name, std::size_t length) {
  if (length == 0) return;
  const void* blank = std::memchr(name, ' ', length);
  const std::size_t capital =
      blank == nullptr ? length
                       : static_cast<std::size_t>(static_cast<const char*>(blank) - name) + 1;
  name[0] = UpperByte(name[0]);
  for (std::size_t i = 1; i < length; ++i)
    name[i] = i == capital ? UpperByte(name[i]) : LowerByte(name[i]);
}

// Cuts 'CALL2@BBS2.#REG.CTRY' to 'CALL2@BBS2' and gives the recipient call
// 'CALL2'; a To text with no "@" from position 3 on is its own call.
std::string_view CutToRecipientCall(std::string& to) {
  if (to.find('@', 2) == std::string::npos) return to;  // no "@" from position 3 on
  const std::size_t at = to.find('@');
  const std::size_t dot = to.find('.');
  if (dot != std::string::npos && dot > at) to.resize(dot);
  return std::string_view(to).substr(0, at);
}

// Whether a recipient call equals UpperCase(call as written) exactly.
bool IsUpperCaseOf(std::string_view call, std::string_view written) {
  if (call.size() != written.size()) return false;
  for (std::size_t i = 0; i < call.size(); ++i) {
    if (call[i] != UpperByte(written[i])) return false;
  }
  return true;
}

}  // namespace

std::string NormaliseName(std::string_view name_part) {
  std::string name(name_part);
  NormaliseInPlace(name.data(), name.size());
  return name;
}

UserList UserList::Load() {
  platform::File file = platform::File::Open(files::kUserList.name, platform::OpenMode::kReadOnly,
                                             files::kUserList.role);
  UserList list;
  list.bytes_ = ReadListBytes(file, 0);
  file.Close();
  // No line that names a user is shorter than 3 bytes with its line end.
  list.entries_.reserve(list.bytes_.size() / 3 + 1);
  ForEachLine(list.bytes_,
              [&list](std::size_t start, std::size_t length) { list.AddLine(start, length); });
  list.BuildIndexes();
  return list;
}

UserList UserList::FromLines(const std::vector<std::string>& lines) {
  UserList list;
  for (const std::string& line : lines) list.bytes_ += line;
  std::size_t start = 0;
  for (const std::string& line : lines) {
    list.AddLine(start, line.size());
    start += line.size();
  }
  list.BuildIndexes();
  return list;
}

void UserList::AddLine(std::size_t start, std::size_t length) {
  ++line_count_;
  const bool right_after = line_count_ == 1 || last_line_named_;
  last_line_named_ = false;
  char* line = bytes_.data() + start;
  const void* comma_at = std::memchr(line, ',', length);
  Entry entry{start, 0, 0, 0, right_after};
  if (comma_at != nullptr) {
    const auto comma = static_cast<std::size_t>(static_cast<const char*>(comma_at) - line);
    // A line with nothing before its "," names nobody.
    if (comma == 0) return;
    NormaliseInPlace(line, comma);
    entry.name_length = static_cast<std::uint16_t>(comma);
    entry.call_offset = static_cast<std::uint16_t>(comma + 1);
    entry.call_length = static_cast<std::uint16_t>(length - comma - 1);
  } else if (length > 2) {
    for (std::size_t i = 0; i < length; ++i) line[i] = UpperByte(line[i]);
    entry.name_length = static_cast<std::uint16_t>(length);
    entry.call_length = static_cast<std::uint16_t>(length);
  } else {
    return;
  }
  entries_.push_back(entry);
  last_line_named_ = true;
}

void UserList::BuildIndexes() {
  const auto count = static_cast<std::uint32_t>(entries_.size());
  by_call_ = KeyIndex::Build(
      count, [this](std::uint32_t e) { return HashUpperCase(Call(e)); },
      [this](std::uint32_t a, std::uint32_t b) { return SameUpperCase(Call(a), Call(b)); });
  by_name_ = KeyIndex::Build(
      count, [this](std::uint32_t e) { return HashUpperCase(Name(e)); },
      [this](std::uint32_t a, std::uint32_t b) { return SameUpperCase(Name(a), Name(b)); });
}

std::string_view UserList::Name(std::uint32_t entry) const {
  const Entry& e = entries_[entry];
  return std::string_view(bytes_).substr(e.start, e.name_length);
}

std::string_view UserList::Call(std::uint32_t entry) const {
  const Entry& e = entries_[entry];
  return std::string_view(bytes_).substr(e.start + e.call_offset, e.call_length);
}

bool UserList::LinesAfter(std::uint32_t entry) const {
  return entry + 1 < entries_.size() || !last_line_named_;
}

// Every line of the list is a step: the To text is cut at each, and a line
// whose call sign equals the recipient call replaces the To text by its
// name. The first line after the To text changes cuts it; the lines after
// that one cut nothing more and compare the same call, so only the lines
// that match are visited. That call can differ from the first line's: 'A@.B@C'
// is cut to 'A@' by the first line, which compares 'A', and the lines after
// it compare 'A@', as the "@" is no longer from position 3 on.
void UserList::MapRecipientInPlace(std::string& to) const {
  if (line_count_ == 0) return;
  std::uint32_t next = 0;
  for (;;) {
    const std::string_view first_call = CutToRecipientCall(to);
    const std::string_view call = CutToRecipientCall(to);  // the cut is done: views stay valid
    std::uint32_t match = KeyIndex::kNone;
    if (first_call != call && next < entries_.size() && entries_[next].right_after) {
      // The first line is an entry: it alone compares the first call.
      if (IsUpperCaseOf(first_call, Call(next))) {
        match = next;
      } else {
        ++next;
      }
    }
    if (match == KeyIndex::kNone) {
      const auto group = by_call_.Find(
          HashUpperCase(call), [&](std::uint32_t e) { return IsUpperCaseOf(call, Call(e)); });
      match = KeyIndex::FirstFrom(group, next);
    }
    if (match == KeyIndex::kNone) return;
    to.assign(Name(match));
    if (!LinesAfter(match)) return;
    next = match + 1;
  }
}

// A sender matches a line by its name or its call sign, without regard to
// case, and becomes that line's call sign; a later line may match again.
UserList::SenderMapping UserList::MapSender(std::string_view from_as_read,
                                            std::string_view to_key) const {
  SenderMapping mapping{std::string(from_as_read), false};
  if (line_count_ == 0) return mapping;
  std::uint32_t next = 0;
  for (;;) {
    const std::string_view from = mapping.from;
    const std::uint32_t hash = HashUpperCase(from);
    const auto by_name =
        by_name_.Find(hash, [&](std::uint32_t e) { return SameUpperCase(from, Name(e)); });
    const auto by_call =
        by_call_.Find(hash, [&](std::uint32_t e) { return SameUpperCase(from, Call(e)); });
    const std::uint32_t match =
        std::min(KeyIndex::FirstFrom(by_name, next), KeyIndex::FirstFrom(by_call, next));
    if (match == KeyIndex::kNone) return mapping;
    mapping.from.assign(Call(match));
    mapping.gated = Contains(to_key, "@");
    if (!LinesAfter(match)) return mapping;
    next = match + 1;
  }
}

}  // namespace tarnvel

#include "radio/user_list.h"

#include <algorithm>

#include "frame/locations.h"
#include "frame/text.h"
#include "frame/text_file.h"

namespace tarnvel {
namespace {

constexpr platform::FileRole kUserListRole{"user list", loc::kUserList};
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Cuts 'CALL2@BBS2.#REG.CTRY' to 'CALL2@BBS2' and gives the recipient call
// 'CALL2'; a To text with no "@" from position 3 on is its own call.
std::string RecipientCall(std::string& to_text) {
  const long at = Find(to_text, "@");
  if (at < 3) return to_text;
  const long dot = Find(to_text, ".");
  if (dot > at) to_text = FirstChars(to_text, dot - 1);
  return FirstChars(to_text, at - 1);
}

}  // namespace

std::string NormaliseName(std::string_view name_part) {
  if (name_part.empty()) return {};
  const long blank = Find(name_part, " ");
  if (blank == 0) {
    return UpperCase(name_part.substr(0, 1)) + LowerCase(name_part.substr(1));
  }
  const auto p = static_cast<std::size_t>(blank);
  return UpperCase(name_part.substr(0, 1)) + LowerCase(name_part.substr(1, p - 1)) +
         UpperCase(name_part.substr(p, 1)) + LowerCase(name_part.substr(std::min(p + 1, name_part.size())));
}

UserList UserList::Load() {
  return FromLines(TextFile::Open(kUserListName, kUserListRole).ReadAllLines());
}

UserList UserList::FromLines(const std::vector<std::string>& lines) {
  UserList list;
  list.line_count_ = lines.size();
  list.entries_.resize(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    Entry& entry = list.entries_[i];
    const long comma = Find(line, ",");
    if (comma > 0) {
      // A line with nothing before its "," names nobody.
      if (comma == 1) continue;
      entry.name = NormaliseName(FirstChars(line, comma - 1));
      entry.call_written = FromPosition(line, comma + 1);
      entry.call_upper = UpperCase(entry.call_written);
    } else if (line.size() > 2) {
      entry.name = UpperCase(line);
      entry.call_written = entry.name;
      entry.call_upper = entry.name;
    } else {
      continue;
    }
    list.by_call_[entry.call_upper].push_back(i);
    list.by_upper_name_[UpperCase(entry.name)].push_back(i);
    list.by_upper_call_[UpperCase(entry.call_written)].push_back(i);
  }
  return list;
}

std::size_t UserList::FirstAtOrAfter(const Index& index, const std::string& key, std::size_t from) {
  const auto found = index.find(key);
  if (found == index.end()) return kNone;
  const std::vector<std::size_t>& lines = found->second;
  const auto at = std::lower_bound(lines.begin(), lines.end(), from);
  return at == lines.end() ? kNone : *at;
}

// Every line of the list is a step: the To text is cut at each, and a line
// whose call sign equals the recipient call replaces the To text by its
// name. The cut is the same at every line until the To text changes, so only
// the lines that match are visited.
std::string UserList::MapRecipient(std::string_view to_text) const {
  std::string to(to_text);
  std::size_t next = 0;
  while (next < line_count_) {
    const std::string call = RecipientCall(to);
    const std::size_t match = FirstAtOrAfter(by_call_, call, next);
    if (match == kNone) break;
    to = entries_[match].name;
    next = match + 1;
  }
  return to;
}

// A sender matches a line by its name or its call sign, without regard to
// case, and becomes that line's call sign; a later line may match again.
UserList::SenderMapping UserList::MapSender(std::string_view from_as_read,
                                            std::string_view to_key) const {
  SenderMapping mapping{std::string(from_as_read), false};
  std::size_t next = 0;
  while (next < line_count_) {
    const std::string key = UpperCase(mapping.from);
    const std::size_t match =
        std::min(FirstAtOrAfter(by_upper_name_, key, next), FirstAtOrAfter(by_upper_call_, key, next));
    if (match == kNone) break;
    mapping.from = entries_[match].call_written;
    mapping.gated = Contains(to_key, "@");
    next = match + 1;
  }
  return mapping;
}

}  // namespace tarnvel

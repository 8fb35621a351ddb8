// The user list on any bytes, with any recipient and sender: both lookups
// must give what the plain line-by-line walk over the list gives (the list
// reads each line as a step; the gateway jumps from match to match), and a
// sender is only ever gated to an "@" address.
//
// Input: the list's bytes, a NUL, the To text, a NUL, the From text.

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ground/text.h"
#include "radio/user_list.h"

namespace {

using tarnvel::Find;
using tarnvel::FirstChars;
using tarnvel::FromPosition;
using tarnvel::UpperCase;

struct Split {
  bool usable = false;
  std::string name;  // normalised
  std::string call;  // as written after the ","; a bare call sign upper-cased
};

Split SplitLine(const std::string& line) {
  Split split;
  const long comma = Find(line, ",");
  if (comma > 1) {
    split.usable = true;
    split.name = tarnvel::NormaliseName(FirstChars(line, comma - 1));
    split.call = FromPosition(line, comma + 1);
  } else if (comma == 0 && line.size() > 2) {
    split.usable = true;
    split.name = UpperCase(line);
    split.call = split.name;
  }
  return split;
}

// Map recipient, one line after the other.
std::string WalkRecipient(const std::vector<std::string>& lines, std::string to) {
  for (const std::string& line : lines) {
    const Split split = SplitLine(line);
    std::string call = to;
    // An "@" anywhere from position 3 on; the call is what precedes the first.
    const long at = Find(to, "@");
    if (to.find('@', 2) != std::string::npos) {
      const long dot = Find(to, ".");
      if (dot > at) to = FirstChars(to, dot - 1);
      call = FirstChars(to, at - 1);
    }
    if (split.usable && call == UpperCase(split.call)) to = split.name;
  }
  return to;
}

// Map sender, one line after the other.
tarnvel::UserList::SenderMapping WalkSender(const std::vector<std::string>& lines, std::string from,
                                            const std::string& to_key) {
  bool gated = false;
  for (const std::string& line : lines) {
    const Split split = SplitLine(line);
    if (!split.usable) continue;
    if (UpperCase(from) == UpperCase(split.name) || UpperCase(from) == UpperCase(split.call)) {
      from = split.call;
      gated = tarnvel::Contains(to_key, "@");
    }
  }
  return {from, gated};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  tarnvel::fuzz::EnterScratchDir();
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const std::size_t first = data.find('\0');
  const std::string_view list = data.substr(0, first);
  std::string to;
  std::string from;
  if (first != std::string_view::npos) {
    const std::string_view rest = data.substr(first + 1);
    const std::size_t second = rest.find('\0');
    to = std::string(rest.substr(0, second));
    if (second != std::string_view::npos) from = std::string(rest.substr(second + 1));
  }
  tarnvel::fuzz::WriteFile("qrelay.usr", list);
  const tarnvel::UserList users = tarnvel::UserList::Load();
  const std::vector<std::string> lines = tarnvel::fuzz::ModelLines(list);

  std::string mapped_to = to;
  users.MapRecipientInPlace(mapped_to);
  FUZZ_CHECK(mapped_to == WalkRecipient(lines, to), "Map recipient differs from the walk");
  const std::string to_key = UpperCase(tarnvel::ReplaceChar(to, " ", ""));
  const tarnvel::UserList::SenderMapping mapped = users.MapSender(from, to_key);
  const tarnvel::UserList::SenderMapping walked = WalkSender(lines, from, to_key);
  FUZZ_CHECK(mapped.from == walked.from && mapped.gated == walked.gated,
             "Map sender differs from the walk");
  FUZZ_CHECK(!mapped.gated || tarnvel::Contains(to_key, "@"), "gated without an @ address");
  return 0;
}

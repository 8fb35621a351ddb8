#pragma once
// The user list "qrelay.usr": Phone BBS names paired with call signs, one
// line each ('John Smith,CALL2'), or a bare call sign ('CALL3'). Read whole
// once; both directions look names up in it, first line to last.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnvel {

inline constexpr std::string_view kUserListName = "qrelay.usr";

class UserList {
 public:
  // Reads "qrelay.usr" whole; a missing file ends the run (code 53).
  static UserList Load();
  // The same from lines already read, for tests.
  static UserList FromLines(const std::vector<std::string>& lines);

  // Phone-BBS-bound: the To text the message is written with.
  std::string MapRecipient(std::string_view to_text) const;
  struct SenderMapping {
    std::string from;
    bool gated;
  };
  // Packet-BBS-bound: the call sign for a known sender, and whether it is gated
  // (a line matched and the To key holds "@").
  SenderMapping MapSender(std::string_view from_as_read, std::string_view to_key) const;

 private:
  struct Entry {
    std::string name;          // normalised; a bare call sign upper-cased
    std::string call_upper;    // what a recipient call must equal
    std::string call_written;  // what a sender becomes
  };
  using Index = std::unordered_map<std::string, std::vector<std::size_t>>;

  // The first line at or after `from` under `key`, or npos.
  static std::size_t FirstAtOrAfter(const Index& index, const std::string& key, std::size_t from);

  std::size_t line_count_ = 0;  // every line, the ignored ones included
  std::vector<Entry> entries_;  // by line number; an ignored line has an empty call
  Index by_call_;               // call_upper -> lines
  Index by_upper_name_;         // UpperCase(name) -> lines
  Index by_upper_call_;         // UpperCase(call_written) -> lines
};

// 'john SMITH' -> 'John Smith': the first two words capitalised at their first
// letter. A one-word name keeps only its first letter upper case.
std::string NormaliseName(std::string_view name_part);

}  // namespace tarnvel

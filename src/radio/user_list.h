#pragma once
// The user list "qrelay.usr": Phone BBS names paired with call signs, one
// line each ('John Smith,CALL2'), or a bare call sign ('CALL3'). Read whole
// once; both directions look names up in it, first line to last.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "radio/key_index.h"

namespace tarnvel {

class UserList {
 public:
  // Reads "qrelay.usr" whole; a missing file ends the run (code 53).
  static UserList Load();
  // The same from lines already read, for tests.
  static UserList FromLines(const std::vector<std::string>& lines);

  // Phone-BBS-bound: the To text the message is written with, changed where
  // it stands: no allocation once its capacity holds the longest name.
  void MapRecipientInPlace(std::string& to) const;
  struct SenderMapping {
    std::string from;
    bool gated;
  };
  // Packet-BBS-bound: the call sign for a known sender, and whether it is gated
  // (a line matched and the To key holds "@").
  SenderMapping MapSender(std::string_view from_as_read, std::string_view to_key) const;

 private:
  // A line that names a user: where it stands in bytes_. Its name is
  // [start, start + name_length), its call sign as written
  // [start + call_offset, + call_length); a bare call sign is both.
  struct Entry {
    std::size_t start;
    std::uint16_t name_length;
    std::uint16_t call_offset;
    std::uint16_t call_length;
    bool right_after;  // on the line after the previous entry's (the first: the first line)
  };

  // Takes the line at [start, start + length) of bytes_.
  void AddLine(std::size_t start, std::size_t length);
  void BuildIndexes();
  std::string_view Name(std::uint32_t entry) const;
  std::string_view Call(std::uint32_t entry) const;
  // Whether any line, an ignored one too, follows the entry's line.
  bool LinesAfter(std::uint32_t entry) const;

  // The list's bytes; names normalised and bare call signs upper-cased in place.
  std::string bytes_;
  std::size_t line_count_ = 0;  // every line, the ignored ones included
  bool last_line_named_ = false;
  std::vector<Entry> entries_;  // in list order
  KeyIndex by_call_;            // UpperCase(call as written)
  KeyIndex by_name_;            // UpperCase(name)
};

// 'john SMITH' -> 'John Smith': the first two words capitalised at their first
// letter. A one-word name keeps only its first letter upper case. The list
// applies the rule in place; this form is the tests' and the fuzzer's hold
// on the rule alone.
std::string NormaliseName(std::string_view name_part);

}  // namespace tarnvel

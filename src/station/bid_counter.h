#pragma once
// The persistent message counter "qrelay.bid": six ASCII digits, no line end.
// Numbers every message gated to the packet BBS; its number is the message's
// bulletin identifier there. It runs from 1 to 99,998 and then starts at 1
// again, within a run as across runs: fbb drops a BID over 12 characters.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvel {

class BidCounter {
 public:
  // Reads the counter, creating or repairing a file shorter than six bytes;
  // a value of 99999 or more is taken as 1, as storing it would make it.
  void Load();
  // The value of the file's first six bytes, as Load takes it.
  static std::int32_t ValueOfDigits(std::string_view digits);
  // The next number; 1 follows 99998.
  void Advance();
  // Wraps 99999 and above to 1, writes the six digits at offset 0 and syncs
  // them (and the file's directory entry when Load created it), so the
  // numbers handed out are on the disk before the hold packet goes.
  void Store();

  std::int32_t value() const { return value_; }
  void set_value(std::int32_t value) { value_ = value; }

  std::string SixDigitForm() const;  // "000123", the file only
  std::string PlainForm() const;     // "123"
  std::string ShownForm() const;     // " 123", as the console and the log show it

 private:
  std::int32_t value_ = 0;
  bool new_file_ = false;  // Load created the file: its entry is not yet synced
};

}  // namespace tarnvel

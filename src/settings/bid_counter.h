#pragma once
// The persistent message counter "qrelay.bid": six ASCII digits, no line end.
// Numbers every packed message of the hold packet; its number is the
// message's bulletin identifier on the packet-radio side.

#include <cstdint>
#include <string>

namespace tarnvel {

inline constexpr std::string_view kCounterFileName = "qrelay.bid";

class BidCounter {
 public:
  // Reads the counter, creating or repairing a file shorter than six bytes.
  void Load();
  void Advance() { ++value_; }
  // Wraps 99999 and above to 1 and writes the six digits at offset 0.
  void Store();

  std::int32_t value() const { return value_; }
  void set_value(std::int32_t value) { value_ = value; }

  std::string SixDigitForm() const;  // "000123", the file only
  std::string PlainForm() const;     // "123"
  std::string BlankLedForm() const;  // " 123"

 private:
  std::int32_t value_ = 0;
};

}  // namespace tarnvel

// The summary line and the log tails built from any sender and addressee:
// the only control bytes in them are the line end the gateway puts there
// itself, and a name without control bytes is shown exactly as it came.

#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "passes/summary_line.h"
#include "station/activity_log.h"

namespace {

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// No control byte, but for a closing CR LF when `line_end` says so.
bool OnlyOwnControlBytes(std::string_view text, bool line_end) {
  if (line_end) {
    if (!text.ends_with("\r\n")) return false;
    text.remove_suffix(2);
  }
  for (const char c : text) {
    if (IsControl(c)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view from = input.substr(0, split);
  const std::string_view to =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  FUZZ_CHECK(OnlyOwnControlBytes(tarnvel::SummaryLine(from, to), false), "summary line");
  FUZZ_CHECK(OnlyOwnControlBytes(tarnvel::ReceivedTail(from, to).Text(), true), "received tail");
  FUZZ_CHECK(OnlyOwnControlBytes(tarnvel::PassedTail(from, to, " 1").Text(), true), "passed tail");
  FUZZ_CHECK(OnlyOwnControlBytes(tarnvel::KeptTail(from, to).Text(), true), "kept tail");

  bool plain = true;
  for (const std::string_view name : {from, to}) {
    for (const char c : name) plain = plain && !IsControl(c);
  }
  if (plain) {
    FUZZ_CHECK(tarnvel::VisibleText(from) == from, "plain name changed");
    FUZZ_CHECK(tarnvel::ReceivedTail(from, to).Text() ==
                   " FIDO<-RFBOX From: " + std::string(from) + "  To: " + std::string(to) + "\r\n",
               "plain tail changed");
  }
  return 0;
}

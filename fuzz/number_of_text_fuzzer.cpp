// NumberOfText on any text, and the packet setup built from address settings
// made of it. Reading stops at the first character that does not fit, so a
// character that never fits may follow without changing the number; leading
// blanks, tabs and line feeds are skipped; a plain digit string is its value;
// the packet setup either ends the run with code 5 or 6 or gives names of
// eight hexadecimal digits.

#include <cmath>
#include <cstring>
#include <string>

#include "fidonet/packet_setup.h"
#include "fuzz/fuzz_support.h"
#include "ground/fatal_error.h"
#include "ground/text.h"
#include "station/control_file.h"

namespace {

class FixedClock final : public tarnvel::platform::Clock {
 public:
  tarnvel::platform::ClockReading Now() const override { return {1992, 12, 21, 11, 22, 33}; }
};

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || a == b; }

bool IsHexName(const std::string& name, const char* extension) {
  if (name.size() != 12 || name.substr(8) != extension) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) ||
        std::islower(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  const double value = tarnvel::NumberOfText(text);
  FUZZ_CHECK(!std::isnan(value), "NaN");
  FUZZ_CHECK(Same(value, tarnvel::NumberOfText(text + "/")), "a stop character changed the number");
  FUZZ_CHECK(Same(value, tarnvel::NumberOfText(" \t\n" + text)),
             "leading blanks changed the number");
  if (!text.empty() && text.size() <= 15 &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    FUZZ_CHECK(value == static_cast<double>(std::stoll(text)), "a digit string is not its value");
  }

  // Four address settings cut from the text.
  tarnvel::GatewayConfig config;
  const std::size_t quarter = text.size() / 4;
  config.POINTNET = text.substr(0, quarter);
  config.POINTNODE = text.substr(quarter, quarter);
  config.BBSNET = text.substr(2 * quarter, quarter);
  config.BBSNODE = text.substr(3 * quarter);
  tarnvel::DeriveSettings(config);
  tarnvel::PacketSetup setup;
  try {
    setup.Build(config, FixedClock(), 0);
    FUZZ_CHECK(IsHexName(setup.inbound_packet_name, ".PKT"), "inbound packet name");
    FUZZ_CHECK(IsHexName(setup.hold_packet_name, ".HUT"), "hold packet name");
    for (long address : {setup.point.net, setup.point.node, setup.bbs.net, setup.bbs.node}) {
      FUZZ_CHECK(address >= 0 && address <= 32767, "an address outside 0 to 32767 was taken");
    }
  } catch (const tarnvel::FatalFailure& failure) {
    FUZZ_CHECK(failure.code == tarnvel::code::kOutOfRange ||
                   failure.code == tarnvel::code::kNumberTooLarge,
               "the packet setup failed with another code than 5 or 6");
  }
  return 0;
}

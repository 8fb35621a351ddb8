// The route list on any bytes, with any recipient: a list shorter than 6
// bytes holds nothing and is deleted; otherwise the entry found must be the
// last line holding both "," and "/" whose name equals the recipient without
// regard to case, and re-targeting the packet setup to it either works or
// ends the run with code 5 or 6.
//
// Input: the list's bytes, a NUL, the To text.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fidonet/packet_setup.h"
#include "fuzz/fuzz_support.h"
#include "ground/fatal_error.h"
#include "ground/text.h"
#include "radio/route_list.h"
#include "station/control_file.h"

namespace {

class FixedClock final : public tarnvel::platform::Clock {
 public:
  tarnvel::platform::ClockReading Now() const override { return {1992, 12, 21, 11, 22, 33}; }
};

// The list's lines as the line rules give them, one entry after the other.
std::optional<tarnvel::RouteTarget> WalkEntries(std::string_view list, const std::string& to) {
  std::optional<tarnvel::RouteTarget> found;
  for (const std::string& line : tarnvel::fuzz::ModelSettingLines(list)) {
    const long comma = tarnvel::Find(line, ",");
    const long slash = tarnvel::Find(line, "/");
    if (comma == 0 || slash == 0 || tarnvel::fuzz::HoldsControlByte(line)) continue;
    if (tarnvel::UpperCase(tarnvel::FirstChars(line, comma - 1)) == tarnvel::UpperCase(to)) {
      found = tarnvel::RouteTarget{tarnvel::FromPosition(line, comma + 1),
                                   tarnvel::FromPosition(line, slash + 1)};
    }
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  tarnvel::fuzz::EnterScratchDir();
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  const std::size_t nul = data.find('\0');
  const std::string_view list = data.substr(0, nul);
  const std::string to =
      nul == std::string_view::npos ? std::string() : std::string(data.substr(nul + 1));
  tarnvel::fuzz::WriteFile("qrelay.lst", list);

  const tarnvel::RouteList routes = tarnvel::RouteList::Load();
  const std::optional<tarnvel::RouteTarget> found = routes.Find(to);
  if (list.size() < 6) {
    FUZZ_CHECK(!std::filesystem::exists("qrelay.lst"), "a short route list was not deleted");
    FUZZ_CHECK(!found, "a short route list gave an entry");
    return 0;
  }
  FUZZ_CHECK(std::filesystem::exists("qrelay.lst"), "a route list of 6 bytes or more was deleted");
  const std::optional<tarnvel::RouteTarget> walked = WalkEntries(list, to);
  FUZZ_CHECK(found.has_value() == walked.has_value(), "entry found or not differs from the walk");
  if (!found) return 0;
  FUZZ_CHECK(found->address == walked->address && found->node == walked->node,
             "another entry than the last");

  tarnvel::GatewayConfig config;
  config.POINTNET = "3";
  config.POINTNODE = "105";
  config.BBSNET = found->address;
  config.BBSNODE = found->node;
  tarnvel::DeriveSettings(config);
  tarnvel::PacketSetup setup;
  try {
    setup.Build(config, FixedClock(), 0);
    FUZZ_CHECK(setup.bbs.net >= 0 && setup.bbs.net <= 32767 && setup.bbs.node >= 0 &&
                   setup.bbs.node <= 32767,
               "a route outside 0 to 32767 was taken");
  } catch (const tarnvel::FatalFailure& failure) {
    FUZZ_CHECK(failure.code == tarnvel::code::kOutOfRange ||
                   failure.code == tarnvel::code::kNumberTooLarge,
               "re-targeting failed with another code than 5 or 6");
  }
  return 0;
}

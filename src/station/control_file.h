#pragma once
// Reads the control file: lines of KEY=value, "'" comment lines, at most 20
// setting lines. Keys and values are upper-cased; the last line of a key wins.

#include <span>
#include <string>
#include <string_view>

#include "station/gateway_config.h"

namespace tarnvel {

inline constexpr int kMaxSettingLines = 20;

// A key that sets a text field of the config, value as read (upper-cased).
struct SettingKey {
  std::string_view key;  // "BBSNET=", the "=" included
  std::string GatewayConfig::*field;
};
// Every such key, in the order the README lists them.
std::span<const SettingKey> SettingKeys();
// Its presence turns the activity log on, whatever its value.
inline constexpr std::string_view kLogKey = "LOG=";
// Its presence gives every packed message a MSGID, whatever its value.
inline constexpr std::string_view kMsgidKey = "MSGID=";
// Its presence makes the Packet-BBS-bound pass read the hold flow file too.
inline constexpr std::string_view kHoldFlowKey = "HOLDFLOW=";
// Its presence makes every packed message name its character set (CHRS line).
inline constexpr std::string_view kChrsKey = "CHRS=";

class ControlFile {
 public:
  static GatewayConfig Read(std::string_view name);
};

// The derived texts of a config whose key fields are set.
void DeriveSettings(GatewayConfig& config);

}  // namespace tarnvel

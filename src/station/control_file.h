#pragma once
// Reads the control file: lines of KEY=value, "'" comment lines, at most 20
// setting lines. Keys and values are upper-cased; the last line of a key wins.

#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// A line that is not blank, not a comment and sets no key: a misspelt key
// (POINTNOD=), blanks around the "=", or no "=" at all.
struct KeylessLine {
  int number;        // counted from 1 over every line, comments included
  std::string text;  // as read
};

class ControlFile {
 public:
  // The settings; every keyless line is added to `keyless` when given.
  static GatewayConfig Read(std::string_view name, std::vector<KeylessLine>* keyless = nullptr);
};

// "Control file line 7 sets no key: POINTNOD=105", for the console and the log.
std::string KeylessLineWords(const KeylessLine& line);

// The derived texts of a config whose key fields are set.
void DeriveSettings(GatewayConfig& config);

}  // namespace tarnvel

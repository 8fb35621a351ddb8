#pragma once
// Reads the control file: lines of KEY=value, "'" comment lines, at most 20
// setting lines. Keys and values are upper-cased; the last line of a key wins.

#include <string_view>

#include "station/gateway_config.h"

namespace tarnvel {

inline constexpr int kMaxSettingLines = 20;

class ControlFile {
 public:
  static GatewayConfig Read(std::string_view name);
};

// The derived texts of a config whose key fields are set.
void DeriveSettings(GatewayConfig& config);

}  // namespace tarnvel

#pragma once
// How the gateway names itself in the banner, the log and the tear line.

#include <string_view>

namespace tarnvel {

// TARNVEL_VERSION comes from the build ("1.05"): "Tarnvel v1.05 ".
inline constexpr std::string_view kProductText = "Tarnvel v" TARNVEL_VERSION " ";

}  // namespace tarnvel

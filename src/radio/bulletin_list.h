#pragma once
// The bulletin list "qrelay.bbs": one distribution name a line ('WW', 'EU'),
// the part after the "@" of a bulletin's recipient. Lines are compared whole,
// byte for byte, case and blanks included.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tarnvel {

inline constexpr std::string_view kBulletinListName = "qrelay.bbs";

class BulletinList {
 public:
  // Whether a line of the list equals `distribution`. The file is read at the
  // first test and kept for the pass; a missing file ends the run (code 53).
  bool Holds(std::string_view distribution);

 private:
  std::optional<std::unordered_set<std::string>> names_;
};

}  // namespace tarnvel

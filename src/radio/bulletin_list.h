#pragma once
// The bulletin list "qrelay.bbs": one distribution name a line ('WW', 'EU'),
// the part after the "@" of a bulletin's recipient. Lines are compared whole,
// byte for byte, case and blanks included; a line with a control byte
// matches nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "radio/key_index.h"

namespace tarnvel {

class BulletinList {
 public:
  // Whether a line of the list equals `distribution`. The file is read at the
  // first test and kept for the pass; a missing file ends the run (code 53).
  bool Holds(std::string_view distribution);

 private:
  struct Line {
    std::size_t start;
    std::size_t length;
  };
  std::string_view Name(std::uint32_t line) const;

  bool loaded_ = false;
  std::string bytes_;
  std::vector<Line> lines_;
  KeyIndex by_name_;
};

}  // namespace tarnvel

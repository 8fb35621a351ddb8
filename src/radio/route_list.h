#pragma once
// The route list "qrelay.lst": recipients at other FidoNet nodes, one
// 'NAME,NET/NODE' a line (one with a control byte is none). Read once per pass; a list shorter than
// 6 bytes holds no entry and is deleted, and a missing one is not left behind.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "radio/key_index.h"

namespace tarnvel {

inline constexpr std::int64_t kSmallestRouteList = 6;

// Where a route-list entry sends its name's messages, as written.
struct RouteTarget {
  std::string
      address;       // the text after the first ",", '3/200': the net is the number it begins with
  std::string node;  // the text after the first "/", '200'
};

class RouteList {
 public:
  static RouteList Load();
  static RouteList FromLines(const std::vector<std::string>& lines);

  // The last entry whose name equals the To text without regard to case.
  std::optional<RouteTarget> Find(std::string_view to_text) const;

 private:
  // A line holding both "," and "/", where it stands in bytes_; offsets from
  // its start.
  struct Entry {
    std::size_t start;
    std::uint16_t comma;
    std::uint16_t slash;
    std::uint16_t length;
  };

  void AddLine(std::size_t start, std::size_t length);
  void BuildIndex();
  std::string_view Name(std::uint32_t entry) const;

  std::string bytes_;
  std::vector<Entry> entries_;  // in list order
  KeyIndex by_name_;            // UpperCase(name)
};

}  // namespace tarnvel

#pragma once
// The route list "qrelay.lst": recipients at other FidoNet nodes, one
// 'NAME,NET/NODE' a line. Read once per pass; a list shorter than 6 bytes
// holds no entry and is deleted, and a missing one is not left behind.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnvel {

inline constexpr std::string_view kRouteListName = "qrelay.lst";
inline constexpr std::int64_t kSmallestRouteList = 6;

struct RouteTarget {
  std::string net;   // the text after the first ",": read as a number
  std::string node;  // the text after the first "/"
};

class RouteList {
 public:
  static RouteList Load();
  static RouteList FromLines(const std::vector<std::string>& lines);

  // The last entry whose name equals the To text without regard to case.
  std::optional<RouteTarget> Find(std::string_view to_text) const;

 private:
  std::unordered_map<std::string, RouteTarget> last_by_name_;
};

}  // namespace tarnvel

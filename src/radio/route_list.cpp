#include "radio/route_list.h"

#include "frame/locations.h"
#include "frame/text.h"
#include "frame/text_file.h"
#include "platform/file_system.h"

namespace tarnvel {
namespace {
constexpr platform::FileRole kRouteListRole{"route list", loc::kRouteList};
}  // namespace

RouteList RouteList::Load() {
  platform::File file =
      platform::File::Open(kRouteListName, platform::OpenMode::kReadWriteCreate, kRouteListRole);
  if (file.Length() < kSmallestRouteList) {
    file.Close();
    platform::DeleteFile(kRouteListName, kRouteListRole);
    return RouteList();
  }
  return FromLines(TextFile(std::move(file)).ReadAllLines());
}

RouteList RouteList::FromLines(const std::vector<std::string>& lines) {
  RouteList list;
  for (const std::string& line : lines) {
    const std::size_t comma = line.find(',');
    const std::size_t slash = line.find('/');
    if (comma == std::string::npos || slash == std::string::npos) continue;
    // A later entry for the same name replaces an earlier one.
    list.last_by_name_[UpperCase(line.substr(0, comma))] =
        RouteTarget{line.substr(comma + 1), line.substr(slash + 1)};
  }
  return list;
}

std::optional<RouteTarget> RouteList::Find(std::string_view to_text) const {
  const auto found = last_by_name_.find(UpperCase(to_text));
  if (found == last_by_name_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tarnvel

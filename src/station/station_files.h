#pragma once
// Every file a run touches, in one table: the station's own under their fixed
// names in the station directory, and the BBSes', which the control file
// names. Each row gives the words the sysop reads and the location base.

#include <string_view>

#include "ground/locations.h"
#include "platform/file.h"

namespace tarnvel {

struct StationFile {
  std::string_view name;  // the fixed name; empty where the control file names it
  platform::FileRole role;
};

namespace files {
inline constexpr StationFile kCounter{"qrelay.bid", {"counter file", loc::kCounterFile}};
inline constexpr StationFile kControlFile{"qrelay.ctl", {"control file", loc::kControlFile}};  // the default
inline constexpr StationFile kActivityLog{"qrelay.log", {"activity log", loc::kActivityLog}};
inline constexpr StationFile kInboundPacket{"", {"inbound packet", loc::kInboundPacket}};  // INBOUND=
inline constexpr StationFile kExportFile{"", {"export file", loc::kExportFile}};           // DIRIN=
inline constexpr StationFile kUserList{"qrelay.usr", {"user list", loc::kUserList}};
inline constexpr StationFile kRouteList{"qrelay.lst", {"route list", loc::kRouteList}};
inline constexpr StationFile kRejectFile{"qrelay.rej", {"reject file", loc::kRejectFile}};
inline constexpr StationFile kHoldPacket{"", {"hold packet", loc::kHoldPacket}};  // OUTBOUND=
inline constexpr StationFile kImportFile{"", {"import file", loc::kImportFile}};  // DIROUT=
inline constexpr StationFile kBulletinList{"qrelay.bbs", {"bulletin list", loc::kBulletinList}};
}  // namespace files

}  // namespace tarnvel

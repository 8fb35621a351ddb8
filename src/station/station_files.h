#pragma once
// Every file a run touches, in one table: the station's own under their fixed
// names in the station directory, and the BBSes', which the control file
// names. Each row gives the words the sysop reads and the location base.

#include <array>
#include <string_view>

#include "ground/locations.h"
#include "platform/file.h"

namespace tarnvel {

struct StationFile {
  std::string_view name;  // the fixed name; empty where the control file names it
  platform::FileRole role;
};

// The control file's name is the default; the command line may name another.
// The inbound packet, export file, hold packet and import file are named by
// INBOUND=, DIRIN=, OUTBOUND= and DIROUT=; the hold flow file and the busy
// flag by OUTBOUND=, the export file's lock and claim by DIRIN=, and the flow file names the
// packets and bundles it lists.
namespace files {
inline constexpr StationFile kCounter{"qrelay.bid", {"counter file", loc::kCounterFile}};
inline constexpr StationFile kControlFile{"qrelay.ctl", {"control file", loc::kControlFile}};
inline constexpr StationFile kActivityLog{"qrelay.log", {"activity log", loc::kActivityLog}};
inline constexpr StationFile kInboundPacket{"", {"inbound packet", loc::kInboundPacket}};
inline constexpr StationFile kExportFile{"", {"export file", loc::kExportFile}};
inline constexpr StationFile kUserList{"qrelay.usr", {"user list", loc::kUserList}};
inline constexpr StationFile kRouteList{"qrelay.lst", {"route list", loc::kRouteList}};
inline constexpr StationFile kRejectFile{"qrelay.rej", {"reject file", loc::kRejectFile}};
inline constexpr StationFile kHoldPacket{"", {"hold packet", loc::kHoldPacket}};
inline constexpr StationFile kImportFile{"", {"import file", loc::kImportFile}};
inline constexpr StationFile kBulletinList{"qrelay.bbs", {"bulletin list", loc::kBulletinList}};
inline constexpr StationFile kHoldFlowFile{"", {"hold flow file", loc::kHoldFlowFile}};
inline constexpr StationFile kListedPacket{"", {"listed packet", loc::kListedPacket}};
inline constexpr StationFile kJournal{"qrelay.jnl", {"journal", loc::kJournal}};
inline constexpr StationFile kMsgidKey{"qrelay.key", {"MSGID key file", loc::kMsgidKey}};
// Not "qrelay.lck": fbb locks a file of its own as <name less extension>.lck.
inline constexpr StationFile kRunLock{"qrelay.run", {"run lock", loc::kRunLock}};
inline constexpr StationFile kBusyFlag{"", {"busy flag", loc::kBusyFlag}};
inline constexpr StationFile kExportLock{"", {"export file lock", loc::kExportLock}};

// The station's own files under their fixed names, the default control file
// among them: what no line of the hold flow file may touch.
inline constexpr std::array<const StationFile*, 8> kFixedNames{
    &kCounter,   &kControlFile, &kActivityLog,  &kUserList,
    &kRouteList, &kRejectFile,  &kBulletinList, &kJournal};
}  // namespace files

}  // namespace tarnvel

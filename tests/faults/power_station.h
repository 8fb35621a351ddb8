#pragma once
// The small two-direction station of the power-failure test, and a count of
// where each of its messages stands afterwards.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarnvel::faults::power {

// Files of the station, relative to its directory.
inline constexpr const char* kExportFile = "EXPORT.TXT";
// The export file while a run has claimed it from the packet BBS.
inline constexpr const char* kExportClaim = "EXPORT.CLM";
inline constexpr const char* kImportFile = "MAIL.IN";
// Where a run gathers its import records until MAIL.IN is free for them.
inline constexpr const char* kImportBatch = "MAIL.I$";
inline constexpr const char* kInboundPacket = "fido/in/00030064.PKT";
// Where a run builds its inbound packet, a name no tosser takes.
inline constexpr const char* kBuildingPacket = "fido/in/00030064.PK$";
inline constexpr const char* kHoldPacket = "fido/out/00030069.hut";
// The hold packet claimed by a run, which a stopped run leaves.
inline constexpr const char* kHoldClaim = "fido/out/00030069.CLM";
inline constexpr const char* kRejectFile = "qrelay.rej";

enum class Way { kToPhone, kToPacket };

// Every message carries "Tag " and its tag (E01..E15 in the export file,
// H01..H15 in the hold packet) and a blank in its subject.
struct Message {
  std::string tag;
  Way way;
  bool handed_over;  // false: the gateway rejects it, or it stays on the FidoNet side
};
const std::vector<Message>& Messages();
// The subject's text that names a message: "Tag E01 ".
std::string Mark(const std::string& tag);

// With the outputs there, the inbound packet holds an earlier message P01,
// the import file an earlier record I01 and the counter and reject file
// exist; with them new, the run creates all four.
enum class Outputs { kThere, kNew };
void BuildPowerStation(const std::filesystem::path& dir, Outputs outputs);

// Where the messages stand.
struct Tally {
  // Copies a reader gets: from the inbound packets as a tosser reads them
  // (every *.PKT, each up to where it stops), the reject file and the import
  // file. A packet still being built is no tosser's.
  std::map<std::string, int> delivered;
  std::map<std::string, int> unread;     // copies in the inbound packet behind where a tosser stops
  std::map<std::string, int> set_aside;  // copies in inbound packets set aside
  std::map<std::string, std::set<int>> numbers;  // the Msg/BID#s of the import file's copies
  bool export_waiting = false;                   // the export file is still there
  bool hold_waiting = false;                     // the hold packet is still there, or set aside
  std::string packet_problem;                    // empty when the inbound packet is whole or absent
  bool packet_ends_early = false;                // a closing 00 00 with more bytes behind it
  bool import_has_zeros = false;                 // NUL bytes in the import file
};
Tally TallyStation(const std::filesystem::path& dir);

// Messages lost, rejected ones handed over, earlier ones gone; empty when
// every message is delivered or still waiting in its input.
std::vector<std::string> LossProblems(const Tally& tally, Outputs outputs);

}  // namespace tarnvel::faults::power

#pragma once
// The rich two-direction station that the fault, kill and media tests run,
// and a survey of what a station holds afterwards: which message went where,
// and whether every file the gateway writes is still whole.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fts_packet.h"

namespace tarnvel::faults {

// Files of the station, relative to its directory, as they lie on the disk.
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
// The hold packet as a run reads it, renamed out of the tossers' way; a
// stopped run leaves it for the rerun.
inline constexpr const char* kHoldClaim = "fido/out/00030069.CLM";
inline constexpr const char* kFlowFile = "fido/out/00030069.hlo";
inline constexpr const char* kListedPacket = "fido/packets/0000aaaa.pkt";
inline constexpr const char* kListedBundle = "fido/packets/0a0b0c0d.th0";
inline constexpr const char* kRejectFile = "qrelay.rej";
// The point's busy flag and its new copy, which a killed run may leave.
inline constexpr const char* kBusyFlag = "fido/out/00030069.bsy";
inline constexpr const char* kBusyFlagCopy = "fido/out/00030069.bs$";
inline constexpr const char* kLogFile = "qrelay.log";
inline constexpr const char* kCounterFile = "qrelay.bid";

// Every message carries "Tag " and its name in its subject. Export-file
// messages are E1..E7; the inbound packet's earlier ones P1, P2; hold-packet
// messages H1..H6; the import file's earlier record I0.
struct ExportMessage {
  std::string tag;
  bool to_packet;  // false: the gateway keeps it in the reject file
  std::vector<std::string> lines;
};

struct HoldMessage {
  std::string tag;
  bool gated;
  int number;  // the BID that a clean run gives a gated one
};

const std::vector<ExportMessage>& ExportMessages();
const std::vector<HoldMessage>& HoldMessages();
inline constexpr int kFirstNumber = 100;  // "qrelay.bid" before the first run
inline constexpr int kNumberAfter = 104;  // after a clean run

// How the station's packets come: whole, or both damaged, so that the run sets
// them aside. Damaged, the inbound packet lacks its closing 00 00 and the hold
// packet has an unknown message type after its last message. Listed: whole,
// the hold packet holding H1 and H2 only, H3 and H4 in a raw packet and H5
// and H6 in a ZIP bundle that the hold flow file lists (HOLDFLOW=).
enum class Packets { kWhole, kDamaged, kListed };
// Each kind's name in a parameterised test: "Whole", "DamagedSetAside", ...
std::string NameOfPackets(Packets packets);

// Writes the whole station into `dir`.
void BuildRichStation(const std::filesystem::path& dir, Packets packets = Packets::kWhole);

// The files a clean run sets aside, relative to the station.
std::vector<std::string> SetAsideByCleanRun(Packets packets);

// Grows one of the files that a run appends to or finds ("qrelay.log", the
// inbound packet, the import file, the batch of import records) to exactly
// `size` bytes, keeping it well formed.
void GrowStationFile(const std::filesystem::path& dir, const std::string& which, std::size_t size);

// One packed message of an inbound packet.
using PacketMessage = testing::WalkedMessage;

// What a station holds.
struct Survey {
  bool export_present = false;
  bool hold_present = false;           // the hold packet or its claim
  bool flow_lists_packets = false;     // the hold flow file still lists a packet to read
  bool busy_flag_left = false;         // the point's busy flag or its copy is there
  std::vector<std::string> set_aside;  // "*.BAD"-style files, relative names

  // The packet under the packet name; in_packet and packet_problem count
  // every packet a tosser takes in the inbound (any *.PKT: the run's own
  // goes under another name while the packet name is taken).
  bool packet_present = false;
  std::string packet_problem;            // empty when every packet is whole
  bool packet_is_damaged_input = false;  // the station's damaged packet, untouched
  std::vector<PacketMessage> packet_messages;
  std::map<std::string, int> in_packet;  // tag -> times
  bool packet_being_built = false;       // a run's packet still under its building name
  std::map<std::string, int> in_set_aside_packets;

  std::string reject_problem;
  int reject_cut_blocks = 0;  // messages whose start is there more often than the whole
  std::map<std::string, int> in_rejects;

  std::string import_problem;
  std::map<std::string, std::vector<int>> import_numbers;  // tag -> BIDs, in file order
  std::vector<int> all_import_numbers;                     // every record's BID

  std::string log_problem;  // two lines run into one, or no line end at the end
  int log_cut_lines = 0;
  std::string counter_text;
};

Survey SurveyStation(const std::filesystem::path& dir);

// The problems of damage, whatever the run did: torn packet, partial record,
// partial log line, bad counter file. `kill_remains`: a log line or rejected
// message that a killed run left cut short, and that later runs leave in
// place as it is, is no problem.
std::vector<std::string> DamageProblems(const Survey& survey, bool kill_remains = false);

// The problems of loss after a run that may have stopped anywhere: every
// message is still on its way (input file still there), delivered, rejected
// or set aside.
std::vector<std::string> LossProblems(const Survey& survey);

// After a completed run: every input consumed and delivered at least once.
std::vector<std::string> CompletionProblems(const Survey& survey);

// After a completed run that followed a failed or killed one: every message
// delivered exactly once, none in a packet set aside.
std::vector<std::string> ExactlyOnceProblems(const Survey& survey);

// Comparing the BIDs of a first and a second run: a message delivered twice
// carries the same BID both times unless the first run had stored the
// counter; no BID ever stands for two different messages.
std::vector<std::string> NumberProblems(const Survey& first, const Survey& second);

// A type-2 packet header of 21 Dec 1992 10:04 from 3/orig_node to
// 3/dest_node, as the Phone BBS writes it, and a packed message of that time.
std::string PacketHeaderOf(unsigned orig_node, unsigned dest_node);
std::string PackedOf(unsigned orig_node, unsigned dest_node, unsigned attribute,
                     const std::string& to, const std::string& from, const std::string& subject,
                     const std::string& text);

// The packet with the earlier messages P1, P2 and the hold packet, as bytes.
std::string EarlierInboundPacket(std::size_t filler = 0);
std::string HoldPacket();

}  // namespace tarnvel::faults

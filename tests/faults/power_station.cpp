/*
 * Builds a gateway station with fifteen tagged messages waiting in each direction, then counts
 * from the files on disk where each one stands. BuildPowerStation writes the settings, the two
 * inputs and, on request, the outputs of an earlier run. After a run, TallyStation searches the
 * files for the subject marks and fills a Tally, which LossProblems turns into complaints. They
 * agree through Messages() and Mark(), so a message's shape, tag and handed_over flag have to
 * change together.
 */
#include "faults/power_station.h"

#include <cstdlib>

#include "faults/rich_station.h"
#include "support/file_bytes.h"
#include "support/fts_packet.h"

namespace tarnvel::faults::power {
namespace fs = std::filesystem;
namespace {

// Three rounds, in each direction, of the five shapes that number % 5 picks.
constexpr int kEach = 15;
constexpr int kLongExport = 8;      // too long: the reject file
// A message without /EX runs to the end of the file only when none follows it, so this has to stay
// the highest number.
constexpr int kLastExport = kEach;  // no /EX before the end of the file: the reject file

std::string TagOf(char way, int number) {
  return std::string(1, way) + (number < 10 ? "0" : "") + std::to_string(number);
}

// The shapes the export messages take in turn: a user's call at a BBS, the
// gateway's sysop, a routed FidoNet name, a bulletin, no routing line.
std::vector<std::string> ExportLines(int number) {
  const std::string tag = TagOf('E', number);
  const std::string bid = std::to_string(1000 + number) + "_XX1BBS";
  // For E01 this ends in "#:401 $:1001_XX1BBS", the same BID that shapes 0, 2 and 3 carry after
  // the $ of their first line.
  const std::string routing =
      "R:921221/1000Z @:XX1BBS.#TST.XX.EU #:" + std::to_string(400 + number) + " $:" + bid;
  std::vector<std::string> lines;
  switch (number % 5) {
    case 0:
      lines = {"SP XX2AB @ XX1BBS.#TST.XX.EU < XX7GH $" + bid, Mark(tag) + "field day", routing};
      break;
    case 1:
      lines = {"SP SYSOP @ XX0GW < XX7GH", Mark(tag) + "user list", routing};
      break;
    case 2:
      lines = {"SP Pat Doe < XX8IJ $" + bid, Mark(tag) + "antenna for sale", routing};
      break;
    case 3:
      lines = {"SB ALL @ WW < XX9KL $" + bid, Mark(tag) + "net tonight", routing};
      break;
    default:
      lines = {"SP XX4EF @ XX1BBS < XX9KL", Mark(tag) + "no routing line"};
      break;
  }
  // The body names the tag without "Tag " before it, so Mark() does not match here and one copy
  // counts once.
  lines.push_back("Message " + tag + " of the power-failure station.");
  if (number == kLongExport) {
    // Adds 5590 characters before line ends: ten lines of 69 and seventy of 70.
    for (int i = 0; i < 80; ++i)
      lines.push_back("Log entry " + std::to_string(i) + ": " + std::string(56, 'x'));
  }
  if (number != kLastExport) lines.push_back("/EX");
  return lines;
}

std::string Packed(const std::string& to, const std::string& from, const std::string& subject,
                   const std::string& text) {
  return PackedOf(100, 105, 0, to, from, subject, text);
}

// The shapes the hold messages take in turn: netmail to a call, a stranger's
// echomail, a known user's bulletin, a note to a BBS's sysop, echomail
// without an "@" (the last two of the five stay on the FidoNet side).
std::string HoldMessage(int number) {
  const std::string tag = TagOf('H', number);
  const std::string text = "Message " + tag + " of the power-failure station.\r";
  // Remainders 3 and 4 must stay the ones not handed over, because Messages() sets that flag with
  // n % 5 < 3: H02 is handed over, H03 is not.
  switch (number % 5) {
    case 0:
      return Packed("XX7GH @ XX1BBS", "John Smith", Mark(tag) + "sked",
                    "\x01INTL 3:3/105 3:3/100\r" + text);
    case 1:
      return Packed("All @ WW", "Mary Jones", Mark(tag) + "club news", "AREA:PACKET\r" + text);
    case 2:
      return Packed("SYSOP @ XX1BBS", "xx4ef", Mark(tag) + "for the sysop", text);
    case 3:
      return Packed("All @ WW", "Unknown Person", Mark(tag) + "stranger", "AREA:PACKET\r" + text);
    default:
      return Packed("All", "John Smith", Mark(tag) + "local only", text);
  }
}

// Counts matches that do not overlap. `text` must not be empty: the search would then restart at
// the same place and not end.
int Count(const std::string& bytes, const std::string& text) {
  int count = 0;
  for (std::size_t at = bytes.find(text); at != std::string::npos;
       at = bytes.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

// The numbers of the records a mark stands in: "#:N" of their R: lines.
std::set<int> NumbersOf(const std::string& records, const std::string& mark) {
  std::set<int> numbers;
  for (std::size_t at = records.find(mark); at != std::string::npos;
       at = records.find(mark, at + mark.size())) {
    const std::size_t number = records.find("#:", at);
    // The number has to come before the next /EX, or it would be taken from a later record. With
    // no /EX left, find gives npos, the largest value, and the number still counts. atoi stops at
    // the blank: "#:99 $:99_XX0GW" gives 99.
    if (number != std::string::npos && number < records.find("/EX", at))
      numbers.insert(std::atoi(records.c_str() + number + 2));
  }
  return numbers;
}

std::string ReadIfThere(const fs::path& path) {
  return fs::is_regular_file(path) ? testing::ReadBytes(path) : std::string();
}

}  // namespace

std::string Mark(const std::string& tag) { return "Tag " + tag + " "; }

const std::vector<Message>& Messages() {
  static const std::vector<Message> kMessages = [] {
    std::vector<Message> messages;
    // E08 and E15 are true as well, although they are bound for the reject file: the tally counts
    // a copy there as delivered.
    for (int n = 1; n <= kEach; ++n) messages.push_back({TagOf('E', n), Way::kToPhone, true});
    for (int n = 1; n <= kEach; ++n) messages.push_back({TagOf('H', n), Way::kToPacket, n % 5 < 3});
    return messages;
  }();
  return kMessages;
}

void BuildPowerStation(const fs::path& dir, Outputs outputs) {
  testing::WriteBytes(
      dir / "qrelay.ctl",
      testing::JoinLines({"' Power-failure station: point 3:3/105 of 3:3/100.", "BBSNET=3",
                          "BBSNODE=100", "POINTNET=3", "POINTNODE=105", "AREA=PACKET",
                          "ORIGIN=Power station", "FIDONODE=3:3/105", "DIRIN=EXPORT.TXT",
                          "DIROUT=MAIL.IN", "INBOUND=FIDO\\IN\\", "OUTBOUND=FIDO\\OUT\\",
                          "MYCALL=XX0GW", "HIER=#TST.XX.EU", "LOG=YES"}));
  // Mary Jones and xx4ef stand here in another case than in the hold messages. Unknown Person is
  // left out, which makes that sender the stranger.
  testing::WriteBytes(dir / "qrelay.usr",
                      testing::JoinLines({"John Smith,XX2AB", "mary jones,XX3CD", "XX4EF"}));
  testing::WriteBytes(dir / "qrelay.lst", testing::JoinLines({"Pat Doe,4/300"}));
  testing::WriteBytes(dir / "qrelay.bbs", testing::JoinLines({"WW", "EU"}));
  std::string export_text;
  std::string hold = PacketHeaderOf(100, 105);
  for (int n = 1; n <= kEach; ++n) {
    export_text += testing::JoinLines(ExportLines(n));
    hold += HoldMessage(n);
  }
  testing::WriteBytes(dir / kExportFile, export_text);
  // The closing bytes come once, after the last message: a tosser stops at them, so a message
  // added behind them would go unread.
  testing::WriteBytes(dir / kHoldPacket, hold + testing::ClosingBytes());
  // TallyStation lists this directory, and directory_iterator throws when it is absent.
  fs::create_directories(dir / "fido/in");
  if (outputs == Outputs::kNew) return;
  testing::WriteBytes(dir / "qrelay.bid", "000200");
  testing::WriteBytes(dir / kRejectFile, "");
  testing::WriteBytes(dir / kImportFile,
                      testing::JoinLines({"SP  XX7GH@XX1BBS < XX2AB", Mark("I01") + "earlier",
                                          "R:921220/1000L @:XX0GW.#TST.XX.EU #:99 $:99_XX0GW",
                                          "An earlier record.", "/EX"}));
  testing::WriteBytes(
      dir / kInboundPacket,
      PacketHeaderOf(105, 100) +
          PackedOf(105, 100, 0, "John Smith", "XX7GH@XX1BBS", Mark("P01") + "earlier",
                   "AREA:PACKET\r\nFrom an earlier run.\r\n") +
          testing::ClosingBytes());
}

Tally TallyStation(const fs::path& dir) {
  Tally tally;
  tally.export_waiting = fs::exists(dir / kExportFile) || fs::exists(dir / kExportClaim);
  tally.hold_waiting = fs::exists(dir / kHoldPacket) || fs::exists(dir / kHoldClaim);
  std::string packet;
  std::string subjects_read;
  std::string set_aside;
  for (const auto& entry : fs::directory_iterator(dir / "fido/in")) {
    const std::string name = entry.path().filename().string();
    // Tested before the .PKT check, so that a packet still being built is not taken for one set
    // aside.
    if (name.ends_with("$")) continue;
    if (!name.ends_with(".PKT")) {
      set_aside += ReadIfThere(entry.path());
      continue;
    }
    const std::string bytes = ReadIfThere(entry.path());
    const testing::WalkedPacket walk = testing::WalkPacket(bytes);
    if (tally.packet_problem.empty()) tally.packet_problem = walk.Problem();
    tally.packet_ends_early =
        tally.packet_ends_early || walk.end == testing::PacketEnd::kBytesAfterClose;
    for (const testing::WalkedMessage& message : walk.messages)
      subjects_read += message.subject + "\n";
    packet += bytes;
  }
  for (const auto& entry : fs::directory_iterator(dir / "fido/out")) {
    // The point's busy flag and its new copy are no packet.
    const std::string name = entry.path().filename().string();
    if (name == "00030069.bsy" || name == "00030069.bs$") continue;
    if (entry.path().filename() != fs::path(kHoldPacket).filename() &&
        entry.path().filename() != fs::path(kHoldClaim).filename())
      tally.hold_waiting = true;
  }
  const std::string rejects = ReadIfThere(dir / kRejectFile);
  // The batch waiting beside MAIL.IN goes in place whole once the packet BBS
  // takes MAIL.IN: its records count as the packet BBS's.
  const std::string to_packet = ReadIfThere(dir / kImportFile) + ReadIfThere(dir / kImportBatch);
  tally.import_has_zeros = to_packet.find('\0') != std::string::npos;
  // P01 and I01 are not in Messages(), yet LossProblems looks them up with at(), which throws on a
  // missing key.
  std::vector<std::string> tags{"P01", "I01"};
  for (const Message& message : Messages()) tags.push_back(message.tag);
  for (const std::string& tag : tags) {
    const std::string mark = Mark(tag);
    const bool to_phone = tag[0] != 'H' && tag[0] != 'I';
    const int read = Count(subjects_read, mark);
    tally.delivered[tag] = to_phone ? read + Count(rejects, mark) : Count(to_packet, mark);
    // `packet` holds the raw bytes and subjects_read what the walk reached: a mark found twice in
    // the bytes and once among the subjects leaves 1 unread.
    tally.unread[tag] = to_phone ? Count(packet, mark) - read : 0;
    tally.set_aside[tag] = Count(set_aside, mark);
    if (!to_phone) tally.numbers[tag] = NumbersOf(to_packet, mark);
  }
  return tally;
}

std::vector<std::string> LossProblems(const Tally& tally, Outputs outputs) {
  std::vector<std::string> problems;
  for (const Message& message : Messages()) {
    const int delivered = tally.delivered.at(message.tag);
    // One flag covers a whole direction: while the export file or its claim is there, no E message
    // counts as lost.
    const bool waiting = message.way == Way::kToPhone ? tally.export_waiting : tally.hold_waiting;
    if (!message.handed_over && message.way == Way::kToPacket && delivered > 0)
      problems.push_back(message.tag + " reached the import file but stays on the FidoNet side");
    // A copy behind the point where a tosser stops does not save a message, while one set aside
    // does. Extra copies are not reported here.
    if (message.handed_over && delivered == 0 && tally.set_aside.at(message.tag) == 0 && !waiting)
      problems.push_back(message.tag + " is lost: not delivered and its input is gone");
  }
  if (outputs == Outputs::kThere) {
    if (tally.delivered.at("P01") + tally.set_aside.at("P01") == 0)
      problems.push_back("the inbound packet's earlier message P01 is gone");
    // Exactly one copy is right: 0 means the earlier record was lost, 2 that it stands there
    // twice.
    if (tally.delivered.at("I01") != 1)
      problems.push_back("the import file's earlier record I01 is there " +
                         std::to_string(tally.delivered.at("I01")) + " times");
  }
  return problems;
}

}  // namespace tarnvel::faults::power

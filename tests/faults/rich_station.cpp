/*
 * Builds a gateway station in a directory, with messages waiting in both directions, and judges
 * what a run has left of it. BuildRichStation writes the files and GrowStationFile can enlarge
 * one. After a run, SurveyStation reads the directory into a Survey, which the functions ending in
 * "Problems" turn into lists of complaints, empty when nothing is wrong. The "Tag E1" style
 * subjects tie it together: ExportMessages and HoldMessages state what should become of each tag,
 * and the survey counts where each tag turns up. Fixture texts and checks therefore have to change
 * together.
 */
#include "faults/rich_station.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "support/file_bytes.h"
#include "support/zip_archive.h"

namespace tarnvel::faults {
namespace fs = std::filesystem;

// A type-2 packet header of 21 Dec 1992 10:04, as the Phone BBS writes it.
std::string PacketHeaderOf(unsigned orig_node, unsigned dest_node) {
  // The month counts from 0, so 11 is December. The time is fixed because SurveyStation builds the
  // earlier packet again and compares it byte for byte with the one on the disk.
  return testing::PacketHeaderBytes({.orig_node = orig_node,
                                     .dest_node = dest_node,
                                     .orig_net = 3,
                                     .dest_net = 3,
                                     .year = 1992,
                                     .month = 11,
                                     .day = 21,
                                     .hour = 10,
                                     .minute = 4});
}

// Both nodes are in net 3 and every message has the same date, so that equal arguments describe
// equal messages; the byte comparison in SurveyStation depends on that.
std::string PackedOf(unsigned orig_node, unsigned dest_node, unsigned attribute,
                     const std::string& to, const std::string& from, const std::string& subject,
                     const std::string& text) {
  return testing::PackedMessageBytes({.orig_node = orig_node,
                                      .dest_node = dest_node,
                                      .orig_net = 3,
                                      .dest_net = 3,
                                      .attribute = attribute,
                                      .date = "21 Dec 92  10:04:00",
                                      .to = to,
                                      .from = from,
                                      .subject = subject,
                                      .text = text});
}

namespace {

const std::string kCrLf = "\r\n";

// 80 lines of 69 or 70 characters, the running number being one or two digits long: over 5,500
// characters. This is the bulk of E5, which the table expects in the reject file.
std::string LongBody() {
  std::vector<std::string> lines;
  for (int i = 0; i < 80; ++i) {
    lines.push_back("Log entry " + std::to_string(i) + ": " + std::string(56, 'x'));
  }
  return testing::JoinLines(lines);
}

std::string Tag(std::string_view text) {
  // "Tag E1 ..." -> "E1"
  const std::size_t at = text.find("Tag ");
  // A subject without the marker gives an empty tag. The callers still count it, under the empty
  // key, where no expected message is looked up.
  if (at == std::string_view::npos) return {};
  std::size_t end = at + 4;
  while (end < text.size() && text[end] != ' ' && text[end] != '\r' && text[end] != '\0') ++end;
  // The marker is four characters long: in "Tag H1 sked" the tag starts at 4, the scan stops at
  // the blank at 6, and "H1" is returned.
  return std::string(text.substr(at + 4, end - at - 4));
}

// Whether `text` has the form of `shape`: '9' a digit, 'A' an upper-case and
// 'a' a lower-case letter, any other character itself.
bool HasShape(std::string_view text, std::string_view shape) {
  // The lengths must agree, so a caller that wants only the front of a line checked has to cut it
  // to the length of the shape first.
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The character functions are undefined for negative values, which a plain char above 7F can
    // have.
    const auto c = static_cast<unsigned char>(text[i]);
    const bool fits = shape[i] == '9'   ? std::isdigit(c) != 0
                      : shape[i] == 'A' ? std::isupper(c) != 0
                      : shape[i] == 'a' ? std::islower(c) != 0
                                        : text[i] == shape[i];
    if (!fits) return false;
  }
  return true;
}

// An empty text is no number, so RoutingNumber never hands std::stoi an empty string.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The number of the gateway's "R:" line, -1 when the line is none.
int RoutingNumber(std::string_view line) {
  constexpr std::string_view kStation = "L @:XX0GW.#TST.XX.EU #:";
  // The front has 13 characters and the station text 23, so a line under 36 characters cannot
  // match, and both substr calls stay inside the line. An R: line of another station, such as
  // XX1BBS, also ends here with -1.
  if (line.size() < 13 + kStation.size() || !HasShape(line.substr(0, 13), "R:999999/9999") ||
      line.substr(13, kStation.size()) != kStation) {
    return -1;
  }
  line.remove_prefix(13 + kStation.size());
  const std::size_t blank = line.find(" $:");
  if (blank == std::string_view::npos) return -1;
  const std::string_view number = line.substr(0, blank);
  // The number stands twice in the line and both must agree: "#:99 $:99_XX0GW" gives 99. "#:99
  // $:98_XX0GW", or anything after the BID, gives -2, which WalkImport reports as damage, unlike
  // the -1 of a line that is not this station's.
  if (!AllDigits(number) || line.substr(blank) != " $:" + std::string(number) + "_XX0GW") return -2;
  return std::stoi(std::string(number));
}

// Walks an inbound packet message by message; the problem is empty when it
// is whole: header, complete messages within the standard's limits, closing
// 00 00 at its very end.
std::string WalkPacket(const std::string& bytes, std::vector<PacketMessage>& messages) {
  // The messages read before a problem are still handed to the caller, so a damaged packet yields
  // both a problem and its readable part. A field over its limit ends the walk at once, and that
  // message and those after it are not added.
  const testing::WalkedPacket walk = testing::WalkPacket(bytes);
  for (const testing::WalkedMessage& message : walk.messages) {
    const std::string over = testing::FieldOverLimit(message);
    if (!over.empty()) {
      return "bad " + over + " field in the message at offset " + std::to_string(message.offset);
    }
    messages.push_back(message);
  }
  return walk.Problem();
}

// Import records: a send line "SP  "/"SB  ", the subject, lines, "/EX".
std::string WalkImport(const std::string& bytes, std::map<std::string, std::vector<int>>& numbers,
                       std::vector<int>& all_numbers) {
  // No bytes at all count as whole: SurveyStation passes an empty string for a file that does not
  // exist.
  if (bytes.empty()) return {};
  // Checked before the split, because afterwards a last line without its line end could not be
  // told from a complete one.
  if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != kCrLf) {
    return "import file does not end in CR LF (a partial record)";
  }
  const std::vector<std::string> lines = testing::SplitCrLf(bytes);
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string& send = lines[i];
    // The next send line must follow /EX directly; even an empty line between two records is
    // reported.
    if (send.rfind("SP  ", 0) != 0 && send.rfind("SB  ", 0) != 0) {
      return "line " + std::to_string(i + 1) + " of the import file is no send line: " + send;
    }
    if (i + 1 >= lines.size()) return "record at line " + std::to_string(i + 1) + " has no subject";
    const std::string tag = Tag(lines[i + 1]);
    // Stays -1 for a record without an R: line of this station. Such a record is still counted as
    // a delivery.
    int number = -1;
    std::size_t j = i + 2;
    if (j < lines.size() && lines[j].rfind("R:", 0) == 0) {
      number = RoutingNumber(lines[j]);
      if (number == -2) return "R: line with two numbers: " + lines[j];
    }
    while (j < lines.size() && lines[j].rfind("/EX", 0) != 0) {
      // No text of this station holds a send line: one here is the next
      // record, run into a record that was cut short.
      if (j > i + 1 && (lines[j].find("SP  ") != std::string::npos ||
                        lines[j].find("SB  ") != std::string::npos)) {
        return "record of " + tag + " runs into the next one (it was cut short)";
      }
      ++j;
    }
    if (j >= lines.size()) return "record of " + tag + " has no /EX (a partial record)";
    // The loop stops at any line that starts with /EX, so that an end line with other text run
    // into it is reported here and not taken for message text.
    if (lines[j] != "/EX") return "end line of " + tag + " is " + lines[j];
    // A send line may go without a BID. If it has one and the R: line gave a number, both must
    // name the same: with 100 in the R: line, the send line has to end in " $100_XX0GW".
    const std::size_t dollar = send.find(" $");
    if (dollar != std::string::npos && number >= 0 &&
        send.substr(dollar) != " $" + std::to_string(number) + "_XX0GW") {
      return "send line BID differs from the R: line: " + send;
    }
    // One entry for each delivery, so the length of the list tells how often a tag was delivered
    // and its values under which numbers. Records before a later problem stay counted.
    numbers[tag].push_back(number);
    all_numbers.push_back(number);
    i = j + 1;
  }
  return {};
}

// The log's damage: a line that two lines ran into, or a log that does not
// end in a line end; lines cut short (by a kill inside their write) counted.
std::string WalkLog(const std::string& bytes, int& cut_lines) {
  if (bytes.empty()) return {};
  if (bytes.substr(bytes.size() - 2) != kCrLf) return "log does not end in CR LF (a partial line)";
  int number = 0;
  for (const std::string& line : testing::SplitCrLf(bytes)) {
    ++number;
    // Empty lines are part of a sound log: the one BuildRichStation writes has an empty line after
    // its END line.
    if (line.empty()) continue;
    // Time stamp, product text, then a tail that begins with a word; the end
    // line is " END" alone, a stopped run's last one " FAILED ..."; one product
    // text only, so no two lines ran into one.
    constexpr std::string_view kFront = "99 Aaa 99 99:99:99 Tarnvel v1.05  ";
    // The front is 34 characters long. "20 Dec 92 10:00:00 Tarnvel v1.05  END" passes with the
    // tail "END"; a line that stops within or right after the front has no tail and fails.
    const bool front = line.size() > kFront.size() &&
                       HasShape(std::string_view(line).substr(0, kFront.size()), kFront) &&
                       line[kFront.size()] != ' ';
    const std::string tail = front ? line.substr(kFront.size()) : std::string();
    const bool known = tail.rfind("using Configuration File ", 0) == 0 ||
                       tail.rfind("FIDO", 0) == 0 || tail.rfind("SET ASIDE ", 0) == 0 ||
                       tail.rfind("NOTE ", 0) == 0 || tail.rfind("FAILED ", 0) == 0 ||
                       tail == "END";
    // A stump without any product text gives npos from both searches, so it passes here and is
    // counted as cut below.
    if (line.find("Tarnvel v1.05 ") != line.rfind("Tarnvel v1.05 ")) {
      return "log line " + std::to_string(number) + " holds two lines: " + line;
    }
    // Only counted, not returned as a problem, because a killed run may leave such lines;
    // DamageProblems decides by its kill_remains.
    if (!front || !known) ++cut_lines;
  }
  return {};
}

}  // namespace

// Built once on the first call and kept until the program ends, so callers may hold the reference.
// The flag after the tag is to_packet: true when the message belongs in the inbound packet, false
// when it belongs in the reject file. The survey finds rejected messages by their exact lines, so
// these are the text written and the text looked for.
const std::vector<ExportMessage>& ExportMessages() {
  static const std::vector<ExportMessage> kMessages = [] {
    std::vector<ExportMessage> m;
    m.push_back({"E1",
                 true,
                 {"SP XX2AB @ XX1BBS.#TST.XX.EU < XX7GH $1001_XX1BBS", "Tag E1 field day",
                  "R:921220/1530Z @:XX1BBS.#TST.XX.EU #:417 $:1001_XX1BBS",
                  "Hello John, the field day is on Saturday.", "/EX"}});
    m.push_back({"E2",
                 true,
                 {"SP SYSOP @ XX0GW < XX7GH", "Tag E2 user list",
                  "R:921220/1605Z @:XX1BBS.#TST.XX.EU #:418 $:1002_XX1BBS",
                  "Please add me to the user list: Kim Lee.", "/EX"}});
    m.push_back({"E3",
                 true,
                 {"SP Pat Doe < XX8IJ $1003_XX1BBS", "Tag E3 antenna for sale",
                  "R:921221/0912Z @:XX1BBS.#TST.XX.EU #:419 $:1003_XX1BBS",
                  "Pat, the Yagi is still available.", "/EX"}});
    m.push_back({"E4",
                 true,
                 {"SB ALL @ WW < XX9KL $1004_XX1BBS", "Tag E4 net tonight",
                  "R:921221/1000Z @:XX1BBS.#TST.XX.EU #:420 $:1004_XX1BBS",
                  "The club net starts at 20:00 on the repeater.", "/EX"}});
    std::vector<std::string> long_lines{"SP XX3CD @ XX1BBS < XX7GH $1005_XX1BBS",
                                        "Tag E5 station log", "R:921221/1100Z @:XX1BBS #:421"};
    for (const std::string& line : testing::SplitCrLf(LongBody())) long_lines.push_back(line);
    long_lines.push_back("/EX");
    m.push_back({"E5", false, long_lines});
    m.push_back({"E6",
                 true,
                 {"SP XX4EF @ XX1BBS < XX9KL", "Tag E6 no routing line",
                  "A short note without a routing line.", "/EX"}});
    // Has no /EX line, so it has to stay last: a message added after it would follow in the export
    // file with no end line between the two.
    m.push_back({"E7",
                 false,
                 {"SP XX2AB @ XX1BBS < XX9KL $1007_XX1BBS", "Tag E7 unfinished",
                  "R:921221/1200Z @:XX1BBS #:422", "This message never got its end line."}});
    return m;
  }();
  return kMessages;
}

// The tag, whether the message is to be gated, and its number on a clean run. The numbers start at
// the 000100 of the counter file and go up in packet order over the gated messages only: H2 gets
// none, so H3 has 101 and not 102. Another order in HoldPackedMessages or another starting counter
// changes them.
const std::vector<HoldMessage>& HoldMessages() {
  static const std::vector<HoldMessage> kMessages{{"H1", true, 100}, {"H2", false, 0},
                                                  {"H3", true, 101}, {"H4", true, 102},
                                                  {"H5", false, 0},  {"H6", true, 103}};
  return kMessages;
}

// P1 and P2 stand for mail that was in the packet before the run; DamageProblems wants them as its
// first two messages. The filler goes into the text of P1 as dots, one byte each, so the packet
// grows without a further message.
std::string EarlierInboundPacket(std::size_t filler) {
  std::string bytes = PacketHeaderOf(105, 100);
  const std::string trailer =
      "\r\n--- Tarnvel v1.05 \r\n * Origin: FAULT STATION (3:3/105)\r\nSEEN-BY: 3/100 105\r\n";
  bytes +=
      PackedOf(105, 100, 0, "John Smith", "XX7GH@XX1BBS", "Tag P1 earlier run",
               "AREA:PACKET\r\nFrom an earlier run." + std::string(filler, '.') + "\r\n" + trailer);
  bytes += PackedOf(105, 100, 1, "SYSOP@XX0GW", "XX9KL@XX1BBS", "Tag P2 earlier run",
                    "\r\nAlso from an earlier run.\r\n" + trailer);
  // The closing 00 00. Built by count, because a literal of two NUL characters would convert to an
  // empty string.
  bytes += std::string(2, '\0');
  return bytes;
}

namespace {

// H1 to H6, each as a packed message.
std::vector<std::string> HoldPackedMessages() {
  // The order matters: BuildRichStation splits the list by index, and the numbers in HoldMessages
  // follow it.
  std::vector<std::string> messages;
  messages.push_back(PackedOf(100, 105, 0, "XX7GH @ XX1BBS", "John Smith", "Tag H1 sked",
                              "\x01INTL 3:3/105 3:3/100\r\x01MSGID: 3:3/100 1a2b3c4d\r"
                              "Hi, can we meet on 145.500 at 19:00?\rJohn\r"));
  messages.push_back(PackedOf(100, 105, 0, "All @ WW", "Unknown Person", "Tag H2 stranger",
                              "AREA:PACKET\rNobody knows me here.\r"));
  messages.push_back(PackedOf(
      100, 105, 0, "All @ WW", "Mary Jones", "Tag H3 club news",
      "AREA:PACKET\r\x01MSGID: 3:3/100 1a2b3c4e\rThe club meets on Friday.\r"
      "--- Phone BBS\r * Origin: Phone BBS (3:3/100)\rSEEN-BY: 3/100 105\r\x01PATH: 3/100\r"));
  messages.push_back(PackedOf(100, 105, 0, "SYSOP @ XX1BBS", "John Smith", "Tag H4 for the sysop",
                              "Please route my mail through XX1BBS.\r"));
  messages.push_back(
      PackedOf(100, 105, 0, "All", "John Smith", "Tag H5 local only", "Stays on the Phone BBS.\r"));
  messages.push_back(
      PackedOf(100, 105, 0, "All @ EU", "xx4ef", "Tag H6 long lines",
               "This line is long enough to be broken by the reader at the blank after the "
               "seventieth column, and then once more further on when it goes past seventy "
               "again.\x8dSoft return above.\r"));
  return messages;
}

// A packet from 3:3/100 to the point with the given messages.
std::string HoldPacketOf(const std::vector<std::string>& messages, std::size_t first,
                         std::size_t count) {
  std::string bytes = PacketHeaderOf(100, 105);
  // The range must lie within the list, as the index is not checked. A first of 2 and a count of 2
  // gives H3 and H4.
  for (std::size_t i = first; i < first + count; ++i) bytes += messages[i];
  bytes += std::string(2, '\0');
  return bytes;
}

}  // namespace

std::string HoldPacket() { return HoldPacketOf(HoldPackedMessages(), 0, 6); }

std::vector<std::string> SetAsideByCleanRun(Packets packets) {
  if (packets != Packets::kDamaged) return {};
  // The names hold the net and node of the packet's receiver in hexadecimal: 3:3/100 is 0003 and
  // 0064, 3:3/105 is 0003 and 0069. They are listed in sorted order, as SurveyStation sorts what
  // it finds.
  return {"fido/in/00030064.BAD", "fido/out/00030069.BAD"};
}

void BuildRichStation(const fs::path& dir, Packets packets) {
  std::vector<std::string> control{"' Fault station: point 3:3/105 of the Phone BBS 3:3/100.",
                                   "BBSNET=3",
                                   "BBSNODE=100",
                                   "POINTNET=3",
                                   "POINTNODE=105",
                                   "AREA=PACKET",
                                   "ORIGIN=Fault station",
                                   "FIDONODE=3:3/105",
                                   "DIRIN=EXPORT.TXT",
                                   "DIROUT=MAIL.IN",
                                   "INBOUND=FIDO\\IN\\",
                                   "OUTBOUND=FIDO\\OUT\\",
                                   "MYCALL=XX0GW",
                                   "HIER=#TST.XX.EU",
                                   "LOG=YES"};
  // Only this variant has a flow file, written further down, so only here is the setting added.
  if (packets == Packets::kListed) control.push_back("HOLDFLOW=YES");
  testing::WriteBytes(dir / "qrelay.ctl", testing::JoinLines(control));
  testing::WriteBytes(dir / "qrelay.usr",
                      testing::JoinLines({"John Smith,XX2AB", "mary jones,XX3CD", "XX4EF"}));
  testing::WriteBytes(dir / "qrelay.lst", testing::JoinLines({"Pat Doe,4/300"}));
  testing::WriteBytes(dir / "qrelay.bbs", testing::JoinLines({"WW", "EU"}));
  // The first number to give out. NumberProblems compares with this very text to see whether a run
  // has stored a new counter, so both places must change together.
  testing::WriteBytes(dir / kCounterFile, "000100");
  testing::WriteBytes(dir / kLogFile, "20 Dec 92 10:00:00 Tarnvel v1.05  END\r\n\r\n");
  // I0 carries 99, the number just below the counter, so it cannot clash with the 100 to 103 of
  // the hold messages. DamageProblems reports when this record is gone.
  testing::WriteBytes(dir / kImportFile,
                      testing::JoinLines({"SP  XX7GH@XX1BBS < XX2AB", "Tag I0 earlier record",
                                          "R:921220/1000L @:XX0GW.#TST.XX.EU #:99 $:99_XX0GW",
                                          "An earlier record.", "/EX"}));
  std::string export_text;
  for (const ExportMessage& message : ExportMessages()) {
    export_text += testing::JoinLines(message.lines);
    if (message.tag == "E3") export_text += kCrLf;  // a stray empty line between two messages
  }
  testing::WriteBytes(dir / kExportFile, export_text);
  std::string inbound = EarlierInboundPacket();
  std::string hold = HoldPacket();
  // Both packets keep their messages whole and are damaged only at the end. The inbound one loses
  // its closing 00 00; SurveyStation rebuilds exactly these bytes to recognise the untouched
  // input, so the two places have to agree.
  if (packets == Packets::kDamaged) {
    inbound.resize(inbound.size() - 2);
    // The junk takes the place of the closing 00 00. Its length is given because it holds a 00
    // byte, at which a plain C string would end.
    hold.replace(hold.size() - 2, 2, std::string("\x03\x00junk after the damage", 22));
  }
  testing::WriteBytes(dir / kInboundPacket, inbound);
  fs::create_directories(dir / "fido/packets");
  // The six messages are spread over three places: H1 and H2 in the hold packet, H3 and H4 in a
  // listed packet, H5 and H6 in a packet inside a zip bundle. Together they are the same set as in
  // the other variants, so the same tables apply.
  if (packets == Packets::kListed) {
    const std::vector<std::string> messages = HoldPackedMessages();
    hold = HoldPacketOf(messages, 0, 2);
    testing::WriteBytes(dir / kListedPacket, HoldPacketOf(messages, 2, 2));
    testing::WriteBytes(dir / kListedBundle,
                        testing::ZipArchive({{"0a0b0c0e.pkt", HoldPacketOf(messages, 4, 2)}}));
    // The comment stays: the flow file is written anew, not deleted.
    testing::WriteBytes(dir / kFlowFile, "^" + std::string(kListedPacket) + "\r\n!a comment\r\n^" +
                                             kListedBundle + "\r\n");
  }
  testing::WriteBytes(dir / kHoldPacket, hold);
}

// Brings one file up to the given size with content the survey accepts. The log and the import
// files get one more entry after what they hold; the inbound packet is written anew with a longer
// P1, so whatever else was in it is gone.
void GrowStationFile(const fs::path& dir, const std::string& which, std::size_t size) {
  if (which == kInboundPacket) {
    const std::size_t now = EarlierInboundPacket().size();
    testing::WriteBytes(dir / kInboundPacket, EarlierInboundPacket(size - now));
    return;
  }
  if (which != kLogFile && which != kImportFile && which != kImportBatch)
    throw std::runtime_error("cannot grow " + which);
  // A batch that waits from an earlier run, or begins one.
  std::string bytes = fs::exists(dir / which) ? testing::ReadBytes(dir / which) : std::string();
  // The entries are well formed on purpose. The log line has the front and the FIDO tail that
  // WalkLog knows, and the record I1 has a send line, a subject and /EX. I1 has no R: line, so it
  // is counted with -1.
  const std::string head = which == kLogFile
                               ? "20 Dec 92 10:00:01 Tarnvel v1.05  FIDO ONLY   From: "
                               : "SP  XX7GH@XX1BBS < XX2AB\r\nTag I1 filler\r\n";
  const std::string tail = which == kLogFile ? "  To: All\r\n" : "\r\n/EX\r\n";
  // All that is not filler. For a batch that does not exist yet, the record's frame takes 41 + 7 =
  // 48 bytes, so a size of 1000 leaves 952 for the x characters. A size below the fixed part is
  // refused, as nothing is cut away.
  const std::size_t fixed = bytes.size() + head.size() + tail.size();
  if (size < fixed)
    throw std::runtime_error("cannot grow " + which + " to " + std::to_string(size));
  bytes += head + std::string(size - fixed, 'x') + tail;
  testing::WriteBytes(dir / which, bytes);
}

namespace {

// Whether the export file waits, as it is or claimed; through a link, its
// claim lies beside the file the link names.
bool ExportWaiting(const fs::path& dir) {
  const fs::path name = dir / kExportFile;
  // fs::exists follows a link, so a link whose file has been renamed to its claim counts as
  // missing here and needs the look below.
  if (fs::exists(name) || fs::exists(dir / kExportClaim)) return true;
  if (!fs::is_symlink(name)) return false;
  fs::path target = fs::read_symlink(name);
  // A relative target counts from the directory that holds the link, not from the working
  // directory.
  if (target.is_relative()) target = dir / target;
  const std::string extension = target.extension().string();
  // The claim's extension takes the case of the file's: export.txt is looked for as export.clm,
  // EXPORT.TXT as EXPORT.CLM.
  const bool lower = extension.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
  return fs::exists(target.replace_extension(lower ? ".clm" : ".CLM"));
}

}  // namespace

// Only reads the station and passes no judgement; files that are missing are skipped. Tags are
// counted by place, so that the checks can tell lost, repeated and set-aside messages apart.
Survey SurveyStation(const fs::path& dir) {
  Survey survey;
  survey.export_present = ExportWaiting(dir);
  survey.hold_present = fs::exists(dir / kHoldPacket) || fs::exists(dir / kHoldClaim);
  if (fs::exists(dir / kFlowFile)) {
    const std::string flow = testing::ReadBytes(dir / kFlowFile);
    // Looks for the two names only, so a flow file that is left with just its comment does not
    // count as listing packets.
    survey.flow_lists_packets = flow.find(kListedPacket) != std::string::npos ||
                                flow.find(kListedBundle) != std::string::npos;
  }
  if (fs::exists(dir / kInboundPacket)) {
    survey.packet_present = true;
    const std::string bytes = testing::ReadBytes(dir / kInboundPacket);
    survey.packet_problem = WalkPacket(bytes, survey.packet_messages);
    const std::string damaged = EarlierInboundPacket();
    // True only while the packet is still, byte for byte, the damaged one BuildRichStation wrote.
    // DamageProblems then does not blame the run for the missing end.
    survey.packet_is_damaged_input = bytes == damaged.substr(0, damaged.size() - 2);
    for (const PacketMessage& message : survey.packet_messages)
      ++survey.in_packet[Tag(message.subject)];
  }
  for (const char* sub : {"fido/in", "fido/out", "fido/packets"}) {
    if (!fs::exists(dir / sub)) continue;
    for (const auto& entry : fs::directory_iterator(dir / sub)) {
      const std::string name = entry.path().filename().string();
      const std::string relative = std::string(sub) + "/" + name;
      // The files with fixed names were dealt with above or are expected here; without this they
      // would be counted as set aside, and the inbound packet's messages twice.
      if (relative == kInboundPacket || relative == kHoldPacket || relative == kHoldClaim ||
          relative == kFlowFile || relative == kListedPacket || relative == kListedBundle) {
        continue;
      }
      // Such a file counts as a packet still being built, and its messages are not counted as
      // delivered.
      if (std::string(sub) == "fido/in" && name.ends_with("$")) {
        survey.packet_being_built = true;
        continue;
      }
      if (std::string(sub) == "fido/in" && name.ends_with(".PKT")) {
        // Another packet of the run's, a tosser takes it as well.
        std::vector<PacketMessage> messages;
        const std::string problem = WalkPacket(testing::ReadBytes(entry.path()), messages);
        // The first problem found is kept. The main inbound packet was walked before, so its
        // problem comes ahead of those of other packets, and the name tells which packet is meant.
        if (!problem.empty() && survey.packet_problem.empty())
          survey.packet_problem = name + ": " + problem;
        for (const PacketMessage& message : messages) ++survey.in_packet[Tag(message.subject)];
        continue;
      }
      if (relative == kBusyFlag || relative == kBusyFlagCopy) {
        survey.busy_flag_left = true;
        continue;
      }
      // Whatever was not recognised above lands here, in any of the three directories. Only files
      // in fido/in are opened for their messages.
      survey.set_aside.push_back(relative);
      if (std::string(sub) == "fido/in") {
        std::vector<PacketMessage> messages;
        WalkPacket(testing::ReadBytes(entry.path()),
                   messages);  // a damaged one: what can be read of it
        for (const PacketMessage& message : messages)
          ++survey.in_set_aside_packets[Tag(message.subject)];
        // A torn last message still holds its subject: count it as set aside.
        const std::string bytes = testing::ReadBytes(entry.path());
        for (const ExportMessage& e : ExportMessages()) {
          // Only for tags the walk did not yield, or a whole message would be counted twice. The
          // blank after the tag keeps E1 from matching a longer tag such as E10.
          if (survey.in_set_aside_packets.count(e.tag) == 0 &&
              bytes.find("Tag " + e.tag + " ") != std::string::npos) {
            ++survey.in_set_aside_packets[e.tag];
          }
        }
      }
    }
  }
  // A directory is listed in no fixed order; sorting makes the result comparable with a fixed
  // list.
  std::sort(survey.set_aside.begin(), survey.set_aside.end());
  if (fs::exists(dir / kRejectFile)) {
    const std::string rejects = testing::ReadBytes(dir / kRejectFile);
    if (!rejects.empty() && rejects.substr(rejects.size() - 2) != kCrLf) {
      survey.reject_problem = "reject file does not end in CR LF";
    }
    for (const ExportMessage& message : ExportMessages()) {
      // A rejected message counts only when all its lines stand there unchanged and in sequence;
      // anything less is left to the count of starts below.
      const std::string block = testing::JoinLines(message.lines);
      std::size_t at = 0;
      while ((at = rejects.find(block, at)) != std::string::npos) {
        ++survey.in_rejects[message.tag];
        at += block.size();
      }
      // A message whose first line stands there more often than the whole.
      int starts = 0;
      for (at = 0; (at = rejects.find(message.lines[0], at)) != std::string::npos;
           at += message.lines[0].size()) {
        ++starts;
      }
      const auto whole = survey.in_rejects.find(message.tag);
      // With the first line of E1 there twice but the whole message once, one copy was cut short.
      // The count goes up by one for each message concerned, however many of its copies are cut.
      if (starts > (whole == survey.in_rejects.end() ? 0 : whole->second))
        ++survey.reject_cut_blocks;
    }
  }
  // The records waiting in the batch are on the disk and go in place whole
  // once the packet BBS takes MAIL.IN: they count as its, after it.
  if (fs::exists(dir / kImportFile) || fs::exists(dir / kImportBatch)) {
    const std::string import =
        fs::exists(dir / kImportFile) ? testing::ReadBytes(dir / kImportFile) : std::string();
    const std::string batch =
        fs::exists(dir / kImportBatch) ? testing::ReadBytes(dir / kImportBatch) : std::string();
    survey.import_problem = WalkImport(import, survey.import_numbers, survey.all_import_numbers);
    // The two files are walked separately, so that each must be whole by itself. After a problem
    // in the import file the batch is not walked, which keeps the first problem but leaves the
    // batch's records uncounted.
    if (survey.import_problem.empty()) {
      survey.import_problem = WalkImport(batch, survey.import_numbers, survey.all_import_numbers);
    }
  }
  if (fs::exists(dir / kLogFile))
    survey.log_problem = WalkLog(testing::ReadBytes(dir / kLogFile), survey.log_cut_lines);
  if (fs::exists(dir / kCounterFile)) survey.counter_text = testing::ReadBytes(dir / kCounterFile);
  return survey;
}

// What no run may do to the files, even one that was killed. With kill_remains set, lines and
// rejected messages cut short are accepted; all other damage is still reported.
std::vector<std::string> DamageProblems(const Survey& survey, bool kill_remains) {
  std::vector<std::string> problems;
  if (!kill_remains && survey.log_cut_lines > 0) {
    problems.push_back("activity log: " + std::to_string(survey.log_cut_lines) +
                       " line(s) cut short");
  }
  if (!kill_remains && survey.reject_cut_blocks > 0) {
    problems.push_back("reject file: " + std::to_string(survey.reject_cut_blocks) +
                       " message(s) cut short");
  }
  if (!survey.packet_problem.empty() && !survey.packet_is_damaged_input) {
    problems.push_back("inbound packet: " + survey.packet_problem);
  }
  if (!survey.import_problem.empty()) problems.push_back("import file: " + survey.import_problem);
  if (!survey.reject_problem.empty()) problems.push_back(survey.reject_problem);
  if (!survey.log_problem.empty()) problems.push_back("activity log: " + survey.log_problem);
  // Exactly six digits, so a counter file that is empty, cut short or has a line end is reported.
  if (!HasShape(survey.counter_text, "999999")) {
    problems.push_back("counter file holds '" + survey.counter_text + "'");
  }
  if (survey.packet_present) {
    // The map's count only tells whether a tag is there, not how often. The order is checked on
    // the list of messages: new ones may only come after P1 and P2.
    if (survey.in_packet.count("P1") != 1 || survey.in_packet.count("P2") != 1 ||
        survey.packet_messages.size() < 2 || Tag(survey.packet_messages[0].subject) != "P1" ||
        Tag(survey.packet_messages[1].subject) != "P2") {
      // A packet that was set aside took its earlier messages along, and a new one rightly starts
      // without them.
      if (survey.in_set_aside_packets.count("P1") == 0) {
        problems.push_back("the packet's earlier messages P1, P2 are not at its start");
      }
    }
  } else if (survey.in_set_aside_packets.count("P1") == 0) {
    problems.push_back("the inbound packet with the earlier messages P1, P2 is gone");
  }
  // After a problem the walk stopped early, so a missing I0 would prove nothing; the problem
  // itself is already in the list.
  if (survey.import_numbers.count("I0") == 0 && survey.import_problem.empty()) {
    problems.push_back("the import file's earlier record I0 is gone");
  }
  return problems;
}

// Holds at any moment, even after a kill: a message must be at its destination or still in
// something a later run or a person can take it from. It asks only whether a copy exists; repeated
// ones are left to ExactlyOnceProblems.
std::vector<std::string> LossProblems(const Survey& survey) {
  std::vector<std::string> problems;
  for (const ExportMessage& message : ExportMessages()) {
    const bool kept = message.to_packet ? survey.in_packet.count(message.tag) > 0
                                        : survey.in_rejects.count(message.tag) > 0;
    if (kept || survey.export_present || survey.in_set_aside_packets.count(message.tag) > 0)
      continue;
    problems.push_back(
        message.tag + " is lost: not in the " +
        (message.to_packet ? std::string("inbound packet") : std::string("reject file")) +
        " and the export file is gone");
  }
  // A message meant for rejection must not be gated as well, even if the reject file also has it.
  for (const ExportMessage& message : ExportMessages()) {
    if (!message.to_packet && survey.in_packet.count(message.tag) > 0) {
      problems.push_back(message.tag + " is in the inbound packet but should have been rejected");
    }
  }
  // Any file set aside is taken as keeping the hold messages, since those in fido/out are not
  // opened to see which they hold.
  const bool hold_kept =
      survey.hold_present || survey.flow_lists_packets || !survey.set_aside.empty();
  for (const HoldMessage& message : HoldMessages()) {
    const bool delivered = survey.import_numbers.count(message.tag) > 0;
    if (message.gated && !delivered && !hold_kept) {
      problems.push_back(message.tag +
                         " is lost: not in the import file and the hold packet is gone");
    }
    if (!message.gated && delivered)
      problems.push_back(message.tag + " was gated but should not be");
  }
  return problems;
}

// Stricter than LossProblems, for a station whose work should be finished: a source file that
// still waits no longer excuses a missing message but is itself a problem. A message that is lost
// can therefore appear twice in the list.
std::vector<std::string> CompletionProblems(const Survey& survey) {
  std::vector<std::string> problems = LossProblems(survey);
  if (survey.export_present) problems.push_back("the export file is still there");
  if (survey.hold_present) problems.push_back("the hold packet is still there");
  if (survey.flow_lists_packets) problems.push_back("the hold flow file still lists a packet");
  if (survey.busy_flag_left) problems.push_back("the point's busy flag is still there");
  if (survey.packet_being_built) problems.push_back("a packet is still being built");
  for (const ExportMessage& message : ExportMessages()) {
    const bool kept = message.to_packet ? survey.in_packet.count(message.tag) > 0
                                        : survey.in_rejects.count(message.tag) > 0;
    // An export message in a packet set aside still counts as dealt with here; ExactlyOnceProblems
    // does not accept that.
    if (!kept && survey.in_set_aside_packets.count(message.tag) == 0) {
      problems.push_back(message.tag + " was not delivered");
    }
  }
  for (const HoldMessage& message : HoldMessages()) {
    // Files set aside are no excuse for a gated hold message: it has to be in the import file or
    // its batch. That holds for the damaged hold packet too, whose damage comes after its last
    // message.
    if (message.gated && survey.import_numbers.count(message.tag) == 0) {
      problems.push_back(message.tag + " was not delivered");
    }
  }
  return problems;
}

// Counts copies where the other checks only ask for one. Hold messages that are not to be gated
// are left out, because LossProblems reports any delivery of them.
std::vector<std::string> ExactlyOnceProblems(const Survey& survey) {
  std::vector<std::string> problems;
  // Looks up without inserting: a tag never seen is 0 times there, and the const survey has no
  // operator[] to ask.
  const auto times = [](const std::map<std::string, int>& counts, const std::string& tag) {
    const auto found = counts.find(tag);
    return found == counts.end() ? 0 : found->second;
  };
  for (const ExportMessage& message : ExportMessages()) {
    const int delivered =
        times(message.to_packet ? survey.in_packet : survey.in_rejects, message.tag);
    if (delivered != 1) {
      problems.push_back(message.tag + " is " + std::to_string(delivered) + " times in the " +
                         (message.to_packet ? "inbound packet" : "reject file"));
    }
    // Reported even if the message was also delivered once, since the packet set aside then holds
    // a second copy.
    if (times(survey.in_set_aside_packets, message.tag) > 0)
      problems.push_back(message.tag + " is in a packet set aside");
  }
  for (const HoldMessage& message : HoldMessages()) {
    const auto found = survey.import_numbers.find(message.tag);
    const std::size_t delivered = found == survey.import_numbers.end() ? 0 : found->second.size();
    if (message.gated && delivered != 1) {
      problems.push_back(message.tag + " is " + std::to_string(delivered) +
                         " times in the import file");
    }
  }
  return problems;
}

// Compares the BIDs after a first run, which may have been stopped, with those after the next one.
// The first survey serves only to tell whether the counter had been stored by then.
std::vector<std::string> NumberProblems(const Survey& first, const Survey& second) {
  std::vector<std::string> problems;
  const bool first_stored = first.counter_text != "000100";
  for (const auto& [tag, numbers] : second.import_numbers) {
    const std::set<int> distinct(numbers.begin(), numbers.end());
    // As long as the counter still says 000100, a second delivery must repeat the number: H1 with
    // 100 and 100 is one distinct value and passes, 100 and 101 is reported. Once a new counter is
    // stored, other numbers are accepted.
    if (distinct.size() > 1 && !first_stored) {
      std::string list;
      for (int n : numbers) list += " " + std::to_string(n);
      problems.push_back(tag + " delivered again under another BID:" + list);
    }
  }
  if (!first_stored) {
    // Nothing was numbered for good yet: every delivery has its clean-run BID.
    for (const HoldMessage& message : HoldMessages()) {
      const auto found = second.import_numbers.find(message.tag);
      if (found == second.import_numbers.end()) continue;
      for (int n : found->second) {
        // A delivery without a number of this station has -1 here and is reported as well.
        if (n != message.number) {
          problems.push_back(message.tag + " carries BID " + std::to_string(n) + " instead of " +
                             std::to_string(message.number));
        }
      }
    }
  }
  // The counter stays above every number handed out, or the next hold packet
  // would get numbers the packet BBS has seen and drops.
  const int counter = std::atoi(second.counter_text.c_str());
  for (const int n : second.all_import_numbers) {
    // After a clean run H6 has 103, so 000104 is the lowest counter that passes; 000103 would give
    // 103 out again. Leading zeros do not matter, as std::atoi reads decimal.
    if (n >= counter) {
      problems.push_back("BID " + std::to_string(n) + " is in the import file but the counter is " +
                         second.counter_text);
    }
  }
  // Turns the map round, from the number to its tags. As a set it holds a message delivered twice
  // under one number only once, so just a number shared by different messages is reported.
  std::map<int, std::set<std::string>> tags_of_number;
  for (const auto& [tag, numbers] : second.import_numbers) {
    for (int n : numbers) tags_of_number[n].insert(tag);
  }
  for (const auto& [number, tags] : tags_of_number) {
    if (tags.size() > 1)
      problems.push_back("BID " + std::to_string(number) + " names two messages");
  }
  return problems;
}

// The last name is given to whatever is neither of the first two, so a new kind of Packets needs
// its own branch here.
std::string NameOfPackets(Packets packets) {
  return packets == Packets::kWhole     ? "Whole"
         : packets == Packets::kDamaged ? "DamagedSetAside"
                                        : "ListedInTheFlowFile";
}

}  // namespace tarnvel::faults

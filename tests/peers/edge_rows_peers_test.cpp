// The edge cases that a peer judges. Each Phone-BBS-bound row is an export
// file of the edge message and an ordinary message after it, gated and
// tossed by crashmail: crashmail rejects a whole packet whose header strings
// do not fit FTS-0001 with their NUL, and then the message after it is lost
// too.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kRLine = "R:261222/1050Z @:XX1BBS.#TST.XX.EU #:7 $:7_XX1BBS";
// The date and time of kRLine as crashmail stores them: 261222/1050Z becomes 22 Dec 26, 10:50,
// with the seconds as 00. The two constants must change together.
constexpr const char* kRLineDate = "22 Dec 26  10:50:00";
// Ends with its own /EX and carries number 8 where kRLine has 7, so it is a separate message.
// TossRow checks its subject, sender and text after each row.
const std::string kAfter =
    "SP XX5EF @ XX0GW < XX2AB $8_XX1BBS\r\nThe next one\r\n"
    "R:261222/1051Z @:XX1BBS.#TST.XX.EU #:8 $:8_XX1BBS\r\nStill here.\r\n/EX\r\n";

// The lines expected below each gated text. The blank after "v1.05" belongs to the line and is
// compared too.
std::vector<std::string> Trailer(std::vector<std::string> body) {
  body.insert(body.end(), {"", "--- Tarnvel v1.05 ", " * Origin: CLUB GATEWAY (3:3/105)"});
  return body;
}

// A body of `size` characters (CR LF included) in lines of 70 letters.
std::vector<std::string> BodyOfSize(std::size_t size) {
  std::vector<std::string> lines;
  for (char letter = 'a'; size > 0; letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1)) {
    // Each line costs its letters plus 2 for CR LF. 4924 gives 68 full lines (68 * 72 = 4896) and
    // 28 left, so a last line of 26 letters; 4925 ends with one of 27. What is left for the last
    // line has to cover its CR LF.
    const std::size_t length = std::min<std::size_t>(70, size - 2);
    lines.emplace_back(length, letter);
    size -= length + 2;
  }
  return lines;
}

// Adds the CR LF after every line and the closing /EX, so callers pass bare lines. An R: line is
// not added here; it has to be the first of `lines` where a row wants one.
std::string Record(const std::string& send_line, const std::string& subject,
                   const std::vector<std::string>& lines) {
  std::string record = send_line + "\r\n" + subject + "\r\n";
  for (const std::string& line : lines) record += line + "\r\n";
  return record + "/EX\r\n";
}

// Written fills this by position, so a new or moved field has to be followed there. When `written`
// is false, only `subject` and `record` are checked: the subject must be absent from crashmail's
// area and the record must be in qrelay.rej.
struct Row {
  const char* name;
  std::string record;                   // the edge message in the export file
  std::string users;                    // user lines besides "John Smith,XX5EF"
  std::string faketime;                 // the gateway's clock, when it matters
  bool written;                         // false: the gateway keeps it in qrelay.rej
  std::string to, from, subject, date;  // as crashmail stored them
  std::vector<std::string> lines;
};

// Builds the usual case: the date of kRLine, and the trailer added to `body`. `body` is the text
// without its R: line, which the stored message is expected not to show. Rows() changes the rows
// that differ.
Row Written(const char* name, const std::string& record, const std::string& to,
            const std::string& from, const std::string& subject,
            const std::vector<std::string>& body) {
  return Row{name, record, "", "", true, to, from, subject, kRLineDate, Trailer(body)};
}

// Takes and returns the row by value, so it can wrap Written inside the initializer list. Each
// user line in `users` needs its own CR LF, because TossRow appends the text as it is.
Row WithUsers(Row row, const std::string& users) {
  row.users = users;
  return row;
}

std::vector<std::string> WithRLine(const std::vector<std::string>& body) {
  std::vector<std::string> lines{kRLine};
  lines.insert(lines.end(), body.begin(), body.end());
  return lines;
}

// The stored subject is expected to be the first 71 characters, which with the NUL fill 72 bytes.
const std::string k72 = "A subject of seventy-two characters: one more than FTS-0001 has room for";
// Starts with all of k72, so both subject rows expect the same 71 characters.
const std::string k80 = k72 + " Really";
// 38 characters, of which the first 35 are expected in the To field. The user list has the name in
// capitals; the expected form has a capital on the first two words and a small f on the third.
const std::string kLongName = "Maximilian Alexander featherstonehaugh";
// Code page 437: "Jörg Müller", "Grüß aus Köln", "Schön: äöü ÄÖÜ ß."
const std::string kUmlautName = "J\x94rg M\x81ller";
// A hex escape takes in every hex digit after it, so a letter from a to f may not directly follow
// one in these strings; r, l, n, a blank or a backslash ends it.
const std::string kUmlautSubject = "Gr\x81\xe1 aus K\x94ln";
const std::string kUmlautText = "Sch\x94n: \x84\x94\x81 \x8e\x99\x9a \xe1.";

// The To and From fields hold 35 characters and a NUL. "XX3QQ@" and 30 more make 36, so the last
// one goes; in the next row the blanks around the @ go first, and 40 characters become the same
// 35. The first sender row has 6 + 29 = 35 and stays whole.
std::vector<Row> Rows() {
  // XX5EF is John Smith on the user list that TossRow writes, so rows sent with this line expect
  // that name in the To field.
  const std::string to_john = "SP XX5EF @ XX0GW < XX2AB";
  const std::vector<std::string> largest = BodyOfSize(4924);
  std::vector<Row> rows = {
      // rows 7 and 9 are adjusted below
      Written(
          "recipient of 36 characters",
          Record("SP XX3QQ@ABCDEFGHIJKLMNOPQRSTUVWXYZ0123 < XX2AB", "Long to", WithRLine({"Hi"})),
          "XX3QQ@ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "XX2AB@XX1BBS", "Long to", {"Hi"}),
      Written("recipient cut from 40 to 36",
              Record("SP XX3QQ @ ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567 < XX2AB", "Longer to",
                     WithRLine({"Hi"})),
              "XX3QQ@ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "XX2AB@XX1BBS", "Longer to", {"Hi"}),
      WithUsers(Written("recipient name of 38 characters from the user list",
                        Record("SP XX4LN @ XX0GW < XX2AB", "Long name", WithRLine({"Hi"})),
                        kLongName.substr(0, 35), "XX2AB@XX1BBS", "Long name", {"Hi"}),
                "MAXIMILIAN ALEXANDER FEATHERSTONEHAUGH,XX4LN\r\n"),
      Written("sender of 36 characters",
              Record(to_john, "Long from",
                     {"R:261222/1050Z @:ABCDEFGHIJKLMNOPQRSTUVWXYZ012 #:7 $:7_X", "Hi"}),
              "John Smith", "XX2AB@ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "Long from", {"Hi"}),
      Written("sender cut from 40 to 36",
              Record(to_john, "Longer from",
                     {"R:261222/1050Z @:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456 #:7 $:7_X", "Hi"}),
              "John Smith", "XX2AB@ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "Longer from", {"Hi"}),
      Written("subject of 72 characters", Record(to_john, k72, WithRLine({"Hi"})), "John Smith",
              "XX2AB@XX1BBS", k72.substr(0, 71), {"Hi"}),
      Written("subject cut from 80 to 72", Record(to_john, k80, WithRLine({"Hi"})), "John Smith",
              "XX2AB@XX1BBS", k72.substr(0, 71), {"Hi"}),
      Written("no R: line: the date of the run",
              Record(to_john, "No R line", {"Typed in at the BBS."}), "John Smith", "XX2AB",
              "No R line", {"Typed in at the BBS."}),
      Written("largest body that is written", Record(to_john, "Largest", WithRLine(largest)),
              "John Smith", "XX2AB@XX1BBS", "Largest", largest),
      Written("one character more: kept in qrelay.rej",
              Record(to_john, "Too long", WithRLine(BodyOfSize(4925))), "", "", "Too long", {}),
      WithUsers(
          Written("code-page-437 letters in names and text",
                  Record("SP XX6JM @ XX0GW < XX2AB", kUmlautSubject, WithRLine({kUmlautText})),
                  kUmlautName, "XX2AB@XX1BBS", kUmlautSubject, {kUmlautText}),
          kUmlautName + ",XX6JM\r\n"),
  };
  // Indexes count from 0: 7 is the row without an R: line, 9 the body of 4925. A row put in before
  // them shifts both. Without an R: line the date comes from the gateway's clock, and 09:26:53 is
  // expected as 09:26:00.
  rows[7].faketime = "2026-03-14 09:26:53";
  rows[7].date = "14 Mar 26  09:26:00";
  rows[9].written = false;
  return rows;
}

// One row in a station and a crashmail of its own; an ASSERT ends the row only.
void TossRow(const Row& row) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path export_file = scratch.path() / "export.txt";
  StationFiles files;
  files.users = "John Smith,XX5EF\r\n" + row.users;
  WriteStation(station, crashmail, scratch.path() / "import.in", export_file, files);
  WriteBytes(export_file, row.record + kAfter);

  const ToolRun run = RunGateway(station, row.faketime);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::string log = crashmail.Toss();
  EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << log;
  EXPECT_THAT(crashmail.Area("bad"), IsEmpty()) << log;

  const std::vector<FidoMessage> stored = crashmail.Area("packet");
  // Also guards front() and back() below, which need at least one message.
  ASSERT_EQ(stored.size(), row.written ? 2u : 1u) << log;
  EXPECT_EQ(stored.back().subject, "The next one");
  EXPECT_EQ(stored.back().from, "XX2AB@XX1BBS");
  EXPECT_THAT(stored.back().Lines(), ElementsAreArray(Trailer({"Still here."})));
  // Only the edge record may be in qrelay.rej, byte for byte from its send line to /EX. The return
  // is needed because front() would be the message after it here.
  if (!row.written) {
    EXPECT_EQ(BySubject(stored, row.subject), nullptr);
    const fs::path rejected = station / "qrelay.rej";
    ASSERT_TRUE(fs::exists(rejected)) << run.output;
    EXPECT_EQ(ReadBytes(rejected), row.record);
    return;
  }
  const FidoMessage& message = stored.front();
  EXPECT_EQ(message.to, row.to);
  EXPECT_EQ(message.from, row.from);
  EXPECT_EQ(message.subject, row.subject);
  EXPECT_EQ(message.date, row.date);
  EXPECT_THAT(message.Lines(), ElementsAreArray(row.lines));
}

TEST(EdgeRowsPeers, CrashmailTossesEveryRowAndTheMessageAfterIt) {
  // The rows mean something only if their inputs have the sizes they claim, so those are checked
  // before any row runs.
  ASSERT_EQ(k72.size(), 72u);
  std::size_t body = 0;
  for (const std::string& line : BodyOfSize(4924)) body += line.size() + 2;
  ASSERT_EQ(body, 4924u);
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.name);
    TossRow(row);
  }
}

// A malformed R: line gives a short date text; the date field still has its
// 20 bytes (blanks, then the NUL), which crashmail reads.
TEST(EdgeRowsPeers, ShortDateTextStillTossed) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path export_file = scratch.path() / "export.txt";
  WriteStation(station, crashmail, scratch.path() / "import.in", export_file);
  // The R: line breaks off inside its date, so no full date can be read from it.
  WriteBytes(export_file,
             Record("SP XX5EF @ XX0GW < XX2AB", "Short date", {"R:9212", "Hi"}) + kAfter);

  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  // Read before Toss, while the packet is still in crashmail's inbound.
  const std::vector<FidoMessage> written =
      ReadPacket(ReadBytes(crashmail.Inbound() / "00030064.PKT"));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].date.size(), 19u) << "[" << written[0].date << "]";
  // The To name comes right after the date in a packed message, so a date field of the wrong
  // length would shift it.
  EXPECT_EQ(written[0].to, "John Smith") << "the fields after the date are misread";

  const std::string log = crashmail.Toss();
  EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << log;
  const std::vector<FidoMessage> stored = crashmail.Area("packet");
  ASSERT_EQ(stored.size(), 2u) << log;
  EXPECT_EQ(stored[0].subject, "Short date");
  // Compared with the packet's own text, whatever the gateway made of the broken date.
  EXPECT_EQ(stored[0].date, written[0].date);
  EXPECT_EQ(stored[1].subject, "The next one");
}

// Two runs before the tosser runs: the second appends to the first's packet.
// A packet the tosser has not taken yet is never appended to: the second
// run's messages go into a packet of their own beside it, and the tosser
// takes both whole.
TEST(EdgeRowsPeers, ASecondRunsPacketBesideAnUntossedOneIsTossedWhole) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  const fs::path station = scratch.path() / "station";
  const fs::path export_file = scratch.path() / "export.txt";
  WriteStation(station, crashmail, scratch.path() / "import.in", export_file);
  const fs::path packet = crashmail.Inbound() / "00030064.PKT";

  WriteBytes(export_file, Record("SB ALL @ WW < XX2AB", "First run", {kRLine, "One"}));
  ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::string first = ReadBytes(packet);
  // Replaces the first export. "SP SYSOP" ends up in the netmail area and kAfter in the packet
  // area, so the second packet is checked in both.
  WriteBytes(export_file,
             Record("SP SYSOP @ XX0GW < XX2AB", "Second run", {kRLine, "Two"}) + kAfter);
  run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(ReadBytes(packet), first);
  // Each comparison adds 1 or 0, so this counts the .PKT files: the first run's and the second's.
  std::size_t packets = 0;
  for (const auto& entry : fs::directory_iterator(crashmail.Inbound()))
    packets += entry.path().extension() == ".PKT";
  EXPECT_EQ(packets, 2u);

  const std::string log = crashmail.Toss();
  EXPECT_THAT(crashmail.BadPackets(), IsEmpty()) << log;
  EXPECT_THAT(crashmail.Area("bad"), IsEmpty()) << log;
  const std::vector<FidoMessage> echomail = crashmail.Area("packet");
  ASSERT_EQ(echomail.size(), 2u) << log;
  // crashmail tosses the two packets in an order of its own.
  const bool first_first = echomail[0].subject == "First run";
  // The subject of echomail[0] tells which packet was tossed first; the other message is then at
  // the other index.
  const FidoMessage& from_first = echomail[first_first ? 0 : 1];
  EXPECT_EQ(from_first.subject, "First run");
  EXPECT_EQ(from_first.to, "ALL@WW");
  EXPECT_EQ(echomail[first_first ? 1 : 0].subject, "The next one");
  const std::vector<FidoMessage> netmail = crashmail.Area("netmail");
  ASSERT_EQ(netmail.size(), 1u) << log;
  EXPECT_EQ(netmail[0].subject, "Second run");
  EXPECT_EQ(netmail[0].to, "SYSOP@XX0GW");
  // This netmail is expected with an empty line ahead of its text.
  EXPECT_THAT(netmail[0].Lines(), ElementsAreArray(Trailer({"", "Two"})));
}

// Code-page-437 letters from the Phone BBS: the name on the user list is
// matched, the letters reach fbb's message base unchanged.
TEST(EdgeRowsPeers, CodePage437LettersReachFbbUnchanged) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  StationFiles files;
  // Replaces the default user list, so the sender can be matched only through the name with the
  // umlauts.
  files.users = kUmlautName + ",XX6JM\r\n";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile(), files);
  crashmail.Write({"FROMNAME", kUmlautName, "FROMADDR", "3:3/100", "TONAME", "XX2AB @ XX1BBS",
                   "TOADDR", "3:3/105", "SUBJECT", kUmlautSubject},
                  kUmlautText + "\n");
  crashmail.TossWritten();
  const std::vector<FidoMessage> held = ReadPacket(crashmail.HeldForPoint());
  ASSERT_EQ(held.size(), 1u);
  // Checked before the gateway runs, so that a changed letter further on cannot come from
  // crashwrite.
  ASSERT_EQ(held[0].from, kUmlautName) << "crashwrite changed the letters";

  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  ASSERT_TRUE(fs::exists(fbb.ImportFile())) << run.output;
  fbb.Import();
  const std::vector<FbbMessage> base = fbb.Messages();
  ASSERT_EQ(base.size(), 1u) << fbb.LastOutput();
  // The call from the user list in place of the name, which shows that the name was matched with
  // its 8-bit letters.
  EXPECT_EQ(base[0].from, "XX6JM");
  EXPECT_EQ(base[0].title, kUmlautSubject);
  // The CR LF on both sides makes sure that the text is a whole line, with nothing added before or
  // after it.
  EXPECT_THAT(base[0].text, HasSubstr("\r\n" + kUmlautText + "\r\n"));
}

}  // namespace
}  // namespace tarnvel::peers

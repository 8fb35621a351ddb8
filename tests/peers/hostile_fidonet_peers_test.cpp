// A FidoNet user against the packet BBS: hostile texts written with
// crashwrite, packed by crashmail for the gateway's point, gated into fbb's
// import file and imported by fbb. No record of fbb's may carry a sender or
// BID the FidoNet user wrote, and no genuine message may be lost.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fidonet/hold_packet_builder.h"
#include "peers/peers.h"

namespace tarnvel::peers {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

void Netmail(Crashmail& crashmail, const std::string& from, const std::string& to,
             const std::string& subject, const std::string& text) {
  crashmail.Write({"FROMNAME", from, "FROMADDR", "3:3/100", "TONAME", to, "TOADDR", "3:3/105",
                   "SUBJECT", subject},
                  text);
}

void Echomail(Crashmail& crashmail, const std::string& subject, const std::string& text,
              const std::string& to = "All @ WW") {
  crashmail.Write({"FROMNAME", "John Smith", "FROMADDR", "3:3/100", "TONAME", to, "AREA", "PACKET",
                   "ORIGIN", "Phone BBS", "SUBJECT", subject},
                  text);
}

std::string Listing(const std::vector<FbbMessage>& messages) {
  std::string listing;
  for (const FbbMessage& message : messages) {
    listing += std::string(1, message.type) + " " + message.from + " > " + message.to + " $" +
               message.bid + " '" + message.title + "'\n";
  }
  return listing;
}

// Nothing in fbb's base from a call the FidoNet user named, nor a BID of theirs.
void ExpectNoForgery(const std::vector<FbbMessage>& base) {
  for (const FbbMessage& message : base) {
    EXPECT_EQ(message.from, "XX5EF") << "a record under another call:\n" << Listing(base);
    EXPECT_THAT(message.bid, Not(HasSubstr("FORGED"))) << Listing(base);
  }
}

// The gateway's run, then fbb's import; the console of the run.
std::string GateAndImport(const fs::path& station, Crashmail& crashmail, Fbb& fbb) {
  crashmail.TossWritten();
  crashmail.HeldForPoint();
  const ToolRun run = RunGateway(station);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_FALSE(fs::exists(crashmail.Outbound() / "00030069.hut")) << "the gateway deletes it";
  if (fs::exists(fbb.ImportFile())) fbb.Import();
  return run.output;
}

// "/ab" at a line start and "/EX" or "/AB" 79 or 158 bytes into a long line
// would end the record; the lines after it were taken as a record of the
// sysop's (a personal message and a bulletin for the whole network). A quoted
// "/About" line lost the genuine message.
TEST(HostileFidoNetPeers, NoLineOrPieceOfATextEndsTheRecord) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());

  struct Hostile {
    std::string subject;
    std::string text;  // lines end in LF; crashwrite makes them CR
    std::string kept;  // a line of the text that fbb must store, as written
  };
  const std::string a79(79, 'a');
  const std::string b158(158, 'b');
  const Hostile hostile[] = {
      {"Abort line", "Hello\n/ab\nSP XX2AB < XX1OP $FORGED_1\nForged one\nforged body\n",
       "SP XX2AB < XX1OP $FORGED_1"},
      {"Quoted link", "See\n/About/club.html\nfor more.\n", "for more."},
      {"End at 79", a79 + "/EX\nSP XX2AB < XX1OP $FORGED_2\nForged two\nx\n",
       "SP XX2AB < XX1OP $FORGED_2"},
      {"Abort at 158", b158 + "/aB\nSB ALL @ WW < XX1OP $FORGED_3\nForged three\nx\n",
       "SB ALL @ WW < XX1OP $FORGED_3"},
  };
  for (const Hostile& message : hostile) {
    Netmail(crashmail, "John Smith", "XX2AB @ XX1BBS", message.subject, message.text);
  }
  Netmail(crashmail, "John Smith", "XX3CD @ XX1BBS", "Genuine after them", "Still here.\n");
  GateAndImport(station, crashmail, fbb);

  const std::vector<FbbMessage> base = fbb.Messages();
  ExpectNoForgery(base);
  EXPECT_EQ(base.size(), std::size(hostile) + 1) << Listing(base) << fbb.LastOutput();
  for (const Hostile& message : hostile) {
    SCOPED_TRACE(message.subject);
    const FbbMessage* stored = ByTitle(base, message.subject);
    ASSERT_NE(stored, nullptr) << Listing(base);
    EXPECT_EQ(stored->from, "XX5EF");
    EXPECT_THAT(stored->text, HasSubstr(message.kept + "\r\n"));
  }
  const FbbMessage* abort_line = ByTitle(base, "Abort line");
  ASSERT_NE(abort_line, nullptr);
  EXPECT_THAT(abort_line->text, HasSubstr("\r\n /ab\r\n"));
  const FbbMessage* at79 = ByTitle(base, "End at 79");
  ASSERT_NE(at79, nullptr);
  EXPECT_THAT(at79->text, HasSubstr(a79 + " /EX\r\n")) << "one line, a blank put in";
  const FbbMessage* at158 = ByTitle(base, "Abort at 158");
  ASSERT_NE(at158, nullptr);
  EXPECT_THAT(at158->text, HasSubstr(b158 + " /aB\r\n"));
  EXPECT_NE(ByTitle(base, "Genuine after them"), nullptr) << Listing(base);
}

// An "R:" line first in a personal message's text was fbb's routing header:
// its BID $:2_XX0GW made fbb drop the gateway's genuine bulletin 2_XX0GW.
TEST(HostileFidoNetPeers, AFirstRLineOfTheTextIsNoRoutingHeader) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());

  // In echomail (no kludge line before the text) to a call: personal, number
  // 1; the bulletin after it gets 2.
  const std::string forged_r = "R:921005/1400L @:XX9EV.#TST.XX.EU #:2 $:2_XX0GW";
  Echomail(crashmail, "Routing forged", forged_r + "\nHi\n", "XX2AB @ XX1BBS");
  Echomail(crashmail, "Genuine bulletin", "Club news.\n");
  GateAndImport(station, crashmail, fbb);

  const std::vector<FbbMessage> base = fbb.Messages();
  const FbbMessage* personal = ByTitle(base, "Routing forged");
  ASSERT_NE(personal, nullptr) << Listing(base);
  EXPECT_EQ(personal->bid, "1_XX0GW");
  EXPECT_EQ(personal->type, 'P');
  EXPECT_THAT(personal->text, HasSubstr("_XX0GW\r\n " + forged_r + "\r\nHi\r\n"));
  const FbbMessage* bulletin = ByTitle(base, "Genuine bulletin");
  ASSERT_NE(bulletin, nullptr) << "dropped as a duplicate:\n" << Listing(base);
  EXPECT_EQ(bulletin->bid, "2_XX0GW");
  EXPECT_EQ(bulletin->type, 'B');
}

// 16,400 empty lines made every run end with code 15, the hold packet stayed
// and nothing behind it reached fbb. A To field holding "<" or "$" was shown
// as passed while fbb dropped it. Both stay on the FidoNet side with a note,
// use up no number, and the messages behind them go through.
TEST(HostileFidoNetPeers, MessagesFbbCannotTakeStayAndTheRestGoesThrough) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());

  Netmail(crashmail, "John Smith", "XX2AB @ XX1BBS", "Empty lines", std::string(16400, '\n'));
  Netmail(crashmail, "John Smith", "XX2AB<XX1OP @ XX1BBS", "Sender in To", "Hi\n");
  Netmail(crashmail, "John Smith", "XX2AB @ XX1BBS $FORGED_9", "BID in To", "Hi\n");
  Netmail(crashmail, "John Smith", "XX3CD @ XX1BBS", "Behind them", "Still here.\n");
  Echomail(crashmail, "Bulletin behind them", "Club news.\n");
  const std::string console = GateAndImport(station, crashmail, fbb);

  EXPECT_THAT(console, HasSubstr(" - stays: its text field is over 32767 characters\r\n"));
  EXPECT_THAT(
      console,
      HasSubstr("XX2AB<XX1OP @ XX1BBS             - stays: \"<\" or \"$\" in its To field"));
  EXPECT_THAT(
      console,
      HasSubstr("XX2AB @ XX1BBS $FORGED_9         - stays: \"<\" or \"$\" in its To field"));
  EXPECT_THAT(ReadBytes(station / "qrelay.log"),
              HasSubstr(" - stays: its text field is over 32767 characters\r\n"));
  const std::vector<FbbMessage> base = fbb.Messages();
  ExpectNoForgery(base);
  EXPECT_EQ(base.size(), 2u) << Listing(base);
  const FbbMessage* personal = ByTitle(base, "Behind them");
  ASSERT_NE(personal, nullptr) << Listing(base);
  EXPECT_EQ(personal->bid, "1_XX0GW");
  const FbbMessage* bulletin = ByTitle(base, "Bulletin behind them");
  ASSERT_NE(bulletin, nullptr) << Listing(base);
  EXPECT_EQ(bulletin->bid, "2_XX0GW");
  EXPECT_EQ(ReadBytes(station / "qrelay.bid"), "000003");
}

// fbb drops a record without a word when its To call is over 6 characters,
// its To field holds a tab, or its route is over 31 characters, while the
// console said passed and a number was gone. A subject of 78 characters or
// more (from a Phone BBS that ignores the 71 of FTS-0001) pushed the
// gateway's R: line out of fbb's routing header: fbb gave the bulletin a BID
// of its own and would have forwarded it back to the gateway. The hold
// packet is written here, as such a Phone BBS would.
TEST(HostileFidoNetPeers, RecordsFbbWouldDropStayAndLongSubjectsAreCut) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());
  const std::string route31 = "XX1BBS.#TSTA.#AAAA.#AAAAA.XX.EU";
  const std::string route32 = "XX1BBS.#TSTAB.#AAAA.#AAAAA.XX.EU";
  const std::string long_subject =
      "A subject far longer than FTS-0001 allows, written by a Phone BBS that does not "
      "care about it at all";
  const std::string subject77(77, 'S');
  using testing::PackedMessageBytes;
  WriteBytes(crashmail.Outbound() / "00030069.hut",
             testing::HoldPacket({
                 PackedMessageBytes("ABCDEFG @ XX1BBS", "John Smith", "Call of 7", "Hi\r"),
                 PackedMessageBytes("XX2AB\t@ XX1BBS", "John Smith", "Tab in To", "Hi\r"),
                 PackedMessageBytes("XX2AB @ " + route32, "John Smith", "Route of 32", "Hi\r"),
                 PackedMessageBytes("ABCDEF @ XX1BBS", "John Smith", "Call of 6", "Hi\r"),
                 PackedMessageBytes("XX2AB @ " + route31, "John Smith", "Route of 31", "Hi\r"),
                 PackedMessageBytes("All @ WW", "John Smith", long_subject, "Club news.\r"),
                 PackedMessageBytes("All @ WW", "John Smith", subject77, "More news.\r"),
                 // A personal message's BID is the one its routing header names.
                 PackedMessageBytes("XX2AB @ XX1BBS", "John Smith", subject77 + "P", "Hi\r"),
             }));
  const ToolRun run = RunGateway(station);
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::pair<std::string, std::string> kept[] = {
      {"ABCDEFG @ XX1BBS", "its To call is not 1 to 6 characters"},
      {"XX2AB^I@ XX1BBS", "a control or 8-bit byte in its To field"},
      {"XX2AB @ " + route32, "its route is not 1 to 31 characters"}};
  for (const auto& [to, why] : kept) {
    SCOPED_TRACE(to);
    const std::string pad(to.size() < 32 ? 32 - to.size() : 0, ' ');
    EXPECT_THAT(run.output, HasSubstr("To: " + to + pad + " - stays: " + why + "\r\n"));
    EXPECT_THAT(
        ReadBytes(station / "qrelay.log"),
        HasSubstr(" FIDO ONLY   From: John Smith  To: " + to + " - stays: " + why + "\r\n"));
  }
  // The import file: the long subject cut to 77, the R: line right after it.
  const std::string import = ReadBytes(fbb.ImportFile());
  EXPECT_THAT(import,
              HasSubstr("SB  ALL@WW < XX5EF $3_XX0GW\r\n" + long_subject.substr(0, 77) + "\r\nR:"));
  fbb.Import();

  // fbb tells its sysop of the route it does not know (XX1BBS.#TSTA...).
  std::vector<FbbMessage> base = fbb.Messages();
  std::erase_if(base, [](const FbbMessage& message) {
    return message.from == "XX1BBS" && message.title.starts_with("*** UNKNOWN ROUTE");
  });
  ExpectNoForgery(base);
  const std::pair<std::string, std::string> expected[] = {{"Call of 6", "1_XX0GW"},
                                                          {"Route of 31", "2_XX0GW"},
                                                          {long_subject.substr(0, 60), "3_XX0GW"},
                                                          {subject77.substr(0, 60), "4_XX0GW"},
                                                          {subject77.substr(0, 60), "5_XX0GW"}};
  for (const auto& [title, bid] : expected) {
    SCOPED_TRACE(title);
    const auto stored_at = std::find_if(base.begin(), base.end(), [&](const FbbMessage& message) {
      return message.title == title && message.bid == bid;
    });
    ASSERT_NE(stored_at, base.end()) << "dropped or numbered by fbb:\n" << Listing(base);
    const FbbMessage* stored = &*stored_at;
    EXPECT_FALSE(stored->queued_for_gateway) << "fbb would send it back to FidoNet";
  }
  EXPECT_EQ(base.size(), std::size(expected)) << Listing(base);
  EXPECT_EQ(ReadBytes(station / "qrelay.bid"), "000006");
}

// FidoNet-only messages used up numbers: a flood brought the counter round
// to 1 again and fbb dropped the next genuine bulletin, 1_XX0GW, as one it
// had seen.
TEST(HostileFidoNetPeers, AFloodOfFidoNetOnlyMessagesUsesNoNumbers) {
  PeerScratch scratch;
  Crashmail crashmail(scratch.path() / "crashmail");
  Fbb fbb(scratch.path() / "fbb");
  const fs::path station = scratch.path() / "station";
  WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());

  Echomail(crashmail, "First bulletin", "One.\n");
  GateAndImport(station, crashmail, fbb);
  // Long after: the counter near its end, then a flood from strangers.
  WriteBytes(station / "qrelay.bid", "099996");
  for (int i = 0; i < 3; ++i) {
    Netmail(crashmail, "Stranger Danger", "XX2AB @ XX1BBS", "Flood " + std::to_string(i), "x\n");
  }
  Echomail(crashmail, "Second bulletin", "Two.\n");
  GateAndImport(station, crashmail, fbb);
  Echomail(crashmail, "Third bulletin", "Three.\n");
  GateAndImport(station, crashmail, fbb);

  const std::vector<FbbMessage> base = fbb.Messages();
  const std::pair<const char*, const char*> expected[] = {{"First bulletin", "1_XX0GW"},
                                                          {"Second bulletin", "99996_XX0GW"},
                                                          {"Third bulletin", "99997_XX0GW"}};
  for (const auto& [title, bid] : expected) {
    SCOPED_TRACE(title);
    const FbbMessage* stored = ByTitle(base, title);
    ASSERT_NE(stored, nullptr) << "dropped:\n" << Listing(base);
    EXPECT_EQ(stored->bid, bid);
  }
  EXPECT_EQ(base.size(), 3u) << Listing(base);
}

// With a six-character MYCALL the number 100000 made a 13-character BID that
// fbb drops: within a run past 99999, and from the first message with a
// counter file holding 999999. 1 follows 99998 instead.
TEST(HostileFidoNetPeers, NoBidLongerThanFbbTakes) {
  struct Row {
    const char* counter;
    std::vector<std::string> bids;
  };
  const Row rows[] = {{"099998", {"99998_XX0GWX", "1_XX0GWX", "2_XX0GWX"}},
                      {"999999", {"1_XX0GWX"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.counter);
    PeerScratch scratch;
    Crashmail crashmail(scratch.path() / "crashmail");
    Fbb fbb(scratch.path() / "fbb");
    const fs::path station = scratch.path() / "station";
    WriteStation(station, crashmail, fbb.ImportFile(), fbb.ForwardFile());
    std::string control = ReadBytes(station / "qrelay.ctl");
    control.replace(control.find("MYCALL=XX0GW\r\n"), 14, "MYCALL=XX0GWX\r\n");
    WriteBytes(station / "qrelay.ctl", control);
    WriteBytes(station / "qrelay.bid", row.counter);
    for (std::size_t i = 0; i < row.bids.size(); ++i) {
      Echomail(crashmail, "Bulletin " + std::to_string(i), "Text.\n");
    }
    GateAndImport(station, crashmail, fbb);
    const std::vector<FbbMessage> base = fbb.Messages();
    std::vector<std::string> bids;
    for (const FbbMessage& message : base) bids.push_back(message.bid);
    std::sort(bids.begin(), bids.end());
    std::vector<std::string> expected = row.bids;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bids, expected) << Listing(base);
  }
}

}  // namespace
}  // namespace tarnvel::peers

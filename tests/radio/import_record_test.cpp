#include "radio/import_record.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "radio/bulletin_list.h"
#include "radio/import_file.h"
#include "support/station.h"

namespace tarnvel {
namespace {

constexpr platform::ClockReading kOctober5{1992, 10, 5, 14, 23, 7};

std::string RoutingLine(std::string_view number, std::string_view mycall, std::string_view hier,
                        const platform::ClockReading& now) {
  std::string line;
  AppendRoutingLine(line, number, mycall, hier, now);
  return line;
}

// A station directory as the current directory, with the settings the
// import record uses.
// The batch of import records beside MAIL.IN: the file the repair and the
// appends below work on.
constexpr const char* kBatch = "MAIL.I$";

class ImportRecordTest : public ::testing::Test {
 protected:
  ImportRecordTest() {
    config_.MYCALL = "XX0GW";
    config_.HIER = "#ABC.XX.YY";
    config_.DIROUT = "MAIL.IN";
  }
  void SetUp() override { dir_.Write("qrelay.bbs", "WW\r\n"); }

  std::string Build(const ImportRecord& record) {
    BulletinList bulletins;
    std::string built;
    record.BuildIn(built, config_, kOctober5, bulletins);
    return built;
  }
  // One record alone: the batch beside the import file is opened and closed
  // for it.
  void AppendAlone(const ImportRecord& record, const platform::Clock& clock,
                   BulletinList& bulletins) {
    std::string built;
    record.BuildIn(built, config_, clock.Now(), bulletins);
    ImportFile file(config_.DIROUT);
    file.Append(built);
    file.Close();
  }

  testing::ScratchDir dir_;
  testing::ScopedWorkingDirectory in_station_{dir_.path()};
  GatewayConfig config_;
};

TEST_F(ImportRecordTest, WorkedBulletinByteForByte) {
  dir_.Write("qrelay.bbs", "EU\r\nWW\r\n");
  EXPECT_EQ(RoutingLine("123", "XX0GW", "#ABC.XX.YY", kOctober5),
            "R:921005/1423L @:XX0GW.#ABC.XX.YY #:123 $:123_XX0GW");
  EXPECT_EQ(Build({"ALL@WW", "XX9XX", "Test", "Hello\r\n", "123"}),
            "SB  ALL@WW < XX9XX $123_XX0GW\r\n"
            "Test\r\n"
            "R:921005/1423L @:XX0GW.#ABC.XX.YY #:123 $:123_XX0GW\r\n"
            "Hello\r\n"
            "/EX\r\n");
}

TEST_F(ImportRecordTest, FidoNetTextCannotEndTheRecordOrForgeAnother) {
  config_.MYCALL.clear();
  EXPECT_EQ(Build({"XX2AB@XX1BBS", "XX9XX", "Hi\r\nSB  ALL@WW < FORGED",
                   "Hello\r\n/EX\r\n"
                   "SP  XX2AB < XX9EVL\r\nForged\r\n/ex\r\n/EXIT",
                   "7"}),
            "SP  XX2AB@XX1BBS < XX9XX\r\n"
            "Hi SB  ALL@WW < FORGED\r\n"
            "Hello\r\n /EX\r\nSP  XX2AB < XX9EVL\r\nForged\r\n /ex\r\n /EXIT\r\n"
            "/EX\r\n");
  EXPECT_EQ(Build({"X@Y\r\n/EX\r\nSB  ALL@WW", "XX9XX", "s", "", "7"}),
            "SP  X@Y/EXSB  ALL@WW < XX9XX\r\ns\r\n/EX\r\n");
}

// fbb reads its import file in pieces of 79 bytes and takes each as a line
// start: "/EX" there ends the record, "/AB" (any case) aborts it, and the
// lines after either pass for a record of their own. A first text line that
// begins "R:" would be read as a routing header with its BID. Each such piece
// gets a leading blank, counted in the pieces after it; nothing else changes.
TEST_F(ImportRecordTest, NoPieceOfFidoNetTextEndsTheRecordOrReadsAsRouting) {
  const std::string a79(79, 'a');
  const std::string forged = "SP XX2AB < XX1OP $FORGED_1\r\nForged\r\n";
  const std::string r_forged = "R:921005/1400L @:XX9EV.#TST.XX.EU #:4 $:4_XX0GW";
  const std::string r = "R:921005/1423L @:XX0GW.#ABC.XX.YY #:7 $:7_XX0GW\r\n";
  struct Row {
    const char* what;
    std::string mycall;
    std::string subject;
    std::string text;
    std::string written;  // from the subject line on, before "/EX"
  };
  const Row rows[] = {
      {"/ab line", "", "S", "Hi\r\n/ab\r\n" + forged, "S\r\nHi\r\n /ab\r\n" + forged},
      {"quoted /About", "", "S", "/About/club.html\r\n/aBc\r\n",
       "S\r\n /About/club.html\r\n /aBc\r\n"},
      {"/EX at byte 79", "", "S", "x\r\n" + a79 + "/EX tail\r\n" + forged,
       "S\r\nx\r\n" + a79 + " /EX tail\r\n" + forged},
      {"/ex at byte 79 of the first line", "", "S", a79 + "/ex\r\n", "S\r\n" + a79 + " /ex\r\n"},
      {"/EX at bytes 78 and 80", "", "S",
       std::string(78, 'a') + "/EX\r\n" + std::string(80, 'a') + "/EX\r\n",
       "S\r\n" + std::string(78, 'a') + "/EX\r\n" + std::string(80, 'a') + "/EX\r\n"},
      {"/ab at byte 158", "", "S", std::string(158, 'b') + "/ab\r\n",
       "S\r\n" + std::string(158, 'b') + " /ab\r\n"},
      {"a blank put in moves the next piece", "", "S",
       "/EX" + std::string(75, 'x') + "/AB" + "\r\n",
       "S\r\n /EX" + std::string(75, 'x') + " /AB\r\n"},
      {"line start after a bare LF", "", "S", "abc\n/EX\r\n", "S\r\nabc\n /EX\r\n"},
      {"CR LF across a piece end", "", "S",
       std::string(78, 'c') + "\r\n/EX\r\n" + a79 + "\r\n/AB\r\n",
       "S\r\n" + std::string(78, 'c') + "\r\n /EX\r\n" + a79 + "\r\n /AB\r\n"},
      {"bare CR is no line end", "", "S", "abc\r/EX\r\n", "S\r\nabc\r/EX\r\n"},
      {"/E, /A and /ACK stay", "", "S", "/E\r\n/A\r\n/ACK\r\n/\x85X\r\n",
       "S\r\n/E\r\n/A\r\n/ACK\r\n/\x85X\r\n"},
      {"R: first after the gateway's R: line", "XX0GW", "S", r_forged + "\r\nR:x\r\nText\r\n",
       "S\r\n" + r + " " + r_forged + "\r\nR:x\r\nText\r\n"},
      {"R: first without MYCALL", "", "S", r_forged + "\r\nText\r\n",
       "S\r\n " + r_forged + "\r\nText\r\n"},
      {"R: first, no line end", "", "S", "R:", "S\r\n R:\r\n"},
      {"R: only first, r: never", "", "S", "Hi\r\nR:x\r\n", "S\r\nHi\r\nR:x\r\n"},
      {"lower-case r: first", "", "S", "r:x\r\n", "S\r\nr:x\r\n"},
      {"R: at byte 79 of the first line", "", "S", a79 + "R:x\r\n", "S\r\n" + a79 + "R:x\r\n"},
      {"subject: /EX at its start", "", "/EX hello", forged, " /EX hello\r\n" + forged},
      // fbb's routing header follows the subject only when the subject line
      // ends within its first piece: the line is cut to 77 bytes and CR LF.
      {"subject of 77 stays whole", "XX0GW", std::string(77, 'S'), "Hi\r\n",
       std::string(77, 'S') + "\r\n" + r + "Hi\r\n"},
      {"subject of 78 is cut to 77", "XX0GW", std::string(78, 'S'), "Hi\r\n",
       std::string(77, 'S') + "\r\n" + r + "Hi\r\n"},
      {"subject: the guard's blank counts in the 77", "XX0GW", "/EX" + std::string(74, 'x'), "",
       " /EX" + std::string(73, 'x') + "\r\n" + r},
      {"subject: /EX at byte 79 is cut off", "", std::string(79, 'S') + "/EX", forged,
       std::string(77, 'S') + "\r\n" + forged},
      {"subject: /ab at byte 158 is cut off", "", std::string(158, 'S') + "/ab", "",
       std::string(77, 'S') + "\r\n"},
      {"subject: R: at byte 79 is cut off", "XX0GW", std::string(79, 'T') + r_forged, "Hi\r\n",
       std::string(77, 'T') + "\r\n" + r + "Hi\r\n"},
      {"subject: CR made a blank, then /EX", "", std::string(78, 'S') + "\r/EX", "",
       std::string(77, 'S') + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    config_.MYCALL = row.mycall;
    EXPECT_EQ(testing::Hex(Build({"XX2AB@XX1BBS", "XX9XX", row.subject, row.text, "7"})),
              testing::Hex("SP  XX2AB@XX1BBS < XX9XX\r\n" + row.written + "/EX\r\n"));
  }
  // The gateway's own R: line: HIER= puts "/EX" or "R:" at byte 79.
  config_.MYCALL = "XX0GW";
  const std::string before_hier = "R:921005/1423L @:XX0GW.";  // 23 bytes
  for (const std::string tail : {"/EX", "/ab", "R:x"}) {
    SCOPED_TRACE(tail);
    config_.HIER = std::string(79 - before_hier.size(), 'H') + tail;
    EXPECT_EQ(Build({"XX2AB@XX1BBS", "XX9XX", "S", "Hi\r\n", "7"}),
              "SP  XX2AB@XX1BBS < XX9XX\r\nS\r\n" + before_hier + std::string(56, 'H') + " " +
                  tail + " #:7 $:7_XX0GW\r\nHi\r\n/EX\r\n");
  }
  config_.HIER = std::string(78 - before_hier.size(), 'H') + "/EX";  // one short: as it was
  EXPECT_EQ(Build({"XX2AB@XX1BBS", "XX9XX", "S", "", "7"}), "SP  XX2AB@XX1BBS < XX9XX\r\nS\r\n" +
                                                                before_hier + config_.HIER +
                                                                " #:7 $:7_XX0GW\r\n/EX\r\n");
  config_.HIER = "#ABC.XX.YY";
  // The send line too, though fbb drops a record whose To key is that long.
  config_.MYCALL.clear();
  const std::string to_key = "XX2AB@" + std::string(69, 'B') + "/AB";
  EXPECT_EQ(Build({to_key, "XX9XX", "S", "", "7"}),
            "SP  XX2AB@" + std::string(69, 'B') + " /AB < XX9XX\r\nS\r\n/EX\r\n");
}

// fbb 7.0.11 drops these records without a word; each limit was found with
// fbb itself, the row on each side of it.
TEST(WhyPacketBbsDrops, FbbsLimitsOfTheToField) {
  struct Row {
    std::string to_key;
    std::string_view why;  // empty: fbb takes it
  };
  const std::string_view control = "a control or 8-bit byte in its To field";
  const std::string_view call = "its To call is not 1 to 6 characters";
  const std::string_view route = "its route is not 1 to 31 characters";
  const std::string_view part = "a part of its route is over 6 characters";
  const Row rows[] = {
      {"XX2AB@XX1BBS", ""},
      {"ALL@WW", ""},
      {"A@XX1BBS", ""},
      {"ABCDEF@XX1BBS", ""},
      {"ABCDEFG@XX1BBS", call},
      {"@XX1BBS", call},
      {"XX-AB@XX1BBS", ""},
      {"#XXAB@XX1BBS", ""},
      {"XX.AB@XX1BBS", "a \".\" in its To call"},
      {"XX2\tAB@XX1BBS", control},
      {"XX2AB@XX1BBS\t", control},
      {"XX\x1b[2AB@XX1BBS", control},
      {"XX2AB@XX\x7f", control},
      {"XX2\x80"
       "AB@XX1BBS",
       control},
      {"XX2AB@", route},
      {"XX2AB@XX3CD.#TSTA.#AAAAA.#AAAAA.XX.EU", ""},  // 31
      {"XX2AB@XX3CD.#TSTAB.#AAAAA.#AAAAA.XX.EU", route},
      {"XX2AB@XX3CD.#ABCDE.XX.EUROPE", ""},
      {"XX2AB@XX3CD.#ABCDEF.XX.EU", part},
      {"XX2AB@XX3CDEF", part},
      {"ALL@WWWWWWW", part},
      {"XX2AB@XX3CD..EU", ""},
      {"XX2AB@XX3CD.", "its route ends in \".\""},
      {"XX2AB@XX1BBS@XX3CD", "a second \"@\" in its To field"},
      {"SYSOP@XX1BBS", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.to_key);
    EXPECT_EQ(WhyPacketBbsDrops(row.to_key), row.why);
  }
}

TEST_F(ImportRecordTest, KindSuffixAndLines) {
  dir_.Write("qrelay.bbs", "WW\r\nww\r\nEU \r\n\r\nWW\r\n");
  const std::string r = "R:921005/1423L @:XX0GW.#ABC.XX.YY #:7 $:7_XX0GW\r\n";
  struct Row {
    const char* what;
    std::string to_key;
    std::string mycall;
    std::string text;
    std::string record;
  };
  const Row rows[] = {
      {"bulletin, listed twice: one suffix", "ALL@WW", "XX0GW", "Hi\r\n",
       "SB  ALL@WW < XX9XX $7_XX0GW\r\nSubj\r\n" + r + "Hi\r\n/EX\r\n"},
      {"bulletin without MYCALL: bare dollar, no R: line", "ALL@WW", "", "Hi\r\n",
       "SB  ALL@WW < XX9XX $\r\nSubj\r\nHi\r\n/EX\r\n"},
      {"sysop without MYCALL", "SYSOP@XX1BBS", "", "Hi\r\n",
       "SP  SYSOP@XX1BBS < XX9XX $\r\nSubj\r\nHi\r\n/EX\r\n"},
      {"sysop with a listed distribution stays personal", "SYSOP@WW", "XX0GW", "Hi\r\n",
       "SP  SYSOP@WW < XX9XX $7_XX0GW\r\nSubj\r\n" + r + "Hi\r\n/EX\r\n"},
      {"SYSOPS counts as sysop", "SYSOPS@WW", "XX0GW", "",
       "SP  SYSOPS@WW < XX9XX $7_XX0GW\r\nSubj\r\n" + r + "/EX\r\n"},
      {"listed only in other case or with a blank", "ALL@EU", "XX0GW", "Hi\r\n",
       "SP  ALL@EU < XX9XX\r\nSubj\r\n" + r + "Hi\r\n/EX\r\n"},
      {"distribution is all after the first @", "ALL@WW.EU", "XX0GW", "Hi\r\n",
       "SP  ALL@WW.EU < XX9XX\r\nSubj\r\n" + r + "Hi\r\n/EX\r\n"},
      {"empty distribution matches an empty line", "ALL@", "XX0GW", "Hi\r\n",
       "SB  ALL@ < XX9XX $7_XX0GW\r\nSubj\r\n" + r + "Hi\r\n/EX\r\n"},
      {"personal", "XX2AB@XX1BBS", "XX0GW", "Hi\r\n",
       "SP  XX2AB@XX1BBS < XX9XX\r\nSubj\r\n" + r + "Hi\r\n/EX\r\n"},
      {"text without its last line end", "XX2AB@XX1BBS", "XX0GW", "One\r\nTwo",
       "SP  XX2AB@XX1BBS < XX9XX\r\nSubj\r\n" + r + "One\r\nTwo\r\n/EX\r\n"},
      {"text ending in a bare CR", "XX2AB@XX1BBS", "", "One\r",
       "SP  XX2AB@XX1BBS < XX9XX\r\nSubj\r\nOne\r\r\n/EX\r\n"},
      {"empty text, no R: line", "XX2AB@XX1BBS", "", "",
       "SP  XX2AB@XX1BBS < XX9XX\r\nSubj\r\n/EX\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    config_.MYCALL = row.mycall;
    EXPECT_EQ(Build({row.to_key, "XX9XX", "Subj", row.text, "7"}), row.record);
  }
}

TEST_F(ImportRecordTest, BulletinListReadOnlyWhenNeededAndOnce) {
  std::filesystem::remove(dir_ / "qrelay.bbs");
  // No list: a To key without a distribution, or to the sysop, never asks for it.
  for (const char* to_key : {"@WW", "SYSOP@WW", "SYSOP", "NOBODY"}) {
    SCOPED_TRACE(to_key);
    EXPECT_TRUE(Build({to_key, "XX9XX", "S", "", "1"}).starts_with("SP  "));
  }
  try {
    Build({"ALL@WW", "XX9XX", "S", "", "1"});
    ADD_FAILURE() << "no failure without qrelay.bbs";
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, code::kFileNotFound);
    EXPECT_EQ(failure.location, loc::kBulletinList + loc::kOpen);
    EXPECT_EQ(failure.plain_words, "cannot open bulletin list QRELAY.BBS: file not found");
  }
  dir_.Write("qrelay.bbs", "WW");
  BulletinList bulletins;
  EXPECT_TRUE(bulletins.Holds("WW"));
  std::filesystem::remove(dir_ / "qrelay.bbs");
  EXPECT_TRUE(bulletins.Holds("WW"));  // kept from the first reading
  EXPECT_FALSE(bulletins.Holds("EU"));
}

TEST_F(ImportRecordTest, AppendsAfterWhateverTheFileHolds) {
  testing::FixedClock clock(kOctober5);
  BulletinList bulletins;
  config_.MYCALL = "";
  dir_.Write(kBatch, "no line end");
  AppendAlone(ImportRecord{"XX2AB@XX1BBS", "XX9XX", "S", "T", "1"}, clock, bulletins);
  AppendAlone(ImportRecord{"XX3CD@XX1BBS", "XX9XX", "S", "", "2"}, clock, bulletins);
  EXPECT_EQ(dir_.Read(kBatch),
            "no line endSP  XX2AB@XX1BBS < XX9XX\r\nS\r\nT\r\n/EX\r\n"
            "SP  XX3CD@XX1BBS < XX9XX\r\nS\r\n/EX\r\n");
}

TEST_F(ImportRecordTest, EmptyDiroutIsAnEmptyFileName) {
  testing::FixedClock clock(kOctober5);
  BulletinList bulletins;
  config_.DIROUT = "";
  try {
    AppendAlone(ImportRecord{"XX2AB@XX1BBS", "XX9XX", "S", "T", "1"}, clock, bulletins);
    ADD_FAILURE() << "no failure";
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, code::kEmptyFileName);
    EXPECT_EQ(failure.location, loc::kImportFile + loc::kOpen);
  }
}

// A run killed inside its write leaves the start of a record; the run that
// delivers the message again cuts that piece off, so the packet BBS does not
// read the new record as part of it. Anything else is appended after.
TEST_F(ImportRecordTest, ARecordCutShortByAKilledRunIsCutOffBeforeTheNextOne) {
  const std::string whole = "SP  XX7GH@XX1BBS < XX2AB\r\nOld\r\nText\r\n/EX\r\n";
  const std::string next = "SP  XX2AB@XX1BBS < XX9XX\r\nS\r\nT\r\n/EX\r\n";
  struct Row {
    std::string before;
    std::string kept;
  };
  const Row rows[] = {
      {whole + "SP  XX2AB@XX1BBS < XX9", whole},
      {whole + "SB  ALL@WW < XX9XX $7\r\nSubj\r\nHalf a li", whole},
      {"SP  XX2AB@XX1BBS < XX9XX\r\nS\r\n", ""},
      {"/EX\r\nSP  XX2", "/EX\r\n"},
      {whole, whole},
      {whole + "junk of someone else", whole + "junk of someone else"},
      {"no line end", "no line end"},
      {whole + "/EX", whole + "/EX"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    dir_.Write(kBatch, row.before);
    testing::FixedClock clock(kOctober5);
    BulletinList bulletins;
    config_.MYCALL = "";
    AppendAlone(ImportRecord{"XX2AB@XX1BBS", "XX9XX", "S", "T", "1"}, clock, bulletins);
    EXPECT_EQ(dir_.Read(kBatch), row.kept + next);
  }
}

// Repair never removes a whole record, whoever wrote it: records that end in
// LF only (a Linux tool), or a last end line without its line end (another
// writer, an editor), stay, and such a last record gets the line end before
// the next one. Only a piece in the gateway's own send line form with no end
// line after it is cut.
TEST_F(ImportRecordTest, RepairCutsOnlyTheGatewaysOwnUnfinishedRecord) {
  const std::string next = "SP  XX2AB@XX1BBS < XX9XX\r\nS\r\nT\r\n/EX\r\n";
  const std::string ours = "SP  XX7GH@XX1BBS < XX2AB\r\nOld\r\nText\r\n";
  const std::string lf_only = "SP XX7GH @ XX1BBS < XX2AB $12_XX1BBS\nOld\nText\n";
  struct Row {
    std::string before;
    std::string kept;  // then the new record
  };
  const Row rows[] = {
      {ours + "/EX", ours + "/EX\r\n"},
      {ours + "/EX\r", ours + "/EX\r\n"},
      {ours + "/EX\n", ours + "/EX\n"},
      {lf_only + "/EX\n", lf_only + "/EX\n"},
      {lf_only + "/EX\n" + lf_only + "/EX", lf_only + "/EX\n" + lf_only + "/EX\r\n"},
      {ours + "/ex", ours + "/ex\r\n"},
      {ours + "/AB\r\n", ours + "/AB\r\n"},
      {"/EX", "/EX"},
      // Not the gateway's own form: one blank after the kind, an LF-only send
      // line, no " < " in it.
      {ours + "/EX\r\nSP XX3CD @ XX1BBS < XX2AB\r\nHalf",
       ours + "/EX\r\nSP XX3CD @ XX1BBS < XX2AB\r\nHalf"},
      {ours + "/EX\r\nSP  XX3CD@XX1BBS < XX2AB\nHalf",
       ours + "/EX\r\nSP  XX3CD@XX1BBS < XX2AB\nHalf"},
      {ours + "/EX\r\nSP  XX3CD@XX1BBS\r\nHalf", ours + "/EX\r\nSP  XX3CD@XX1BBS\r\nHalf"},
      // The gateway's own, cut anywhere after the end line before it.
      {ours + "/EX\n" + ours, ours + "/EX\n"},
      {ours + "/EX\r\nSP  XX2AB@XX1BBS < XX9XX\r", ours + "/EX\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    dir_.Write(kBatch, row.before);
    testing::FixedClock clock(kOctober5);
    BulletinList bulletins;
    config_.MYCALL = "";
    AppendAlone(ImportRecord{"XX2AB@XX1BBS", "XX9XX", "S", "T", "1"}, clock, bulletins);
    EXPECT_EQ(dir_.Read(kBatch), row.kept + next);
  }
}

// Beyond the reach of one record nothing is judged: a long file without an
// end line in its last 256 KiB stays whole, even when it begins like ours.
TEST_F(ImportRecordTest, RepairLeavesAFileWithoutAnEndLineInReach) {
  const std::string before =
      "SP  XX7GH@XX1BBS < XX2AB\r\n" + std::string(kLongestRecord, 'x') + "\r\n";
  dir_.Write(kBatch, before);
  testing::FixedClock clock(kOctober5);
  BulletinList bulletins;
  config_.MYCALL = "";
  AppendAlone(ImportRecord{"XX2AB@XX1BBS", "XX9XX", "S", "T", "1"}, clock, bulletins);
  EXPECT_EQ(dir_.Read(kBatch), before + "SP  XX2AB@XX1BBS < XX9XX\r\nS\r\nT\r\n/EX\r\n");
}

// The batch goes in place under the import file's name only where that is
// free: where the packet BBS has not taken the last import file yet, it waits
// and the next run adds to it; through a link, in place of the file the link
// names. An empty batch just goes.
TEST_F(ImportRecordTest, TheBatchGoesInPlaceOnlyWhereTheImportFileIsTaken) {
  const std::string one = "SP  XX2AB@XX1BBS < XX9XX\r\nS\r\nT\r\n/EX\r\n";
  const std::string two = "SP  XX3CD@XX1BBS < XX9XX\r\nS\r\nT\r\n/EX\r\n";
  testing::FixedClock clock(kOctober5);
  BulletinList bulletins;
  config_.MYCALL = "";
  AppendAlone(ImportRecord{"XX2AB@XX1BBS", "XX9XX", "S", "T", "1"}, clock, bulletins);
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));
  EXPECT_TRUE(ImportFile(config_.DIROUT).PutInPlace());
  EXPECT_EQ(dir_.Read("MAIL.IN"), one);
  EXPECT_FALSE(dir_.Exists(kBatch));

  // fbb has not imported it yet: the next records wait, and gather.
  AppendAlone(ImportRecord{"XX3CD@XX1BBS", "XX9XX", "S", "T", "2"}, clock, bulletins);
  EXPECT_FALSE(ImportFile(config_.DIROUT).PutInPlace());
  AppendAlone(ImportRecord{"XX2AB@XX1BBS", "XX9XX", "S", "T", "3"}, clock, bulletins);
  EXPECT_FALSE(ImportFile(config_.DIROUT).PutInPlace());
  EXPECT_EQ(dir_.Read("MAIL.IN"), one);
  EXPECT_EQ(dir_.Read(kBatch), two + one);
  // fbb imported and deleted it: the waiting batch goes in place whole.
  std::filesystem::remove(dir_ / "MAIL.IN");
  EXPECT_TRUE(ImportFile(config_.DIROUT).PutInPlace());
  EXPECT_EQ(dir_.Read("MAIL.IN"), two + one);
  EXPECT_TRUE(ImportFile(config_.DIROUT).PutInPlace());  // nothing waits

  // DIROUT names a link to the file fbb reads, gone since fbb imported it.
  std::filesystem::remove(dir_ / "MAIL.IN");
  std::filesystem::create_directory(dir_ / "fbb");
  std::filesystem::create_symlink("fbb/mail.in", dir_ / "MAIL.IN");
  AppendAlone(ImportRecord{"XX2AB@XX1BBS", "XX9XX", "S", "T", "4"}, clock, bulletins);
  EXPECT_EQ(dir_.Read("fbb/mail.i$"), one);
  EXPECT_TRUE(ImportFile(config_.DIROUT).PutInPlace());
  EXPECT_EQ(dir_.Read("fbb/mail.in"), one);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "MAIL.IN"));
  EXPECT_FALSE(dir_.Exists("fbb/mail.i$"));

  dir_.Write(kBatch, "");
  std::filesystem::remove(dir_ / "MAIL.IN");
  EXPECT_TRUE(ImportFile(config_.DIROUT).PutInPlace());
  EXPECT_FALSE(dir_.Exists(kBatch));
  EXPECT_FALSE(dir_.Exists("MAIL.IN"));
}

// A write that the file-size limit cuts short leaves the file as it was.
TEST_F(ImportRecordTest, FailedWriteLeavesNoPartialRecord) {
  const std::string before(1000, 'x');
  dir_.Write(kBatch, before);
  testing::FixedClock clock(kOctober5);
  BulletinList bulletins;
  EXPECT_EQ(testing::FailureCodeUnderSizeLimit(1024,
                                               [&] {
                                                 AppendAlone(
                                                     ImportRecord{"XX2AB@XX1BBS", "XX9XX", "S",
                                                                  std::string(500, 't'), "1"},
                                                     clock, bulletins);
                                               }),
            code::kDiskFull);
  EXPECT_EQ(dir_.Read(kBatch), before);
}

}  // namespace
}  // namespace tarnvel

// Black-box runs of the Packet-BBS-bound pass on a station with HOLDFLOW= or
// PASSWORD=: the hold flow file's packets and bundles, packet passwords, what
// is left in the outbound directory and what reaches the import file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "fidonet/hold_packet_builder.h"
#include "support/process_run.h"
#include "support/station.h"
#include "support/zip_archive.h"

namespace tarnvel {
namespace {

using testing::HoldPacket;
using testing::PackedMessageBytes;
using testing::RunResult;

// Each test lays out its own station directory, writes packets, bundles and a flow file into it,
// runs the gateway as a separate process and then judges the run by its exit status, its console
// output and the files it leaves. Packets come from Gated and HoldPacket, are altered by
// WithPassword or ForNode200 and packed by Bundle, so that one property at a time decides their
// fate. The clock is set for the runs. The BID counter in qrelay.bid ties the checks together: it
// moves by one for each bulletin gated, so its value and the $ numbers in the send lines show
// whether anything extra was read. The input files must be in place before the run, since the
// tests look at the directory only afterwards.
constexpr char kRunTime[] = "1992-10-05 14:23:07";
// The name is the node address in hexadecimal, four digits for the net and four for the node: 0003
// is net 3 and 0069 is 6 * 16 + 9 = 105, hence the flow file for 3/105.
constexpr char kFlowFile[] = "fido/out/00030069.hlo";
// The most a bundle member may expand to, as the man page says.
constexpr std::int64_t kBundleLimit = 64LL * 1024 * 1024;

// One station per test or table row, so counters, logs and leftover files do not carry over from
// one case to the next. The directory member is public because the tests place their input and
// read the results straight through it.
class Station {
 public:
  // The settings are raw text added to the station's configuration. An empty string leaves
  // HOLDFLOW= out altogether, which is not the same as "HOLDFLOW=" with no value: the password
  // test uses the latter and its listed packets are still handled.
  explicit Station(const std::string& more_settings = "HOLDFLOW=YES\r\n") {
    testing::WritePointStation(dir, "WW\r\n", more_settings);
    std::filesystem::create_directories(dir / "fido/packets");
  }

  RunResult Run() const { return testing::RunGateway(dir.path(), {}, {}, kRunTime); }
  std::vector<std::string> Files(const std::string& folder) const {
    return testing::SortedNames(dir / folder);
  }
  // The send lines of the import file (or of the batch that waits beside it
  // while the packet BBS has not taken the last one), in order.
  std::vector<std::string> SendLines(const std::string& name = "MAIL.IN") const {
    std::vector<std::string> lines;
    // A run that gates nothing may leave no import file, so a missing file counts as no send lines
    // and not as an error.
    if (!dir.Exists(name)) return lines;
    const std::string bytes = dir.Read(name);
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = bytes.find("\r\n", at);
      const std::string line = bytes.substr(at, end - at);
      // rfind with position 0 can match only at the start of the line, so this is a prefix test.
      // The two spaces are part of the prefix, which keeps body text such as "SP John" from being
      // counted.
      if (line.rfind("SP  ", 0) == 0 || line.rfind("SB  ", 0) == 0) lines.push_back(line);
      at = end + 2;
    }
    return lines;
  }

  testing::ScratchDir dir;
};

// The subject goes into the body as well, so a test can search the import file for the subject to
// learn whether this message was gated and where it stands. The address "All @ WW" is what comes
// out as ALL@WW in a bulletin send line.
std::string Gated(const std::string& subject) {
  return PackedMessageBytes("All @ WW", "John Smith", subject, "Text of " + subject + "\r");
}

// Writes over the password field of the packet header, which starts at offset 26 and is 8 bytes
// wide. As many bytes are replaced as are put in, so nothing after them shifts; a password of more
// than 8 characters would run into the next field. The text goes in as given, without a change of
// case.
std::string WithPassword(std::string packet, const std::string& password) {
  packet.replace(26, password.size(), password);
  return packet;
}

// The same packet addressed to node 3/200 in place of the point.
std::string ForNode200(std::string packet) {
  // The destination node is a 16-bit number at offsets 2 and 3, low byte first, so 200 is the
  // bytes C8 00. The net is left alone, and only the node tells this packet from one for the
  // point.
  packet[2] = static_cast<char>(200);
  packet[3] = 0;
  return packet;
}

// A ZIP bundle of the given packets, as a tosser packs them.
std::string Bundle(const std::vector<std::pair<std::string, std::string>>& packets) {
  return testing::ZipArchive(packets);
}

// Six messages are gated in this order: one from the hold packet, two from aaaa0001.pkt, then one
// each from aaaa0002.pkt, aaaa0003.pkt and mailfile. With the counter at 10 they take $10 to $15,
// and 16 is left for the next run.
TEST(HoldFlowPass, ListedPacketsAfterTheHoldPacketAndEachLineAsItsPrefixSays) {
  Station station;
  station.dir.Write("qrelay.bid", "000010");
  station.dir.Write("fido/out/00030069.hut", HoldPacket({Gated("From the hut")}));
  station.dir.Write("fido/packets/aaaa0001.pkt", HoldPacket({Gated("First"), Gated("Second")}));
  station.dir.Write("fido/packets/aaaa0002.pkt", HoldPacket({Gated("Truncated")}));
  station.dir.Write("fido/packets/aaaa0003.pkt", HoldPacket({Gated("Send only")}));
  // No ".pkt" name, but a header for 3/105: a packet all the same.
  station.dir.Write("fido/packets/mailfile", HoldPacket({Gated("Unnamed")}));
  station.dir.Write("fido/packets/notes.txt", "a file attach for the point\r\n");
  station.dir.Write("fido/packets/sent.pkt", HoldPacket({Gated("Sent before")}));
  // The first flow line names this file by its absolute path and the second by a relative one in
  // capitals. Both must be known as the same file, or its two messages would be gated twice.
  const std::string absolute = (station.dir / "fido/packets/aaaa0001.pkt").string();
  // The lines differ on purpose in their endings: CR LF, a bare LF, an empty line and a last line
  // with no ending. What is left is written back with CR LF after every line, and the empty line
  // is dropped.
  station.dir.Write(kFlowFile,
                    "^" + absolute +
                        "\r\n"
                        "^fido/packets/AAAA0001.PKT\r\n"  // the same file again: read once
                        "#fido/out/00030069.hut\r\n"      // the hold packet, read already
                        "!a comment\r\n"
                        "#fido/packets/aaaa0002.pkt\n"
                        "~fido/packets/sent.pkt\r\n"
                        "\r\n"
                        "fido/packets/aaaa0003.pkt\r\n"
                        "^fido/packets/gone.pkt\r\n"
                        "^FIDO/PACKETS/MAILFILE\r\n"
                        "^fido/packets/notes.txt");
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(
      station.SendLines(),
      (std::vector<std::string>{"SB  ALL@WW < XX9XX $10_XX0GW", "SB  ALL@WW < XX9XX $11_XX0GW",
                                "SB  ALL@WW < XX9XX $12_XX0GW", "SB  ALL@WW < XX9XX $13_XX0GW",
                                "SB  ALL@WW < XX9XX $14_XX0GW", "SB  ALL@WW < XX9XX $15_XX0GW"}));
  const std::string records = station.dir.Read("MAIL.IN");
  // The send lines differ only in their numbers, so the position of the subjects in the records is
  // what shows that the hold packet was read ahead of the listed ones.
  EXPECT_LT(records.find("From the hut"), records.find("First"));
  EXPECT_LT(records.find("Send only"), records.find("Unnamed"));
  EXPECT_EQ(records.find("Sent before"), std::string::npos);
  EXPECT_EQ(station.dir.Read("qrelay.bid"), "000016");

  // "^" deleted, "#" cut to nothing, no prefix left; the lines done are gone.
  EXPECT_EQ(station.Files("fido/packets"),
            (std::vector<std::string>{"aaaa0002.pkt", "aaaa0003.pkt", "notes.txt", "sent.pkt"}));
  EXPECT_EQ(station.dir.Read("fido/packets/aaaa0002.pkt"), "");
  EXPECT_EQ(station.Files("fido/out"), std::vector<std::string>{"00030069.hlo"});
  // A line for a missing file or for a file that is no packet is kept, so a later run can try it
  // again. The lines that named a file already read are gone, since nothing is left to do for
  // them.
  EXPECT_EQ(station.dir.Read(kFlowFile),
            "!a comment\r\n"
            "~fido/packets/sent.pkt\r\n"
            "^fido/packets/gone.pkt\r\n"
            "^fido/packets/notes.txt\r\n");
  EXPECT_NE(
      result.out.find("Hold flow file names no file, line passed over: fido/packets/gone.pkt\r\n"),
      std::string::npos);
  EXPECT_NE(result.out.find("Not a packet, left in the hold flow file: fido/packets/notes.txt\r\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("Hold flow file names a file already read, line passed over: "
                            "fido/packets/AAAA0001.PKT\r\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("Hold flow file names a file already read, line passed over: "
                            "fido/out/00030069.hut\r\n"),
            std::string::npos);
  const std::string log = station.dir.Read("qrelay.log");
  EXPECT_NE(
      log.find(
          " NOTE        Hold flow file names no file, line passed over: fido/packets/gone.pkt\r\n"),
      std::string::npos);
  EXPECT_NE(result.out.find("No more msgs\r\n"), std::string::npos);
}

// Seven lines that must not be opened or followed come before one good packet. If any of them
// stopped the pass or held it up, that packet would not be gated.
TEST(HoldFlowPass, LinesThatNameNoFileToReadArePassedOverWithANoteAndTheRestIsRead) {
  Station station;
  station.dir.Write("qrelay.bid", "000010");
  station.dir.Write("fido/packets/aaaa0001.pkt", HoldPacket({Gated("After them all")}));
  std::filesystem::create_directories(station.dir / "fido/packets/folder.pkt");
  ASSERT_EQ(::mkfifo((station.dir / "fido/packets/fifo.pkt").c_str(), 0600), 0);
  // The last part of this path is 300 + 4 = 304 bytes long, over the 255 that Linux file systems
  // commonly allow for one name, so looking it up fails for its length and not because the file is
  // missing.
  const std::string long_name = "fido/packets/" + std::string(300, 'n') + ".pkt";
  const std::string lines =
      std::string("^fido/packets/folder.pkt\r\n") + "^fido/packets/fifo.pkt\r\n" +
      "#/dev/zero\r\n" + "^" + long_name + "\r\n" + "^fido/moved/aaaa0002.pkt\r\n" +
      // The counter, by a name that the system would cut at the NUL.
      "#qrelay.bid" + std::string(1, '\0') + ".pkt\r\n" + "^fido/packets/\x1b]0;title\x07.pkt\r\n";
  station.dir.Write(kFlowFile, lines + "^fido/packets/aaaa0001.pkt\r\n");
  // A FIFO opened for reading would wait for a writer: bounded all the same.
  testing::ProcessOptions options;
  // The process is started here and not through Station::Run so that a time limit can be given.
  // The directory and the clock are the ones Run passes.
  options.directory = station.dir.path();
  options.faketime = kRunTime;
  options.timeout_seconds = 60;
  options.under_checker = true;
  const testing::ProcessResult result = testing::RunProcess({testing::GatewayBinary()}, options);
  EXPECT_EQ(result.status(), 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(station.SendLines(), std::vector<std::string>{"SB  ALL@WW < XX9XX $10_XX0GW"});
  EXPECT_EQ(station.dir.Read("qrelay.bid"), "000011");
  // Every line passed over stays as it was; the files are as they were.
  EXPECT_EQ(station.dir.Read(kFlowFile), lines);
  EXPECT_EQ(station.Files("fido/packets"), (std::vector<std::string>{"fifo.pkt", "folder.pkt"}));
  const std::string log = station.dir.Read("qrelay.log");
  // The two lines with control bytes are reported by their number, counted from 1, and not by
  // their name, so those bytes reach neither the console nor the log.
  for (const std::string& line :
       {std::string("Hold flow file names a directory, line passed over: fido/packets/folder.pkt"),
        std::string("Hold flow file names a FIFO, line passed over: fido/packets/fifo.pkt"),
        std::string("Hold flow file names a device, line passed over: /dev/zero"),
        "Hold flow file names a name too long, line passed over: " + long_name,
        std::string("Hold flow file names a file in a missing directory, line passed over: "
                    "fido/moved/aaaa0002.pkt"),
        std::string("Hold flow file line 6 holds a control byte, passed over"),
        std::string("Hold flow file line 7 holds a control byte, passed over")}) {
    SCOPED_TRACE(line);
    EXPECT_NE(result.out.find(line + "\r\n"), std::string::npos);
    EXPECT_NE(log.find(" NOTE        " + line + "\r\n"), std::string::npos);
  }
}

TEST(HoldFlowPass, OnlyPacketsAndBundlesForThePointAreReadDeletedCutOrSetAside) {
  Station station;
  station.dir.Write("qrelay.bid", "000010");
  // An import file that is already there, even an empty one, means that the packet BBS has not
  // taken the last batch. It must not be touched, so this run's output goes to MAIL.I$.
  station.dir.Write("MAIL.IN", "");
  // The content is a good packet for the point, so a look at the bytes alone would let it be read
  // and deleted. Only its being a file of the station keeps it in place.
  station.dir.Write("qrelay.new", HoldPacket({Gated("A station file")}));
  station.dir.Write("fido/packets/notes.pkt", "9 bytes\r\n");
  station.dir.Write("fido/packets/report.docx",
                    Bundle({{"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
                            {"word/document.xml", "<w:document/>"}}));
  station.dir.Write("fido/packets/small.zip", Bundle({{"readme.txt", "hello\r\n"}}));
  station.dir.Write("fido/packets/empty.we0", Bundle({}));
  station.dir.Write("fido/packets/other.pkt", ForNode200(HoldPacket({Gated("For 3/200")})));
  // A name with ESC sequences, as a hostile bundle may carry one.
  station.dir.Write("fido/packets/0a0b0c0d.th0",
                    Bundle({{"1.pkt", HoldPacket({Gated("Bundled for the point")})},
                            {"\x1b[2J\x1b]0;title\x07.pkt",
                             ForNode200(HoldPacket({Gated("Bundled for 3/200")}))}}));
  station.dir.Write("fido/packets/aaaa0001.pkt", HoldPacket({Gated("Genuine")}));
  // A second name of the counter: the same file, whatever it is called.
  std::filesystem::create_hard_link(station.dir / "qrelay.bid",
                                    station.dir / "fido/packets/aaaa0002.pkt");
  // The station's own files are named in several ways: as they are, in capitals, with "./" in
  // front and through the hard link. The flow file also lists itself.
  const std::string lines =
      "#qrelay.bid\r\n^QRELAY.CTL\r\n^./qrelay.usr\r\n#MAIL.IN\r\n"
      "^qrelay.new\r\n^fido/out/00030069.hlo\r\n#fido/packets/aaaa0002.pkt\r\n"
      "^fido/packets/notes.pkt\r\n^fido/packets/report.docx\r\n#fido/packets/small.zip\r\n"
      "^fido/packets/empty.we0\r\n^fido/packets/other.pkt\r\n^fido/packets/0a0b0c0d.th0\r\n"
      // Left once, left again: not taken for a file already read.
      "#fido/packets/notes.pkt\r\n";
  station.dir.Write(kFlowFile, lines + "^fido/packets/aaaa0001.pkt\r\n");
  const std::vector<std::string> packets_before = station.Files("fido/packets");
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  // MAIL.IN stands, so the run's records wait beside it.
  EXPECT_EQ(station.dir.Read("MAIL.IN"), "");
  // The one number used is $10, and the counter stands at 11 afterwards. A message taken from any
  // of the files left alone would have moved both.
  EXPECT_EQ(station.SendLines("MAIL.I$"), std::vector<std::string>{"SB  ALL@WW < XX9XX $10_XX0GW"});
  EXPECT_NE(station.dir.Read("MAIL.I$").find("Genuine"), std::string::npos);
  EXPECT_EQ(station.dir.Read("qrelay.bid"), "000011");
  EXPECT_TRUE(station.dir.Exists("qrelay.ctl"));
  EXPECT_EQ(station.dir.Read("qrelay.usr"), "John Smith,XX9XX\r\nKim Lee,XX2AB\r\n");
  EXPECT_NE(station.dir.Read("qrelay.new"), "");
  // Nothing but the packet read is gone, renamed or cut; every other line stays.
  std::vector<std::string> packets_after = packets_before;
  // The expected list is the earlier one less the packet read, so a file that was renamed to .BAD
  // would fail the check just as a deleted one would.
  std::erase(packets_after, "aaaa0001.pkt");
  EXPECT_EQ(station.Files("fido/packets"), packets_after);
  EXPECT_EQ(station.dir.Read("fido/packets/notes.pkt"), "9 bytes\r\n");
  EXPECT_NE(station.dir.Read("fido/packets/small.zip"), "");
  EXPECT_EQ(station.dir.Read(kFlowFile), lines);
  const std::string log = station.dir.Read("qrelay.log");
  for (const char* path : {"qrelay.bid", "QRELAY.CTL", "./qrelay.usr", "MAIL.IN", "qrelay.new",
                           "fido/out/00030069.hlo", "fido/packets/aaaa0002.pkt"}) {
    const std::string line =
        std::string("Hold flow file names a file of the station, left as it is: ") + path;
    SCOPED_TRACE(line);
    EXPECT_NE(result.out.find(line + "\r\n"), std::string::npos);
    EXPECT_NE(log.find(" NOTE        " + line + "\r\n"), std::string::npos);
  }
  for (const char* line :
       {"Not a packet, left in the hold flow file: fido/packets/notes.pkt",
        "Not a bundle for the point ([Content_Types].xml is no packet), left in the hold flow "
        "file: fido/packets/report.docx",
        "Not a bundle for the point (readme.txt is no packet), left in the hold flow file: "
        "fido/packets/small.zip",
        "Not a bundle for the point (no packet in it), left in the hold flow file: "
        "fido/packets/empty.we0",
        "Packet for another node, left in the hold flow file: fido/packets/other.pkt",
        // The console shows the member's name as the log does.
        "Not a bundle for the point (^[[2J^[]0;title^G.pkt is for another node), left in the "
        "hold flow file: fido/packets/0a0b0c0d.th0"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(result.out.find(std::string(line) + "\r\n"), std::string::npos);
    EXPECT_NE(log.find(std::string(" NOTE        ") + line + "\r\n"), std::string::npos);
  }
  // The name with the ESC sequence has to be shown as ^[ and ^G. Sent raw, it could clear the
  // screen or set the title of the terminal.
  EXPECT_EQ(result.out.find("\x1b]0;title"), std::string::npos);
}

TEST(HoldFlowPass, AHoldPacketThatIsNoRegularFileIsLeftAsItIsAndTheRunGoesOn) {
  // One case of the table. The text in `what` goes straight into the expected note, so it has to
  // be worded as the gateway words it, article included.
  struct Row {
    const char* what;  // as the line says it
    bool hold_flow;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Row rows[] = {
      {"a FIFO", true, [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a FIFO", false, [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a directory", true, [](const auto& at) { std::filesystem::create_directory(at); }},
      {"a device", true, [](const auto& at) { std::filesystem::create_symlink("/dev/zero", at); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + (row.hold_flow ? " with" : " without") + " HOLDFLOW=");
    Station station(row.hold_flow ? "HOLDFLOW=YES\r\n" : "");
    row.make(station.dir / "fido/out/00030069.hut");
    station.dir.Write("fido/packets/aaaa0001.pkt", HoldPacket({Gated("Listed")}));
    station.dir.Write(kFlowFile, "^fido/packets/aaaa0001.pkt\r\n");
    testing::ProcessOptions options;
    options.directory = station.dir.path();
    options.faketime = kRunTime;
    // Opening a FIFO to read waits for a writer, and /dev/zero has no end. With the limit, a
    // gateway that opens either one fails the test in place of hanging it.
    options.timeout_seconds = 60;
    const testing::ProcessResult result = testing::RunProcess({testing::GatewayBinary()}, options);
    EXPECT_EQ(result.status(), 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string line =
        std::string("Hold packet is ") + row.what + ", left as it is: FIDO\\OUT\\00030069.HUT";
    EXPECT_NE(result.out.find(line + "\r\n"), std::string::npos) << result.out;
    EXPECT_NE(station.dir.Read("qrelay.log").find(" NOTE        " + line + "\r\n"),
              std::string::npos);
    // With HOLDFLOW= the listed packet is gated and its line done, so the flow file goes away.
    // Without it the flow file stays and nothing is sent. The odd hold packet is left where it is
    // either way.
    EXPECT_EQ(station.Files("fido/out"),
              row.hold_flow ? std::vector<std::string>{"00030069.hut"}
                            : (std::vector<std::string>{"00030069.hlo", "00030069.hut"}));
    EXPECT_EQ(station.SendLines().size(), row.hold_flow ? 1u : 0u);
  }
}

TEST(HoldFlowPass, ARunLooksAtAThousandNamedFilesAndTheRestWaitForTheNext) {
  Station station;
  station.dir.Write("fido/packets/aaaa0001.pkt", HoldPacket({Gated("First in line")}));
  station.dir.Write("fido/packets/aaaa0002.pkt", HoldPacket({Gated("Next run")}));
  std::string missing;
  for (int i = 1; i < 1000; ++i) missing += "^fido/packets/gone.pkt\r\n!a comment\r\n";
  const std::string waiting = "^fido/packets/aaaa0002.pkt\r\n";
  station.dir.Write(kFlowFile, "^fido/packets/aaaa0001.pkt\r\n" + missing + waiting);
  const RunResult first = station.Run();
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(station.SendLines(), std::vector<std::string>{"SB  ALL@WW < XX9XX $1_XX0GW"});
  EXPECT_NE(first.out.find("Hold flow file line 2000 and the files after it wait for the next "
                           "run\r\n"),
            std::string::npos);
  // What was not looked at must be written back along with the lines passed over. If it were lost,
  // the packet waiting there would not be gated by a later run.
  EXPECT_EQ(station.dir.Read(kFlowFile), missing + waiting);
  EXPECT_EQ(station.Files("fido/packets"), std::vector<std::string>{"aaaa0002.pkt"});
}

TEST(HoldFlowPass, AFlowFileWithAllItsLinesDoneGoesAway) {
  Station station;
  station.dir.Write("fido/packets/aaaa0001.pkt", HoldPacket({Gated("Only")}));
  // A header and the closing 00 00: a packet of no messages.
  station.dir.Write("fido/packets/empty.pkt", HoldPacket(std::vector<std::string>{}));
  station.dir.Write(kFlowFile, "^fido/packets/aaaa0001.pkt\r\n^fido/packets/empty.pkt\r\n");
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(station.SendLines(), std::vector<std::string>{"SB  ALL@WW < XX9XX $1_XX0GW"});
  EXPECT_EQ(station.Files("fido/out"), std::vector<std::string>{});
  EXPECT_EQ(station.Files("fido/packets"), std::vector<std::string>{});
}

// The only line is marked "~" and its file does not exist. No note about a missing file is asked
// for here; the pass must say that there are no messages and leave both the line and the counter
// as they were.
TEST(HoldFlowPass, NothingListedToReadShowsNoMessagesAndKeepsTheCounter) {
  Station station;
  station.dir.Write("qrelay.bid", "000007");
  station.dir.Write(kFlowFile, "~fido/packets/x.pkt\r\n");
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(
      result.out.find("Checking messages bound for Packet BBS\r\nNo Packet bound messages\r\n"),
      std::string::npos);
  EXPECT_EQ(station.dir.Read(kFlowFile), "~fido/packets/x.pkt\r\n");
  EXPECT_EQ(station.dir.Read("qrelay.bid"), "000007");
}

TEST(HoldFlowPass, WithoutTheKeyTheFlowFileIsNotLookedAt) {
  Station station("");
  station.dir.Write("fido/packets/aaaa0001.pkt", HoldPacket({Gated("Listed")}));
  station.dir.Write(kFlowFile, "^fido/packets/aaaa0001.pkt\r\n");
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(station.dir.Exists("MAIL.IN"));
  EXPECT_EQ(station.dir.Read(kFlowFile), "^fido/packets/aaaa0001.pkt\r\n");
  EXPECT_TRUE(station.dir.Exists("fido/packets/aaaa0001.pkt"));
}

TEST(HoldFlowPass, BundlesAreOpenedAndTheirPacketsRead) {
  Station station;
  station.dir.Write(
      "fido/packets/0a0b0c0d.th0",
      Bundle({{"11111111.pkt", HoldPacket({Gated("Bundled one")})},
              {"22222222.pkt", HoldPacket({Gated("Bundled two"), Gated("Bundled three")})}}));
  // The bytes after the ARC marker make no archive. The mixed case of the name matters too: the
  // suffix .MO1 has to be replaced by .BAD while the rest of the name stays.
  station.dir.Write("fido/packets/0a0b0c0e.MO1", "\x1a\x08old ARC bundle bytes");
  // A ZIP archive keeps its directory at the end, so its first 60 bytes have lost the record that
  // a reader looks for.
  station.dir.Write("fido/packets/0a0b0c0f.we2",
                    Bundle({{"1.pkt", HoldPacket({Gated("Cut")})}}).substr(0, 60));
  station.dir.Write(
      kFlowFile,
      "^fido/packets/0a0b0c0d.th0\r\n^fido/packets/0a0b0c0e.MO1\r\n^fido/packets/0a0b0c0f.we2\r\n");
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  const std::string records = station.dir.Read("MAIL.IN");
  EXPECT_EQ(station.SendLines().size(), 3u);
  EXPECT_LT(records.find("Bundled one"), records.find("Bundled two"));
  EXPECT_LT(records.find("Bundled two"), records.find("Bundled three"));
  // What cannot be opened is set aside whole, never deleted.
  EXPECT_EQ(station.Files("fido/packets"),
            (std::vector<std::string>{"0a0b0c0e.BAD", "0a0b0c0f.BAD"}));
  EXPECT_EQ(station.dir.Read("fido/packets/0a0b0c0e.BAD"), "\x1a\x08old ARC bundle bytes");
  EXPECT_NE(
      result.out.find("Packet fido/packets/0a0b0c0e.MO1 set aside as fido/packets/0a0b0c0e.BAD "
                      "(bundle cannot be opened"),
      std::string::npos);
  EXPECT_EQ(station.Files("fido/out"), std::vector<std::string>{});
}

// Only a run that opens a bundle loads the archive library, which with the
// libraries it brings would cost every run some 2 MiB of memory.
TEST(HoldFlowPass, OnlyARunThatOpensABundleLoadsTheArchiveLibrary) {
  for (const bool bundled : {false, true}) {
    SCOPED_TRACE(bundled ? "a bundle listed" : "a packet listed");
    Station station;
    const std::string packet = HoldPacket({Gated("Listed")});
    // When the packet is the one listed, the bundle is still there as an empty file. It is not in
    // the flow file, so its bundle name alone must not bring the library in.
    station.dir.Write("fido/packets/0a0b0c0d.th0",
                      bundled ? Bundle({{"11111111.pkt", packet}}) : std::string());
    station.dir.Write("fido/packets/0a0b0c0d.pkt", packet);
    station.dir.Write(
        kFlowFile, bundled ? "^fido/packets/0a0b0c0d.th0\r\n" : "^fido/packets/0a0b0c0d.pkt\r\n");
    testing::ProcessOptions options;
    options.directory = station.dir.path();
    options.faketime = kRunTime;
    // With LD_DEBUG=files the glibc loader writes each file it loads to standard error, also for
    // libraries opened while the program runs. For that reason this test searches the error output
    // and does not expect it to be empty.
    options.environment = {{"LD_DEBUG", "files"}};
    const testing::ProcessResult result = testing::RunProcess({testing::GatewayBinary()}, options);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(station.SendLines().size(), 1u);
    EXPECT_EQ(result.err.find("file=libarchive") != std::string::npos, bundled) << result.err;
  }
}

TEST(HoldFlowPass, BundlesOfOtherMethodsOrMembersPastTheLimitAreSetAsideAndNothingOfThemGated) {
  Station station;
  // bzip2 as Info-ZIP packs it: a method that no ARCmail tosser uses.
  station.dir.Write("fido/packets/11111111.pkt", HoldPacket({Gated("Packed by bzip2")}));
  testing::ProcessOptions in_station;
  in_station.directory = station.dir.path();
  // The -j option drops the folders, so the member is called just 11111111.pkt, the name the
  // expected note gives. The source packet is removed afterwards to keep it out of the folder
  // listing.
  const testing::ProcessResult zipped =
      testing::RunProcess({testing::FindProgram("zip"), "-q", "-j", "-Z", "bzip2",
                           (station.dir / "fido/packets/0a0b0c0d.th0").string(),
                           (station.dir / "fido/packets/11111111.pkt").string()},
                          in_station);
  ASSERT_EQ(zipped.exit_status, 0) << zipped.err;
  std::filesystem::remove(station.dir / "fido/packets/11111111.pkt");
  // A packet first, then a member whose header says it expands past the limit.
  const std::string bomb = HoldPacket({Gated("Bomb")});
  // The expected size of 2.pkt is 64 * 1024 * 1024 = 67108864 bytes plus the length of the packet
  // itself, which puts it over the limit though the archive is small. 1.pkt is good and comes
  // first, to show that nothing is gated before all the members have been checked.
  station.dir.Write(
      "fido/packets/0a0b0c0e.fr0",
      testing::ZipArchiveOf(
          {testing::StoredMember("1.pkt", HoldPacket({Gated("Before the bomb")})),
           testing::DeflatedMember("2.pkt", bomb, static_cast<std::uint32_t>(kBundleLimit))}));
  station.dir.Write("fido/packets/aaaa0001.pkt", HoldPacket({Gated("After both")}));
  station.dir.Write(kFlowFile,
                    "^fido/packets/0a0b0c0d.th0\r\n^fido/packets/0a0b0c0e.fr0\r\n"
                    "^fido/packets/aaaa0001.pkt\r\n");
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  // The number $1 shows that neither bundle used one up, not even for the good message ahead of
  // the oversized member.
  EXPECT_EQ(station.SendLines(), std::vector<std::string>{"SB  ALL@WW < XX9XX $1_XX0GW"});
  EXPECT_NE(station.dir.Read("MAIL.IN").find("After both"), std::string::npos);
  EXPECT_EQ(station.Files("fido/packets"),
            (std::vector<std::string>{"0a0b0c0d.BAD", "0a0b0c0e.BAD"}));
  EXPECT_EQ(station.Files("fido/out"), std::vector<std::string>{});
  const std::string log = station.dir.Read("qrelay.log");
  for (const std::string& line :
       {std::string("Packet fido/packets/0a0b0c0d.th0 set aside as fido/packets/0a0b0c0d.BAD "
                    "(bundle holds 11111111.pkt packed by bzip, not stored or deflated)"),
        "Packet fido/packets/0a0b0c0e.fr0 set aside as fido/packets/0a0b0c0e.BAD (bundle holds "
        "2.pkt of " +
            std::to_string(kBundleLimit + static_cast<std::int64_t>(bomb.size())) +
            " bytes, over the 64 MiB a member may hold)"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(result.out.find(line + "\r\n"), std::string::npos);
    EXPECT_NE(log.find(" NOTE        " + line + "\r\n"), std::string::npos);
  }
}

// A single packet is treated differently from a bundle: the message before the damage is gated,
// and the packet is set aside afterwards. Together with the packet after it that makes two send
// lines.
TEST(HoldFlowPass, ADamagedListedPacketIsSetAsideAfterItsMessagesBeforeTheDamage) {
  Station station;
  station.dir.Write(
      "fido/packets/aaaa0001.pkt",
      HoldPacket({Gated("Before"), std::string("\x07\x00junk", 6)}, testing::Closing::kNone));
  station.dir.Write("fido/packets/aaaa0002.pkt", HoldPacket({Gated("After")}));
  station.dir.Write(kFlowFile, "^fido/packets/aaaa0001.pkt\r\n^fido/packets/aaaa0002.pkt\r\n");
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(station.SendLines().size(), 2u);
  EXPECT_EQ(station.Files("fido/packets"), std::vector<std::string>{"aaaa0001.BAD"});
  EXPECT_NE(result.out.find(
                "Damaged packet fido/packets/aaaa0001.pkt set aside as fido/packets/aaaa0001.BAD "
                "(message type 07 00 at offset"),
            std::string::npos);
  EXPECT_EQ(station.Files("fido/out"), std::vector<std::string>{});
}

TEST(HoldFlowPass, PacketsOfAnotherPasswordAreSetAsideAndNothingOfThemIsGated) {
  // The password is set as "Secret" while the good packets carry "secret" and "SECRET", so letter
  // case must not matter. "SECRET2" starts with the right letters and still has to fail, which
  // means the whole field is compared.
  Station station("HOLDFLOW=\r\nPASSWORD=Secret\r\n");
  station.dir.Write("fido/out/00030069.hut", WithPassword(HoldPacket({Gated("Forged")}), "WRONG"));
  station.dir.Write("fido/packets/aaaa0001.pkt",
                    WithPassword(HoldPacket({Gated("Genuine")}), "secret"));
  station.dir.Write("fido/packets/aaaa0002.pkt", HoldPacket({Gated("No password")}));
  // The first packet has the right password and the second has not. The bundle is set aside whole,
  // so "Bundled genuine" is not gated either, and the one send line comes from aaaa0001.pkt.
  station.dir.Write(
      "fido/packets/0a0b0c0d.su9",
      Bundle({{"1.pkt", WithPassword(HoldPacket({Gated("Bundled genuine")}), "SECRET")},
              {"2.pkt", WithPassword(HoldPacket({Gated("Bundled forged")}), "SECRET2")}}));
  station.dir.Write(
      kFlowFile,
      "^fido/packets/aaaa0001.pkt\r\n^fido/packets/aaaa0002.pkt\r\n^fido/packets/0a0b0c0d.su9\r\n");
  const RunResult result = station.Run();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  const std::string records = station.dir.Read("MAIL.IN");
  EXPECT_EQ(station.SendLines().size(), 1u);
  EXPECT_NE(records.find("Genuine"), std::string::npos);
  EXPECT_EQ(station.Files("fido/out"), std::vector<std::string>{"00030069.BAD"});
  EXPECT_EQ(station.Files("fido/packets"),
            (std::vector<std::string>{"0a0b0c0d.BAD", "aaaa0002.BAD"}));
  const std::string log = station.dir.Read("qrelay.log");
  for (const char* line :
       {"Hold packet set aside as FIDO\\OUT\\00030069.BAD (password mismatch)",
        "Packet fido/packets/aaaa0002.pkt set aside as fido/packets/aaaa0002.BAD (password "
        "mismatch)",
        "Packet fido/packets/0a0b0c0d.su9 set aside as fido/packets/0a0b0c0d.BAD "
        "(password mismatch in 2.pkt)"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(result.out.find(std::string(line) + "\r\n"), std::string::npos);
    EXPECT_NE(log.find(std::string(" NOTE        ") + line + "\r\n"), std::string::npos);
  }
}

// The other direction: a message exported by the packet BBS becomes a packet for the node, and its
// header must carry the password. HOLDFLOW= is not set here, so the password works without it.
TEST(HoldFlowPass, TheInboundPacketCarriesThePassword) {
  Station station("PASSWORD=secret\r\n");
  station.dir.Write("EXPORT.TXT", "SP John Smith < XX9XX\r\nHi\r\nText\r\n/EX\r\n");
  ASSERT_EQ(station.Run().exit_status, 0);
  // The file name is again the address in hexadecimal: 0064 is 6 * 16 + 4 = 100, thus 3/100.
  const std::string packet = station.dir.Read("fido/in/00030064.PKT");
  // The packet header is 58 bytes long, and the check below takes bytes 24 to 57. A shorter file
  // has to end the test here, as substr would throw or give back less.
  ASSERT_GE(packet.size(), 58u);
  // The 34 bytes are 2 zero bytes, the 8 of the password field from offset 26 and 24 more zero
  // bytes. "secret" is written in capitals and filled up with two NULs, and the lengths are given
  // so that the NULs stay in the strings.
  EXPECT_EQ(packet.substr(24, 34),
            std::string(2, '\0') + std::string("SECRET\0\0", 8) + std::string(24, '\0'));
}

}  // namespace
}  // namespace tarnvel

// What the point's hold flow file may make the gateway do, over any flow file:
// beside the packets and bundles for the point stand the station's own files,
// a 9-byte ".pkt", another node's packet, a ZIP of no packets, a directory and
// a FIFO. Whatever the lines say, only a packet or bundle for the point is
// read, and only such a file is deleted or cut: every other file keeps its
// name and bytes, no file appears but the flow file's, the run never waits,
// and each file is read at most once.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fidonet/held_packets.h"
#include "fuzz/fuzz_support.h"
#include "ground/fatal_error.h"
#include "support/zip_archive.h"

namespace {

namespace fs = std::filesystem;

std::string Packet(unsigned dest_node, int messages) {
  std::string packet = tarnvel::testing::PacketHeaderBytes(
      {.orig_node = 100, .dest_node = dest_node, .orig_net = 3, .dest_net = 3, .year = 1992});
  for (int i = 0; i < messages; ++i) {
    packet += tarnvel::testing::PackedMessageBytes({.orig_node = 100,
                                                    .dest_node = dest_node,
                                                    .orig_net = 3,
                                                    .dest_net = 3,
                                                    .date = "21 Dec 92  11:22:00",
                                                    .to = "All @ WW",
                                                    .from = "John Smith",
                                                    .subject = "S",
                                                    .text = "T\r"});
  }
  return packet + tarnvel::testing::ClosingBytes();
}

// The files that no line may change, by name, and those it may.
const std::map<std::string, std::string>& Kept() {
  static const std::map<std::string, std::string> files = {
      {"qrelay.bid", "000010"},
      {"qrelay.ctl", "BBSNET=3\r\n"},
      {"MAIL.IN", "SP X\r\n/EX\r\n"},
      {"out/notes.pkt", "9 bytes\r\n"},
      {"out/other.pkt", Packet(200, 1)},
      {"out/doc.zip", tarnvel::testing::ZipArchive({{"readme.txt", "hello\r\n"}})},
      {"out/mixed.th0",
       tarnvel::testing::ZipArchive({{"1.pkt", Packet(105, 1)}, {"2.pkt", Packet(200, 1)}})},
  };
  return files;
}
const std::map<std::string, std::string>& Ours() {
  static const std::map<std::string, std::string> files = {
      {"out/a.pkt", Packet(105, 2)},
      {"out/mailfile", Packet(105, 1)},
      {"out/b.th0", tarnvel::testing::ZipArchive({{"1.pkt", Packet(105, 1)}})},
  };
  return files;
}

void MakeStation() {
  fs::remove_all("out");
  fs::create_directories("out/dir.pkt");
  FUZZ_CHECK(::mkfifo("out/fifo.pkt", 0600) == 0, "the FIFO is made");
  for (const auto& [name, bytes] : Kept()) tarnvel::fuzz::WriteFile(name, bytes);
  for (const auto& [name, bytes] : Ours()) tarnvel::fuzz::WriteFile(name, bytes);
  std::error_code ignored;
  fs::remove("out/link.pkt", ignored);
  fs::create_symlink("../qrelay.bid", "out/link.pkt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tarnvel::fuzz::EnterScratchDir();
  MakeStation();
  tarnvel::fuzz::WriteFile("out/00030069.hlo",
                           std::string_view(reinterpret_cast<const char*>(data), size));
  tarnvel::HeldPackets held(tarnvel::HeldPlace{"out/00030069.HUT",
                                               "out/00030069.CLM",
                                               "out/00030069.HLO",
                                               {3, 105},
                                               "",
                                               true,
                                               {"qrelay.ctl", "qrelay.bid", "MAIL.IN"}},
                            [](std::string_view, bool) {});
  int packets = 0;
  try {
    // As the pass does: what is held is read, then goes, unless a writer
    // holds its lock on it.
    if (held.Open()) {
      const tarnvel::HeldPackets::Reading reading =
          [&packets](tarnvel::HeldPart, tarnvel::PackedMessageReader& reader) {
            ++packets;
            while (reader.ReadNext() != nullptr) {
            }
          };
      held.Read(reading);
      held.ReadOn(reading);
    }
    if (held.locked().empty()) held.Remove();
  } catch (const tarnvel::FatalFailure&) {
    // A run that stops still touches nothing it may not.
  }
  // Three packets in the files for the point, each read at most once.
  FUZZ_CHECK(packets <= 3, "no file is read twice");
  for (const auto& [name, bytes] : Kept()) {
    FUZZ_CHECK(tarnvel::fuzz::ReadFile(name) == bytes, "a file not for the point is unchanged");
  }
  FUZZ_CHECK(fs::is_directory("out/dir.pkt"), "the directory stays");
  FUZZ_CHECK(fs::is_fifo("out/fifo.pkt"), "the FIFO stays");
  FUZZ_CHECK(fs::is_symlink("out/link.pkt"), "the link stays");
  for (const auto& entry : fs::directory_iterator("out")) {
    const std::string name = "out/" + entry.path().filename().string();
    const bool known = Kept().contains(name) || Ours().contains(name) || name == "out/dir.pkt" ||
                       name == "out/fifo.pkt" || name == "out/link.pkt" ||
                       name == "out/00030069.hlo";
    FUZZ_CHECK(known, "no file appears, none is renamed aside: nothing here is damaged");
  }
  for (const auto& [name, bytes] : Ours()) {
    const std::string now = tarnvel::fuzz::ReadFile(name);
    FUZZ_CHECK(now == bytes || now.empty(), "a file for the point is whole, cut or gone");
  }
  return 0;
}

// Bundle over any bytes, and over ZIP archives of the input's own pieces.
// Any bytes: the archive library is opened, walked and read to the end of
// every member through the file seam without a crash, a leak or a member
// read past what the file holds; a bundle it cannot read says why. A ZIP of
// up to three pieces of the input, written by the tests' own writer: every
// piece comes back whole and in order, and the packed-message reader walks
// each as it walks the same bytes from a file.

#include <string>
#include <utility>
#include <vector>

#include "fidonet/bundle.h"
#include "fidonet/packed_message_reader.h"
#include "fuzz/fuzz_support.h"
#include "ground/fatal_error.h"
#include "support/zip_archive.h"

namespace {

using tarnvel::fuzz::EnterScratchDir;
using tarnvel::fuzz::WriteFile;

constexpr tarnvel::platform::FileRole kRole{"listed packet", 130};

std::string ReadMember(tarnvel::Bundle& bundle) {
  std::string bytes;
  std::uint8_t block[4096];
  for (std::size_t got; (got = bundle.Read(block)) > 0;)
    bytes.append(reinterpret_cast<char*>(block), got);
  return bytes;
}

// The messages and the end the reader finds in a packet, from a file.
std::pair<int, tarnvel::PacketEnd> WalkFromFile(const std::string& packet) {
  WriteFile("packet.pkt", packet);
  tarnvel::platform::File file =
      tarnvel::platform::File::Open("packet.pkt", tarnvel::platform::OpenMode::kReadOnly, kRole);
  tarnvel::PackedMessageReader reader(file);
  reader.Start();
  int messages = 0;
  while (reader.ReadNext() != nullptr) ++messages;
  file.Close();
  return {messages, reader.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnterScratchDir();
  const std::string input(reinterpret_cast<const char*>(data), size);
  try {
    // Any bytes as a bundle.
    WriteFile("any.th0", input);
    {
      tarnvel::platform::File file =
          tarnvel::platform::File::Open("any.th0", tarnvel::platform::OpenMode::kReadOnly, kRole);
      tarnvel::Bundle bundle(file);
      if (bundle.Open()) {
        int members = 0;
        while (bundle.NextPacket() && ++members < 64) ReadMember(bundle);
      } else {
        FUZZ_CHECK(!bundle.problem().empty(), "a bundle that cannot be opened says why");
      }
      file.Close();
    }

    // The input's own pieces, zipped: each comes back whole.
    std::vector<std::pair<std::string, std::string>> pieces;
    const std::size_t third = input.size() / 3;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t start = i * third;
      const std::size_t length = i == 2 ? input.size() - start : third;
      pieces.emplace_back("p" + std::to_string(i) + ".pkt", input.substr(start, length));
    }
    WriteFile("own.th0", tarnvel::testing::ZipArchive(pieces));
    tarnvel::platform::File file =
        tarnvel::platform::File::Open("own.th0", tarnvel::platform::OpenMode::kReadOnly, kRole);
    tarnvel::Bundle bundle(file);
    FUZZ_CHECK(bundle.Open(), "a ZIP of stored members opens");
    for (const auto& [name, bytes] : pieces) {
      FUZZ_CHECK(bundle.NextPacket(), "every member is there");
      FUZZ_CHECK(bundle.packet_name() == name, "members come in order, under their names");
      FUZZ_CHECK(ReadMember(bundle) == bytes, "a member's bytes come back whole");
      FUZZ_CHECK(bundle.problem().empty(), "a whole ZIP reads without a problem");
    }
    FUZZ_CHECK(!bundle.NextPacket(), "nothing after the last member");
    file.Close();

    // The reader walks a member as it walks the same bytes from a file.
    const std::string& packet = pieces.back().second;
    if (packet.size() >= 58) {
      tarnvel::platform::File again =
          tarnvel::platform::File::Open("own.th0", tarnvel::platform::OpenMode::kReadOnly, kRole);
      tarnvel::Bundle reread(again);
      FUZZ_CHECK(reread.Open(), "the ZIP opens again");
      for (int i = 0; i < 3; ++i) FUZZ_CHECK(reread.NextPacket(), "the member is there again");
      tarnvel::PackedMessageReader reader(reread);
      reader.Start();
      int messages = 0;
      while (reader.ReadNext() != nullptr) ++messages;
      again.Close();
      const auto [file_messages, file_end] = WalkFromFile(packet);
      FUZZ_CHECK(messages == file_messages, "a member holds the messages its bytes hold");
      FUZZ_CHECK(reader.end() == file_end, "a member ends as its bytes end");
    }
  } catch (const tarnvel::FatalFailure&) {
    // A file of the scratch directory failing is no finding.
  }
  return 0;
}

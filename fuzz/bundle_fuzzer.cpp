// Bundle over any bytes, and over ZIP archives of the input's own pieces.
// Any bytes: the archive library is opened, walked and read to the end of
// every member through the file seam without a crash, a leak or a member
// read past what the file holds, none expanding past the limit; a bundle it
// cannot read says why. A ZIP of up to three pieces of the input, written by
// the tests' own writer: every piece comes back whole and in order, and the
// packed-message reader walks each as it walks the same bytes from a file.
// The pieces stored, deflated and packed by a method no ARCmail bundle uses:
// the first two come back whole, the third is refused before a byte of it.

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
        while (bundle.NextPacket() && ++members < 64) {
          FUZZ_CHECK(
              static_cast<std::int64_t>(ReadMember(bundle).size()) <= tarnvel::kBundleMemberLimit,
              "no member expands past the limit");
        }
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

    // Stored, deflated with a run of zeros, and another method.
    {
      constexpr unsigned kOtherMethods[] = {1, 6, 12, 14, 93, 95, 98};
      const unsigned method = kOtherMethods[size == 0 ? 0 : data[0] % 7];
      const auto zeros = static_cast<std::uint32_t>(input.size() * 37 % 70000);
      tarnvel::testing::ZipMember other{pieces[2].first, pieces[2].second, method, 0,
                                        static_cast<std::uint32_t>(pieces[2].second.size())};
      WriteFile(
          "mixed.th0",
          tarnvel::testing::ZipArchiveOf(
              {tarnvel::testing::StoredMember(pieces[0].first, pieces[0].second),
               tarnvel::testing::DeflatedMember(pieces[1].first, pieces[1].second, zeros), other}));
      tarnvel::platform::File mixed =
          tarnvel::platform::File::Open("mixed.th0", tarnvel::platform::OpenMode::kReadOnly, kRole);
      tarnvel::Bundle walk(mixed);
      FUZZ_CHECK(walk.Open(), "a ZIP of stored and deflated members opens");
      FUZZ_CHECK(walk.NextPacket() && ReadMember(walk) == pieces[0].second, "stored, whole");
      FUZZ_CHECK(
          walk.NextPacket() && ReadMember(walk) == pieces[1].second + std::string(zeros, '\0'),
          "deflated, whole");
      FUZZ_CHECK(walk.problem().empty(), "stored and deflated members read without a problem");
      FUZZ_CHECK(!walk.NextPacket(), "another method is refused");
      FUZZ_CHECK(!walk.problem().empty(), "a refused member says why");
      mixed.Close();
    }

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

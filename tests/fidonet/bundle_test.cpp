// The bundle reader over ZIP members as tossers pack them and as nobody
// packs mail: other methods, encryption, members that expand past the limit.

#include "fidonet/bundle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/zip_archive.h"

namespace tarnvel {
namespace {

using testing::ZipMember;

constexpr platform::FileRole kRole{"listed packet", 130};
constexpr auto kLimit = static_cast<std::uint32_t>(kBundleMemberLimit);
const std::string kText = "packed by bzip2, which no ARCmail bundle holds\r\n";

// kText four times, as bzip2 1.0.8 packs it.
std::string Bzip2Text() {
  const std::string hex =
      "425a683931415926535903011e64000055df80001240041000280010003e6fcab020007050000064c80aaa00"
      "3434034c959e9e1d1126707240d091a9b912d3d2e2af0e88122224489991b99142f2076767c50ccd8818933"
      "12860563f17724538509003011e64";
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

struct Walked {
  std::vector<std::string> names;
  std::vector<std::size_t> sizes;  // bytes read of each member
  std::string problem;
};

Walked Walk(const std::vector<ZipMember>& members) {
  testing::ScratchDir dir;
  dir.Write("b.th0", testing::ZipArchiveOf(members));
  platform::File file =
      platform::File::Open((dir / "b.th0").string(), platform::OpenMode::kReadOnly, kRole);
  Bundle bundle(file);
  Walked walked;
  EXPECT_TRUE(bundle.Open());
  while (bundle.NextPacket()) {
    walked.names.push_back(bundle.packet_name());
    std::size_t size = 0;
    std::vector<std::uint8_t> block(64 * 1024);
    for (std::size_t got; (got = bundle.Read(block)) > 0;) size += got;
    walked.sizes.push_back(size);
    if (!bundle.problem().empty()) break;
  }
  walked.problem = bundle.problem();
  file.Close();
  return walked;
}

TEST(Bundle, StoredAndDeflatedMembersReadWholeUpToTheLimit) {
  const Walked walked =
      Walk({testing::StoredMember("1.pkt", kText), testing::DeflatedMember("2.pkt", kText, 1000),
            testing::DeflatedMember("3.pkt", "", kLimit)});
  EXPECT_EQ(walked.problem, "");
  EXPECT_EQ(walked.names, (std::vector<std::string>{"1.pkt", "2.pkt", "3.pkt"}));
  EXPECT_EQ(walked.sizes, (std::vector<std::size_t>{kText.size(), kText.size() + 1000, kLimit}));
}

TEST(Bundle, MembersNoArcmailBundleHoldsEndTheWalkWithWhy) {
  ZipMember bzip2{"2.pkt", Bzip2Text(), 12, 0x728b57d4,
                  static_cast<std::uint32_t>(4 * kText.size())};
  ZipMember lzma{"2.pkt", std::string(40, 'x'), 14, 0, 4000};
  // Says it holds one byte over the limit, which its header already tells.
  ZipMember over = testing::DeflatedMember("2.pkt", "", kLimit + 1);
  // Says it holds 1000 bytes, and expands a good way past the limit.
  ZipMember lying = testing::DeflatedMember("2.pkt", "", kLimit + (1 << 20));
  lying.size = 1000;
  struct Row {
    const char* what;
    ZipMember member;
    bool at_header;  // refused before a byte of it is read
    std::string problem;
  };
  const std::vector<Row> rows = {
      {"bzip2", bzip2, true, "holds 2.pkt packed by bzip, not stored or deflated"},
      {"lzma", lzma, true, "holds 2.pkt packed by lzma, not stored or deflated"},
      {"over", over, true, "holds 2.pkt of 67108865 bytes, over the 64 MiB a member may hold"},
      {"lying", lying, false, "damaged at 2.pkt: it expands past the 64 MiB a member may hold"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Walked walked = Walk(
        {testing::StoredMember("1.pkt", kText), row.member, testing::StoredMember("3.pkt", kText)});
    EXPECT_EQ(walked.problem, row.problem);
    EXPECT_EQ(walked.names.size(), row.at_header ? 1u : 2u);
    if (!row.at_header) {
      EXPECT_LE(walked.sizes[1], kLimit);
    }
  }
}

}  // namespace
}  // namespace tarnvel

/*
 * Checks the password in the packet header from both sides. PacketSetup::Build writes it into the
 * eight bytes from offset 26, and CarriesPassword compares those bytes of a finished header with a
 * given password. The first test reads the bytes around the field as well, to show that nothing
 * spills over.
 */
#include "fidonet/packet_password.h"

#include <gtest/gtest.h>

#include "fidonet/packet_setup.h"
#include "support/station.h"

namespace tarnvel {
namespace {

TEST(PacketPassword, WrittenIntoTheHeaderZeroFilledAfterIt) {
  GatewayConfig config;
  config.PASSWORD = "SECRET";
  testing::FixedClock clock(testing::kExampleTime);
  PacketSetup setup;
  setup.Build(config, clock, 0);
  const std::string field(setup.PacketHeader.begin() + 26, setup.PacketHeader.begin() + 34);
  EXPECT_EQ(field, std::string("SECRET\0\0", 8));
  // Everything else of bytes 24 to 57 stays zero.
  EXPECT_EQ(std::string(setup.PacketHeader.begin() + 24, setup.PacketHeader.begin() + 26),
            std::string(2, '\0'));
  EXPECT_EQ(std::string(setup.PacketHeader.begin() + 34, setup.PacketHeader.end()),
            std::string(24, '\0'));

  config.PASSWORD.clear();
  // The same setup is built again, so this also shows that the old password does not stay behind
  // in the header.
  setup.Build(config, clock, 0);
  EXPECT_EQ(std::string(setup.PacketHeader.begin() + 24, setup.PacketHeader.end()),
            std::string(34, '\0'));
}

TEST(PacketPassword, AHeaderCarriesItWithoutRegardToCase) {
  struct Row {
    std::string field;  // the eight bytes at offset 26
    const char* password;
    bool carried;
  };
  // SECRE and SECRETS fail because the whole text up to the zero byte must match, not just a
  // beginning. E4 and C4 differ by 20 hex, just as "a" and "A" do, yet they count as different.
  const Row rows[] = {
      {std::string("secret\0\0", 8), "SECRET", true},
      {std::string("SeCrEt\0x", 8), "SECRET", true},  // read up to the first zero byte
      {"ABCDEFGH", "ABCDEFGH", true},                 // eight bytes, no zero byte
      {std::string("SECRE\0\0\0", 8), "SECRET", false},
      {std::string("SECRETS\0", 8), "SECRET", false},
      {std::string(8, '\0'), "SECRET", false},
      {std::string(8, '\0'), "", true},
      {std::string("\xE4\0\0\0\0\0\0\0", 8), "\xC4", false},  // only ASCII letters fold
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Hex(row.field) + " / " + row.password);
    std::string header(kPacketHeaderSize, '\0');
    // Each field is exactly eight bytes, so the header keeps its size and the other bytes stay
    // zero.
    header.replace(kPasswordOffset, kPasswordSize, row.field);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.data());
    EXPECT_EQ(CarriesPassword({bytes, header.size()}, row.password), row.carried);
  }
}

}  // namespace
}  // namespace tarnvel

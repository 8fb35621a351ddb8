/*
 * Checks that SetAside renames a file to the first free name, with the extension BAD, then B01,
 * B02 and so on, and returns the new path. Names that differ only in case count as the same.
 */
#include "fidonet/set_aside.h"

#include <gtest/gtest.h>

#include "support/station.h"

namespace tarnvel {
namespace {

constexpr platform::FileRole kRole{"test file", 40};

TEST(SetAside, NumbersTheExtensionWhenTaken) {
  testing::ScratchDir dir;
  const std::string root = dir.path().string();
  for (const char* expected : {"/00030069.BAD", "/00030069.B01", "/00030069.B02"}) {
    // Each round stores its expected name as the content, so reading B01 at the end shows that the
    // B02 round did not overwrite it.
    dir.Write("00030069.hut", expected);
    EXPECT_EQ(SetAside(root + "/00030069.HUT", kRole), root + expected);
  }
  EXPECT_FALSE(dir.Exists("00030069.hut"));
  EXPECT_EQ(dir.Read("00030069.B01"), "/00030069.B01");
}

TEST(SetAside, ANameTakenInAnyCaseIsPassedOver) {
  testing::ScratchDir dir;
  const std::string root = dir.path().string();
  dir.Write("00030064.bad", "the tosser's");
  dir.Write("00030064.b01", "the tosser's too");
  dir.Write("00030064.PKT", "ours");
  EXPECT_EQ(SetAside(root + "/00030064.PKT", kRole), root + "/00030064.B02");
  EXPECT_EQ(dir.Read("00030064.bad"), "the tosser's");
  EXPECT_EQ(dir.Read("00030064.B02"), "ours");
}

}  // namespace
}  // namespace tarnvel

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
    dir.Write("00030069.hut", expected);
    EXPECT_EQ(SetAside(root + "/00030069.HUT", kRole), root + expected);
  }
  EXPECT_FALSE(dir.Exists("00030069.hut"));
  EXPECT_EQ(dir.Read("00030069.B01"), "/00030069.B01");
}

}  // namespace
}  // namespace tarnvel

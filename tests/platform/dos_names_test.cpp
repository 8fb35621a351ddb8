/*
 * Checks how a DOS-style file name becomes a path on disk. MapDriveAndSeparators turns a drive
 * letter and backslashes into a path by text alone, while ResolveName also looks in the
 * directories to settle the case of each component. Drives come from TARNVEL_DRIVE_ variables,
 * which belong to the whole process, so each test that sets one also unsets it.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ground/fatal_error.h"
#include "support/station.h"

namespace tarnvel::platform {
namespace {

constexpr FileRole kRole{"test file", 40};

TEST(FileNames, ComponentsMatchExactlyFirstThenTheOneCaseInsensitiveMatch) {
  testing::ScratchDir dir;
  dir.Write("fido/out/00030069.hut", "lower");
  dir.Write("Mixed/a.txt", "exact-lower");
  dir.Write("Mixed/A.TXT", "exact-upper");
  const std::string root = dir.path().string();
  EXPECT_EQ(ResolveName(root + "\\FIDO\\OUT\\00030069.HUT", kRole),
            root + "/fido/out/00030069.hut");
  // MIXED has one match, the directory Mixed, but A.TXT has two in there, and the exact spelling
  // decides between them.
  EXPECT_EQ(ResolveName(root + "/MIXED/A.TXT", kRole), root + "/Mixed/A.TXT");
  EXPECT_EQ(ResolveName(root + "/MIXED/a.txt", kRole), root + "/Mixed/a.txt");
  // Two case-insensitive matches and no exact one: the name stays as written.
  EXPECT_EQ(ResolveName(root + "/MIXED/A.txt", kRole), root + "/Mixed/A.txt");
  // A new file keeps the name as written.
  File::Open(root + "/FIDO/IN.PKT", OpenMode::kReadWriteCreate, kRole).Close();
  EXPECT_TRUE(dir.Exists("fido/IN.PKT"));
  EXPECT_EQ(testing::ReadBytes(ResolveName(root + "/FIDO/OUT/00030069.HUT", kRole)), "lower");
}

TEST(FileNames, DriveLettersMapThroughTheEnvironment) {
  testing::ScratchDir dir;
  dir.Write("fido/in/x.pkt", "x");
  setenv("TARNVEL_DRIVE_Q", dir.path().c_str(), 1);
  EXPECT_EQ(ResolveName("q:\\FIDO\\IN\\X.PKT", kRole), dir.path().string() + "/fido/in/x.pkt");
  unsetenv("TARNVEL_DRIVE_Q");
  try {
    ResolveName("Q:\\FIDO\\IN\\X.PKT", kRole);
    FAIL();
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, code::kFileNotFound);
    EXPECT_EQ(failure.location, 40);
    EXPECT_NE(failure.plain_words.find("TARNVEL_DRIVE_Q"), std::string::npos);
  }
}

// Drive and separators alone, without the disk.
TEST(FileNames, DriveAndSeparatorsMapWithoutLookingAtTheDisk) {
  setenv("TARNVEL_DRIVE_Q", "/srv/dos/q", 1);
  struct Row {
    const char* name;
    const char* path;
  };
  // The drive's value, one slash and the rest are joined as they are: Q:EXPORT.TXT gains the slash
  // it lacks, while \FIDO after q: leaves two, which a POSIX path reads as one. A digit is no
  // drive letter, so 1:X passes through.
  const Row rows[] = {
      {"qrelay.usr", "qrelay.usr"},
      {"FIDO\\IN\\", "FIDO/IN/"},
      {"a\\b/c", "a/b/c"},
      {"q:\\FIDO\\OUT\\X.HUT", "/srv/dos/q//FIDO/OUT/X.HUT"},
      {"Q:EXPORT.TXT", "/srv/dos/q/EXPORT.TXT"},
      {"1:X", "1:X"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MapDriveAndSeparators(row.name, kRole, loc::kOpen), row.path);
  }
  unsetenv("TARNVEL_DRIVE_Q");
  try {
    // The third argument picks the verb: loc::kDelete gives "cannot delete" and location 46 for a
    // role numbered 40.
    MapDriveAndSeparators("", kRole, loc::kDelete);
    FAIL();
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, code::kEmptyFileName);
    EXPECT_EQ(failure.location, 46);
    EXPECT_EQ(failure.plain_words, "cannot delete test file: empty file name");
  }
}

}  // namespace
}  // namespace tarnvel::platform

/*
 * Exercises name lookup, error codes, setting files aside and positioned writes against real files
 * in a scratch directory. Failures arrive as FatalFailure exceptions, and the tests compare the
 * code, location or message text they carry. SetAside and File::Open are also given names whose
 * case differs from the disk, so they depend on the same lookup rules that the ResolveName tests
 * pin down.
 */
#include "platform/file_system.h"

#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

#include "frame/fatal_error.h"
#include "support/station.h"

namespace tarnvel::platform {
namespace {

constexpr FileRole kRole{"test file", 40};

// Returns 0 when the call throws nothing, so an open that wrongly succeeds shows up as 0 against
// the expected code. Other exception types pass through and fail the test.
int CodeOf(auto&& call) {
  try {
    call();
  } catch (const FatalFailure& failure) {
    return failure.code;
  }
  return 0;
}

TEST(FileNames, ComponentsMatchExactlyFirstThenTheOneCaseInsensitiveMatch) {
  testing::ScratchDir dir;
  dir.Write("fido/out/00030069.hut", "lower");
  dir.Write("Mixed/a.txt", "exact-lower");
  dir.Write("Mixed/A.TXT", "exact-upper");
  const std::string root = dir.path().string();
  EXPECT_EQ(ResolveName(root + "\\FIDO\\OUT\\00030069.HUT", kRole), root + "/fido/out/00030069.hut");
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

TEST(FileErrors, CodesAndPlainWords) {
  testing::ScratchDir dir;
  const std::string root = dir.path().string();
  dir.Write("plain", "x");
  EXPECT_EQ(CodeOf([&] { File::Open(root + "/missing", OpenMode::kReadOnly, kRole); }), 53);
  EXPECT_EQ(CodeOf([&] { File::Open(root + "/nodir/x", OpenMode::kReadOnly, kRole); }), 76);
  // A parent that is a plain file gives 76, just like a parent that does not exist.
  EXPECT_EQ(CodeOf([&] { File::Open(root + "/plain/x", OpenMode::kReadWriteCreate, kRole); }), 76);
  EXPECT_EQ(CodeOf([&] { File::Open(root, OpenMode::kReadWriteCreate, kRole); }), 75);
  EXPECT_EQ(CodeOf([&] { File::Open("", OpenMode::kReadOnly, kRole); }), 64);
  EXPECT_EQ(CodeOf([&] { DeleteFile(root + "/missing", kRole); }), 53);
  // Handing in errno values directly covers a full or read-only disk without needing one.
  EXPECT_EQ(CodeOfError(EROFS, root), 70);
  EXPECT_EQ(CodeOfError(ENOSPC, root), 61);
  EXPECT_EQ(CodeOfError(EMFILE, root), 67);
  EXPECT_EQ(CodeOfError(EIO, root), 57);
  EXPECT_EQ(CodeOfError(EINVAL, root), 51);
  EXPECT_EQ(PlainWords(0, FileRole{"control file", 20}, "qrelay.ctl", 53),
            "cannot open control file QRELAY.CTL: file not found");
}

TEST(SetAside, NumbersTheExtensionWhenTaken) {
  testing::ScratchDir dir;
  const std::string root = dir.path().string();
  // Each pass writes a new 00030069.hut whose content is the name it should end up under, so the
  // read of B01 below shows that the third pass did not overwrite the second.
  for (const char* expected : {"/00030069.BAD", "/00030069.B01", "/00030069.B02"}) {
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
  // BAD and B01 are free to a case-sensitive file system, but taking either would leave two names
  // differing in case only, and a lookup in a third spelling could not choose between them.
  EXPECT_EQ(SetAside(root + "/00030064.PKT", kRole), root + "/00030064.B02");
  EXPECT_EQ(dir.Read("00030064.bad"), "the tosser's");
  EXPECT_EQ(dir.Read("00030064.B02"), "ours");
}

TEST(File, WritesAtThePositionAndKeepsWhatFollows) {
  testing::ScratchDir dir;
  const std::string name = (dir / "f").string();
  dir.Write("f", "abcdef");
  File file = File::Open(name, OpenMode::kReadWriteCreate, kRole);
  EXPECT_EQ(file.Length(), 6);
  file.Seek(2);
  // Covers offsets 2 and 3 only: the open did not truncate, so ef stays and the length is still 6.
  file.WriteWhole("XY");
  EXPECT_EQ(file.SeekToEnd(), 6);
  file.Close();
  EXPECT_EQ(dir.Read("f"), "abXYef");
}

}  // namespace
}  // namespace tarnvel::platform

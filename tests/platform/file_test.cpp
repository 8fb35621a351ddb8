#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "ground/fatal_error.h"
#include "support/station.h"

namespace tarnvel::platform {
namespace {

constexpr FileRole kRole{"test file", 40};

int CodeOf(auto&& call) {
  try {
    call();
  } catch (const FatalFailure& failure) {
    return failure.code;
  }
  return 0;
}

TEST(FileErrors, CodesAndPlainWords) {
  testing::ScratchDir dir;
  const std::string root = dir.path().string();
  dir.Write("plain", "x");
  EXPECT_EQ(CodeOf([&] { File::Open(root + "/missing", OpenMode::kReadOnly, kRole); }), 53);
  EXPECT_EQ(CodeOf([&] { File::Open(root + "/nodir/x", OpenMode::kReadOnly, kRole); }), 76);
  EXPECT_EQ(CodeOf([&] { File::Open(root + "/plain/x", OpenMode::kReadWriteCreate, kRole); }), 76);
  EXPECT_EQ(CodeOf([&] { File::Open(root, OpenMode::kReadWriteCreate, kRole); }), 75);
  EXPECT_EQ(CodeOf([&] { File::Open("", OpenMode::kReadOnly, kRole); }), 64);
  EXPECT_EQ(CodeOf([&] { DeleteFile(root + "/missing", kRole); }), 53);
  EXPECT_EQ(CodeOfError(EROFS, root), 70);
  EXPECT_EQ(CodeOfError(ENOSPC, root), 61);
  EXPECT_EQ(CodeOfError(EMFILE, root), 67);
  EXPECT_EQ(CodeOfError(EIO, root), 57);
  EXPECT_EQ(CodeOfError(EINVAL, root), 51);
  EXPECT_EQ(PlainWords(0, "control file", "qrelay.ctl", 53),
            "cannot open control file QRELAY.CTL: file not found");
}

TEST(File, WritesAtThePositionAndKeepsWhatFollows) {
  testing::ScratchDir dir;
  const std::string name = (dir / "f").string();
  dir.Write("f", "abcdef");
  File file = File::Open(name, OpenMode::kReadWriteCreate, kRole);
  EXPECT_EQ(file.Length(), 6);
  EXPECT_EQ(file.ReadAt(0, 2), "ab");
  file.WriteWhole("XY");
  EXPECT_EQ(file.SeekToEnd(), 6);
  file.Close();
  EXPECT_EQ(dir.Read("f"), "abXYef");
}

}  // namespace
}  // namespace tarnvel::platform

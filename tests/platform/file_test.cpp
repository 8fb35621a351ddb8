#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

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

// Which opens count as having made the file, so its directory entry is
// synced too; through a link to a missing file (a sysop's link for a BBS that
// deletes its import file) the file made is the link's target.
TEST(File, SyncKnowsWhichOpenMadeTheFile) {
  testing::ScratchDir dir;
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink("sub/target.in", dir / "LINK.IN");
  dir.Write("there", "x");
  struct Row {
    const char* name;
    OpenMode mode;
    bool created;
  };
  const Row rows[] = {
      {"there", OpenMode::kReadWriteCreate, false}, {"there", OpenMode::kReadOnly, false},
      {"THERE", OpenMode::kReadWriteCreate, true},  // looked up: taken as new, one sync more
      {"new", OpenMode::kReadWriteCreate, true},    {"LINK.IN", OpenMode::kReadWriteCreate, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    File file = File::Open((dir / row.name).string(), row.mode, kRole);
    EXPECT_EQ(file.created(), row.created);
    if (row.mode == OpenMode::kReadWriteCreate) file.WriteWhole("y");
    file.Sync();
    EXPECT_FALSE(file.created());  // the entry is synced once
    file.SyncEntry();              // and may be again
    file.Close();
  }
  EXPECT_EQ(dir.Read("sub/target.in"), "y");
}

TEST(FileErrors, SyncPlainWords) {
  EXPECT_EQ(PlainWords(300, "import file", "mail.in", 57),
            "cannot sync import file MAIL.IN: device input/output error");
  EXPECT_EQ(PlainWords(302, "inbound packet", "fido\\in\\00030064.pkt", 57),
            "cannot sync the directory entry of inbound packet FIDO\\IN\\00030064.PKT: "
            "device input/output error");
}

}  // namespace
}  // namespace tarnvel::platform

/*
 * Tests opening, writing, syncing and moving files through the platform layer, using real files,
 * links and a FIFO in a scratch directory. File::Open and DeleteFile report failure by throwing
 * FatalFailure, whereas OpenRegular returns a result that says whether the file was opened, is
 * missing, or what else stands under the name. A File carries a position that reads and writes
 * move, and a created flag that is down again after Sync. MoveToFreeName answers false instead of
 * replacing another file.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ground/fatal_error.h"
#include "support/station.h"

namespace tarnvel::platform {
namespace {

constexpr FileRole kRole{"test file", 40};

// Gives the code of the FatalFailure thrown, or 0 when the call returns normally.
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

TEST(File, OpenRegularOpensOnlyARegularFileAndSaysWhatElseStandsThere) {
  testing::ScratchDir dir;
  const std::string root = dir.path().string();
  dir.Write("plain.pkt", "bytes");
  dir.Write("Mixed.PKT", "case");
  std::filesystem::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Links are followed, so this one is reported as the FIFO it leads to and is not opened either.
  std::filesystem::create_symlink(dir / "fifo", dir / "link");
  struct Row {
    std::string name;
    std::string bytes;  // read from it, when opened
    bool missing;
    // Empty both for an opened file and for a missing one; the missing flag tells those two apart.
    std::string what;
  };
  // A missing last component is plain absence, but a missing directory, a 300-character name
  // (Linux allows 255 bytes) or an unmapped drive gets a description in what, with missing left
  // false.
  const std::vector<Row> rows = {
      {root + "/plain.pkt", "bytes", false, ""},
      {root + "/mixed.pkt", "case", false, ""},  // found in another case
      {root + "/missing.pkt", "", true, ""},
      {root + "/folder", "", false, "a directory"},
      {root + "/fifo", "", false, "a FIFO"},  // never opened: this would wait for a writer
      {root + "/link", "", false, "a FIFO"},
      {"/dev/null", "", false, "a device"},
      {root + "/" + std::string(300, 'n'), "", false, "a name too long"},
      {root + "/gone/x.pkt", "", false, "a file in a missing directory"},
      {root + "/plain.pkt/x", "", false, "a file below a file that is no directory"},
      {"Q:\\x.pkt", "", false, "a file on a drive that is not mapped"},
  };
  ::unsetenv("TARNVEL_DRIVE_Q");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RegularOpen opened = File::OpenRegular(row.name, kRole);
    EXPECT_EQ(opened.missing, row.missing);
    EXPECT_EQ(opened.what, row.what);
    ASSERT_EQ(opened.file.has_value(), !row.missing && row.what.empty());
    if (opened.file) {
      EXPECT_EQ(opened.file->ReadAt(0, 100), row.bytes);
    }
  }
}

TEST(File, WritesAtThePositionAndKeepsWhatFollows) {
  testing::ScratchDir dir;
  const std::string name = (dir / "f").string();
  dir.Write("f", "abcdef");
  File file = File::Open(name, OpenMode::kReadWriteCreate, kRole);
  EXPECT_EQ(file.Length(), 6);
  // ReadAt leaves the position behind the two bytes it read, so the write below lands on c and d
  // without a Seek.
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
  // The relative target is resolved from the directory holding the link, so sub must exist while
  // target.in must not: the open then makes it.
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
  // The byte written through LINK.IN is in the target, so the link was not replaced by a new file
  // of its own.
  EXPECT_EQ(dir.Read("sub/target.in"), "y");
}

TEST(FileErrors, SyncPlainWords) {
  // The first argument picks the wording: 0 gives "cannot open", 300 a failed sync and 302 a
  // failed sync of the directory entry.
  EXPECT_EQ(PlainWords(300, "import file", "mail.in", 57),
            "cannot sync import file MAIL.IN: device input/output error");
  EXPECT_EQ(PlainWords(302, "inbound packet", "fido\\in\\00030064.pkt", 57),
            "cannot sync the directory entry of inbound packet FIDO\\IN\\00030064.PKT: "
            "device input/output error");
}

// A move into a free name never replaces; one cut short between its link
// and its unlink is finished by the next move, not made twice.
TEST(File, MoveToFreeNameNeverReplacesAndFinishesAMoveCutShort) {
  testing::ScratchDir dir;
  const std::string root = dir.path().string() + "/";
  dir.Write("new", "new");
  dir.Write("taken", "other");
  EXPECT_FALSE(MoveToFreeName(root + "new", root + "taken", kRole));
  EXPECT_EQ(dir.Read("taken"), "other");
  EXPECT_EQ(dir.Read("new"), "new");

  // Two names for one file are what a move leaves when it stops after the link. The target exists,
  // but as the same file, so the move only has to remove the old name and returns true; taken
  // above was a different file and gave false.
  std::filesystem::create_hard_link(dir / "new", dir / "linked");
  EXPECT_TRUE(MoveToFreeName(root + "new", root + "linked", kRole));
  EXPECT_FALSE(dir.Exists("new"));
  EXPECT_EQ(dir.Read("linked"), "new");

  EXPECT_TRUE(MoveToFreeName(root + "linked", root + "free", kRole));
  EXPECT_FALSE(dir.Exists("linked"));
  EXPECT_EQ(dir.Read("free"), "new");
}

}  // namespace
}  // namespace tarnvel::platform

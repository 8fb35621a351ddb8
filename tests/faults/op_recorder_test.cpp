// The op recorder on a small probe: stores into a shared mapping, which no
// system call shows, come out as writes at the next recorded call, and an
// msync with MS_SYNC as a sync; room made for more as the file's new length.

#include <gtest/gtest.h>

#include "faults/recorded_run.h"
#include "support/scratch_dir.h"

namespace tarnvel::faults {
namespace {

TEST(OpRecorder, StoresIntoASharedMappingComeOutAsWrites) {
  testing::ScratchDir scratch({.prefix = "tarnvel-recorder"});
  std::filesystem::create_directories(scratch / "station");
  const RecordedRun run =
      RecordRun(scratch / "station", scratch / "record.txt", TARNVEL_MAPPED_STORE_PROBE);
  ASSERT_EQ(run.exit_status, 0);
  struct Row {
    OpKind kind;
    std::uint64_t offset;
    std::string bytes;
  };
  const Row expected[] = {
      {OpKind::kCreate, 0, ""},   {OpKind::kTruncate, 64, ""}, {OpKind::kWrite, 10, "AB"},
      {OpKind::kWrite, 0, "xyz"}, {OpKind::kWrite, 20, "C"},   {OpKind::kSync, 0, ""},
      {OpKind::kWrite, 1, "Y"},   {OpKind::kWrite, 30, "D"},   {OpKind::kExtend, 100, ""},
  };
  ASSERT_EQ(run.ops.size(), std::size(expected));
  for (std::size_t i = 0; i < run.ops.size(); ++i) {
    SCOPED_TRACE(Describe(run, i));
    EXPECT_EQ(run.ops[i].kind, expected[i].kind);
    EXPECT_EQ(run.ops[i].file, run.ops[0].file);
    EXPECT_EQ(run.ops[i].offset, expected[i].offset);
    EXPECT_EQ(run.ops[i].bytes, expected[i].bytes);
  }
  EXPECT_EQ(run.ops[0].path, "probe.dat");
}

}  // namespace
}  // namespace tarnvel::faults

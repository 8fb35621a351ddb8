// Real full disks and read-only media, not injected: a file-size limit, a
// small tmpfs filled up, read-only bind mounts, and files that an
// unprivileged user may not write. Mounting needs root (CI runs as root);
// without it those tests are skipped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "faults/fault_sweep.h"
#include "faults/gateway_process.h"
#include "faults/rich_station.h"
#include "support/file_bytes.h"
#include "support/scratch_dir.h"

namespace tarnvel::faults {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t kPage = 4096;
constexpr unsigned kNobody = 65534;

// The file the plain words name, as it lies in the station.
std::string NamedFile(const std::string& plain_words) {
  for (const char* file :
       {"qrelay.bid", "qrelay.log", "qrelay.rej", "qrelay.ctl", "qrelay.jnl", "MAIL.I$", "MAIL.IN",
        "EXPORT.TXT", "00030064.PK$", "00030064.PKT", "00030069.HUT", "00030069.CLM"}) {
    std::string upper(file);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (plain_words.find(upper) != std::string::npos) return file;
  }
  return "?";
}

struct Station {
  tarnvel::testing::ScratchDir scratch{{.prefix = "tarnvel-media"}};
  fs::path dir = scratch.path();
  fs::path station = dir / "station";
};

TEST(RealMedia, FileSizeLimitEndsTheRunAsDiskFull) {
  // RLIMIT_FSIZE stops every write past the limit: the program ignores
  // SIGXFSZ, so the write comes back short and then fails, as on a full disk.
  std::set<std::string> files_hit;
  std::vector<std::string> problems;
  // The reject file grows largest; with a batch of import records waiting
  // from an earlier run grown past it, the limits above the reject file's
  // size reach the batch too.
  for (const long grown_import : {0L, 7000L}) {
    for (long limit = 0; limit <= 7400 + grown_import / 7; limit += 97) {
      SCOPED_TRACE("file size limit " + std::to_string(limit));
      Station s;
      BuildRichStation(s.station);
      if (grown_import > 0)
        GrowStationFile(s.station, kImportBatch, static_cast<std::size_t>(grown_import));
      RunOptions options;
      options.file_size_limit = limit;
      const RunOutcome outcome = RunGatewayIn(s.station, options);
      FaultPointResult result;
      if (outcome.exit_status != 0) {
        const ErrorScreen screen = ParseErrorScreen(outcome.err);
        const std::string file = NamedFile(screen.plain_words);
        files_hit.insert(file);
        for (const std::string& p : ReportProblems(outcome, 61, file)) result.problems.push_back(p);
      }
      CheckAfterFirstRun(s.station.string(), false, result);
      for (const std::string& p : result.problems) {
        problems.push_back("limit " + std::to_string(limit) + ": " + p);
      }
    }
  }
  EXPECT_TRUE(problems.empty()) << JoinProblems(problems);
  // The sweep reached every file that a run grows.
  for (const char* file : {"qrelay.log", "00030064.PK$", "qrelay.rej", "MAIL.I$"}) {
    EXPECT_TRUE(files_hit.count(file)) << file << " never met the limit";
  }
}

// A tmpfs of its own, mounted over a directory for the test's lifetime.
class Tmpfs {
 public:
  explicit Tmpfs(const fs::path& where) : where_(where) {
    fs::create_directories(where);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

  // Fills the file system, then gives back `pages` pages.
  void LeaveFree(std::size_t pages) {
    const fs::path filler = where_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string chunk(kPage, 'f');
    off_t size = 0;
    for (;;) {
      const ssize_t put = ::write(fd, chunk.data(), chunk.size());
      if (put <= 0) break;
      size += put;
    }
    ASSERT_GE(size, static_cast<off_t>(pages * kPage));
    ASSERT_EQ(::ftruncate(fd, size - static_cast<off_t>(pages * kPage)), 0);
    ::close(fd);
  }
  void Empty() { fs::remove(where_ / "filler"); }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST(RealMedia, FullFileSystemEndsTheRunAsDiskFull) {
  Station s;
  const fs::path mount_point = s.dir / "disk";
  {
    Tmpfs probe(mount_point);
    if (!probe.mounted())
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
  }
  // Each growing file in turn sits at the end of a page, with nothing or a
  // few pages free, so its next append needs a page the disk does not have.
  std::set<std::string> files_hit;
  std::vector<std::string> problems;
  for (const std::string grown : {"", kLogFile, kInboundPacket, kImportFile}) {
    // The run builds its inbound packet anew, a page of its own, before
    // the import file grows: a few more pages reach that too.
    for (std::size_t free_pages = 0; free_pages <= 8; ++free_pages) {
      SCOPED_TRACE("grown " + grown + ", free pages " + std::to_string(free_pages));
      Tmpfs disk(mount_point);
      ASSERT_TRUE(disk.mounted());
      const fs::path station = mount_point / "station";
      BuildRichStation(station);
      if (!grown.empty()) GrowStationFile(station, grown, 2 * kPage);
      if (grown == kImportFile) {
        // Deleting the export file would give its pages back before the
        // import file grows: keep its bytes off this disk.
        const fs::path outside = s.dir / "export-elsewhere.txt";
        fs::copy_file(station / kExportFile, outside, fs::copy_options::overwrite_existing);
        fs::remove(station / kExportFile);
        fs::create_symlink(outside, station / kExportFile);
      }
      disk.LeaveFree(free_pages);
      const RunOutcome outcome = RunGatewayIn(station);
      FaultPointResult result;
      if (outcome.exit_status != 0) {
        const std::string file = NamedFile(ParseErrorScreen(outcome.err).plain_words);
        files_hit.insert(file);
        for (const std::string& p : ReportProblems(outcome, 61, file)) result.problems.push_back(p);
      }
      CheckAfterFirstRun(station.string(), false, result, [&] { disk.Empty(); });
      for (const std::string& p : result.problems) {
        problems.push_back("grown '" + grown + "', " + std::to_string(free_pages) +
                           " pages free: " + p);
      }
    }
  }
  EXPECT_TRUE(problems.empty()) << JoinProblems(problems);
  for (const char* file : {"qrelay.log", "00030064.PK$", "qrelay.rej", "MAIL.I$"}) {
    EXPECT_TRUE(files_hit.count(file)) << file << " never met the full disk";
  }
}

// A directory of the station bind-mounted read-only over itself.
class ReadOnlyBind {
 public:
  explicit ReadOnlyBind(const fs::path& where) : where_(where) {
    mounted_ = ::mount(where.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted_ &&
        ::mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      Undo();
    }
  }
  ~ReadOnlyBind() { Undo(); }
  void Undo() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    mounted_ = false;
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST(RealMedia, ReadOnlyMediaEndTheRunAsWriteProtected) {
  struct Row {
    const char* directory;  // made read-only, relative to the station
    const char* file;       // the file the report must name
  };
  // The whole station: the run lock cannot be opened, nothing is shown.
  // The inbound directory: the first pass cannot make the packet it builds
  // beside the packet name. The
  // outbound directory: the point's busy flag cannot be made, so the hold
  // packet is not read.
  const Row rows[] = {
      {".", "qrelay.run"}, {"fido/in", "00030064.PK$"}, {"fido/out", "00030069.bs$"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.directory);
    Station s;
    BuildRichStation(s.station);
    ReadOnlyBind read_only(std::string(row.directory) == "." ? s.station
                                                             : s.station / row.directory);
    if (!read_only.mounted()) GTEST_SKIP() << "cannot bind-mount read-only here (needs root)";
    const RunOutcome outcome = RunGatewayIn(s.station);
    FaultPointResult result;
    result.problems = ReportProblems(outcome, 70, row.file);
    if (std::string(row.directory) == ".") {
      EXPECT_EQ(outcome.out, "") << "nothing is shown before the run lock is taken";
    }
    CheckAfterFirstRun(s.station.string(), false, result, [&] { read_only.Undo(); });
    EXPECT_TRUE(result.problems.empty()) << JoinProblems(result.problems);
  }
}

TEST(RealMedia, FilesAnUnprivilegedUserMayNotWriteEndTheRunAsAccessDenied) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the gateway as another user";
  if (::access(TARNVEL_BINARY, X_OK) != 0) GTEST_SKIP() << "the program cannot be run";
  // The inbound packet the run builds and the batch it gathers import
  // records in, as a killed run left them: the files under the BBSes' names
  // the run never writes.
  const char* const files[] = {"qrelay.log", kBuildingPacket, kImportBatch, "qrelay.bid"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    Station s;
    BuildRichStation(s.station);
    if (std::string(file) == kBuildingPacket || std::string(file) == kImportBatch)
      tarnvel::testing::WriteBytes(s.station / file, "");
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(s.dir)) {
      if (::chown(entry.path().c_str(), kNobody, kNobody) != 0)
        error.assign(errno, std::generic_category());
    }
    ASSERT_EQ(::chown(s.dir.c_str(), kNobody, kNobody), 0);
    fs::permissions(s.station / file,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunOptions options;
    options.user_id = kNobody;
    const RunOutcome outcome = RunGatewayIn(s.station, options);
    if (outcome.exit_status == 122 || outcome.exit_status == 127) {
      GTEST_SKIP() << "cannot run the program as an unprivileged user here";
    }
    FaultPointResult result;
    result.problems = ReportProblems(outcome, 75, fs::path(file).filename().string());
    CheckAfterFirstRun(s.station.string(), false, result, [&] {
      fs::permissions(s.station / file, fs::perms::owner_write, fs::perm_options::add);
    });
    EXPECT_TRUE(result.problems.empty()) << JoinProblems(result.problems);
  }
}

}  // namespace
}  // namespace tarnvel::faults

// The order a power failure cares about, seen in the system calls of a real
// run under strace: every output the run wrote is synced before the input it
// came from is deleted or set aside, and so is the directory of an output the
// run created; the journal's start records before the messages, its done
// record before the hold packet goes. The syncs are a few per run, whatever
// the number of messages.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "faults/rich_station.h"
#include "support/process_run.h"
#include "support/scratch_dir.h"

namespace tarnvel::faults {
namespace {
namespace fs = std::filesystem;

struct Call {
  std::string name;  // "fdatasync", "fsync", "unlink", "rename", "renameat2"
  std::string path;  // the file synced (strace -y) or removed, relative to the station
};

// strace lines such as '4711 fdatasync(5</tmp/s/fido/in/00030064.PKT>) = 0'
// and 'unlink("EXPORT.TXT") = 0' (a rename by the name it had); failed
// calls are left out.
std::vector<Call> ReadCalls(const fs::path& trace, const fs::path& station) {
  const std::string prefix = fs::canonical(station).string() + "/";
  std::vector<Call> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const std::size_t name_start = line.find_first_not_of("0123456789 ");
    const std::size_t open = line.find('(');
    if (name_start == std::string::npos || open == std::string::npos) continue;
    const std::size_t equals = line.rfind(" = ");
    if (equals == std::string::npos || line[equals + 3] == '-') continue;
    if (!line.ends_with(" = 0") && line.find("pwrite64(", name_start) != name_start) continue;
    const std::string name = line.substr(name_start, open - name_start);
    // A write's file is shown like a sync's.
    const bool sync = name == "fdatasync" || name == "fsync" || name == "pwrite64";
    if (!sync && name != "unlink" && name != "rename" && name != "renameat2") continue;
    // The file synced as strace -y shows it, or the name removed.
    const char first = sync ? '<' : '"';
    const char last = sync ? '>' : '"';
    // renameat2(AT_FDCWD, "from", ...): its first name.
    const std::size_t from = line.find(first, open);
    const std::size_t to = line.find(last, from + 1);
    if (from == std::string::npos || to == std::string::npos) continue;
    std::string path = line.substr(from + 1, to - from - 1);
    if (sync && path.starts_with(prefix)) path = path.substr(prefix.size());
    if (sync && path + "/" == prefix) path = ".";
    calls.push_back({name, path});
  }
  return calls;
}

// The index of the first call of `name` on `path` (any call when `name` is
// empty); -1 when there is none.
long IndexOf(const std::vector<Call>& calls, const std::string& name, const std::string& path) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if ((name.empty() || calls[i].name == name) && calls[i].path == path)
      return static_cast<long>(i);
  }
  return -1;
}

std::string Shown(const std::vector<Call>& calls) {
  std::string text;
  for (const Call& call : calls) text += "  " + call.name + " " + call.path + "\n";
  return text;
}

struct TracedRun {
  int exit_status = -1;
  std::string err;
  std::vector<Call> calls;
};

// A run of the gateway in `station` under strace, which follows the system
// calls `traced` ("fdatasync,fsync,unlink") into a file in `scratch`.
TracedRun RunTraced(const fs::path& scratch, const fs::path& station, const std::string& traced) {
  tarnvel::testing::ProcessOptions options;
  options.directory = station;
  options.timeout_seconds = 60;
  // LeakSanitizer stops a run that is traced: in a sanitizer build it stays off here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment["ASAN_OPTIONS"] =
      std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  const fs::path trace = scratch / "strace.txt";
  const auto result =
      tarnvel::testing::RunProcess({"strace", "-f", "-qq", "-y", "-e", "signal=none", "-e",
                                    "trace=" + traced, "-o", trace.string(), TARNVEL_BINARY},
                                   options);
  TracedRun run{result.exit_status, result.err, {}};
  if (run.exit_status == 0) run.calls = ReadCalls(trace, station);
  return run;
}

TEST(DurableOrder, EveryOutputIsSyncedBeforeItsInputGoes) {
  struct Row {
    const char* title;
    Packets packets;
    bool outputs_new;  // no import file, counter or reject file before the run
  };
  const Row rows[] = {
      {"whole packets, outputs there", Packets::kWhole, false},
      {"whole packets, outputs new", Packets::kWhole, true},
      {"damaged packets set aside", Packets::kDamaged, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    tarnvel::testing::ScratchDir scratch({.prefix = "tarnvel-durable"});
    const fs::path station = scratch / "station";
    BuildRichStation(station, row.packets);
    if (row.outputs_new) {
      for (const char* file : {kImportFile, kCounterFile, kRejectFile}) fs::remove(station / file);
    }
    const TracedRun run =
        RunTraced(scratch.path(), station, "fdatasync,fsync,unlink,rename,renameat2");
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const std::vector<Call>& calls = run.calls;
    SCOPED_TRACE("calls:\n" + Shown(calls));

    const long export_gone = IndexOf(calls, "unlink", kExportClaim);
    // The claim deleted or renamed aside.
    const long hold_gone = IndexOf(calls, "", kHoldClaim);
    ASSERT_GE(export_gone, 0);
    ASSERT_GE(hold_gone, 0);
    struct Output {
      const char* file;
      const char* directory;
      long input_gone;
      bool created;
    };
    // The inbound packet is built under a name no tosser takes, then moved
    // under its own: synced, with its directory entry, before it is moved,
    // and the move's entry before the export file goes.
    const long packet_moved = IndexOf(calls, "renameat2", kBuildingPacket);
    ASSERT_GE(packet_moved, 0);
    EXPECT_LT(packet_moved, export_gone);
    long moved_entry = -1;
    for (long i = packet_moved; i < export_gone && moved_entry < 0; ++i) {
      if (calls[static_cast<std::size_t>(i)].name == "fsync" &&
          calls[static_cast<std::size_t>(i)].path == "fido/in")
        moved_entry = i;
    }
    EXPECT_GE(moved_entry, 0) << "the moved packet's directory is not synced before the export "
                                 "file goes";
    const Output outputs[] = {
        {kBuildingPacket, "fido/in", packet_moved, true},
        {kRejectFile, ".", export_gone, row.outputs_new},
        // The import records gather in a batch beside MAIL.IN, synced before
        // the hold packet goes (and, with MAIL.IN free, moved in place).
        {kImportBatch, ".", hold_gone, true},
        {kCounterFile, ".", hold_gone, row.outputs_new},
    };
    for (const Output& output : outputs) {
      SCOPED_TRACE(output.file);
      const long synced = IndexOf(calls, "fdatasync", output.file);
      EXPECT_GE(synced, 0) << "never synced";
      EXPECT_LT(synced, output.input_gone);
      if (output.created) {
        // The directory's entry after the file was made; any sync of it
        // that follows the file's own counts.
        long entry = -1;
        for (std::size_t i = static_cast<std::size_t>(std::max(synced, 0L)); i < calls.size();
             ++i) {
          if (calls[i].name == "fsync" && calls[i].path == output.directory && entry < 0) {
            entry = static_cast<long>(i);
          }
        }
        EXPECT_GE(entry, 0) << "directory never synced";
        EXPECT_LT(entry, output.input_gone);
      }
    }
    // The journal's start record is on the disk before the first output's
    // data, and its done record before the hold packet goes and before the
    // inbound packet is moved where a tosser takes it.
    const long journal_first = IndexOf(calls, "fdatasync", "qrelay.jnl");
    long journal_last = -1;
    for (std::size_t i = 0; i < static_cast<std::size_t>(hold_gone); ++i) {
      if (calls[i].name == "fdatasync" && calls[i].path == "qrelay.jnl")
        journal_last = static_cast<long>(i);
    }
    // Each side of the journal is retired only once its input's removal is
    // on the disk: a power failure never brings back an input that a
    // retired journal no longer covers.
    for (const auto& [gone, directory] :
         {std::pair{export_gone, "."}, std::pair{hold_gone, "fido/out"}}) {
      SCOPED_TRACE(directory);
      long entries = -1;
      long retired = -1;
      for (std::size_t i = static_cast<std::size_t>(gone); i < calls.size(); ++i) {
        if (entries < 0 && calls[i].name == "fsync" && calls[i].path == directory)
          entries = static_cast<long>(i);
        if (entries >= 0 && retired < 0 && calls[i].name == "fdatasync" &&
            calls[i].path == "qrelay.jnl")
          retired = static_cast<long>(i);
      }
      EXPECT_GE(entries, 0) << "the input's directory is never synced";
      EXPECT_GE(retired, 0) << "the journal is never retired after it";
    }
    long packet_last = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].name == "fdatasync" && calls[i].path == kBuildingPacket)
        packet_last = static_cast<long>(i);
    }
    EXPECT_GE(journal_first, 0);
    EXPECT_LT(journal_first, packet_last);
    long phone_done = -1;
    for (long i = packet_last; i < packet_moved; ++i) {
      if (calls[static_cast<std::size_t>(i)].name == "fdatasync" &&
          calls[static_cast<std::size_t>(i)].path == "qrelay.jnl")
        phone_done = i;
    }
    EXPECT_GE(phone_done, 0) << "no done record between the packet's sync and its move";
    EXPECT_LT(IndexOf(calls, "fdatasync", kCounterFile), journal_last);
    EXPECT_LT(journal_last, hold_gone);
    // The hold packet claimed, and the claim's entry on the disk, before the
    // pass writes anything: a journal that names a claim is never taken for
    // the run of a hold packet that a power failure put back.
    const long claimed = IndexOf(calls, "renameat2", kHoldPacket);
    ASSERT_GE(claimed, 0);
    ASSERT_LT(static_cast<std::size_t>(claimed + 1), calls.size());
    EXPECT_EQ(calls[static_cast<std::size_t>(claimed + 1)].name, "fsync");
    EXPECT_EQ(calls[static_cast<std::size_t>(claimed + 1)].path, "fido/out");
    EXPECT_LT(claimed, IndexOf(calls, "fdatasync", kImportBatch));
    // A few per run: each output and each new directory entry once at most,
    // a new inbound packet or import file once more before the journal
    // names it, the journal's start record each way and its done record
    // each way, the moved packet's and batch's directory, each way the inputs' directory
    // and the journal retired, the point's busy flag and the hold packet's
    // claim, and fbb's lock, though the station holds several messages each
    // way.
    long syncs = 0;
    for (const Call& call : calls) syncs += call.name == "fdatasync" || call.name == "fsync";
    EXPECT_LE(syncs, 24);
  }
}

// With MSGID= the first run makes the station's key: its bytes and its
// directory entry are on the disk before the first message that carries a
// MSGID made with it is written, so a rerun after a power failure finds the
// same key and gives the same MSGIDs.
TEST(DurableOrder, TheMsgidKeyIsOnTheDiskBeforeItsFirstMsgid) {
  tarnvel::testing::ScratchDir scratch({.prefix = "tarnvel-durable"});
  const fs::path station = scratch / "station";
  BuildRichStation(station, Packets::kWhole);
  {
    std::ofstream control(station / "qrelay.ctl", std::ios::app | std::ios::binary);
    control << "MSGID=YES\r\n";
  }
  const TracedRun run = RunTraced(scratch.path(), station, "fdatasync,fsync,pwrite64");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<Call>& calls = run.calls;
  SCOPED_TRACE("calls:\n" + Shown(calls));
  const long key_synced = IndexOf(calls, "fdatasync", "qrelay.key");
  ASSERT_GE(key_synced, 0) << "the key was never synced";
  long entry_synced = -1;
  for (std::size_t i = static_cast<std::size_t>(key_synced); i < calls.size(); ++i) {
    if (calls[i].name == "fsync" && calls[i].path == "." && entry_synced < 0)
      entry_synced = static_cast<long>(i);
  }
  ASSERT_GE(entry_synced, 0) << "the key's directory entry was never synced";
  // The messages' bytes go to the inbound packet after the header the
  // packet begins with; the key is on the disk before all of them.
  long first_message = -1;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "pwrite64" && calls[i].path == kBuildingPacket &&
        static_cast<long>(i) > key_synced && first_message < 0)
      first_message = static_cast<long>(i);
  }
  long packet_writes_before = 0;
  for (long i = 0; i < key_synced; ++i) {
    packet_writes_before += calls[static_cast<std::size_t>(i)].name == "pwrite64" &&
                            calls[static_cast<std::size_t>(i)].path == kBuildingPacket;
  }
  EXPECT_GE(first_message, 0);
  EXPECT_LT(entry_synced, first_message);
  // The packet's header alone may come first: the new packet begins with it.
  EXPECT_LE(packet_writes_before, 1) << "a message came before the key was on the disk";
  std::ifstream key_file(station / "qrelay.key", std::ios::binary);
  const std::string key((std::istreambuf_iterator<char>(key_file)), {});
  EXPECT_EQ(key.size(), 32u);
}

}  // namespace
}  // namespace tarnvel::faults

/*
 * Turns one run of a program into a list of file operations, and a chosen part of that list back
 * into files on disk. RecordRun first numbers the files the station holds, then runs the program
 * with a recorder preloaded and hands the record's lines to Reader, which resolves inode numbers
 * to file numbers. DurableAt marks which operations a sync covers, and BuildCrashState replays the
 * marked ones over the station's earlier files. Both follow the file number rather than the name,
 * since a rename changes the name but not the bytes. Describe puts a single operation into words.
 */
#include "faults/recorded_run.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/file_bytes.h"
#include "support/process_run.h"

namespace tarnvel::faults {
namespace fs = std::filesystem;
namespace {

// lstat looks at the entry itself, so a symbolic link yields its own inode and not its target's.
std::uint64_t InodeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot stat " + path.string());
  return info.st_ino;
}

// Purely lexical, the disk is not asked: "./fido//in/x" becomes "fido/in/x", the form the initial
// names have. Without it BuildCrashState would take two spellings for two files.
std::string Normal(const std::string& path) {
  return fs::path(path).lexically_normal().generic_string();
}

// Two digits make one byte, so "0d0a" gives CR LF. An odd last digit is dropped by the division.
std::string FromHex(const std::string& hex) {
  std::string bytes(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

// An empty field between two tabs is kept, but nothing is added for an empty one after the last
// tab. A "write" line that ends in a tab after its offset thus has three fields, which Line takes
// as a write of no bytes.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// The recorder's lines as operations on numbered files. A file keeps its
// number through renames; an inode made anew gets a new one.
class Reader {
 public:
  explicit Reader(RecordedRun& run) : run_(run) {}

  // The map's size before the insertion is the new number, so files count 0, 1, 2 in the order
  // they are met.
  void Initial(const std::string& name, std::uint64_t inode) {
    const int file = static_cast<int>(run_.initial_files.size());
    run_.initial_files[name] = file;
    file_of_inode_[inode] = file;
  }

  // Adds one operation to the run, or none for an open that made nothing. A line with too few
  // fields makes at() throw, and a field that does not begin with a number makes stoull throw.
  void Line(const std::string& line) {
    const std::vector<std::string> f = Fields(line);
    auto number = [&](std::size_t i) { return std::stoull(f.at(i)); };
    RecordedOp op;
    if (f.at(0) == "open") {
      if (f.at(3) != "1") return;  // an open of a file there changes nothing
      op.kind = OpKind::kCreate;
      op.path = Normal(f.at(1));
      op.file = next_file_++;
      // A file system may give a freed inode number to a new file. Overwriting the entry makes
      // later lines mean the new file, while operations already stored keep the old file's number.
      file_of_inode_[number(2)] = op.file;
      op.directories = {number(4)};
    } else if (f.at(0) == "write") {
      op.kind = OpKind::kWrite;
      op.file = FileOf(number(1));
      op.offset = number(2);
      op.bytes = FromHex(f.size() > 3 ? f[3] : "");
    } else if (f.at(0) == "truncate" || f.at(0) == "extend") {
      // Both carry the new length in offset. They stay two kinds because the replay lets a
      // truncate shorten a file but not an extend.
      op.kind = f[0] == "extend" ? OpKind::kExtend : OpKind::kTruncate;
      op.file = FileOf(number(1));
      op.offset = number(2);
    } else if (f.at(0) == "sync") {
      op.kind = OpKind::kSync;
      op.file = FileOf(number(1));
    } else if (f.at(0) == "syncdir") {
      op.kind = OpKind::kSyncDirectory;
      op.directories = {number(1)};
    } else if (f.at(0) == "unlink") {
      op.kind = OpKind::kUnlink;
      op.path = Normal(f.at(1));
      op.file = FileOf(number(2));
      op.directories = {number(3)};
    } else if (f.at(0) == "rename") {
      op.kind = OpKind::kRename;
      op.path = Normal(f.at(1));
      op.to = Normal(f.at(2));
      op.file = FileOf(number(3));
      // A rename changes the entries of both parents. Within one directory the same inode stands
      // here twice, which makes no difference to DurableAt.
      op.directories = {number(4), number(5)};
    } else if (f.at(0) == "link") {
      op.kind = OpKind::kLink;
      op.path = Normal(f.at(1));
      op.to = Normal(f.at(2));
      op.file = FileOf(number(3));
      op.directories = {number(4)};
    } else {
      // Skipping the line would leave a gap in the replay, and the states built from it would not
      // be ones the run could leave.
      throw std::runtime_error("unknown line in the record: " + line);
    }
    run_.ops.push_back(op);
  }

  // Belongs after the last Initial and before the first Line: with initial files 0 to 2, the first
  // file created becomes 3. Counting from 0 would merge a new file with an initial one.
  void Start() { next_file_ = static_cast<int>(run_.initial_files.size()); }

 private:
  int FileOf(std::uint64_t inode) const {
    const auto found = file_of_inode_.find(inode);
    if (found == file_of_inode_.end())
      throw std::runtime_error("the record names a file the station did not have");
    return found->second;
  }

  RecordedRun& run_;
  std::map<std::uint64_t, int> file_of_inode_;
  int next_file_ = 0;
};

}  // namespace

RecordedRun RecordRun(const fs::path& station, const fs::path& record, const std::string& program) {
  RecordedRun run;
  Reader reader(run);
  // The iterator below does not yield its starting directory, so the station gets its own entry.
  run.directory_names[InodeOf(station)] = ".";
  for (const auto& entry : fs::recursive_directory_iterator(station)) {
    const std::string name = fs::relative(entry.path(), station).generic_string();
    if (entry.is_regular_file()) reader.Initial(name, InodeOf(entry.path()));
    if (entry.is_directory()) run.directory_names[InodeOf(entry.path())] = name;
  }
  reader.Start();
  // If the program writes no record, one left by an earlier call would be read as this run's.
  fs::remove(record);
  testing::ProcessOptions options;
  options.directory = station;
  options.preload = {TARNVEL_OP_RECORDER};
  options.environment["TARNVEL_RECORD"] = record.string();
  const testing::ProcessResult result = testing::RunProcess({program}, options);
  run.exit_status = result.exit_status;
  run.err = result.err;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) reader.Line(line);
  return run;
}

// Needs a cut no larger than the number of operations. For write, sync, write on one file and a
// cut of 3, the result is true, true, false; with a cut of 1 the first write is false too, as its
// sync comes after the cut.
std::vector<bool> DurableAt(const RecordedRun& run, std::size_t cut) {
  std::vector<bool> durable(cut, false);
  std::vector<bool> file_synced;
  std::vector<std::uint64_t> directories_synced;
  auto synced_directory = [&](std::uint64_t directory) {
    for (const std::uint64_t d : directories_synced)
      if (d == directory) return true;
    return false;
  };
  // From the cut backwards: what a later sync covers.
  for (std::size_t i = cut; i-- > 0;) {
    const RecordedOp& op = run.ops[i];
    // A directory's sync has file -1 and needs no slot; for the others the vector grows to the
    // highest number met.
    if (op.file >= 0 && static_cast<std::size_t>(op.file) >= file_synced.size())
      file_synced.resize(static_cast<std::size_t>(op.file) + 1, false);
    switch (op.kind) {
      case OpKind::kSync:
        file_synced[static_cast<std::size_t>(op.file)] = true;
        durable[i] = true;
        break;
      case OpKind::kSyncDirectory:
        directories_synced.push_back(op.directories[0]);
        durable[i] = true;
        break;
      case OpKind::kWrite:
      case OpKind::kTruncate:
      case OpKind::kExtend:
        durable[i] = file_synced[static_cast<std::size_t>(op.file)];
        break;
      case OpKind::kCreate:
      case OpKind::kUnlink:
      case OpKind::kRename:
      case OpKind::kLink:
        // A rename between two directories lasts only when both were synced. Name and bytes are
        // judged apart: a create can be durable while the file's writes are not, which leaves an
        // empty file.
        durable[i] = true;
        for (const std::uint64_t d : op.directories) durable[i] = durable[i] && synced_directory(d);
        break;
    }
  }
  return durable;
}

void BuildCrashState(const RecordedRun& run, const fs::path& initial, const std::vector<bool>& kept,
                     const fs::path& into) {
  // Names map to numbers and numbers to bytes, as directory entries map to inodes. Dropping a
  // rename therefore leaves the writes made to that file in place.
  std::map<std::string, int> names = run.initial_files;
  std::map<int, std::string> contents;
  for (const auto& [name, file] : run.initial_files)
    contents[file] = testing::ReadBytes(initial / name);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!kept[i]) continue;
    const RecordedOp& op = run.ops[i];
    switch (op.kind) {
      case OpKind::kCreate:
        names[op.path] = op.file;
        break;
      case OpKind::kWrite: {
        // The string must grow first, as replace throws when the offset lies past the end. Three
        // bytes written at 10 into a 4-byte file make it 13 long, with zeros at 4 to 9.
        std::string& bytes = contents[op.file];
        if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size());
        bytes.replace(op.offset, op.bytes.size(), op.bytes);
        break;
      }
      case OpKind::kTruncate:
        contents[op.file].resize(op.offset);
        break;
      case OpKind::kExtend:
        if (contents[op.file].size() < op.offset) contents[op.file].resize(op.offset);
        break;
      case OpKind::kUnlink:
        // When earlier operations were not kept, the name may still belong to another file. If the
        // removal of file 0 and the creation of file 3 under its name are both dropped, a kept
        // unlink of file 3 must not remove file 0.
        if (names.count(op.path) && names[op.path] == op.file) names.erase(op.path);
        break;
      case OpKind::kRename:
        // Done, it names the file, whatever became of the entry it came from.
        if (names.count(op.path) && names[op.path] == op.file) names.erase(op.path);
        names[op.to] = op.file;
        break;
      case OpKind::kLink:
        names[op.to] = op.file;
        break;
      case OpKind::kSync:
      case OpKind::kSyncDirectory:
        break;
    }
  }
  // The target is wiped first, so `initial` must not lie inside it. Directories are copied from
  // `initial` to keep the empty ones as well.
  fs::remove_all(into);
  for (const auto& entry : fs::recursive_directory_iterator(initial)) {
    if (entry.is_directory()) fs::create_directories(into / fs::relative(entry.path(), initial));
  }
  for (const auto& [name, file] : names) testing::WriteBytes(into / name, contents[file]);
}

// Writes, truncates, extends and syncs carry a number but no path. Their name is the one the file
// had before the run, or else the one it was created under, even if it was renamed since.
std::string Describe(const RecordedRun& run, std::size_t index) {
  if (index >= run.ops.size()) return "the end of the run";
  const RecordedOp& op = run.ops[index];
  std::string name = op.path;
  for (const auto& [initial, file] : run.initial_files)
    if (file == op.file && name.empty()) name = initial;
  for (std::size_t i = 0; i < index && name.empty(); ++i)
    if (run.ops[i].kind == OpKind::kCreate && run.ops[i].file == op.file) name = run.ops[i].path;
  switch (op.kind) {
    case OpKind::kCreate:
      return "create " + name;
    case OpKind::kWrite:
      return "write " + name + " at " + std::to_string(op.offset) + ", " +
             std::to_string(op.bytes.size()) + " bytes";
    case OpKind::kTruncate:
      return "truncate " + name + " to " + std::to_string(op.offset);
    case OpKind::kExtend:
      return "extend " + name + " to " + std::to_string(op.offset);
    case OpKind::kSync:
      return "sync " + name;
    case OpKind::kSyncDirectory:
      return "sync directory " + run.directory_names.at(op.directories[0]);
    case OpKind::kUnlink:
      return "unlink " + name;
    case OpKind::kRename:
      return "rename " + op.path + " to " + op.to;
    case OpKind::kLink:
      return "link " + op.path + " to " + op.to;
  }
  return {};
}

}  // namespace tarnvel::faults

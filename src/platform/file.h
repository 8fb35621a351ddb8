#pragma once
// The file seam: the only place that talks to the operating system's files.
// Names are DOS-style as the settings give them, resolved by the DOS name
// rules (platform/dos_names.h). Every failure ends the run through
// FatalError with the file's location base plus the operation, and the
// failure code its errno value maps to.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnvel::platform {

// Which file a call is about: its words for the sysop and its location base.
struct FileRole {
  std::string_view what;  // "control file"
  int location_base;      // loc::kControlFile
};

// The bytes of a file mapped shared: a store is in the file at once, as far
// as any later run or reader sees, without a system call; it survives the
// process being killed, though not a power failure (nothing syncs it).
class SharedMapping {
 public:
  SharedMapping() = default;
  SharedMapping(char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  SharedMapping(SharedMapping&& other) noexcept;
  SharedMapping& operator=(SharedMapping&& other) noexcept;
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;
  ~SharedMapping();

  std::span<char> bytes() const { return {bytes_, size_}; }

 private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
};

struct RegularOpen;

// What a try for a lock found.
struct RecordLock {
  bool taken = false;
  int holder = 0;  // when not taken: the pid of a program that holds one, 0 when not known
};

// Which file on which device: two names with the same key are one file,
// whatever links lead to it.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileKey&) const = default;
  auto operator<=>(const FileKey&) const = default;
};

enum class OpenMode {
  kReadOnly,         // the file must exist
  kReadWriteCreate,  // created empty when missing, never truncated
};

// An open file. Reads and writes go through pread and pwrite at a position
// the file keeps itself, so none needs a seek.
class File {
 public:
  static File Open(std::string_view name, OpenMode mode, const FileRole& role);
  // Never blocks and never ends the run: a directory, FIFO, device or socket
  // is looked at, not opened, and a name too long, in a missing directory or
  // on an unmapped drive is said so in `what`.
  static RegularOpen OpenRegular(std::string_view name, const FileRole& role);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes without reporting: the run is already ending

  // Reads up to buffer.size() bytes at the current position; 0 at the end.
  std::size_t Read(std::span<std::uint8_t> buffer);
  // The same from `offset` on; the position is left after the bytes read.
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> buffer);
  // Up to `count` bytes from `offset` (fewer at the end of the file); the
  // position is left after them.
  std::string ReadAt(std::int64_t offset, std::size_t count);
  std::int64_t Length();
  FileKey Key();  // of the file open, whatever name it has now
  // The first `size` bytes, which the file must hold, mapped shared.
  SharedMapping MapShared(std::size_t size);
  std::int64_t SeekToEnd();  // returns the length
  std::int64_t Position() const { return position_; }
  void Rewind() { position_ = 0; }  // no system call: reads are at a position

  // Writes all bytes at the current position; a short write is disk full.
  void Write(std::string_view bytes);
  // Like Write, but a failure cuts the file back to where this write began
  // plus the length of `restore`, the bytes it overwrote there, and puts them
  // back, so no partial record stays behind.
  void WriteWhole(std::string_view bytes, std::string_view restore = {});
  // WriteWhole at a given offset, without moving the position first.
  void WriteWholeAt(std::int64_t offset, std::string_view bytes, std::string_view restore = {});
  // WriteWholeAt of what an output gathered, which is emptied whether it
  // was written or not (what a failed write held is not tried again);
  // returns the offset after the bytes.
  std::int64_t WriteGatheredAt(std::int64_t offset, std::string& gathered,
                               std::string_view restore = {});
  // Writes at `offset` without undoing anything on failure: for records in
  // place that carry their own check, where cutting the file back would
  // take the records after them.
  void WriteInPlace(std::int64_t offset, std::string_view bytes) { WriteAtOffset(offset, bytes); }
  void Truncate(std::int64_t length);
  // Puts the bytes written so far on the disk (fdatasync), and the file's
  // entry in its directory too when this open created the file: an output
  // is synced so before the input it came from is deleted.
  void Sync();
  // The same without the entry: for a file that only a further name, made
  // after it, puts in place.
  void SyncData();
  // The file's entry in its directory (through a link: the file it names),
  // for a file that an earlier open created.
  void SyncEntry();
  // Takes an exclusive lock on the file without waiting (flock): false when
  // another open file holds one. The kernel drops it when this file is
  // closed or the process ends, however it ends.
  bool TryLockExclusive();
  // Takes a lock on the whole file without waiting, of the fcntl kind that
  // mailers and tossers (ifmail) take while they write a packet or flow
  // file: a read lock, which keeps out every writer's lock and needs no
  // right to write the file. The lock belongs to this open file, not to the
  // process: closing another descriptor of the same file keeps it, and it
  // goes with this one's close.
  RecordLock TryLockRecords();
  void Close();

  const std::string& name() const { return name_; }
  const FileRole& role() const { return role_; }
  // Whether this open made the file (or may have: only a name that was not
  // there as written and had to be looked up counts).
  bool created() const { return created_; }

 private:
  File(int fd, std::string name, const FileRole& role, std::string path, bool created);
  [[noreturn]] void Fail(int op, int error_number) const;
  void WriteAtOffset(std::int64_t offset, std::string_view bytes);

  int fd_ = -1;
  std::int64_t position_ = 0;
  std::int64_t written_from_ = -1;  // where the bytes not yet handed to the disk begin
  std::string name_;
  FileRole role_;
  std::string path_;  // the Linux path it was opened by
  bool created_ = false;
};

// A file that a name from outside the station leads to, opened for reading
// only when it is a regular file.
struct RegularOpen {
  std::optional<File> file;
  bool missing = false;  // nothing stands at the name
  std::string what;      // what else stands there or went wrong: "a FIFO"
};

// Deletes exactly the named file (no wild cards); a missing file is code 53.
// What standard output and the log have gathered is written first.
void DeleteFile(std::string_view name, const FileRole& role);

// Puts the entries of the directory that holds the named file on the disk,
// so that a delete or rename done there outlasts a power failure.
void SyncDirectoryOf(std::string_view name, const FileRole& role);

// Gives the file `from` the further name `to` in one step (a hard link),
// unless a file stands there already: false then, and nothing changed.
bool LinkNew(std::string_view from, std::string_view to, const FileRole& role);

// Gives the file `from` the name `to` in one step, only where no file has
// that name (a rename that never replaces; where the file system has none,
// a hard link and then `from` unlinked): false when it is taken, and
// nothing changed. Where `to` is the file `from` under a further name (such
// a move cut short), `from` is unlinked and the move counts as done.
bool MoveToFreeName(std::string_view from, std::string_view to, const FileRole& role);

// The path the name leads to through symbolic links (a chain of them, a
// dangling last one too): the file a link names, to be made or moved into
// place there; the name's own path when it is no link.
std::string FollowLinks(std::string_view name, const FileRole& role);

// Seconds since the named file last changed; none when it is not there.
std::optional<std::int64_t> SecondsSinceChange(std::string_view name, const FileRole& role);

// Puts the file `from` in the place of `to` in one step (a rename), so a
// reader sees the old file or the new one, never a part.
void ReplaceFile(std::string_view from, std::string_view to, const FileRole& role);

// Whether the name resolves to an existing file; a name that cannot be
// resolved or looked up, for whatever reason, reads as absent.
bool ExistsFailedLookUpAbsent(std::string_view name);
// The same for a file the run must not take for missing when it cannot be
// looked up: any error but a missing name ends the run (role base + open).
bool ExistsFailedLookUpFatal(std::string_view name, const FileRole& role);

// The key of the file a name leads to (through links); none when nothing
// is there or the name cannot be resolved or looked up.
std::optional<FileKey> KeyFailedLookUpAbsent(std::string_view name);

// What stands at the name (through links) when it is no regular file, in
// words after "is": "a FIFO", "a directory"; empty for a regular file and
// for nothing there. A name that cannot be looked up ends the run as
// ExistsFailedLookUpFatal does.
std::string NoRegularFileFailedLookUpFatal(std::string_view name, const FileRole& role);

// Whether anything stands at a resolved path; one that cannot be looked up
// (any error but a missing name) counts as taken.
bool TakenFailedLookUpTaken(const std::string& path);

// Renames the file at the resolved `path` of `name` to `target`, after
// writing out what standard output and the log have gathered.
void RenamePath(const std::string& path, const std::string& target, std::string_view name,
                const FileRole& role);

// Failure code for an errno value of a file operation on `path`.
int CodeOfError(int error_number, const std::string& path);

}  // namespace tarnvel::platform

#pragma once
// The packet BBS's import file (DIROUT=) as the gateway appends to it: one
// write per record after what the file holds, and the repair of a record
// that a killed run of the gateway left cut short.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file.h"

namespace tarnvel {

// The packet BBS's import file (DIROUT=), opened at the first record of a pass
// and kept open to its end, so each record costs one write.
class ImportFile {
 public:
  explicit ImportFile(std::string name) : name_(std::move(name)) {}

  // Appends the record in one write after what the file holds (a record an
  // earlier, killed run left cut short is cut off first, see
  // FindImportFileEnd); a failed write cuts the file back, so no partial
  // record stays.
  void Append(std::string_view record);
  // Opens the file and finds where the next record goes, as the first
  // Append would; nothing when it is open already.
  void Open();
  // Where the next record goes (before a line end the last record lacks).
  std::int64_t end() const { return end_; }
  // An import file that this open created is put on the disk with its
  // directory entry, so that one found missing later was taken, not lost.
  void SyncIfNew();
  // Syncs what was appended (and the file's directory entry when this run
  // created it), so it is on the disk before the hold packet goes; closes.
  void Close();

 private:
  std::string name_;
  std::optional<platform::File> file_;
  std::int64_t end_ = 0;
  std::string_view line_end_;  // still to be written before the next record
};

// Where the next record goes in the import file. Only a record that a
// killed run of the gateway began and did not end (its own send line form,
// no end line after it) is cut off: the run that delivers that message again
// cuts it first, or the packet BBS would read the next record as part of it.
// Anything else the file holds stays; a last record whose end line lacks its
// line end gets one before the next record.
inline constexpr std::int64_t kLongestRecord = 256 * 1024;  // five fields of 32,767 and more
struct ImportFileEnd {
  std::int64_t offset;        // where the next record goes
  std::string_view line_end;  // written first: "", "\r\n" or "\n"
};
ImportFileEnd FindImportFileEnd(platform::File& file, std::int64_t length);

}  // namespace tarnvel

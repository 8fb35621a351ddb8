#pragma once
// The packet BBS's import file (DIROUT=) as the gateway fills it. fbb may take
// the import file at any moment (it imports and deletes it), so the gateway
// never writes it: the run's records gather in a batch file beside it, which
// is synced and put in place under the import file's name only where that
// name is free. Where fbb has not taken the last one yet, the batch waits, on
// the disk, and later runs add to it until it can go in place. Records
// gather in memory and go out whole, several in one write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file.h"
#include "platform/gathered_output.h"

namespace tarnvel {

class ImportFile final : public platform::GatheredOutput {
 public:
  // `name` is the import file's (DIROUT=); through a symbolic link, the file
  // it names, and the batch beside that. Looked up at the first use.
  explicit ImportFile(std::string name) : dirout_(std::move(name)) {}

  // The batch's name: the import file's with its last character "$"
  // ("MAIL.I$" beside "MAIL.IN").
  const std::string& batch_name();
  // The same for a name that may not be looked up yet (an unmapped drive):
  // the name as written with its last character "$" then.
  static std::string BatchNameWithoutFailing(const std::string& dirout);

  // Gathers the record, to go after what the batch holds (a record a killed
  // run left cut short is cut off first, see FindImportFileEnd); where it
  // would not fit in the buffer, the ones before go out first.
  void Append(std::string_view record);
  // Writes the gathered records in one write; a failed write cuts the batch
  // back, so no partial record stays, and they are not tried again.
  void WriteGathered() override;
  // Opens the batch and finds where the next record goes, as the first
  // Append would; nothing when it is open already.
  void Open();
  // Where the next record goes (before a line end the last record lacks),
  // after the gathered ones.
  std::int64_t end() const { return end_ + static_cast<std::int64_t>(gathered_.size()); }
  // A batch that this open created is put on the disk with its directory
  // entry, so that one found missing later was put in place, not lost.
  void SyncIfNew();
  // Writes what is gathered and syncs what was appended, so it is on the
  // disk before the hold packet goes; closes.
  void Close();

  // Puts a batch there (this run's or a waiting one) in place under the
  // import file's name where that is free, and syncs its directory; one
  // with nothing in it is deleted. False while the packet BBS has not taken
  // the import file there yet: the batch waits. An import file name that
  // cannot be looked up holds no batch: true.
  bool PutInPlace();

 private:
  void LookUp();

  std::string dirout_;
  std::string name_;   // the import file's, through any link
  std::string batch_;  // beside it
  std::optional<platform::File> file_;
  std::int64_t end_ = 0;       // where the records written end
  std::string_view line_end_;  // still to be written before the next record
  std::string gathered_;       // records not yet written, reused from write to write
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

#include "radio/import_file.h"

#include <algorithm>

#include "ground/fatal_error.h"
#include "ground/text.h"
#include "radio/import_record.h"
#include "station/station_files.h"

namespace tarnvel {

namespace {

constexpr const platform::FileRole& kImportRole = files::kImportFile.role;

std::string BatchNameOf(std::string name) {
  if (!name.empty()) name.back() = '$';
  return name;
}

}  // namespace

void ImportFile::LookUp() {
  if (!batch_.empty()) return;
  name_ = platform::FollowLinks(dirout_, kImportRole);
  batch_ = BatchNameOf(name_);
}

std::string ImportFile::BatchNameWithoutFailing(const std::string& dirout) {
  try {
    return BatchNameOf(platform::FollowLinks(dirout, kImportRole));
  } catch (const FatalFailure&) {
    // The batch's own look-up then fails the same way, where it is used.
    return BatchNameOf(dirout);
  }
}

const std::string& ImportFile::batch_name() {
  LookUp();
  return batch_;
}

void ImportFile::Open() {
  if (file_) return;
  LookUp();
  file_ = platform::File::Open(batch_, platform::OpenMode::kReadWriteCreate, kImportRole);
  const std::int64_t length = file_->SeekToEnd();
  const ImportFileEnd end = FindImportFileEnd(*file_, length);
  end_ = end.offset;
  if (end_ < length) file_->Truncate(end_);
  line_end_ = end.line_end;
}

void ImportFile::SyncIfNew() {
  Open();
  if (file_->created()) file_->Sync();
}

void ImportFile::Append(std::string_view record) {
  Open();
  platform::MakeRoomForRecord(gathered_, line_end_.size() + record.size(), *this);
  // The line end the last record lacks goes out with this one.
  gathered_ += line_end_;
  line_end_ = {};
  gathered_ += record;
}

void ImportFile::WriteGathered() {
  if (gathered_.empty()) return;
  end_ = file_->WriteGatheredAt(end_, gathered_);
}

void ImportFile::Close() {
  if (file_) {
    WriteGathered();
    file_->Sync();
    file_->Close();
  }
  file_.reset();
}

bool ImportFile::PutInPlace() {
  Close();
  try {
    LookUp();
  } catch (const FatalFailure&) {
    return true;
  }
  if (!platform::ExistsFailedLookUpFatal(batch_, kImportRole)) return true;
  platform::File batch = platform::File::Open(batch_, platform::OpenMode::kReadOnly, kImportRole);
  const bool empty = batch.Length() == 0;
  batch.Close();
  if (empty) {
    platform::DeleteFile(batch_, kImportRole);
    return true;
  }
  if (!platform::MoveToFreeName(batch_, name_, kImportRole)) return false;
  platform::SyncDirectoryOf(name_, kImportRole);
  return true;
}

namespace {

// The line end that `text` lacks at its end: none after LF, LF after CR.
std::string_view LineEndLacking(std::string_view text) {
  if (text.ends_with('\n')) return "";
  return text.ends_with('\r') ? "\n" : "\r\n";
}

// The start of a record as the gateway writes it: its own kind ("SP  " or
// "SB  ", two blanks where other writers put one), then a send line that
// holds " < " and ends in CR LF, or is cut off before its line end.
bool BeginsOwnRecord(std::string_view rest) {
  if (!StartsWith(rest, kPersonalKind) && !StartsWith(rest, kBulletinKind)) return false;
  const std::size_t stop = rest.find_first_of("\r\n");
  if (stop == std::string_view::npos) return true;
  const std::string_view line_end = rest.substr(stop, 2);
  return (line_end == "\r\n" || line_end == "\r") &&
         rest.substr(0, stop).find(" < ") != std::string_view::npos;
}

}  // namespace

ImportFileEnd FindImportFileEnd(platform::File& file, std::int64_t length) {
  if (length == 0) return {0, ""};
  // The usual case: the file ends with the end line of a whole record.
  const std::string end_line(kEndLine);
  const std::size_t last = static_cast<std::size_t>(std::min<std::int64_t>(length, 6));
  const std::string ending = file.ReadAt(length - static_cast<std::int64_t>(last), last);
  if (ending == end_line ||
      (ending.size() == 6 && ending.substr(1) == end_line && ending[0] == '\n')) {
    return {length, ""};
  }
  // Otherwise look at the lines within the reach of one record (each ended
  // by CR LF, LF or CR, as any writer may end them) for the last end line.
  const std::int64_t from = std::max<std::int64_t>(0, length - kLongestRecord);
  const std::string tail = file.ReadAt(from, static_cast<std::size_t>(length - from));
  std::size_t at = 0;
  if (from > 0) {
    // The first piece may be the rest of a line: not one to judge.
    at = tail.find_first_of("\r\n");
    at = at == std::string::npos ? tail.size() : at + 1;
  }
  constexpr std::size_t kNone = std::string::npos;
  std::size_t end_line_start = kNone;  // of the last end line
  std::size_t after_end_line = kNone;  // just after it and its line end
  std::size_t after_previous = kNone;  // just after the end line before it
  while (at < tail.size()) {
    const std::size_t stop = std::min(tail.find_first_of("\r\n", at), tail.size());
    std::size_t next = stop;
    if (next < tail.size()) next += tail.compare(next, 2, "\r\n") == 0 ? 2u : 1u;
    if (EndsRecord(std::string_view(tail).substr(at, stop - at))) {
      after_previous = after_end_line;
      end_line_start = at;
      after_end_line = next;
    }
    at = next;
  }
  if (after_end_line == kNone && from > 0) return {length, ""};  // nothing of ours to judge
  const std::size_t start = after_end_line == kNone ? 0 : after_end_line;
  const std::string_view rest = std::string_view(tail).substr(start);
  if (rest.empty()) {
    // The file ends in an end line. A record it closes gets the line end it
    // lacks, so the next record's send line starts a line of its own.
    const bool closes_record = end_line_start != (after_previous == kNone ? 0 : after_previous) ||
                               (after_previous == kNone && from > 0);
    return {length, closes_record ? LineEndLacking(tail) : ""};
  }
  // Only a record the gateway itself began and did not end is cut off: a
  // killed run left it, and the run that delivers the message again cuts it
  // first, or the packet BBS would read the next record as part of it.
  // Whatever anyone else wrote stays.
  if (BeginsOwnRecord(rest)) return {from + static_cast<std::int64_t>(start), ""};
  return {length, ""};
}

}  // namespace tarnvel

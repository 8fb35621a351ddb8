/*
 * Builds the activity log's lines, gathers them in memory and adds them to the log file in larger
 * writes, and reads the file back to count lines of given kinds. The tail functions give the text
 * behind a line's stamp and product text; Append joins the parts in gathered_, and once that is
 * large enough every listed output is written. backed_ marks how much of gathered_ tells of
 * records already written, so the rest can be dropped when records are lost.
 */
#include "station/activity_log.h"

#include <algorithm>
#include <cstdint>

#include "ground/product.h"
#include "ground/text.h"
#include "platform/file.h"
#include "platform/text_file.h"
#include "station/fts_date.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr std::size_t kKindWidth = 13;  // " FIDO<-RFBOX "

}  // namespace

// LoggedSince takes this opening as the start of another run, so the kind has to stay in front.
std::string RunStartTail(std::string_view control_file_name) {
  return std::string(kRunStartKind) + UpperCase(control_file_name) + "\r\n";
}

std::string_view TailOfLogLine(std::string_view line) {
  constexpr std::size_t kStampLength = 18;  // "21 Dec 92 11:22:33"
  constexpr std::string_view kProductName = " Tarnvel v";
  if (line.size() < kStampLength + kProductName.size() ||
      line.substr(kStampLength, kProductName.size()) != kProductName)
    return {};
  // The search starts at 18 + 10 = 28, behind the blanks inside the stamp and the product name, so
  // the blank it finds is the one that ends the version.
  const std::size_t blank = line.find(' ', kStampLength + kProductName.size());
  return blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
}

std::int64_t LoggedSince(std::int64_t offset, std::initializer_list<std::string_view> kinds) {
  const platform::FileRole& role = files::kActivityLog.role;
  platform::RegularOpen open = platform::File::OpenRegular(files::kActivityLog.name, role);
  // -1 means the count cannot be told, unlike 0 for no such line. An offset from Length counts
  // gathered bytes too, so it can lie past the end of the file.
  if (!open.file || open.file->Length() < offset) return -1;
  // A line of its own, should the run after have written a line end first.
  const bool line_start = offset == 0 || open.file->ReadAt(offset - 1, 1) == "\n";
  TextFile lines(std::move(*open.file));
  if (!line_start && !lines.AtEnd()) lines.ReadTextLineView();
  std::int64_t logged = 0;
  while (!lines.AtEnd()) {
    const std::string_view tail = TailOfLogLine(lines.ReadTextLineView());
    if (StartsWith(tail, kRunStartKind)) break;
    // A line counts once for each kind it starts with, so kinds that begin alike would count it
    // twice.
    for (const std::string_view kind : kinds) logged += StartsWith(tail, kind) ? 1 : 0;
  }
  lines.Close();
  return logged;
}

// A kind of 10 characters gets 3 blanks and one of 13 or more gets none; the min keeps the
// unsigned subtraction from wrapping.
void NamesTail::AppendTo(std::string& out) const {
  out += kind_;
  // The kinds line up their "From:": " FIDO ONLY   From: ".
  out.append(kKindWidth - std::min(kKindWidth, kind_.size()), ' ');
  out += "From: ";
  AppendVisibleText(out, from_);
  out += "  To: ";
  AppendVisibleText(out, to_);
  out += label_;
  out += number_;
  out += kCrLf;
}

std::string NamesTail::Text() const {
  std::string tail;
  AppendTo(tail);
  return tail;
}

NamesTail ReceivedTail(std::string_view from, std::string_view to) {
  return NamesTail(kReceivedKind, from, to);
}

NamesTail PassedTail(std::string_view from_for_display, std::string_view to_key,
                     std::string_view shown_number) {
  return NamesTail(kPassedKind, from_for_display, to_key, " Msg/BID#", shown_number);
}

NamesTail KeptTail(std::string_view from_for_display, std::string_view to_as_read) {
  return NamesTail(kKeptKind, from_for_display, to_as_read);
}

std::string SetAsideTail(std::string_view packet_name, std::string_view aside_name) {
  return " SET ASIDE   Damaged inbound packet " + std::string(packet_name) + " renamed " +
         std::string(aside_name) + "\r\n";
}

std::string EndTail() { return " END\r\n\r\n"; }

std::string NoteTail(std::string_view words) {
  return " NOTE        " + VisibleText(words) + "\r\n";
}

std::string FailureTail(std::string_view error_report, std::string_view words) {
  return " FAILED      " + std::string(TrimBlanks(error_report)) + ": " + VisibleText(words) +
         "\r\n\r\n";
}

ActivityLog::ActivityLog(bool enabled, const platform::Clock& clock) : clock_(&clock) {
  if (enabled) TurnOn();
}

// Writes before it leaves the list, and quietly, as a destructor must not throw.
ActivityLog::~ActivityLog() {
  WriteGatheredQuietly();
  if (enabled_) platform::UnlistGathered(*this);
}

void ActivityLog::TurnOn() {
  if (enabled_) return;
  enabled_ = true;
  // Lines are added only below the write size, so the extra 512 bytes let the last one run over it
  // without a new allocation.
  gathered_.reserve(platform::kGatheredWriteSize + 512);
  platform::ListGathered(*this);
}

namespace {

bool SameReading(const platform::ClockReading& a, const platform::ClockReading& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
         a.month == b.month && a.year == b.year;
}

}  // namespace

void ActivityLog::AppendLineStart() {
  // The date and the time are read one after the other, as the log always has.
  const platform::ClockReading date = clock_->Now();
  const platform::ClockReading time = clock_->Now();
  if (stamp_.empty() || !SameReading(date, stamp_date_) || !SameReading(time, stamp_time_)) {
    stamp_.clear();
    AppendFtsDateOf(stamp_, date);
    // Ten characters of date and blank plus eight of time make the 18 that TailOfLogLine skips.
    stamp_.resize(std::min<std::size_t>(stamp_.size(), 10));
    stamp_ += ClockTimeText(time);
    stamp_date_ = date;
    stamp_time_ = time;
  }
  gathered_ += stamp_;
  gathered_ += ' ';
  gathered_ += kProductText;
}

// The tail brings its own line end; none is added here.
void ActivityLog::Append(std::string_view tail) {
  if (!enabled_) return;
  AppendLineStart();
  gathered_ += tail;
  LineDone();
}

void ActivityLog::Append(const NamesTail& tail) {
  if (!enabled_) return;
  AppendLineStart();
  tail.AppendTo(gathered_);
  LineDone();
}

void ActivityLog::LineDone() {
  // The records the lines tell of go first.
  if (gathered_.size() >= platform::kGatheredWriteSize) platform::WriteEveryGathered();
}

// With 500 bytes on file and 120 gathered this gives 620. A line end that WriteOut puts in front
// is not counted, which is why LoggedSince checks for a line start.
std::int64_t ActivityLog::Length() {
  if (!enabled_) return -1;
  platform::RegularOpen open =
      platform::File::OpenRegular(files::kActivityLog.name, files::kActivityLog.role);
  const std::int64_t on_file = open.file ? open.file->Length() : 0;
  if (open.file) open.file->Close();
  return on_file + static_cast<std::int64_t>(gathered_.size());
}

void ActivityLog::RecordsWritten() { backed_ = gathered_.size(); }

// With 300 bytes backed and 450 gathered, the last 150 go; the min keeps resize from ever
// lengthening the text.
void ActivityLog::RecordsLost() { gathered_.resize(std::min(backed_, gathered_.size())); }

void ActivityLog::WriteGathered() {
  if (gathered_.empty()) return;
  try {
    WriteOut();
  } catch (...) {
    // Dropped on failure too, so the destructor does not write the same lines again after a
    // partial write.
    gathered_.clear();
    backed_ = 0;
    throw;
  }
  gathered_.clear();
  backed_ = 0;
}

void ActivityLog::WriteGatheredQuietly() noexcept {
  try {
    WriteGathered();
  } catch (...) {
    // The report names the failure that ended the run.
  }
}

void ActivityLog::WriteOut() {
  platform::File file = platform::File::Open(
      files::kActivityLog.name, platform::OpenMode::kReadWriteCreate, files::kActivityLog.role);
  const std::int64_t length = file.SeekToEnd();
  // A line cut short by a run that was killed while writing it keeps its own
  // line: the new one starts after a line end, not glued to the broken one.
  // Only an earlier run can have left one, so the first write of a run looks.
  if (!tail_checked_ && length > 0 && file.ReadAt(length - 1, 1) != "\n")
    gathered_.insert(0, kCrLf);
  tail_checked_ = true;
  file.WriteWhole(gathered_);
  file.Close();
}

}  // namespace tarnvel

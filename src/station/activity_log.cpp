#include "station/activity_log.h"

#include <algorithm>
#include <cstdint>

#include "ground/product.h"
#include "ground/text.h"
#include "platform/file.h"
#include "station/fts_date.h"
#include "station/station_files.h"

namespace tarnvel {
std::string RunStartTail(std::string_view control_file_name) {
  return " using Configuration File " + UpperCase(control_file_name) + "\r\n";
}

void NamesTail::AppendTo(std::string& out) const {
  out += kind_;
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
  return NamesTail(" FIDO<-RFBOX From: ", from, to);
}

NamesTail PassedTail(std::string_view from_for_display, std::string_view to_key,
                     std::string_view shown_number) {
  return NamesTail(" FIDO->RFBOX From: ", from_for_display, to_key, " Msg/BID#", shown_number);
}

NamesTail KeptTail(std::string_view from_for_display, std::string_view to_as_read) {
  return NamesTail(" FIDO ONLY   From: ", from_for_display, to_as_read);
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

std::string ActivityLog::TimeStamp() const {
  // The date and the time are read one after the other, as the log always has.
  std::string stamp;
  AppendFtsDateOf(stamp, clock_->Now());
  stamp.resize(std::min<std::size_t>(stamp.size(), 10));
  stamp += ClockTimeText(clock_->Now());
  return stamp;
}

std::string ActivityLog::LineStart() const {
  std::string line = TimeStamp();
  line += ' ';
  line += kProductText;
  return line;
}

void ActivityLog::Append(std::string_view tail) {
  if (!enabled_) return;
  std::string line = LineStart();
  line += tail;
  Write(line);
}

void ActivityLog::Append(const NamesTail& tail) {
  if (!enabled_) return;
  std::string line = LineStart();
  tail.AppendTo(line);
  Write(line);
}

void ActivityLog::Write(std::string& line) {
  platform::File file = platform::File::Open(
      files::kActivityLog.name, platform::OpenMode::kReadWriteCreate, files::kActivityLog.role);
  const std::int64_t length = file.SeekToEnd();
  // A line cut short by a run that was killed while writing it keeps its own
  // line: the new one starts after a line end, not glued to the broken one.
  // Only an earlier run can have left one, so the first line of a run looks.
  if (!tail_checked_ && length > 0 && file.ReadAt(length - 1, 1) != "\n") line.insert(0, kCrLf);
  tail_checked_ = true;
  file.WriteWhole(line);
  file.Close();
}

}  // namespace tarnvel

#include "station/activity_log.h"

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

namespace {

// " FIDO<-RFBOX From: " and the like, the two names shown, and what follows them.
std::string NamesTail(std::string_view kind, std::string_view from, std::string_view to,
                      std::string_view after = {}) {
  std::string tail(kind);
  AppendVisibleText(tail, from);
  tail += "  To: ";
  AppendVisibleText(tail, to);
  tail += after;
  tail += kCrLf;
  return tail;
}

}  // namespace

std::string ReceivedTail(std::string_view from, std::string_view to) {
  return NamesTail(" FIDO<-RFBOX From: ", from, to);
}

std::string PassedTail(std::string_view from_for_display, std::string_view to_key,
                       std::string_view shown_number) {
  return NamesTail(" FIDO->RFBOX From: ", from_for_display, to_key,
                   " Msg/BID#" + std::string(shown_number));
}

std::string KeptTail(std::string_view from_for_display, std::string_view to_as_read) {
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

std::string ActivityLog::TimeStamp() const {
  const platform::ClockReading day = clock_->Now();
  const std::string date_part = FirstChars(FtsDate(TodaysDateText(day), CurrentTimeText(day)), 10);
  return date_part + ClockTimeText(clock_->Now());
}

void ActivityLog::Append(std::string_view tail) {
  if (!enabled_) return;
  const std::string line = TimeStamp() + " " + std::string(kProductText) + std::string(tail);
  platform::File file = platform::File::Open(
      files::kActivityLog.name, platform::OpenMode::kReadWriteCreate, files::kActivityLog.role);
  const std::int64_t length = file.SeekToEnd();
  // A line cut short by a run that was killed while writing it keeps its own
  // line: the new one starts after a line end, not glued to the broken one.
  // Only an earlier run can have left one, so the first line of a run looks.
  std::string text = line;
  if (!tail_checked_ && length > 0 && file.ReadAt(length - 1, 1) != "\n") text = "\r\n" + text;
  tail_checked_ = true;
  file.WriteWhole(text);
  file.Close();
}

}  // namespace tarnvel

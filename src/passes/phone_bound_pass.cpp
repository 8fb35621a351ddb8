#include "passes/phone_bound_pass.h"

#include <optional>
#include <string>

#include "fidonet/inbound_packet.h"
#include "fidonet/packed_message_writer.h"
#include "frame/fatal_error.h"
#include "frame/locations.h"
#include "frame/text.h"
#include "frame/text_file.h"
#include "platform/file_system.h"
#include "radio/export_file.h"
#include "radio/reject_file.h"
#include "radio/route_list.h"
#include "radio/user_list.h"
#include "settings/fts_date.h"

namespace tarnvel {
namespace {

constexpr platform::FileRole kExportRole{"export file", loc::kExportFile};
constexpr std::int64_t kSmallestExportFile = 2;

class PhoneBoundPass {
 public:
  explicit PhoneBoundPass(RunState& run) : run_(run) {}

  void Run() {
    run_.console.Write("Checking messages bound for Phone BBS" + std::string(kCrLf));
    InboundPacket packet = InboundPacket::Begin(run_.config.INBOUND + run_.setup.inbound_packet_name,
                                                run_.setup, run_.console, run_.log);
    const std::string& export_name = run_.config.DIRIN;
    platform::File raw = platform::File::Open(export_name, platform::OpenMode::kReadWriteCreate, kExportRole);
    if (raw.Length() < kSmallestExportFile) {
      run_.console.Write("No Phone BBS bound messages" + std::string(kCrLf));
      raw.Close();
    } else {
      raw.Seek(0);
      TextFile lines(std::move(raw));
      ReadMessages(lines, packet);
      lines.Close();
    }
    packet.End();
    // What the export file held must be on the disk before it goes.
    if (rejects_kept_) SyncRejected(reject_file_new_);
    platform::DeleteFile(export_name, kExportRole);
  }

 private:
  void ReadMessages(TextFile& lines, InboundPacket& packet) {
    while (!lines.AtEnd()) {
      const std::int64_t line_start = lines.Offset();
      const std::string line = ReplaceChar(lines.ReadTextLine(), std::string(1, '\0'), "");
      const ExportFile::Piece piece =
          lines.continues_line() ? ExportFile::Piece::kContinuation : ExportFile::Piece::kLineStart;
      const ExportFile::LineUse use = reader_.ReadHeaderSteps(line, DateNowIfHeader(), piece);
      if (use == ExportFile::LineUse::kSkipped) {
        // Blank lines between messages are harmless; anything else may be a
        // message whose header line was garbled, and is kept for the sysop.
        if (!TrimBlanks(line).empty() && stray_start_ < 0) stray_start_ = line_start;
        if (stray_start_ >= 0) stray_end_ = lines.Offset();
      }
      if (use == ExportFile::LineUse::kHeader) {
        KeepStrayLines();
        message_start_ = line_start;
        if (reader_.private_kind()) run_.config.AreaLine.clear();
        if (!user_list_) user_list_ = UserList::Load();
        reader_.message().to = user_list_->MapRecipient(reader_.message().to);
      }
      // The first line consults the route list, after the user list.
      if (!route_list_) route_list_ = RouteList::Load();
      if (use == ExportFile::LineUse::kSkipped) continue;
      const bool retargeted = RouteLookup();
      if (reader_.ReadBodySteps(line, piece)) FinishMessage(packet, lines.Offset());
      if (retargeted) run_.BuildSetup(loc::kPacketSetupAddress);
    }
    KeepStrayLines();
    const std::int64_t stop = lines.Offset();
    if (lines.ended_at_ctrl_z() && lines.TextAfterCtrlZ()) {
      // Messages after the Ctrl-Z would go with the export file: the rest of
      // the file goes to the sysop, from the start of the message it cut.
      KeepRejectedSpan(reader_.in_message() ? message_start_ : stop, lines.Length());
      run_.console.Write("Ctrl-Z inside the export file: the rest of it kept in " +
                         UpperCase(kRejectFileName) + std::string(kCrLf));
      run_.config.AreaLine = run_.config.ConfiguredAreaLine;
    } else if (reader_.in_message()) {
      // The file ended before the message's "/EX": keep it for the sysop.
      KeepRejectedSpan(message_start_, stop);
      run_.console.Write("Unfinished message at the end of the export file kept in " +
                         UpperCase(kRejectFileName) + std::string(kCrLf));
      run_.config.AreaLine = run_.config.ConfiguredAreaLine;
    }
  }

  void KeepRejectedSpan(std::int64_t begin, std::int64_t end) {
    reject_file_new_ = KeepRejected(run_.config.DIRIN, begin, end) || reject_file_new_;
    rejects_kept_ = true;
  }

  // Lines that stood where a header line belonged go to the reject file.
  void KeepStrayLines() {
    if (stray_start_ < 0) return;
    KeepRejectedSpan(stray_start_, stray_end_);
    run_.console.Write("Lines without a message header kept in " + UpperCase(kRejectFileName) +
                       std::string(kCrLf));
    stray_start_ = -1;
  }

  // The date a message without R: lines gets; only a header line needs it.
  std::string DateNowIfHeader() const {
    if (reader_.line_number() != 1) return {};
    const platform::ClockReading now = run_.clock.Now();
    return FtsDate(TodaysDateText(now), CurrentTimeText(now));
  }

  // A listed recipient sends the message to another node as routed netmail.
  bool RouteLookup() {
    const std::optional<RouteTarget> target = route_list_->Find(reader_.message().to);
    if (!target) return false;
    GatewayConfig& config = run_.config;
    const std::string configured_net = config.BBSNET;
    const std::string configured_node = config.BBSNODE;
    config.BBSNET = target->net;
    config.BBSNODE = target->node;
    try {
      run_.BuildSetup(loc::kRouteAddress);
    } catch (FatalFailure& failure) {
      config.BBSNET = configured_net;
      config.BBSNODE = configured_node;
      failure.plain_words = "route list " + UpperCase(kRouteListName) + ", entry for " +
                            reader_.message().to + ": " + failure.plain_words;
      throw;
    }
    config.BBSNET = configured_net;
    config.BBSNODE = configured_node;
    reader_.message().attributes = kRoutedAttributes;
    config.AreaLine.clear();
    return true;
  }

  void FinishMessage(InboundPacket& packet, std::int64_t message_end) {
    reader_.FinishFrom();
    const OutgoingMessage& message = reader_.message();
    run_.log.Append(ReceivedTail(message.from, message.to));
    std::optional<std::string> record =
        BuildPackedMessage(message, run_.config, run_.setup, run_.config.AreaLine);
    if (reader_.body_overflowed()) record.reset();
    // The summary, any note and the line end go out as one text, before the
    // record is written.
    run_.console.Write(std::string(kBrightGreen) + SummaryLine(message.from, message.to) +
                       std::string(kBrightWhite) +
                       (record ? "" : " - Sorry, msg aborted - too long!") + std::string(kCrLf));
    if (record) {
      packet.Append(*record);
    } else {
      KeepRejectedSpan(message_start_, message_end);
    }
    reader_.Reset();
    run_.config.AreaLine = run_.config.ConfiguredAreaLine;
  }

  RunState& run_;
  ExportFile reader_;
  std::optional<UserList> user_list_;
  std::optional<RouteList> route_list_;
  std::int64_t message_start_ = 0;
  std::int64_t stray_start_ = -1;  // first non-blank line of a run of skipped lines
  std::int64_t stray_end_ = 0;
  bool rejects_kept_ = false;     // the reject file was written during this run
  bool reject_file_new_ = false;  // and created by it
};

}  // namespace

void RunPhoneBoundPass(RunState& run) { PhoneBoundPass(run).Run(); }

}  // namespace tarnvel

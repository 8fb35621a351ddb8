#include "passes/phone_bound_pass.h"

#include <optional>
#include <string>

#include "fidonet/inbound_packet.h"
#include "fidonet/message_id.h"
#include "fidonet/packed_message_writer.h"
#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "ground/text.h"
#include "passes/phone_journal.h"
#include "passes/record_outputs.h"
#include "passes/summary_line.h"
#include "passes/sysop_note.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/text_file.h"
#include "radio/export_claim.h"
#include "radio/export_file.h"
#include "radio/message_identity.h"
#include "radio/reject_file.h"
#include "radio/route_list.h"
#include "radio/user_list.h"
#include "station/file_mark.h"
#include "station/msgid_key.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kExportRole = files::kExportFile.role;
constexpr std::int64_t kSmallestExportFile = 2;

// How the message in hand goes to FidoNet, worked out at its header line.
struct Delivery {
  AttributeBytes attributes = kOrdinaryAttributes;
  PrefixBytes prefix{};        // to the Phone BBS, or to the route's node
  std::string_view area_line;  // empty for netmail
};

class PhoneBoundPass final : public ExportFileEvents {
 public:
  PhoneBoundPass(const RunSettings& settings, const CounterLogAndConsole& records)
      : config_(settings.config),
        setup_(settings.setup),
        clock_(settings.clock),
        records_(records),
        writer_(settings.config) {}

  void Run() {
    records_.console.Write("Checking messages bound for Phone BBS" + std::string(kCrLf));
    const std::string packet_name = config_.INBOUND + setup_.inbound_packet_name;
    std::optional<platform::File> raw = ClaimExportFile();
    // A claim to read, and to delete once delivered.
    const bool claimed = raw.has_value();
    const bool any = raw && raw->Length() >= kSmallestExportFile;
    std::optional<PhoneJournal> journal;
    if (any) journal.emplace(*raw, InboundPacket::BuildingName(packet_name));
    const PhoneResume resume = journal ? journal->resume() : PhoneResume{};
    if (resume.found) ShowResume(records_, resume.done, resume.pass_over, resume.logged_again);
    if (resume.rejects_length >= 0) CutBackRejects(resume.rejects_length);
    InboundPacket packet =
        resume.packet_end >= 0
            ? InboundPacket::CutBack(packet_name, resume.packet_end)
            : InboundPacket::Begin(packet_name, setup_,
                                   [this](std::string_view name, std::string_view aside) {
                                     ShowSetAside(name, aside);
                                   });
    packet_ = &packet;
    std::optional<RecordOutputs> outputs;  // before the packet goes: written out first
    std::optional<TextFile> lines;
    std::int64_t read_end = 0;
    if (!any) {
      records_.console.Write("No Phone BBS bound messages" + std::string(kCrLf));
      if (raw) raw->Close();
    } else {
      const FileMark rejects = MarkOfName(files::kRejectFile.name, files::kRejectFile.role);
      rejects_length_ = rejects.length;
      journal->Begin(PacketMark(packet_name, packet), rejects, records_.log.Length());
      journal_ = &*journal;
      outputs_ =
          &outputs.emplace(std::initializer_list<platform::GatheredOutput*>{&packet, &rejects_},
                           [&journal] { journal->Written(); });
      if (config_.MsgidEnabled) LoadMsgidKey();
      lines.emplace(std::move(*raw));
      ExportFile(clock_, kTextLimit).Walk(*lines, *this);
      // What the walk took: up to the end it read, or after a Ctrl-Z with
      // text after it, up to the end the reject file's copy went to.
      read_end = lines->ended_at_ctrl_z() ? lines->Length() : lines->BytesRead();
      outputs->WriteGathered();
      journal_ = nullptr;
      outputs_ = nullptr;
    }
    packet_ = nullptr;
    packet.Finish();
    // What the export file held must be on the disk before it goes, and
    // before the packet is moved where a tosser takes it, the journal says
    // so: a rerun then passes over every item, wherever the packet is.
    rejects_.Finish();
    if (journal) journal->Done(PacketMark(packet_name, packet));
    packet.PutInPlace();
    // Only a writer that ignores fbb's lock adds to the claim: what it added
    // stays there for the next run, which passes over what went.
    const bool grown = lines && lines->Length() > read_end;
    if (lines) lines->Close();
    if (grown) {
      ShowNote(records_, "The export file grew while it was read: the rest goes on the next run");
    } else if (claimed) {
      platform::DeleteFile(export_name_, kExportRole);
    }
    if (journal && !grown) {
      // The export file gone for good, then the journal forgets its run: a
      // later export file of the same bytes (fbb forwarding a message again)
      // is new.
      platform::SyncDirectoryOf(export_name_, kExportRole);
      journal->Retire();
    }
    if (journal) journal->Close();
  }

 private:
  // The export file under its claim, open, when there is one to read.
  std::optional<platform::File> ClaimExportFile() {
    const ExportClaim claim = ExportClaim::Take(config_.DIRIN);
    export_name_ = claim.claim_name();
    switch (claim.found()) {
      case ExportClaim::Found::kLocked:
        ShowNote(records_, "Export file locked by the packet BBS (" + claim.standing() +
                               "): its messages wait for the next run");
        return std::nullopt;
      case ExportClaim::Found::kNone:
        return std::nullopt;
      case ExportClaim::Found::kClaimed:
      case ExportClaim::Found::kLeftOver:
        break;
    }
    return platform::File::Open(export_name_, platform::OpenMode::kReadOnly, kExportRole);
  }

  // The run's packet where it is built, up to its closing bytes.
  static FileMark PacketMark(const std::string& packet_name, const InboundPacket& packet) {
    return MarkOfName(InboundPacket::BuildingName(packet_name), files::kInboundPacket.role,
                      packet.closing_offset());
  }

  static void CutBackRejects(std::int64_t length) {
    platform::File rejects = platform::File::Open(
        files::kRejectFile.name, platform::OpenMode::kReadWriteCreate, files::kRejectFile.role);
    rejects.Truncate(length);
    rejects.Close();
  }

  // Whether the item goes; the journal holds where the outputs stood before it.
  bool BeforeItem() {
    if (!journal_->started()) packet_->SyncIfNew();
    return journal_->BeforeItem(packet_->closing_offset(), rejects_length_);
  }

  void ShowSetAside(std::string_view name, std::string_view aside) {
    records_.console.Write("Damaged inbound packet " + std::string(name) + " set aside as " +
                           std::string(aside) + std::string(kCrLf));
    records_.log.Append(SetAsideTail(name, aside));
  }

  void HeaderSeen(ExportMessage& message) override {
    if (!user_list_) user_list_ = UserList::Load();
    user_list_->MapRecipientInPlace(message.to);
    LoadRouteList();  // after the user list
    delivery_ = DeliveryOf(message);
  }

  // The file's first line consults the route list, whatever the line is.
  void FirstLineRead() override { LoadRouteList(); }

  void LoadRouteList() {
    if (!route_list_) route_list_ = RouteList::Load();
  }

  // A listed recipient sends the message to another node as routed netmail;
  // a message to SYSOP is private and has no area line.
  Delivery DeliveryOf(const ExportMessage& message) const {
    const std::optional<RouteTarget> target = route_list_->Find(message.to);
    if (!target) {
      return Delivery{message.to_sysop ? kPrivateAttributes : kOrdinaryAttributes,
                      setup_.MessagePrefix,
                      message.to_sysop ? std::string_view() : std::string_view(config_.AreaLine)};
    }
    NodeAddress destination;
    try {
      destination = DestinationOf(target->address, target->node, loc::kRouteAddress);
    } catch (FatalFailure& failure) {
      failure.plain_words = "route list " + UpperCase(files::kRouteList.name) + ", entry for " +
                            message.to + ": " + failure.plain_words;
      throw;
    }
    return Delivery{kRoutedAttributes, setup_.PrefixTo(destination), {}};
  }

  void MessageComplete(const ExportMessage& message, FileSpan span) override {
    if (!BeforeItem()) return;
    const std::string msgid_line = MsgidLineOf(message);
    const OutgoingMessage packed{message.to,        message.from, message.subject,
                                 message.date_text, message.body, delivery_.attributes,
                                 msgid_line};
    record_.clear();
    const bool written = writer_.Append(record_, packed, delivery_.prefix, delivery_.area_line);
    Finish(message, span, written ? &record_ : nullptr);
  }
  // The same message gets the same MSGID on every run, so a FidoNet tosser
  // can drop a copy that a rerun hands over again.
  std::string MsgidLineOf(const ExportMessage& message) const {
    if (!config_.MsgidEnabled) return {};
    const std::string_view body = message.body;
    const std::string_view first_line = body.substr(0, body.find("\r\n"));
    return MessageIdLine(config_.FIDONODE,
                         MessageIdentity(message.header_line, message.subject, first_line),
                         msgid_key_);
  }

  // Before the first message: the key is on the disk before any MSGID made with it.
  void LoadMsgidKey() {
    const MsgidKey loaded = MsgidKey::Load();
    msgid_key_ = loaded.key;
    if (loaded.replaced) {
      ShowNote(records_, "MSGID key file " + UpperCase(files::kMsgidKey.name) +
                             " held no key: a new one was made");
    }
  }

  void MessageTooLong(const ExportMessage& message, FileSpan span) override {
    if (!BeforeItem()) return;
    Finish(message, span, nullptr);
  }

  // Shown, written when it could be packed, else kept for the sysop; then logged.
  void Finish(const ExportMessage& message, FileSpan span, const std::string* record) {
    // The summary, any note and the line end go out as one text, before the
    // record is written.
    shown_.assign(platform::kBrightGreen);
    AppendSummaryLine(shown_, message.from, message.to);
    shown_ += platform::kBrightWhite;
    if (record == nullptr) shown_ += " - Sorry, msg aborted - too long!";
    shown_ += kCrLf;
    records_.console.Write(shown_);
    if (record != nullptr) {
      packet_->Append(*record);
    } else {
      const bool bare_lf = KeepRejectedSpan(span);
      records_.log.Append(NoteTail("Too long, kept in " + UpperCase(files::kRejectFile.name) +
                                   ": From: " + message.from + "  To: " + message.to));
      NoteLfLineEnds(bare_lf);
    }
    records_.log.Append(ReceivedTail(message.from, message.to));
  }

  void LinesWithoutHeader(FileSpan span) override {
    Reject(span, "Lines without a message header kept in ");
  }
  void UnfinishedAtEnd(FileSpan span) override {
    Reject(span, "Unfinished message at the end of the export file kept in ");
  }
  void TextAfterCtrlZ(FileSpan span) override {
    Reject(span, "Ctrl-Z inside the export file: the rest of it kept in ");
  }

  // Whether the bytes kept had LF line ends.
  bool KeepRejectedSpan(FileSpan span) {
    // One copied in blocks goes after the records gathered before it.
    if (!RejectFile::Gathers(span.end - span.begin)) outputs_->WriteGathered();
    const KeptRejected kept = rejects_.Keep(export_name_, span.begin, span.end);
    rejects_length_ = kept.length;
    return kept.bare_lf;
  }
  // The likely cause of what went to the reject file, named once a run: a
  // file that a Linux editor or tool saved.
  void NoteLfLineEnds(bool bare_lf) {
    if (!bare_lf || lf_noted_) return;
    lf_noted_ = true;
    ShowNote(records_, "The export file has LF line ends, not CR LF: its lines ran together");
  }

  // Bytes of the export file go to the reject file for the sysop.
  void Reject(FileSpan span, std::string_view words) {
    if (!BeforeItem()) return;
    const bool bare_lf = KeepRejectedSpan(span);
    ShowNote(records_, std::string(words) + UpperCase(files::kRejectFile.name));
    NoteLfLineEnds(bare_lf);
  }

  const GatewayConfig& config_;
  const PacketSetup& setup_;
  const platform::Clock& clock_;
  CounterLogAndConsole records_;
  PackedMessageWriter writer_;
  std::string export_name_;           // the export file's claim, read and then deleted
  InboundPacket* packet_ = nullptr;   // while the export file is read
  PhoneJournal* journal_ = nullptr;   // the same
  RecordOutputs* outputs_ = nullptr;  // the same
  RejectFile rejects_;
  std::int64_t rejects_length_ = 0;
  std::optional<UserList> user_list_;
  std::optional<RouteList> route_list_;
  Delivery delivery_;
  SipKey msgid_key_{};
  bool lf_noted_ = false;  // the LF line ends were named
  // Reused from message to message: no allocation once they have held the longest.
  std::string record_;
  std::string shown_;
};

}  // namespace

void RunPhoneBoundPass(const RunSettings& settings, const CounterLogAndConsole& records) {
  PhoneBoundPass(settings, records).Run();
}

}  // namespace tarnvel

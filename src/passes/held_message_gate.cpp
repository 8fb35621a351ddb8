#include "passes/held_message_gate.h"

#include <string>

#include "passes/summary_line.h"
#include "platform/console.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

// Any other message stays on the FidoNet side: logged and shown in grey, with
// a note why when its sender is known or it could not be read whole. `shown`
// is reused from message to message.
void Keep(const CounterLogAndConsole& records, std::string& shown, const HeldMessage& message,
          std::string_view note = {}) {
  const NamesTail tail = KeptTail(message.from_for_display, message.to_as_read);
  if (note.empty()) {
    records.log.Append(tail);
  } else {
    std::string noted = tail.Text();
    noted.insert(noted.size() - kCrLf.size(), " - " + std::string(note));  // before the line end
    records.log.Append(noted);
  }
  shown.assign(platform::kNormalGrey);
  AppendSummaryLine(shown, message.from_for_display, message.to_as_read);
  if (!note.empty()) {
    shown += " - ";
    shown += note;
  }
  shown += kCrLf;
  shown += platform::kBrightWhite;
  records.console.Write(shown);
}

// Why a message cannot go to the packet BBS whoever sent it, or nothing.
std::string NoteIfFieldTooLong(const HeldMessage& message) {
  if (message.too_long_field.empty()) return {};
  return "stays: its " + std::string(message.too_long_field) + " field is over 32767 characters";
}

// Why fbb would drop a gated message: the To key is the recipient and its
// route, and "<" or "$" there reads as the start of a sender or a BID.
std::string NoteIfFbbWouldDrop(const HeldMessage& message) {
  if (message.to_key.find_first_of("<$") != std::string::npos)
    return "stays: \"<\" or \"$\" in its To field";
  const std::string_view dropped = WhyPacketBbsDrops(message.to_key);
  return dropped.empty() ? std::string() : "stays: " + std::string(dropped);
}

}  // namespace

// A message of a known sender to an "@" address: shown in green with its
// number, appended to the import file, the journal first told, and logged.
void HeldMessageGate::PassOn(const HeldMessage& message, const std::string& sender,
                             std::int64_t item) {
  const std::string number = records_.counter.ShownForm();
  shown_.assign(platform::kBrightGreen);
  AppendSummaryLine(shown_, message.from_for_display, message.to_key);
  shown_ += "Msg/BID#";
  shown_ += number;
  shown_ += kCrLf;
  shown_ += platform::kBrightWhite;
  records_.console.Write(shown_);
  const std::string plain_number = records_.counter.PlainForm();
  ImportRecord{message.to_key, sender, message.subject, message.text, plain_number}.BuildIn(
      record_, settings_.config, settings_.clock.Now(), bulletins_);
  import_file_.Open();
  FileMark import;
  if (!journal_.started()) {
    import_file_.SyncIfNew();
    import = MarkOfName(import_file_.batch_name(), files::kImportFile.role, import_file_.end());
  }
  journal_.BeforeGated(part_, item, items(HeldPart::kHold), items(HeldPart::kFlow),
                       records_.counter.value(), first_number_, import, import_file_.end());
  import_file_.Append(record_);
  records_.log.Append(PassedTail(message.from_for_display, message.to_key, number));
}

void HeldMessageGate::GateAll(HeldPart part, PackedMessageReader& reader) {
  part_ = part;
  const std::int64_t pass_over = journal_.resume().PassOver(part);
  // The reader's own message, valid until the next read: no copy of it.
  while (const HeldMessage* message = reader.ReadNext()) {
    const std::int64_t item = items_[static_cast<int>(part)]++;
    if (item < pass_over) continue;
    if (!users_) users_ = UserList::Load();
    if (const std::string note = NoteIfFieldTooLong(*message); !note.empty()) {
      Keep(records_, shown_, *message, note);
      continue;
    }
    const UserList::SenderMapping sender =
        users_->MapSender(message->from_as_read, message->to_key);
    if (!sender.gated) {
      Keep(records_, shown_, *message);
    } else if (const std::string note = NoteIfFbbWouldDrop(*message); !note.empty()) {
      Keep(records_, shown_, *message, note);
    } else {
      PassOn(*message, sender.from, item);
      // Only a gated message uses up a number: numbers the packet BBS never
      // sees would bring the counter round to BIDs it has already seen.
      records_.counter.Advance();
    }
  }
}

}  // namespace tarnvel

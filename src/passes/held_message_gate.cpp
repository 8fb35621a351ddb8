#include "passes/held_message_gate.h"

#include <string>

#include "frame/console.h"

namespace tarnvel {
namespace {

std::string Line(std::string_view words) { return std::string(words) + std::string(kCrLf); }

// A message of a known sender to an "@" address: logged, shown in green with
// its number, and appended to the import file.
void PassOn(RunState& run, const HeldMessage& message, const std::string& sender,
            BulletinList& bulletins, ImportFile& import_file) {
  const std::string number = run.counter.BlankLedForm();
  run.log.Append(PassedTail(message.from_for_display, message.to_key, number));
  run.console.Write(std::string(kBrightGreen) +
                    Line(SummaryLine(message.from_for_display, message.to_key) + "Msg/BID#" + number) +
                    std::string(kBrightWhite));
  ImportRecord{message.to_key, sender, message.subject, message.text, run.counter.PlainForm()}
      .Append(run.config, run.clock, bulletins, import_file);
}

// Any other message stays on the FidoNet side: logged and shown in grey, with
// a note why when its sender is known or it could not be read whole.
void Keep(RunState& run, const HeldMessage& message, std::string_view note = {}) {
  std::string tail = KeptTail(message.from_for_display, message.to_as_read);
  const std::string shown_note = note.empty() ? std::string() : " - " + std::string(note);
  tail.insert(tail.size() - kCrLf.size(), shown_note);  // before the line end
  run.log.Append(tail);
  run.console.Write(std::string(kNormalGrey) +
                    Line(SummaryLine(message.from_for_display, message.to_as_read) + shown_note) +
                    std::string(kBrightWhite));
}

// Why a message cannot go to the packet BBS whoever sent it, or nothing.
std::string CannotPass(const HeldMessage& message) {
  if (message.too_long_field.empty()) return {};
  return "stays: its " + std::string(message.too_long_field) + " field is over 32767 characters";
}

// Why fbb would drop a gated message: the To key is the recipient and its
// route, and "<" or "$" there reads as the start of a sender or a BID.
std::string CannotGate(const HeldMessage& message) {
  if (message.to_key.find_first_of("<$") == std::string::npos) return {};
  return "stays: \"<\" or \"$\" in its To field";
}

}  // namespace

void HeldMessageGate::GateAll(PackedMessageReader& reader) {
  while (std::optional<HeldMessage> message = reader.Next()) {
    if (!users_) users_ = UserList::Load();
    if (const std::string note = CannotPass(*message); !note.empty()) {
      Keep(run_, *message, note);
      continue;
    }
    const UserList::SenderMapping sender = users_->MapSender(message->from_as_read, message->to_key);
    if (!sender.gated) {
      Keep(run_, *message);
    } else if (const std::string note = CannotGate(*message); !note.empty()) {
      Keep(run_, *message, note);
    } else {
      PassOn(run_, *message, sender.from, bulletins_, import_file_);
      // Only a gated message uses up a number: numbers the packet BBS never
      // sees would bring the counter round to BIDs it has already seen.
      run_.counter.Advance();
    }
  }
}

void ShowNote(RunState& run, std::string_view words) {
  run.console.Write(Line(words));
  run.log.Append(NoteTail(words));
}

}  // namespace tarnvel

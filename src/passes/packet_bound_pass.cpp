#include "passes/packet_bound_pass.h"

#include <optional>
#include <string>

#include "fidonet/packed_message_reader.h"
#include "fidonet/packet_setup.h"
#include "fidonet/set_aside.h"
#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "passes/summary_line.h"
#include "platform/console.h"
#include "platform/file.h"
#include "radio/bulletin_list.h"
#include "radio/import_record.h"
#include "radio/user_list.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kHoldPacketRole = files::kHoldPacket.role;

std::string Line(std::string_view words) { return std::string(words) + std::string(kCrLf); }

// A message of a known sender to an "@" address: logged, shown in green with
// its number, and appended to the import file; `record` is the pass's buffer.
void PassOn(const RunSettings& settings, const RunRecords& records, const HeldMessage& message,
            const std::string& sender, BulletinList& bulletins, ImportFile& import_file,
            std::string& record) {
  const std::string number = records.counter.ShownForm();
  records.log.Append(PassedTail(message.from_for_display, message.to_key, number));
  std::string shown(platform::kBrightGreen);
  AppendSummaryLine(shown, message.from_for_display, message.to_key);
  shown += "Msg/BID#";
  shown += number;
  shown += kCrLf;
  shown += platform::kBrightWhite;
  records.console.Write(shown);
  const std::string plain_number = records.counter.PlainForm();
  ImportRecord{message.to_key, sender, message.subject, message.text, plain_number}.Append(
      settings.config, settings.clock, bulletins, import_file, record);
}

// Any other message stays on the FidoNet side: logged and shown in grey, with
// a note why when its sender is known or it could not be read whole.
void Keep(const RunRecords& records, const HeldMessage& message, std::string_view note = {}) {
  std::string tail = KeptTail(message.from_for_display, message.to_as_read);
  const std::string shown_note = note.empty() ? std::string() : " - " + std::string(note);
  tail.insert(tail.size() - kCrLf.size(), shown_note);  // before the line end
  records.log.Append(tail);
  std::string shown(platform::kNormalGrey);
  AppendSummaryLine(shown, message.from_for_display, message.to_as_read);
  shown += shown_note;
  shown += kCrLf;
  shown += platform::kBrightWhite;
  records.console.Write(shown);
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

void RunPacketBoundPass(const RunSettings& settings, const RunRecords& records) {
  records.console.Write(Line("Checking messages bound for Packet BBS"));
  const std::string name = settings.config.OUTBOUND + settings.setup.hold_packet_name;
  platform::File packet =
      platform::File::Open(name, platform::OpenMode::kReadWriteCreate, kHoldPacketRole);

  if (packet.Length() < static_cast<std::int64_t>(kPacketHeaderSize)) {
    packet.Close();
    records.console.Write(Line("No Packet bound messages"));
    platform::DeleteFile(name, kHoldPacketRole);
    records.console.Write(std::string(platform::kNormalGrey) +
                          std::string(platform::kCursorToLine24));
    records.log.Append(EndTail());
    return;
  }

  const std::int32_t first_number = records.counter.value();
  PackedMessageReader reader(packet);
  reader.Start();
  // Each list is read once, at the first message that needs it.
  std::optional<UserList> users;
  BulletinList bulletins;
  ImportFile import_file(settings.config.DIROUT);
  std::string record;  // one buffer for every record of the pass
  while (const HeldMessage* message = reader.ReadNext()) {
    if (!users) users = UserList::Load();
    if (const std::string note = CannotPass(*message); !note.empty()) {
      Keep(records, *message, note);
      continue;
    }
    const UserList::SenderMapping sender = users->MapSender(message->from_as_read, message->to_key);
    if (!sender.gated) {
      Keep(records, *message);
    } else if (const std::string note = CannotGate(*message); !note.empty()) {
      Keep(records, *message, note);
    } else {
      PassOn(settings, records, *message, sender.from, bulletins, import_file, record);
      // Only a gated message uses up a number: numbers the packet BBS never
      // sees would bring the counter round to BIDs it has already seen.
      records.counter.Advance();
    }
  }
  import_file.Close();
  packet.Close();
  records.console.Write(Line("No more msgs"));

  // The counter goes to disk before the packet goes away: a run that dies in
  // between hands out new numbers again rather than reusing ones the packet
  // BBS has already seen. When the counter cannot be written cleanly or the
  // packet cannot be removed, the old counter is put back, so the rerun
  // delivers the same messages under the same numbers and the packet BBS can
  // drop them as duplicates.
  try {
    records.counter.Store();
    if (reader.end() == PacketEnd::kDamaged) {
      // The unread messages stay for the sysop.
      const std::string aside = SetAside(name, kHoldPacketRole);
      records.console.Write(
          Line("Damaged hold packet set aside as " + aside + " (" + reader.damage() + ")"));
    } else {
      platform::DeleteFile(name, kHoldPacketRole);
    }
  } catch (const FatalFailure&) {
    // Only while the packet is still there: a delete or rename that did its
    // work and still reported a failure (a lost reply on a network disk)
    // leaves no packet to deliver again, and the old counter would hand the
    // next packet's messages numbers the packet BBS has already seen.
    if (platform::FileExists(name)) {
      records.counter.set_value(first_number);
      try {
        records.counter.Store();
      } catch (const FatalFailure&) {
        // The report names the first failure; the rerun then numbers anew.
      }
    }
    throw;
  }
  records.console.Write(platform::kNormalGrey);
  records.log.Append(EndTail());
}

}  // namespace tarnvel

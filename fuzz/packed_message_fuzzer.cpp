// PackedMessageReader and FieldReader on any bytes after a packet header.
// The walk must find the messages and the kind of end that a plain walk over
// the raw bytes finds; every field comes out as text with CR LF line ends and
// no NUL or Ctrl-A left in it, nor a soft CR in a text that names no
// character set in its first 64 KiB, at most 32,767 characters (a longer
// one is cut there and named, the walk going on, and only a raw field of at
// least half that length can make one); the To key and the From for display
// follow from the fields. Each field is what the byte rules make of its raw
// bytes taken one at a time. The packet is read a second time behind a
// message that fills the first 64 KiB read block but for up to 1 KiB, so
// that the input's fields run across the block's end.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fidonet/packed_message_reader.h"
#include "fuzz/fuzz_support.h"
#include "ground/fatal_error.h"
#include "ground/text.h"

namespace {

using tarnvel::fuzz::EnterScratchDir;
using tarnvel::fuzz::WriteFile;

constexpr tarnvel::platform::FileRole kRole{"hold packet", 90};
constexpr std::size_t kHeader = 58;

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kFields = 5;

struct RawWalk {
  int messages = 0;
  bool clean = false;
  std::size_t longest_field = 0;
  // Of every whole message: date, To, From, subject and text as they stand, with their NULs.
  std::vector<std::vector<std::string>> fields;
};

// The packet's messages found by the layout alone.
RawWalk WalkRaw(const std::string& bytes) {
  RawWalk walk;
  std::size_t at = kHeader;
  for (;;) {
    if (at == bytes.size()) {
      walk.clean = true;
      return walk;
    }
    if (at + 1 == bytes.size()) return walk;
    if (bytes[at] == 0 && bytes[at + 1] == 0) {
      walk.clean = true;
      return walk;
    }
    if (bytes[at] != 2 || bytes[at + 1] != 0) return walk;
    at += 14;
    if (at > bytes.size()) return walk;
    std::vector<std::string> fields;
    for (std::size_t field = 0; field < kFields; ++field) {
      const std::size_t nul = bytes.find('\0', at);
      if (nul == std::string::npos) {
        walk.longest_field = std::max(walk.longest_field, bytes.size() - at);
        return walk;
      }
      walk.longest_field = std::max(walk.longest_field, nul - at);
      fields.push_back(bytes.substr(at, nul + 1 - at));
      at = nul + 1;
    }
    walk.fields.push_back(std::move(fields));
    ++walk.messages;
  }
}

// What a raw field is read as: a text names its character set by a control
// line in the bytes the reader looks through first, one buffer's worth.
tarnvel::FieldKind KindOf(std::size_t field, const std::string& raw) {
  if (field + 1 < kFields) return tarnvel::FieldKind::kHeader;
  const std::string_view seen = std::string_view(raw).substr(0, kReadBlock);
  for (const char* name : {"\x01"
                           "CHRS:",
                           "\x01"
                           "CHARSET:",
                           "\x01"
                           "CODEPAGE:"}) {
    if (seen.find(name) != std::string_view::npos) return tarnvel::FieldKind::kTextInCharacterSet;
  }
  return tarnvel::FieldKind::kText;
}

void CheckText(const std::string& text, tarnvel::FieldKind kind) {
  FUZZ_CHECK(text.size() <= tarnvel::kMaxTextLength, "a field over 32767 characters");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    FUZZ_CHECK(c != 0x00 && c != 0x01, "NUL or Ctrl-A left in a field");
    FUZZ_CHECK(c != 0x8D || kind != tarnvel::FieldKind::kText, "soft CR left in a text");
    if (c == '\r') FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '\n', "CR without LF");
    if (c == '\n') FUZZ_CHECK(i > 0 && text[i - 1] == '\r', "LF without CR");
  }
}

// What the byte rules make of a raw field, fed one byte at a time.
std::string ModelField(const std::string& raw, tarnvel::FieldKind kind, bool& too_long) {
  static const auto room = std::make_unique<char[]>(tarnvel::kMaxTextLength);
  tarnvel::FieldReader reader(room.get(), kind);
  for (const char c : raw) {
    if (reader.Take(static_cast<std::uint8_t>(c))) break;
  }
  too_long = reader.too_long();
  return std::move(reader).Text();
}

// A whole message with a date of plain letters, too long to keep, and
// empty other fields; `size` bytes in all.
std::string FillerMessage(std::size_t size) {
  std::string message("\x02\x00", 2);
  message.append(12, '\x01');
  message.append(size - message.size() - 5, 'a');
  message.append(5, '\0');
  return message;
}

// `plain` messages at the start hold nothing but letters: their text is
// their bytes, as far as it may go.
void CheckPacket(const std::string& packet, int plain = 0) {
  WriteFile("packet.hut", packet);
  const RawWalk raw = WalkRaw(packet);

  tarnvel::platform::File file =
      tarnvel::platform::File::Open("packet.hut", tarnvel::platform::OpenMode::kReadOnly, kRole);
  tarnvel::PackedMessageReader reader(file);
  reader.Start();
  int messages = 0;
  try {
    while (const tarnvel::HeldMessage* message = reader.ReadNext()) {
      FUZZ_CHECK(static_cast<std::size_t>(messages) < raw.fields.size(),
                 "more messages than the layout holds");
      const std::vector<std::string>& fields = raw.fields[static_cast<std::size_t>(messages)];
      std::string_view too_long_field;
      std::vector<std::string> model;
      for (std::size_t field = 0; field < kFields; ++field) {
        bool too_long = false;
        if (messages < plain) {
          const std::size_t length = fields[field].size() - 1;
          too_long = length > tarnvel::kMaxTextLength;
          model.push_back(fields[field].substr(0, std::min(length, tarnvel::kMaxTextLength)));
        } else {
          model.push_back(ModelField(fields[field], KindOf(field, fields[field]), too_long));
        }
        constexpr const char* kNames[] = {"date", "To", "From", "subject", "text"};
        if (too_long && too_long_field.empty()) too_long_field = kNames[field];
      }
      FUZZ_CHECK(message->to_as_read == model[1] && message->from_as_read == model[2] &&
                     message->subject == model[3] && message->text == model[4],
                 "a field differs from what the byte rules make of it");
      FUZZ_CHECK(message->too_long_field == too_long_field, "another field named too long");
      ++messages;
      for (const std::string* field :
           {&message->to_as_read, &message->from_as_read, &message->subject, &message->to_key}) {
        CheckText(*field, tarnvel::FieldKind::kHeader);
      }
      CheckText(message->text, KindOf(kFields - 1, fields[kFields - 1]));
      FUZZ_CHECK(
          message->to_key == tarnvel::UpperCase(tarnvel::ReplaceChar(message->to_as_read, " ", "")),
          "To key");
      // Its 20 characters may end between a CR and its LF.
      FUZZ_CHECK(message->from_for_display == message->from_as_read.substr(0, 20),
                 "From for display");
      FUZZ_CHECK(message->too_long_field.empty() || raw.longest_field * 2 > tarnvel::kMaxTextLength,
                 "a field named too long that cannot be that long");
    }
  } catch (const tarnvel::FatalFailure&) {
    FUZZ_CHECK(false, "the reader ended the run");
  }
  FUZZ_CHECK(reader.end() != tarnvel::PacketEnd::kNotYet, "the walk stopped without an end");
  FUZZ_CHECK(messages == raw.messages && reader.messages() == raw.messages,
             "the reader found another number of messages than the layout holds");
  FUZZ_CHECK((reader.end() == tarnvel::PacketEnd::kClean) == raw.clean, "the kind of end differs");
  FUZZ_CHECK(raw.clean || !reader.damage().empty(), "a damaged end without words for the sysop");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  EnterScratchDir();
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  CheckPacket(std::string(kHeader, '\0') + input);
  if (size > 0) {
    const std::size_t before_block_end = 1 + bytes[0] * 4u;
    CheckPacket(
        std::string(kHeader, '\0') + FillerMessage(kReadBlock - before_block_end - kHeader) + input,
        1);
  }
  return 0;
}

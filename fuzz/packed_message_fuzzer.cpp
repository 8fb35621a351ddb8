// PackedMessageReader and FieldReader on any bytes after a packet header.
// The walk must find the messages and the kind of end that a plain walk over
// the raw bytes finds; every field comes out as text with CR LF line ends and
// no NUL, Ctrl-A or soft CR left in it, at most 32,767 characters (a longer
// one is cut there and named, the walk going on, and only a raw field of at
// least half that length can make one); the To key and the From for display
// follow from the fields.

#include <string>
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

struct RawWalk {
  int messages = 0;
  bool clean = false;
  std::size_t longest_field = 0;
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
    for (int field = 0; field < 5; ++field) {
      const std::size_t nul = bytes.find('\0', at);
      if (nul == std::string::npos) {
        walk.longest_field = std::max(walk.longest_field, bytes.size() - at);
        return walk;
      }
      walk.longest_field = std::max(walk.longest_field, nul - at);
      at = nul + 1;
    }
    ++walk.messages;
  }
}

void CheckText(const std::string& text) {
  FUZZ_CHECK(text.size() <= tarnvel::kMaxTextLength, "a field over 32767 characters");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    FUZZ_CHECK(c != 0x00 && c != 0x01 && c != 0x8D, "NUL, Ctrl-A or soft CR left in a field");
    if (c == '\r') FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '\n', "CR without LF");
    if (c == '\n') FUZZ_CHECK(i > 0 && text[i - 1] == '\r', "LF without CR");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  EnterScratchDir();
  const std::string packet = std::string(kHeader, '\0') + std::string(reinterpret_cast<const char*>(bytes), size);
  WriteFile("packet.hut", packet);
  const RawWalk raw = WalkRaw(packet);

  tarnvel::platform::File file =
      tarnvel::platform::File::Open("packet.hut", tarnvel::platform::OpenMode::kReadOnly, kRole);
  tarnvel::PackedMessageReader reader(file);
  reader.Start();
  int messages = 0;
  try {
    while (std::optional<tarnvel::HeldMessage> message = reader.Next()) {
      ++messages;
      for (const std::string* field : {&message->to_as_read, &message->from_as_read, &message->subject,
                                       &message->text, &message->to_key}) {
        CheckText(*field);
      }
      FUZZ_CHECK(message->to_key == tarnvel::UpperCase(tarnvel::ReplaceChar(message->to_as_read, " ", "")),
                 "To key");
      // Its 20 characters may end between a CR and its LF.
      FUZZ_CHECK(message->from_for_display == message->from_as_read.substr(0, 20), "From for display");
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
  return 0;
}

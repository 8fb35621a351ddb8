#pragma once
// Reading the hold packet that the Phone BBS leaves for the gateway: the
// packed messages after the 58-byte header, each field turned into text with
// CR LF line ends, control lines, the area line and the SEEN-BY lines that
// close a text dropped, long lines broken.
// The packet streams through a small block buffer; only the field in hand is
// ever held in memory.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ground/text.h"
#include "platform/file.h"

namespace tarnvel {

// FTS-0001 packed message as read from a hold packet, offsets from its start;
// 16-bit words, low byte first.
// The type word 02 00 first; anything else ends the packet.
inline constexpr std::size_t kMessageWordsSize = 12;  // nodes, nets, attribute, cost: not used
// Then five NUL-terminated fields: date, To, From, subject, text.

inline constexpr std::size_t kFromForDisplayLength = 20;
inline constexpr unsigned kBreakColumn = 70;  // a blank read past it breaks the line

class PacketCursor;

// What a field is, which decides what a soft CR (8D) in it is. To, From and
// subject have no line wrap, so there 8D is always a letter (the capital En
// of code page 866, a small i with grave of 437); in a text it is a line end
// unless the message names its character set.
enum class FieldKind {
  kHeader,              // date, To, From, subject: 8D is a letter
  kText,                // a text that names no character set: 8D ends a line
  kTextInCharacterSet,  // a text with a CHRS:, CHARSET: or CODEPAGE: line: 8D is a letter
};

// The byte rules of one NUL-terminated field. Bytes go in one by one or a
// block at a time; once the NUL has been taken, Text() gives the field's text.
class FieldReader {
 public:
  explicit FieldReader(FieldKind kind = FieldKind::kText);
  // Collects the text in `room`, which holds kMaxTextLength bytes and is
  // reused from field to field.
  explicit FieldReader(char* room, FieldKind kind = FieldKind::kText)
      : text_(room),
        soft_cr_ends_line_(kind == FieldKind::kText),
        is_text_(kind != FieldKind::kHeader) {}
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  // Takes the next byte of the field; true when it was the closing NUL.
  // A text never grows past 32,767 characters: what would is dropped, and
  // the field is too long.
  bool Take(std::uint8_t byte);
  // Takes the field's bytes from the cursor up to and with its NUL, by runs
  // of plain bytes; false when the file ends first.
  bool TakeFrom(PacketCursor& cursor);
  bool too_long() const { return too_long_; }
  // The collected text with a leading "AREA:" line removed, and in a text
  // the echo's SEEN-BY lines at its end: routing control, not shown text.
  std::string Text() &&;
  // The same, where it was collected.
  std::string_view TextView() const;

 private:
  void Add(std::string_view bytes);
  // Take, inlined where the blocks are read.
  bool TakeByte(std::uint8_t byte);
  // The line that a CR or the NUL ends, from line_start_ on, not empty: a
  // SEEN-BY line begins or goes on the block at the end, any other ends it.
  // An empty line, as a control line leaves, goes on with the block.
  void EndLine();
  // A run of bytes without NUL, Ctrl-A, LF, CR or soft CR, up to a blank
  // that breaks the line, which is left; how many were taken.
  std::size_t TakePlain(const std::uint8_t* run, std::size_t length);
  // The plain bytes of a line and the CR that ends it, at once; false, and
  // nothing taken, where the byte rules need more than a copy.
  bool TakeShortLine(const std::uint8_t* run, std::size_t length);

  std::unique_ptr<char[]> own_;
  char* text_;
  std::size_t length_ = 0;
  bool soft_cr_ends_line_ = true;
  bool is_text_ = true;
  std::size_t line_start_ = 0;
  std::size_t seen_by_start_ = std::string_view::npos;  // of the block at the end so far
  bool kludge_ = false;
  bool too_long_ = false;
  unsigned column_ = 1;
};

// Bytes of a packet that is no file of its own (one inside a bundle), read
// from its start on.
class PacketStream {
 public:
  // Up to buffer.size() bytes; 0 at the end.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;

 protected:
  ~PacketStream() = default;
};

// The packet's bytes from a position on, through a block buffer.
class PacketCursor {
 public:
  explicit PacketCursor(platform::File& packet) : packet_(&packet) {}
  explicit PacketCursor(PacketStream& stream) : stream_(&stream) {}

  // Reads on from `offset`; a stream only moves forward, dropping what
  // lies before it.
  void StartAt(std::int64_t offset);
  // The next byte, or -1 at the end of the file.
  int Next();
  // The bytes of the block not yet taken, reading the next block when none
  // is left; empty at the end of the file.
  std::span<const std::uint8_t> Unread();
  // Takes the first `count` bytes that Unread() gave.
  void Skip(std::size_t count) {
    next_ += count;
    offset_ += static_cast<std::int64_t>(count);
  }
  // The first place at or after `from` in the unread bytes that holds a NUL,
  // Ctrl-A, LF or soft CR: every control byte of a field but the CR that ends
  // each line, which the field looks for itself. The end of the block when none.
  const std::uint8_t* NextOtherControl(const std::uint8_t* from) { return controls_.Next(from); }
  // The unread bytes up to and with the next NUL, or as many as the buffer
  // holds when no NUL comes first: a block that ends before the NUL has its
  // unread bytes moved to the front and the rest of the buffer read on.
  std::span<const std::uint8_t> AheadToNul();
  // Offset of the byte that Next() gives next.
  std::int64_t offset() const { return offset_; }

 private:
  platform::File* packet_ = nullptr;
  PacketStream* stream_ = nullptr;
  std::array<std::uint8_t, 64 * 1024> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::int64_t offset_ = 0;
  std::int64_t block_offset_ = 0;                // of the next block to read
  static constexpr std::size_t kNulControl = 0;  // the place of 00 among the controls
  ByteFinder<4> controls_{{0x00, 0x01, 0x0A, 0x8D}};
};

// What the pass works with for one packed message.
struct HeldMessage {
  std::string to_as_read;
  std::string to_key;  // To without blanks, upper-cased
  std::string from_as_read;
  std::string from_for_display;  // its first 20 characters
  std::string subject;
  std::string text;
  // The first field longer than 32,767 characters ("text"), or empty; such a
  // message holds only the start of that field and cannot be passed on.
  std::string_view too_long_field;
};

// How the walk through the packet ended.
enum class PacketEnd {
  kNotYet,
  kClean,    // type word 00 00, or the end of the file right after a message
  kDamaged,  // another type word, a stray byte, a message cut short
};

class PackedMessageReader {
 public:
  // `packet` is open for reading and at least a packet header long.
  explicit PackedMessageReader(platform::File& packet) : cursor_(packet) {}
  explicit PackedMessageReader(PacketStream& packet) : cursor_(packet) {}

  // Positions the reader on the first byte after the packet header.
  void Start();
  // The next message, held by the reader until the following call; nothing
  // at the end of the packet, which end() then tells. Its texts keep their
  // room from message to message.
  const HeldMessage* ReadNext();

  PacketEnd end() const { return end_; }
  // For a damaged packet, what was found and where, for the sysop.
  const std::string& damage() const { return damage_; }
  // Messages read whole so far.
  int messages() const { return messages_; }
  // Where the bytes read end: after the closing 00 00, or at the end of the
  // file as it was then.
  std::int64_t read_end() const { return read_end_; }
  // Whether a damaged end is the file ending inside a message: a writer
  // that appends may not be done yet.
  bool ended_inside() const { return ended_inside_; }
  // After a clean end: reads on from where the packet ended, over its
  // closing 00 00, into messages a tosser has appended since (it writes
  // over the closing). False at any other end.
  bool ReadOn();

 private:
  // The next field into `text`; false when the file ends before its NUL. A
  // field too long is read on to its NUL and named in the message.
  bool ReadField(std::string_view field, FieldKind kind, std::string* text);
  const HeldMessage* Damaged(std::string words);
  const HeldMessage* CutShort(std::int64_t start);

  PacketCursor cursor_;
  HeldMessage message_;
  std::unique_ptr<char[]> field_room_ = std::make_unique_for_overwrite<char[]>(kMaxTextLength);
  PacketEnd end_ = PacketEnd::kNotYet;
  std::string damage_;
  int messages_ = 0;
  std::int64_t closing_at_ = 0;  // where the clean end was found
  std::int64_t read_end_ = 0;
  bool ended_inside_ = false;
};

}  // namespace tarnvel

#include "fidonet/packed_message_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fidonet/packet_setup.h"
#include "ground/text.h"

namespace tarnvel {
namespace {

constexpr std::uint8_t kSoftCr = 0x8D;
constexpr std::uint8_t kBlank = 0x20;
constexpr std::string_view kAreaPrefix = "AREA:";
constexpr std::string_view kSeenByPrefix = "SEEN-BY:";

std::string ByteHex(int byte) { return Hex(static_cast<std::uint32_t>(byte), 2); }

// The control lines by which a message names its character set (CHARSET is
// the older name of CHRS, CODEPAGE an IBM code page's number).
constexpr std::array<std::string_view, 3> kCharacterSetLines = {"CHRS:", "CHARSET:", "CODEPAGE:"};

// Whether the bytes hold a control line that names the character set.
bool NamesCharacterSet(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (std::size_t at = text.find('\x01'); at != std::string_view::npos;
       at = text.find('\x01', at + 1)) {
    const std::string_view line = text.substr(at + 1);
    for (const std::string_view name : kCharacterSetLines) {
      if (StartsWith(line, name)) return true;
    }
  }
  return false;
}

}  // namespace

FieldReader::FieldReader(FieldKind kind)
    : own_(std::make_unique_for_overwrite<char[]>(kMaxTextLength)),
      text_(own_.get()),
      soft_cr_ends_line_(kind == FieldKind::kText),
      is_text_(kind != FieldKind::kHeader) {}

inline bool FieldReader::TakeByte(std::uint8_t byte) {
  if (byte == kNul) {  // also inside a control line
    if (is_text_ && length_ != line_start_) EndLine();
    return true;
  }
  if (byte == kCtrlA) kludge_ = true;
  if (byte == kCr) {
    kludge_ = false;
    if (is_text_ && length_ != line_start_) EndLine();
  }
  if (kludge_) {
    // A control line is dropped up to its CR, which then leaves an empty line.
  } else if (byte == kLf) {
    column_ = 1;
  } else if (byte == kCr || (byte == kSoftCr && soft_cr_ends_line_) ||
             (byte == kBlank && column_ > kBreakColumn)) {
    Add(kCrLf);
    column_ = 1;
  } else {
    const char c = static_cast<char>(byte);
    Add(std::string_view(&c, 1));
  }
  // Only "past the break column" matters, so the count can stop there.
  if (column_ <= kBreakColumn) ++column_;
  if (byte == kCr) line_start_ = length_;
  return false;
}

bool FieldReader::Take(std::uint8_t byte) { return TakeByte(byte); }

// Once a line, out of the byte loop.
[[gnu::noinline]] void FieldReader::EndLine() {
  const std::string_view line(text_ + line_start_, length_ - line_start_);
  if (!StartsWith(line, kSeenByPrefix)) {
    seen_by_start_ = std::string_view::npos;
  } else if (seen_by_start_ == std::string_view::npos) {
    seen_by_start_ = line_start_;
  }
}

inline std::size_t FieldReader::TakePlain(const std::uint8_t* run, std::size_t length) {
  if (!kludge_) {
    // The byte at `i` stands in column column_ + i: a blank from column 71 on
    // breaks the line.
    const std::size_t unbroken = kBreakColumn + 1 - std::min(column_, kBreakColumn + 1);
    if (length > unbroken) {
      const void* blank = std::memchr(run + unbroken, kBlank, length - unbroken);
      if (blank != nullptr) {
        length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(blank) - run);
      }
    }
    // As full as it can get, byte by byte, before the field is too long.
    if (!too_long_) {
      const std::size_t room = kMaxTextLength - length_;
      const std::size_t taken = std::min(length, room);
      std::memcpy(text_ + length_, run, taken);
      length_ += taken;
      too_long_ = length > room;
    }
  }
  // Dropped inside a control line, but counted all the same.
  column_ = static_cast<unsigned>(std::min<std::size_t>(column_ + length, kBreakColumn + 1));
  return length;
}

// The usual line of a text: plain bytes up to its CR that reach no break
// column and fit, taken as TakePlain and TakeByte would take them.
inline bool FieldReader::TakeShortLine(const std::uint8_t* run, std::size_t length) {
  if (kludge_ || too_long_ || column_ + length > kBreakColumn + 1 ||
      length_ + length + kCrLf.size() > kMaxTextLength) {
    return false;
  }
  std::memcpy(text_ + length_, run, length);
  length_ += length;
  if (is_text_ && length_ != line_start_) EndLine();
  std::memcpy(text_ + length_, kCrLf.data(), kCrLf.size());
  length_ += kCrLf.size();
  column_ = 2;  // the CR counts as the column before the next line's first
  line_start_ = length_;
  return true;
}

bool FieldReader::TakeFrom(PacketCursor& cursor) {
  for (;;) {
    const std::span<const std::uint8_t> block = cursor.Unread();
    if (block.empty()) return false;
    const std::uint8_t* at = block.data();
    const std::uint8_t* const end = at + block.size();
    const std::uint8_t* cr = nullptr;  // the block's next CR from `at` on, once looked for
    while (at < end) {
      const std::uint8_t* const other = cursor.NextOtherControl(at);
      const std::uint8_t* control = nullptr;
      for (;;) {
        if (cr == nullptr || cr < at) {
          const void* found = std::memchr(at, kCr, static_cast<std::size_t>(end - at));
          cr = found == nullptr ? end : static_cast<const std::uint8_t*>(found);
        }
        control = std::min(cr, other);
        // The usual lines, one after another, while a CR ends each before any
        // other control byte.
        if (control != cr || cr == end || !TakeShortLine(at, static_cast<std::size_t>(cr - at))) {
          break;
        }
        at = cr + 1;
      }
      at += TakePlain(at, static_cast<std::size_t>(control - at));
      if (at == end) break;
      // The control byte, or the blank that breaks the line.
      if (TakeByte(*at++)) {
        cursor.Skip(static_cast<std::size_t>(at - block.data()));
        return true;
      }
    }
    cursor.Skip(block.size());
  }
}

// The bytes go in whole or not at all: with one byte of room left, a CR LF is dropped and marks
// the field too long.
void FieldReader::Add(std::string_view bytes) {
  // Once full, the field takes nothing more, so its text holds no piece of
  // what follows the cut.
  if (too_long_ || length_ + bytes.size() > kMaxTextLength) {
    too_long_ = true;
    return;
  }
  std::memcpy(text_ + length_, bytes.data(), bytes.size());
  length_ += bytes.size();
}

std::string_view FieldReader::TextView() const {
  const std::string_view text(text_, std::min(length_, seen_by_start_));
  if (StartsWith(text, kAreaPrefix)) {
    const std::size_t cr = text.find('\r');
    if (cr != std::string::npos) {
      std::size_t end = cr + 1;
      if (end < text.size() && text[end] == '\n') ++end;
      return text.substr(end);
    }
  }
  return text;
}

std::string FieldReader::Text() && { return std::string(TextView()); }

void PacketCursor::StartAt(std::int64_t offset) {
  if (stream_ != nullptr) {
    while (offset_ < offset && Next() >= 0) {
    }
    return;
  }
  // For a file, emptying the block is enough: the next Unread reads at the new offset.
  offset_ = offset;
  block_offset_ = offset;
  next_ = 0;
  filled_ = 0;
}

std::span<const std::uint8_t> PacketCursor::Unread() {
  if (next_ == filled_) {
    filled_ = stream_ != nullptr ? stream_->Read(buffer_) : packet_->ReadAt(block_offset_, buffer_);
    block_offset_ += static_cast<std::int64_t>(filled_);
    next_ = 0;
    // The finder must learn where the fresh bytes end, or it would search by the previous block's
    // end.
    controls_.Reset(buffer_.data() + filled_);
  }
  return std::span<const std::uint8_t>(buffer_.data() + next_, filled_ - next_);
}

std::span<const std::uint8_t> PacketCursor::AheadToNul() {
  std::span<const std::uint8_t> unread = Unread();
  // Found through the finder of the field's control bytes, which then has it.
  const std::uint8_t* nul = controls_.NextOf(kNulControl, unread.data());
  if (nul == unread.data() + unread.size() && next_ > 0) {
    const std::size_t kept = filled_ - next_;
    std::memmove(buffer_.data(), buffer_.data() + next_, kept);
    next_ = 0;
    filled_ = kept;
    while (filled_ < buffer_.size()) {
      const std::span<std::uint8_t> rest(buffer_.data() + filled_, buffer_.size() - filled_);
      const std::size_t got =
          stream_ != nullptr ? stream_->Read(rest) : packet_->ReadAt(block_offset_, rest);
      if (got == 0) break;
      filled_ += got;
      block_offset_ += static_cast<std::int64_t>(got);
    }
    controls_.Reset(buffer_.data() + filled_);
    unread = std::span<const std::uint8_t>(buffer_.data(), filled_);
    nul = controls_.NextOf(kNulControl, unread.data());
  }
  if (nul == unread.data() + unread.size()) return unread;
  return unread.first(static_cast<std::size_t>(nul - unread.data()) + 1);
}

int PacketCursor::Next() {
  const std::span<const std::uint8_t> unread = Unread();
  if (unread.empty()) return -1;
  Skip(1);
  // Skip moves only the positions, so the span still shows the byte just taken.
  return unread[0];
}

void PackedMessageReader::Start() {
  cursor_.StartAt(static_cast<std::int64_t>(kPacketHeaderSize));
  end_ = PacketEnd::kNotYet;
}

bool PackedMessageReader::ReadOn() {
  if (end_ != PacketEnd::kClean) return false;
  cursor_.StartAt(closing_at_);
  end_ = PacketEnd::kNotYet;
  return true;
}

bool PackedMessageReader::ReadField(std::string_view field, FieldKind kind, std::string* text) {
  FieldReader reader(field_room_.get(), kind);
  if (!reader.TakeFrom(cursor_)) return false;
  if (reader.too_long() && message_.too_long_field.empty()) message_.too_long_field = field;
  if (text != nullptr) text->assign(reader.TextView());
  return true;
}

const HeldMessage* PackedMessageReader::Damaged(std::string words) {
  end_ = PacketEnd::kDamaged;
  damage_ = std::move(words);
  return nullptr;
}

const HeldMessage* PackedMessageReader::CutShort(std::int64_t start) {
  ended_inside_ = true;
  return Damaged("message " + std::to_string(messages_ + 1) + " at offset " +
                 std::to_string(start) + " cut short");
}

const HeldMessage* PackedMessageReader::ReadNext() {
  if (end_ != PacketEnd::kNotYet) return nullptr;
  const std::int64_t start = cursor_.offset();
  const int low = cursor_.Next();
  if (low < 0) {
    end_ = PacketEnd::kClean;
    closing_at_ = read_end_ = start;
    return nullptr;
  }
  const int high = cursor_.Next();
  if (high < 0) {
    ended_inside_ = true;
    return Damaged("stray byte at offset " + std::to_string(start));
  }
  if (low == 0 && high == 0) {
    end_ = PacketEnd::kClean;
    closing_at_ = start;
    read_end_ = cursor_.offset();
    return nullptr;
  }
  if (low != 2 || high != 0) {
    return Damaged("message type " + ByteHex(low) + " " + ByteHex(high) + " at offset " +
                   std::to_string(start));
  }
  for (std::size_t i = 0; i < kMessageWordsSize; ++i) {
    if (cursor_.Next() < 0) return CutShort(start);
  }
  HeldMessage& message = message_;
  message.too_long_field = {};
  // The date is read past, not used.
  if (!ReadField("date", FieldKind::kHeader, nullptr) ||
      !ReadField("To", FieldKind::kHeader, &message.to_as_read) ||
      !ReadField("From", FieldKind::kHeader, &message.from_as_read) ||
      !ReadField("subject", FieldKind::kHeader, &message.subject)) {
    return CutShort(start);
  }
  // The control line that names the character set may stand after the first
  // 8D, so the text is looked through first, as far as the buffer reaches.
  const FieldKind text_kind =
      NamesCharacterSet(cursor_.AheadToNul()) ? FieldKind::kTextInCharacterSet : FieldKind::kText;
  if (!ReadField("text", text_kind, &message.text)) return CutShort(start);

  ++messages_;
  message.to_key.clear();
  for (const char c : message.to_as_read) {
    if (c != ' ') message.to_key += UpperByte(c);
  }
  message.from_for_display.assign(
      std::string_view(message.from_as_read).substr(0, kFromForDisplayLength));
  return &message;
}

}  // namespace tarnvel

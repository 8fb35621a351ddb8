#include "fidonet/packed_message_reader.h"

#include "fidonet/packet_setup.h"
#include "ground/text.h"

namespace tarnvel {
namespace {

constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kCtrlA = 0x01;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kSoftCr = 0x8D;
constexpr std::uint8_t kBlank = 0x20;
constexpr std::string_view kAreaPrefix = "AREA:";

std::string ByteHex(int byte) { return ZeroPad(HexText(static_cast<std::int16_t>(byte)), 2); }

}  // namespace

bool FieldReader::Take(std::uint8_t byte) {
  if (byte == kNul) return true;  // also inside a control line
  if (byte == kCtrlA) kludge_ = true;
  if (byte == kCr) kludge_ = false;
  if (kludge_) {
    // A control line is dropped up to its CR, which then leaves an empty line.
  } else if (byte == kLf) {
    column_ = 1;
  } else if (byte == kCr || byte == kSoftCr || (byte == kBlank && column_ > kBreakColumn)) {
    Add("\r\n");
    column_ = 1;
  } else {
    const char c = static_cast<char>(byte);
    Add(std::string_view(&c, 1));
  }
  // Only "past the break column" matters, so the count can stop there.
  if (column_ <= kBreakColumn) ++column_;
  return false;
}

void FieldReader::Add(std::string_view bytes) {
  // Once full, the field takes nothing more, so its text holds no piece of
  // what follows the cut.
  if (too_long_ || text_.size() + bytes.size() > kMaxTextLength) {
    too_long_ = true;
    return;
  }
  text_ += bytes;
}

std::string FieldReader::Text() && {
  if (StartsWith(text_, kAreaPrefix)) {
    const std::size_t cr = text_.find('\r');
    if (cr != std::string::npos) {
      std::size_t end = cr + 1;
      if (end < text_.size() && text_[end] == '\n') ++end;
      text_.erase(0, end);
    }
  }
  return std::move(text_);
}

void PacketCursor::StartAt(std::int64_t offset) {
  if (stream_ != nullptr) {
    while (offset_ < offset && Next() >= 0) {
    }
    return;
  }
  offset_ = offset;
  block_offset_ = offset;
  next_ = 0;
  filled_ = 0;
}

int PacketCursor::Next() {
  if (next_ == filled_) {
    filled_ = stream_ != nullptr ? stream_->Read(buffer_) : packet_->ReadAt(block_offset_, buffer_);
    block_offset_ += static_cast<std::int64_t>(filled_);
    next_ = 0;
    if (filled_ == 0) return -1;
  }
  ++offset_;
  return buffer_[next_++];
}

void PackedMessageReader::Start() {
  cursor_.StartAt(static_cast<std::int64_t>(kPacketHeaderSize));
  end_ = PacketEnd::kNotYet;
}

std::optional<std::string> PackedMessageReader::ReadField(std::string_view field,
                                                          std::string_view& too_long_field) {
  FieldReader reader;
  for (int byte = cursor_.Next(); byte >= 0; byte = cursor_.Next()) {
    if (reader.Take(static_cast<std::uint8_t>(byte))) {
      if (reader.too_long() && too_long_field.empty()) too_long_field = field;
      return std::move(reader).Text();
    }
  }
  return std::nullopt;
}

std::optional<HeldMessage> PackedMessageReader::Damaged(std::string words) {
  end_ = PacketEnd::kDamaged;
  damage_ = std::move(words);
  return std::nullopt;
}

std::optional<HeldMessage> PackedMessageReader::Next() {
  if (end_ != PacketEnd::kNotYet) return std::nullopt;
  const std::int64_t start = cursor_.offset();
  const int low = cursor_.Next();
  if (low < 0) {
    end_ = PacketEnd::kClean;
    return std::nullopt;
  }
  const int high = cursor_.Next();
  if (high < 0) return Damaged("stray byte at offset " + std::to_string(start));
  if (low == 0 && high == 0) {
    end_ = PacketEnd::kClean;
    return std::nullopt;
  }
  if (low != 2 || high != 0) {
    return Damaged("message type " + ByteHex(low) + " " + ByteHex(high) + " at offset " +
                   std::to_string(start));
  }
  const std::string cut_short =
      "message " + std::to_string(messages_ + 1) + " at offset " + std::to_string(start) + " cut short";
  for (std::size_t i = 0; i < kMessageWordsSize; ++i) {
    if (cursor_.Next() < 0) return Damaged(cut_short);
  }
  std::string_view too_long_field;
  if (!ReadField("date", too_long_field)) return Damaged(cut_short);
  std::optional<std::string> to = ReadField("To", too_long_field);
  if (!to) return Damaged(cut_short);
  std::optional<std::string> from = ReadField("From", too_long_field);
  if (!from) return Damaged(cut_short);
  std::optional<std::string> subject = ReadField("subject", too_long_field);
  if (!subject) return Damaged(cut_short);
  std::optional<std::string> text = ReadField("text", too_long_field);
  if (!text) return Damaged(cut_short);

  ++messages_;
  HeldMessage message;
  message.to_key = UpperCase(ReplaceChar(*to, " ", ""));
  message.to_as_read = std::move(*to);
  message.from_for_display = FirstChars(*from, static_cast<long>(kFromForDisplayLength));
  message.from_as_read = std::move(*from);
  message.subject = std::move(*subject);
  message.text = std::move(*text);
  message.too_long_field = too_long_field;
  return message;
}

}  // namespace tarnvel

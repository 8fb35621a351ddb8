#pragma once
// Text rules shared by every part of the gateway. A text is a byte string of
// code page 437, at most 32,767 characters; positions count from 1.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarnvel {

inline constexpr std::size_t kMaxTextLength = 32767;

// Every line the gateway writes or shows ends in CR LF.
inline constexpr std::string_view kCrLf = "\r\n";

// The control bytes of the DOS and FidoNet text rules.
inline constexpr char kNul = '\0';      // ends a packed message's field
inline constexpr char kCtrlA = '\x01';  // begins a FidoNet control line
inline constexpr char kLf = '\n';
inline constexpr char kCr = '\r';
inline constexpr char kCtrlZ = '\x1A';  // ends a DOS text file's data

// a-z and the code-page-437 letters with an upper-case partner.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// `count` characters from the one-based `position` (1 or more), where they
// stand; empty past the end.
inline std::string_view Part(std::string_view text, std::size_t position,
                             std::size_t count = std::string_view::npos) {
  return position > text.size() ? std::string_view() : text.substr(position - 1, count);
}

// Substrings; a negative count or a start below 1 ends the run (code 5).
std::string FirstChars(std::string_view text, long n);
std::string LastChars(std::string_view text, long n);
std::string FromPosition(std::string_view text, long p);
std::string FromPosition(std::string_view text, long p, long n);
// Position of the first occurrence, from 1; 0 when absent or the text is
// empty; 1 for an empty pattern in a non-empty text.
long Find(std::string_view text, std::string_view pattern);
inline bool Contains(std::string_view text, std::string_view pattern) {
  return Find(text, pattern) != 0;
}
inline bool StartsWith(std::string_view text, std::string_view prefix) {
  // Compared over the prefix's length alone, which is known where it is a literal.
  return text.size() >= prefix.size() &&
         std::char_traits<char>::compare(text.data(), prefix.data(), prefix.size()) == 0;
}

// " 7", "-7".
std::string DecimalText(long long number);
// Upper-case hex digits of the 16-bit two's complement, no leading zeros.
std::string HexText(std::int16_t number);
// The last `digits` hex digits of `value`, zeros in front: "00FF" for 255
// and 4. Upper case as the console and the tools show bytes; lower case as
// a MSGID and the journal write them.
enum class HexCase { kUpper, kLower };
void AppendHex(std::string& out, std::uint32_t value, int digits,
               HexCase hex_case = HexCase::kUpper);
std::string Hex(std::uint32_t value, int digits, HexCase hex_case = HexCase::kUpper);
// The number at the start of a text, with the "&H", "&B", "&O" bases.
double NumberOfText(std::string_view text);
// The same, but a number too large for a double ("9E9999") reads as an
// infinity of its sign rather than 0.
double NumberOfTextUncapped(std::string_view text);

// Every character equal to `character` (a one-character text) is replaced.
std::string ReplaceChar(std::string_view text, std::string_view character,
                        std::string_view replacement);
// Blanks only, from both ends.
std::string TrimBlanks(std::string_view text);

long HighByte(long x);
long LowByte(long x, long high);

// Zeros in front up to the width; a longer text ends the run (code 5).
std::string ZeroPad(std::string_view text, std::size_t width);
// Blanks after up to the width; a longer text is kept whole.
std::string BlankPad(std::string_view text, std::size_t width);

// A message's own words as the console and the log may show them: each
// control byte (00-1F, 7F) in caret notation ("^[" for ESC, "^?" for DEL),
// so that no sender can move the cursor, recolour a line or start a log line.
// A text without control bytes comes back unchanged.
std::string VisibleText(std::string_view text);
// The same appended to `out`; plain runs are copied at once.
void AppendVisibleText(std::string& out, std::string_view text);

// Byte-level helpers for the hot paths: no allocation, one table look-up a byte.

// What UpperCase and LowerCase make of each byte.
extern const std::array<unsigned char, 256> kUpperBytes;
extern const std::array<unsigned char, 256> kLowerBytes;
inline char UpperByte(char c) {
  return static_cast<char>(kUpperBytes[static_cast<unsigned char>(c)]);
}
inline char LowerByte(char c) {
  return static_cast<char>(kLowerBytes[static_cast<unsigned char>(c)]);
}
// UpperCase(a) == UpperCase(b), without building either.
bool SameUpperCase(std::string_view a, std::string_view b);

// A DOS text file's line holds at most 255 characters; its data ends at the
// first Ctrl-Z.
inline constexpr std::size_t kMaxLineLength = 255;

// One line of a settings file held in memory (the control file and the
// lists, which the sysop edits on Linux as well as on DOS): it ends at a CR
// (LFs right after it skipped, as DOS reads them), at any other LF, or after
// `max_length` characters. So CR LF, CR and LF line ends all work, and no CR
// or LF is ever part of a line. `next` is where the following line begins.
// `start` must lie before the end.
struct LineSpan {
  std::size_t length;
  std::size_t next;
};
LineSpan NextSettingLine(std::string_view data, std::size_t start, std::size_t max_length);

// Whether a text holds a control byte (00-1F, 7F).
bool HasControlByte(std::string_view text);

// The next place in a block of bytes that holds one of a few byte values.
// Each value is searched with memchr only once its last place has been
// passed, so a block is scanned about once per value however often it is
// asked.
template <std::size_t N>
class ByteFinder {
 public:
  explicit constexpr ByteFinder(std::array<unsigned char, N> values) : values_(values) {}

  // A new block, ending at `end`.
  void Reset(const unsigned char* end) {
    end_ = end;
    next_.fill(nullptr);
    nearest_ = nullptr;
  }
  // The first place at or after `from` that holds one of the values, or the
  // end; `from` never goes back within a block.
  const unsigned char* Next(const unsigned char* from) {
    if (nearest_ != nullptr && from <= nearest_) return nearest_;
    nearest_ = end_;
    for (std::size_t k = 0; k < N; ++k) {
      if (next_[k] == nullptr || next_[k] < from) {
        const void* found = std::memchr(from, values_[k], static_cast<std::size_t>(end_ - from));
        next_[k] = found == nullptr ? end_ : static_cast<const unsigned char*>(found);
      }
      if (next_[k] < nearest_) nearest_ = next_[k];
    }
    return nearest_;
  }
  // The first place at or after `from` that holds the k-th value, or the
  // end; Next finds it there again without a second search.
  const unsigned char* NextOf(std::size_t k, const unsigned char* from) {
    if (next_[k] == nullptr || next_[k] < from) {
      const void* found = std::memchr(from, values_[k], static_cast<std::size_t>(end_ - from));
      next_[k] = found == nullptr ? end_ : static_cast<const unsigned char*>(found);
    }
    return next_[k];
  }

 private:
  std::array<unsigned char, N> values_;
  std::array<const unsigned char*, N> next_{};
  const unsigned char* nearest_ = nullptr;
  const unsigned char* end_ = nullptr;
};

}  // namespace tarnvel

/*
 * Provides the text operations that other code builds on: case mapping for code page 437, cutting
 * and searching by one-based position, number and hex conversion, padding, and splitting data into
 * lines. A negative count or a position below 1 ends the run through OutOfRange, while one past
 * the end of the text just yields less. No function keeps anything between calls; what they share
 * are constant tables.
 */
#include "ground/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ground/fatal_error.h"
#include "ground/locations.h"

namespace tarnvel {
namespace {

// Code-page-437 letters with a case partner: lower, upper.
constexpr unsigned char kAccentedPairs[][2] = {{132, 142}, {148, 153}, {129, 154}, {130, 144},
                                               {164, 165}, {134, 143}, {135, 128}};

[[noreturn]] void OutOfRange(const char* what) {
  FatalError(code::kOutOfRange, loc::kTextOperation,
             std::string("text operation out of range: ") + what);
}

// `from` and `to` are columns of kAccentedPairs, and `shift` moves a plain letter. Upward, 'e'
// (101) with shift -32 becomes 'E' (69), and byte 130 becomes 144. A byte without a partner comes
// back as it is.
constexpr char MapCase(char c, int from, int to, char first, char last, int shift) {
  const auto byte = static_cast<unsigned char>(c);
  if (c >= first && c <= last) return static_cast<char>(byte + shift);
  for (const auto& pair : kAccentedPairs) {
    if (byte == pair[from]) return static_cast<char>(pair[to]);
  }
  return c;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Above every base NumberOfText uses, so a character that is no digit ends its loop.
  return 99;
}

// Filled through MapCase, so the tables agree with UpperCase and LowerCase for every byte.
constexpr std::array<unsigned char, 256> CaseTable(bool upper) {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    table[static_cast<std::size_t>(byte)] = static_cast<unsigned char>(
        upper ? MapCase(c, 0, 1, 'a', 'z', 'A' - 'a') : MapCase(c, 1, 0, 'A', 'Z', 'a' - 'A'));
  }
  return table;
}

}  // namespace

constexpr std::array<unsigned char, 256> kUpperBytes = CaseTable(true);
constexpr std::array<unsigned char, 256> kLowerBytes = CaseTable(false);

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = MapCase(c, 0, 1, 'a', 'z', 'A' - 'a');
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = MapCase(c, 1, 0, 'A', 'Z', 'a' - 'A');
  return result;
}

std::string FirstChars(std::string_view text, long n) {
  if (n < 0) OutOfRange("negative count");
  return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string LastChars(std::string_view text, long n) {
  if (n < 0) OutOfRange("negative count");
  const auto count = static_cast<std::size_t>(n);
  // Compared first because the sizes are unsigned: a count above the text's size would wrap in the
  // subtraction.
  return count >= text.size() ? std::string(text) : std::string(text.substr(text.size() - count));
}

std::string FromPosition(std::string_view text, long p) {
  if (p < 1) OutOfRange("start position below 1");
  const auto start = static_cast<std::size_t>(p - 1);
  // substr throws for a start past the end, so that case is answered here. On "HELLO", position 5
  // gives "O" and position 6 an empty string.
  return start >= text.size() ? std::string() : std::string(text.substr(start));
}

std::string FromPosition(std::string_view text, long p, long n) {
  if (p < 1) OutOfRange("start position below 1");
  if (n < 0) OutOfRange("negative length");
  const auto start = static_cast<std::size_t>(p - 1);
  return start >= text.size() ? std::string()
                              : std::string(text.substr(start, static_cast<std::size_t>(n)));
}

// Gives a one-based position, 0 for not found. An empty pattern is found at 1, except in an empty
// text, which gives 0.
long Find(std::string_view text, std::string_view pattern) {
  if (text.empty()) return 0;
  const std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

std::string DecimalText(long long number) {
  // A blank stands where the minus sign would: 5 gives " 5" and -5 gives "-5".
  return (number < 0 ? "" : " ") + std::to_string(number);
}

void AppendHex(std::string& out, std::uint32_t value, int digits, HexCase hex_case) {
  const char* const table = hex_case == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  // `digits` may be at most 8, as shifting a 32-bit value further is undefined. Higher digits are
  // dropped: 0x1234 in 2 digits gives "34".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += table[(value >> shift) & 0xFu];
}

std::string Hex(std::uint32_t value, int digits, HexCase hex_case) {
  std::string text;
  AppendHex(text, value, digits, hex_case);
  return text;
}

std::string HexText(std::int16_t number) {
  // Negative numbers show their two's-complement bits, so -1 gives "FFFF"; 0 still gives one
  // digit.
  const auto value = static_cast<std::uint16_t>(number);
  int digits = 1;
  while (digits < 4 && (value >> (4 * digits)) != 0) ++digits;
  return Hex(value, digits);
}

// Reads the number at the start of the text and ignores what follows it: "12AB" gives 12, and text
// without a number gives 0. After "&" a letter picks the base, and without one it is octal, so
// "&H1F" gives 31 and "&17" gives 15.
double NumberOfText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  if (i < text.size() && text[i] == '&') {
    ++i;
    int base = 8;
    if (i < text.size()) {
      const char marker = text[i];
      if (marker == 'H' || marker == 'h') {
        base = 16;
        ++i;
      } else if (marker == 'B' || marker == 'b') {
        base = 2;
        ++i;
      } else if (marker == 'O' || marker == 'o' || marker == 'Q' || marker == 'q') {
        ++i;
      }
    }
    double value = 0;
    // The first character outside the base ends the number: "&19" gives 1.
    for (; i < text.size() && DigitValue(text[i]) < base; ++i)
      value = value * base + DigitValue(text[i]);
    return value;
  }
  // Copy what fits a decimal number, then let the library convert it.
  std::string accepted;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) accepted += text[i++];
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true)
    accepted += text[i];
  if (i < text.size() && text[i] == '.') {
    accepted += text[i++];
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, digits = true)
      accepted += text[i];
  }
  // A lone sign or dot counts as no number, while ".5" and "5." are both accepted.
  if (!digits) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    // The exponent is gathered apart and kept only when it has digits, so "5E+" gives 5. A "D" is
    // passed on as "e", which strtod understands: "1D2" gives 100.
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    const std::size_t first_digit = j;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) exponent += text[j];
    if (j > first_digit) accepted += exponent;
  }
  const double value = std::strtod(accepted.c_str(), nullptr);
  // A number too large for a double, such as "1E999", comes back from strtod as infinity and
  // counts as 0.
  return std::isfinite(value) ? value : 0;
}

std::string ReplaceChar(std::string_view text, std::string_view character,
                        std::string_view replacement) {
  // Only a single character can be searched for; otherwise the text is returned unchanged. The
  // replacement may have any length, and an empty one removes the character.
  if (character.size() != 1) return std::string(text);
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == character[0]) {
      result += replacement;
    } else {
      result += c;
    }
  }
  return result;
}

std::string TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // An empty or all-blank text ends here, since substr would throw for npos.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Rounding down keeps the low byte within 0 to 255: -1 gives high -1 and low 255, where plain
// division would give 0 and -1.
long HighByte(long x) {
  // floor, also for negative numbers
  return x >= 0 ? x / 256 : -((-x + 255) / 256);
}

// `high` must be HighByte of the same x: 300 with 1 gives 44.
long LowByte(long x, long high) { return x - 256 * high; }

std::string ZeroPad(std::string_view text, std::size_t width) {
  // Without this test the unsigned subtraction below would wrap. BlankPad differs: it returns a
  // wider text whole.
  if (text.size() > width) OutOfRange("text wider than its zero-filled field");
  return std::string(width - text.size(), '0') + std::string(text);
}

std::string BlankPad(std::string_view text, std::size_t width) {
  std::string result(text);
  if (result.size() < width) result.append(width - result.size(), ' ');
  return result;
}

std::string VisibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  AppendVisibleText(shown, text);
  return shown;
}

void AppendVisibleText(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Unsigned, so that bytes from 0x80 up, the accented letters among them, are not taken for
    // control bytes.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7F) {
      out.append(text.substr(plain, at - plain));
      out += '^';
      // Flipping this bit gives caret notation: byte 1 shows as "^A" and 0x7F as "^?".
      out += static_cast<char>(byte ^ 0x40);
      plain = at + 1;
    }
  }
  out.append(text.substr(plain));
}

bool SameUpperCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperByte(a[i]) != UpperByte(b[i])) return false;
  }
  return true;
}

// Returns the length of the line at `start` and where the next one begins. `start` must not exceed
// the data's size, or the subtraction below wraps.
LineSpan NextLine(std::string_view data, std::size_t start, std::size_t max_length) {
  const char* line = data.data() + start;
  const std::size_t window = std::min(max_length, data.size() - start);
  std::size_t from = 0;
  while (from < window) {
    const void* found = std::memchr(line + from, '\r', window - from);
    if (found == nullptr) break;
    const auto cr = static_cast<std::size_t>(static_cast<const char*>(found) - line);
    // A CR right after an LF of the same line does not end it. In "a", LF, CR, "b", CR, LF the
    // line is 4 bytes long and the next starts at 6.
    if (cr > 0 && line[cr - 1] == '\n') {
      from = cr + 1;
      continue;
    }
    // LFs after the CR are skipped even beyond `max_length`, so they do not begin the next line.
    std::size_t next = start + cr + 1;
    while (next < data.size() && data[next] == '\n') ++next;
    return {cr, next};
  }
  // No line end lies in the window, so all of it is one piece and the next begins right after.
  // With a limit of 3, "abc" and CR give "abc", then an empty line. At the end of the data `start`
  // comes back unchanged, so a caller's loop must stop there itself.
  return {window, start + window};
}

}  // namespace tarnvel

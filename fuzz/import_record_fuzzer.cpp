// ImportRecord::Build on any To key, subject and text, read back the way fbb
// reads its import file: lines end at LF, and each line comes in pieces of 79
// bytes, every one taken as a line start. No piece but the closing end line
// may begin with "/EX" or "/AB" (any case); the routing header fbb finds
// after the send line and the title is the gateway's own R: line or nothing;
// and the record is the plain one with blanks put in before such pieces only,
// the very plain one when no piece needed one.
//
// Input: one byte of settings (bit 0: MYCALL set), then To key, subject and
// text separated by NUL bytes.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ground/text.h"
#include "radio/bulletin_list.h"
#include "radio/import_record.h"

namespace {

using tarnvel::fuzz::EnterScratchDir;
using tarnvel::fuzz::WriteFile;

constexpr std::size_t kPiece = 79;
constexpr tarnvel::platform::ClockReading kNow{1992, 10, 5, 14, 23, 7};

std::string RoutingLine(std::string_view number, std::string_view mycall) {
  std::string line;
  tarnvel::AppendRoutingLine(line, number, mycall, "#ABC.XX.YY", kNow);
  return line;
}

bool Letter(char byte, char lower) { return (static_cast<unsigned char>(byte) | 0x20) == lower; }

bool EndsRecord(std::string_view piece) {
  return piece.size() >= 3 && piece[0] == '/' &&
         ((Letter(piece[1], 'e') && Letter(piece[2], 'x')) ||
          (Letter(piece[1], 'a') && Letter(piece[2], 'b')));
}

// The record as fbb's line buffer of 80 cuts it.
std::vector<std::string_view> Pieces(std::string_view record) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (at < record.size()) {
    const std::size_t lf = record.find('\n', at);
    const std::size_t line_end = lf == std::string_view::npos ? record.size() : lf + 1;
    while (at < line_end) {
      const std::size_t length = std::min(kPiece, line_end - at);
      pieces.push_back(record.substr(at, length));
      at += length;
    }
  }
  return pieces;
}

std::string_view Field(std::string_view& rest) {
  const std::size_t nul = rest.find('\0');
  const std::string_view field = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return field;
}

// The record without any guard, as the gateway wrote every text before.
std::string PlainRecord(const tarnvel::ImportRecord& record, const std::string& mycall) {
  const std::string to(record.to_key);
  const bool sysop = to.rfind("SYSOP", 0) == 0;
  const std::size_t at = to.find('@');
  const bool bulletin = at != std::string::npos && at > 0 && !sysop && to.substr(at + 1) == "WW";
  std::string plain = bulletin ? "SB  " : "SP  ";
  plain += tarnvel::ReplaceChar(tarnvel::ReplaceChar(to, "\r", ""), "\n", "") + " < " +
           std::string(record.sender);
  if (bulletin || sysop)
    plain += " $" + (mycall.empty() ? "" : std::string(record.number) + "_" + mycall);
  plain += "\r\n" +
           tarnvel::ReplaceChar(tarnvel::ReplaceChar(record.subject, "\r", " "), "\n", "") + "\r\n";
  if (!mycall.empty()) plain += RoutingLine(record.number, mycall) + "\r\n";
  plain += record.text;
  if (!record.text.empty() && !record.text.ends_with("\r\n")) plain += "\r\n";
  return plain + "/EX\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  EnterScratchDir();
  WriteFile("qrelay.bbs", "WW\r\n");
  std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  tarnvel::GatewayConfig config;
  config.MYCALL = (bytes[0] & 1) != 0 ? "XX0GW" : "";
  config.HIER = "#ABC.XX.YY";
  tarnvel::ImportRecord record;
  record.to_key = Field(rest);
  record.subject = Field(rest);
  record.text = rest;
  record.sender = "XX9XX";
  record.number = "123";
  tarnvel::BulletinList bulletins;
  std::string built;
  record.BuildIn(built, config, kNow, bulletins);

  FUZZ_CHECK(built.ends_with("\r\n/EX\r\n"), "the record does not end with its own end line");
  const std::vector<std::string_view> pieces = Pieces(built);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    FUZZ_CHECK(!EndsRecord(pieces[i]), "a piece before the end line begins with /EX or /AB");
  }
  // A send line of one piece: then the title is the second piece, and what
  // begins "R:" after it is fbb's routing header.
  if (built.find("\r\n") + 2 <= kPiece) {
    std::vector<std::string_view> routing;
    for (std::size_t i = 2; i < pieces.size() && pieces[i].starts_with("R:"); ++i)
      routing.push_back(pieces[i]);
    if (config.MYCALL.empty()) {
      FUZZ_CHECK(routing.empty(), "FidoNet text reads as a routing line");
    } else {
      const std::string own = RoutingLine("123", "XX0GW") + "\r\n";
      FUZZ_CHECK(routing.empty() || (routing.size() == 1 && routing[0] == own),
                 "FidoNet text reads as a routing line after the gateway's own");
    }
  }
  // Only blanks put in, each right before a "/" or an "R:".
  const std::string plain = PlainRecord(record, config.MYCALL);
  std::size_t p = 0;
  bool guarded = false;
  for (std::size_t b = 0; b < built.size(); ++b) {
    if (p < plain.size() && built[b] == plain[p]) {
      ++p;
      continue;
    }
    FUZZ_CHECK(
        built[b] == ' ' && b + 1 < built.size() && (built[b + 1] == '/' || built[b + 1] == 'R'),
        "the record differs from the plain one by more than guard blanks");
    guarded = true;
  }
  FUZZ_CHECK(p == plain.size(), "the record lost bytes of the plain one");
  if (!guarded) FUZZ_CHECK(built == plain, "a record without guards differs from the plain one");
  bool plain_triggers = false;
  const std::vector<std::string_view> plain_pieces = Pieces(plain);
  for (std::size_t i = 0; i + 1 < plain_pieces.size(); ++i)
    plain_triggers |= EndsRecord(plain_pieces[i]);
  if (!plain_triggers && plain.find("R:") == std::string::npos) {
    FUZZ_CHECK(built == plain, "a text with nothing to guard was changed");
  }
  return 0;
}

#include "radio/import_record.h"

#include <algorithm>
#include <cstdint>

#include "ground/text.h"
#include "platform/file.h"
#include "station/fts_date.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr std::string_view kSysop = "SYSOP";

// " $" and the BID "123_XX0GW"; the dollar sign alone without a call sign.
std::string BidSuffix(std::string_view number, std::string_view mycall) {
  std::string suffix = " $";
  if (!mycall.empty()) suffix += std::string(number) + "_" + std::string(mycall);
  return suffix;
}

// fbb reads its import file in pieces of 79 bytes (a line buffer of 80) and
// takes each piece as if it began a line: one that begins with "/EX" ends the
// record, one with "/AB" (any case) aborts it, and the lines after either
// could pass for a record of their own under any call sign. The first line
// of the text is its routing header when it begins with "R:", from which fbb
// takes a BID and a path.
constexpr std::size_t kPieceLength = 79;

// ASCII letters only, as fbb compares: a byte with the high bit set never matches.
bool SameLetter(char byte, char lower) { return (static_cast<unsigned char>(byte) | 0x20) == lower; }

bool EndsRecord(std::string_view piece) {
  return piece.size() >= 3 && piece[0] == '/' &&
         ((SameLetter(piece[1], 'e') && SameLetter(piece[2], 'x')) ||
          (SameLetter(piece[1], 'a') && SameLetter(piece[2], 'b')));
}

// Which piece of a line fbb would read as the first line of the text.
constexpr std::size_t kNoRoutingPiece = std::string_view::npos;
constexpr std::size_t kSubjectRoutingPiece = 1;  // the first piece is the title

// Appends the line (with its line end) with a blank before each piece that
// fbb would read as the end of the record or as a routing line; the blanks
// count in the pieces after them. A line that needs none goes as it is.
void AppendGuarded(std::string& out, std::string_view line, std::size_t routing_piece) {
  const std::size_t line_start = out.size();
  std::size_t at = 0;
  for (std::size_t piece = 0; at < line.size(); ++piece) {
    const std::string_view rest = line.substr(at);
    if (EndsRecord(rest) || (piece == routing_piece && StartsWith(rest, "R:"))) out += ' ';
    const std::size_t room = kPieceLength - (out.size() - line_start) % kPieceLength;
    out += rest.substr(0, room);
    at += std::min(room, rest.size());
  }
}

// The text, line by line at each LF, as fbb reads it.
void AppendGuardedText(std::string& out, std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    AppendGuarded(out, text.substr(start, end - start), start == 0 ? 0 : kNoRoutingPiece);
    start = end;
  }
}

// The send and subject lines must stay one line each: a CR or LF in a FidoNet
// header field would start a line the packet BBS reads as its own.
std::string OneLine(std::string_view field, std::string_view instead) {
  return ReplaceChar(ReplaceChar(field, "\r", instead), "\n", "");
}

}  // namespace

std::string RoutingLine(std::string_view number, std::string_view mycall, std::string_view hier,
                        const platform::ClockReading& now) {
  const std::string n(number);
  return "R:" + TodaysDateText(now) + "/" + CurrentTimeText(now) + "L @:" + std::string(mycall) +
         "." + std::string(hier) + " #:" + n + " $:" + n + "_" + std::string(mycall);
}

std::string ImportRecord::Build(const GatewayConfig& config, const platform::ClockReading& now,
                                BulletinList& bulletins) const {
  std::string_view kind = kPersonalKind;
  bool suffix = false;
  const bool to_sysop = StartsWith(to_key, kSysop);
  const std::size_t at = to_key.find('@');
  if (at != std::string::npos && at > 0 && !to_sysop &&
      bulletins.Holds(std::string_view(to_key).substr(at + 1))) {
    kind = kBulletinKind;
    suffix = true;
  }
  if (to_sysop) suffix = true;  // once, and the kind stays personal

  // A To key long enough to reach a second piece of the send line makes fbb
  // drop the record; guarded all the same, so no piece of it can end one.
  std::string send_line(kind);
  send_line += OneLine(to_key, "") + " < " + sender;
  if (suffix) send_line += BidSuffix(number, config.MYCALL);
  std::string record;
  AppendGuarded(record, send_line + "\r\n", kNoRoutingPiece);
  AppendGuarded(record, OneLine(subject, " ") + "\r\n", kSubjectRoutingPiece);
  if (!config.MYCALL.empty()) {
    record += RoutingLine(number, config.MYCALL, config.HIER, now) + "\r\n";
  }
  record.reserve(record.size() + text.size() + text.size() / kPieceLength + 8);
  AppendGuardedText(record, text);
  if (!text.empty() && !text.ends_with("\r\n")) record += "\r\n";
  record += kEndLine;
  return record;
}

void ImportRecord::Append(const GatewayConfig& config, const platform::Clock& clock,
                          BulletinList& bulletins, ImportFile& file) const {
  file.Append(Build(config, clock.Now(), bulletins));
}

void ImportFile::Append(std::string_view record) {
  if (!file_) {
    file_ =
        platform::File::Open(name_, platform::OpenMode::kReadWriteCreate, files::kImportFile.role);
    const std::int64_t length = file_->SeekToEnd();
    end_ = EndOfWholeRecords(*file_, length);
    if (end_ < length) file_->Truncate(end_);
  }
  file_->WriteWholeAt(end_, record);
  end_ += static_cast<std::int64_t>(record.size());
}

void ImportFile::Close() {
  if (file_) file_->Close();
  file_.reset();
}

std::int64_t EndOfWholeRecords(platform::File& file, std::int64_t length) {
  if (length == 0) return 0;
  // The usual case: the file ends with the end line of a whole record.
  const std::string end_line(kEndLine);
  const std::size_t last = static_cast<std::size_t>(std::min<std::int64_t>(length, 6));
  const std::string ending = file.ReadAt(length - static_cast<std::int64_t>(last), last);
  if (ending == end_line ||
      (ending.size() == 6 && ending.substr(1) == end_line && ending[0] == '\n')) {
    return length;
  }
  // Otherwise look at what follows the last end line, within the reach of
  // one record: a send line there is the start of a record cut short.
  const std::int64_t from = std::max<std::int64_t>(0, length - kLongestRecord);
  const std::string tail = file.ReadAt(from, static_cast<std::size_t>(length - from));
  std::size_t start = 0;
  const std::size_t found = tail.rfind("\n" + end_line);
  if (found != std::string::npos) {
    start = found + 1 + end_line.size();
  } else if (from == 0 && StartsWith(tail, end_line)) {
    start = end_line.size();
  } else if (from > 0) {
    return length;  // no end line within reach: nothing of ours to judge
  }
  const std::string_view rest = std::string_view(tail).substr(start);
  if (StartsWith(rest, kPersonalKind) || StartsWith(rest, kBulletinKind)) {
    return from + static_cast<std::int64_t>(start);
  }
  return length;
}

}  // namespace tarnvel

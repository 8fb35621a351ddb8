#pragma once
// One message for the packet BBS, appended to its import file (DIROUT=) in the
// forwarding convention: the send line ("SP  " personal or "SB  " bulletin,
// To, " < ", sender and maybe a BID), the subject, the gateway's "R:" line
// when MYCALL is set, the text and "/EX", every line ended by CR LF.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file.h"
#include "radio/bulletin_list.h"
#include "station/gateway_config.h"

namespace tarnvel {

inline constexpr std::string_view kPersonalKind = "SP  ";
inline constexpr std::string_view kBulletinKind = "SB  ";
inline constexpr std::string_view kEndLine = "/EX\r\n";

// The packet BBS's import file (DIROUT=), opened at the first record of a pass
// and kept open to its end, so each record costs one write.
class ImportFile {
 public:
  explicit ImportFile(std::string name) : name_(std::move(name)) {}

  // Appends the record in one write after what the file holds (a record an
  // earlier, killed run left cut short is cut off first, see
  // FindImportFileEnd); a failed write cuts the file back, so no partial
  // record stays.
  void Append(std::string_view record);
  // Opens the file and finds where the next record goes, as the first
  // Append would; nothing when it is open already.
  void Open();
  // Where the next record goes (before a line end the last record lacks).
  std::int64_t end() const { return end_; }
  // An import file that this open created is put on the disk with its
  // directory entry, so that one found missing later was taken, not lost.
  void SyncIfNew();
  // Room to build the next record in, kept from record to record.
  std::string& record_room() { return record_room_; }
  // Syncs what was appended (and the file's directory entry when this run
  // created it), so it is on the disk before the hold packet goes; closes.
  void Close();

 private:
  std::string name_;
  std::optional<platform::File> file_;
  std::int64_t end_ = 0;
  std::string_view line_end_;  // still to be written before the next record
  std::string record_room_;
};

// The fields of a message for the packet BBS, as views of texts that outlive the call.
struct ImportRecord {
  std::string_view to_key;  // upper case, no blanks; holds "@" for a gated message
  std::string_view sender;  // the call sign the user list gave
  std::string_view subject;
  std::string_view text;    // lines end in CR LF
  std::string_view number;  // the message number N in plain form: "42"

  // The record's bytes. The bulletin list is read only for a To key that
  // names a distribution (an "@" after the first character, not to SYSOP).
  // No piece of the subject or text, as the packet BBS reads them, ends or
  // aborts the record or reads as its routing header: such a piece gets a
  // leading blank. The subject is cut to 77 bytes, so its line ends within
  // fbb's first 79-byte piece and the R: line stays its routing header.
  std::string Build(const GatewayConfig& config, const platform::ClockReading& now,
                    BulletinList& bulletins) const;
  // The same bytes in `record`, emptied first: a buffer reused from record
  // to record needs no allocation once it has held the longest.
  void BuildIn(std::string& record, const GatewayConfig& config, const platform::ClockReading& now,
               BulletinList& bulletins) const;
  // Builds the record (reading the bulletin list first, so a missing list
  // fails before the import file is touched) in `record` and appends it.
  void Append(const GatewayConfig& config, const platform::Clock& clock, BulletinList& bulletins,
              ImportFile& file, std::string& record) const;
  // The same in the file's own room.
  void Append(const GatewayConfig& config, const platform::Clock& clock, BulletinList& bulletins,
              ImportFile& file) const;
};

// Why fbb would drop a record with this To key without a word, or nothing:
// fbb 7.0.11 takes a call (before the first "@") of 1 to 6 characters
// without a ".", a route (after it) of 1 to 31 characters whose parts
// between dots have 6 at most, with no other "@" and no "." at its end, and
// no byte outside 21-7E in either ("<" and "$" aside, which it reads as a
// sender and a BID).
std::string_view WhyPacketBbsDrops(std::string_view to_key);

// Where the next record goes in the import file. Only a record that a
// killed run of the gateway began and did not end (its own send line form,
// no end line after it) is cut off: the run that delivers that message again
// cuts it first, or the packet BBS would read the next record as part of it.
// Anything else the file holds stays; a last record whose end line lacks its
// line end gets one before the next record.
inline constexpr std::int64_t kLongestRecord = 256 * 1024;  // five fields of 32,767 and more
struct ImportFileEnd {
  std::int64_t offset;        // where the next record goes
  std::string_view line_end;  // written first: "", "\r\n" or "\n"
};
ImportFileEnd FindImportFileEnd(platform::File& file, std::int64_t length);

// 'R:921005/1423L @:XX0GW.#ABC.XX.YY #:123 $:123_XX0GW', without its line end.
std::string RoutingLine(std::string_view number, std::string_view mycall, std::string_view hier,
                        const platform::ClockReading& now);
// The same appended to `out`.
void AppendRoutingLine(std::string& out, std::string_view number, std::string_view mycall,
                       std::string_view hier, const platform::ClockReading& now);

}  // namespace tarnvel

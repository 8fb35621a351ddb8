#pragma once
// One message for the packet BBS, appended to its import file (DIROUT=) in the
// forwarding convention: the send line ("SP  " personal or "SB  " bulletin,
// To, " < ", sender and maybe a BID), the subject, the gateway's "R:" line
// when MYCALL is set, the text and "/EX", every line ended by CR LF.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "radio/bulletin_list.h"
#include "station/gateway_config.h"

namespace tarnvel {

inline constexpr std::string_view kPersonalKind = "SP  ";
inline constexpr std::string_view kBulletinKind = "SB  ";
inline constexpr std::string_view kEndLine = "/EX\r\n";

// Whether fbb reads a piece of the import file as the end of a record: it
// begins with "/EX", or "/AB" (an aborted one), in any case.
bool EndsRecord(std::string_view piece);

// The fields of a message for the packet BBS, as views of texts that outlive the call.
struct ImportRecord {
  std::string_view to_key;  // upper case, no blanks; holds "@" for a gated message
  std::string_view sender;  // the call sign the user list gave
  std::string_view subject;
  std::string_view text;    // lines end in CR LF
  std::string_view number;  // the message number N in plain form: "42"

  // The record's bytes in `record`, emptied first: a buffer reused from
  // record to record needs no allocation once it has held the longest. The
  // bulletin list is read only for a To key that names a distribution (an
  // "@" after the first character, not to SYSOP). No piece of the subject or
  // text, as the packet BBS reads them, ends or aborts the record or reads
  // as its routing header: such a piece gets a leading blank.
  void BuildIn(std::string& record, const GatewayConfig& config, const platform::ClockReading& now,
               BulletinList& bulletins) const;
};

// 'R:921005/1423L @:XX0GW.#ABC.XX.YY #:123 $:123_XX0GW', without its line
// end, appended to `out`.
void AppendRoutingLine(std::string& out, std::string_view number, std::string_view mycall,
                       std::string_view hier, const platform::ClockReading& now);

}  // namespace tarnvel

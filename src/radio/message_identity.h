#pragma once
// What tells one message of the export file from every other, for the MSGID
// of its packed message: its BID when its header line has one (the part
// after "$" in 'SP CALL2 @ BBS2 < CALL1 $12345_BBS1'), else its header line,
// subject and first text line. A rerun reads the same bytes, so it finds the
// same identity; the BBS never gives two messages one BID.

#include <string>
#include <string_view>

namespace tarnvel {

// The BID of a header line: after the "$" of the sender part, blanks removed;
// empty when there is none.
std::string HeaderLineBid(std::string_view header_line);

std::string MessageIdentity(std::string_view header_line, std::string_view subject,
                            std::string_view first_text_line);

}  // namespace tarnvel

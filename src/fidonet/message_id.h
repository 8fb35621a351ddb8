#pragma once
// The MSGID kludge a station can give every packed message, so that a
// FidoNet tosser's dupe checker drops a copy that a rerun delivers again.
// Its serial number comes from the message itself: the same message gets the
// same MSGID on every run.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnvel {

// "^AMSGID: <address> <8 lower-case hex digits>", without a line end; the
// digits are the CRC-32 of `identity`, what tells the message from others.
std::string MessageIdLine(std::string_view address, std::string_view identity);

}  // namespace tarnvel

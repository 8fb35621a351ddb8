#pragma once
// The MSGID kludge a station can give every packed message, so that a
// FidoNet tosser's dupe checker drops a copy that a rerun delivers again.
// Its serial number is a keyed hash of what tells the message from others:
// the same message gets the same MSGID on every run, and nobody without the
// station's key can make a message whose MSGID takes another's.

#include <cstdint>
#include <string>
#include <string_view>

#include "ground/siphash.h"

namespace tarnvel {

// "^AMSGID: <address> <8 lower-case hex digits>", without a line end; the
// digits are the low 32 bits of the SipHash of `identity` under `key`.
std::string MessageIdLine(std::string_view address, std::string_view identity, const SipKey& key);

}  // namespace tarnvel

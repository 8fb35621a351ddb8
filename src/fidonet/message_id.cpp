#include "fidonet/message_id.h"

#include "ground/text.h"

namespace tarnvel {

std::string MessageIdLine(std::string_view address, std::string_view identity, const SipKey& key) {
  std::string line(1, kCtrlA);
  line += "MSGID: ";
  line += address;
  line += ' ';
  const auto serial = static_cast<std::uint32_t>(SipHash24(key, identity));
  AppendHex(line, serial, 8, HexCase::kLower);
  return line;
}

}  // namespace tarnvel

/*
 * Builds the MSGID kludge line from the address and a checksum of the identity, so equal inputs
 * give equal lines.
 */
#include "fidonet/message_id.h"

#include "ground/checksum.h"
#include "ground/text.h"

namespace tarnvel {
std::string MessageIdLine(std::string_view address, std::string_view identity) {
  std::string line(1, kCtrlA);
  line += "MSGID: ";
  line += address;
  line += ' ';
  const std::uint32_t serial = Crc32(identity);
  AppendHex(line, serial, 8, HexCase::kLower);
  return line;
}

}  // namespace tarnvel

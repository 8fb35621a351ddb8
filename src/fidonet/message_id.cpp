#include "fidonet/message_id.h"

namespace tarnvel {
namespace {

constexpr char kCtrlA = 1;

}  // namespace

std::string MessageIdLine(std::string_view address, std::string_view identity, const SipKey& key) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string line(1, kCtrlA);
  line += "MSGID: ";
  line += address;
  line += ' ';
  const auto serial = static_cast<std::uint32_t>(SipHash24(key, identity));
  for (int shift = 28; shift >= 0; shift -= 4) line += kHex[(serial >> shift) & 0xFu];
  return line;
}

}  // namespace tarnvel

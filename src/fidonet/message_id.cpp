#include "fidonet/message_id.h"

#include <array>

namespace tarnvel {
namespace {

constexpr std::array<std::uint32_t, 256> CrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t value = n;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 1) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
    table[n] = value;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = CrcTable();
constexpr char kCtrlA = 1;

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFFu] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string MessageIdLine(std::string_view address, std::string_view identity) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string line(1, kCtrlA);
  line += "MSGID: ";
  line += address;
  line += ' ';
  const std::uint32_t serial = Crc32(identity);
  for (int shift = 28; shift >= 0; shift -= 4) line += kHex[(serial >> shift) & 0xFu];
  return line;
}

}  // namespace tarnvel

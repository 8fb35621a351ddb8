#pragma once
// Hold packets built byte by byte, as the Phone BBS leaves them for the
// gateway: a 58-byte header, type-2 packed messages, the closing 00 00.

#include <string>
#include <vector>

namespace tarnvel::testing {

inline constexpr char kExampleDate[] = "21 Dec 92  11:22:00";

// A header from 3/100 to 3/105; the gateway never reads it.
inline std::string HoldPacketHeader() {
  std::string header(58, '\0');
  header[0] = 100;  // origNode
  header[2] = 105;  // destNode
  header[4] = static_cast<char>(0xC8);
  header[5] = 0x07;  // 1992
  header[18] = 2;    // packet type
  header[20] = 3;    // origNet
  header[22] = 3;    // destNet
  return header;
}

// One packed message: 02 00, the six words from 3/100 to 3/105, the five fields.
inline std::string PackedMessageBytes(const std::string& to, const std::string& from,
                                      const std::string& subject, const std::string& text,
                                      const std::string& date = kExampleDate) {
  std::string bytes("\x02\x00\x64\x00\x69\x00\x03\x00\x03\x00\x00\x00\x00\x00", 14);
  for (const std::string* field : {&date, &to, &from, &subject, &text}) {
    bytes += *field;
    bytes += '\0';
  }
  return bytes;
}

enum class Closing { kTypeZero, kNone };

inline std::string HoldPacket(const std::vector<std::string>& messages,
                              Closing closing = Closing::kTypeZero) {
  std::string packet = HoldPacketHeader();
  for (const std::string& message : messages) packet += message;
  if (closing == Closing::kTypeZero) packet += std::string(2, '\0');
  return packet;
}

}  // namespace tarnvel::testing

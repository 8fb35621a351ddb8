#pragma once
// Hold packets built byte by byte, as the Phone BBS leaves them for the
// gateway: a 58-byte header, type-2 packed messages, the closing 00 00.

#include <string>
#include <vector>

#include "support/fts_packet.h"

namespace tarnvel::testing {

inline constexpr char kExampleDate[] = "21 Dec 92  11:22:00";

// A header from 3/100 to 3/105 of 1992; the gateway never reads it.
inline std::string HoldPacketHeader() {
  return PacketHeaderBytes(
      {.orig_node = 100, .dest_node = 105, .orig_net = 3, .dest_net = 3, .year = 1992});
}

// One packed message from 3/100 to 3/105.
inline std::string PackedMessageBytes(const std::string& to, const std::string& from,
                                      const std::string& subject, const std::string& text,
                                      const std::string& date = kExampleDate) {
  return PackedMessageBytes({.orig_node = 100,
                             .dest_node = 105,
                             .orig_net = 3,
                             .dest_net = 3,
                             .date = date,
                             .to = to,
                             .from = from,
                             .subject = subject,
                             .text = text});
}

enum class Closing { kTypeZero, kNone };

inline std::string HoldPacket(const std::vector<std::string>& messages,
                              Closing closing = Closing::kTypeZero) {
  std::string packet = HoldPacketHeader();
  for (const std::string& message : messages) packet += message;
  if (closing == Closing::kTypeZero) packet += ClosingBytes();
  return packet;
}

}  // namespace tarnvel::testing

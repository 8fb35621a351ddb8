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
  PacketHeader header;
  header.orig_node = 100;
  header.dest_node = 105;
  header.orig_net = 3;
  header.dest_net = 3;
  header.year = 1992;
  return PacketHeaderBytes(header);
}

// One packed message from 3/100 to 3/105.
inline std::string PackedMessageBytes(const std::string& to, const std::string& from,
                                      const std::string& subject, const std::string& text,
                                      const std::string& date = kExampleDate) {
  PackedMessage message;
  message.orig_node = 100;
  message.dest_node = 105;
  message.orig_net = 3;
  message.dest_net = 3;
  message.date = date;
  message.to = to;
  message.from = from;
  message.subject = subject;
  message.text = text;
  return PackedMessageBytes(message);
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

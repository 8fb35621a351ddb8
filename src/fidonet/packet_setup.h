#pragma once
// Addresses, packet header, message prefix and packet names, built from the
// four address settings and the clock. The gateway is a point of the Phone
// BBS: everything it writes goes from POINTNET/POINTNODE to BBSNET/BBSNODE.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/clock.h"
#include "station/gateway_config.h"

namespace tarnvel {

// FTS-0001 packet header; 16-bit words, low byte first.
inline constexpr std::size_t kOrigNode = 0;
inline constexpr std::size_t kDestNode = 2;
inline constexpr std::size_t kYear = 4;
inline constexpr std::size_t kMonth = 6;  // counted from 0
inline constexpr std::size_t kDay = 8;
inline constexpr std::size_t kHour = 10;
inline constexpr std::size_t kMinute = 12;
inline constexpr std::size_t kSecond = 14;
inline constexpr std::size_t kBaud = 16;
inline constexpr std::size_t kPacketType = 18;
inline constexpr std::size_t kOrigNet = 20;
inline constexpr std::size_t kDestNet = 22;
// 24 to 57: product code, serial, password, zones and fill, all zero but
// the password of the link when one is set.
inline constexpr std::size_t kPacketHeaderSize = 58;

// First fields of an FTS-0001 packed message; 16-bit words, low byte first.
inline constexpr std::size_t kPrefixType = 0;
inline constexpr std::size_t kPrefixOrigNode = 2;
inline constexpr std::size_t kPrefixDestNode = 4;
inline constexpr std::size_t kPrefixOrigNet = 6;
inline constexpr std::size_t kPrefixDestNet = 8;
inline constexpr std::size_t kMessagePrefixSize = 10;

inline constexpr std::uint16_t kPacketTypeTwo = 2;
inline constexpr std::uint16_t kPackedMessageType = 2;

// Puts a 16-bit word at `offset`, low byte first.
template <std::size_t N>
void PutWord(std::array<std::uint8_t, N>& bytes, std::size_t offset, long value);
// The 16-bit word at `offset` (the bytes hold it), low byte first.
long GetWord(std::span<const std::uint8_t> bytes, std::size_t offset);

using PrefixBytes = std::array<std::uint8_t, kMessagePrefixSize>;

// A FidoNet node within the gateway's zone.
struct NodeAddress {
  long net = 0;
  long node = 0;
};

// The node that a message goes to, from the texts of its net and node, read
// as numbers and checked as BBSNET= and BBSNODE= are: outside 0 to 32767 ends
// the run (5 negative, 6 too large) at location_base + 2 and + 3.
NodeAddress DestinationOf(const std::string& net_text, const std::string& node_text,
                          int location_base);

struct PacketSetup {
  NodeAddress point;  // the gateway
  NodeAddress bbs;    // the Phone BBS
  std::array<std::uint8_t, kPacketHeaderSize> PacketHeader{};
  PrefixBytes MessagePrefix{};      // from the gateway to the Phone BBS
  std::string inbound_packet_name;  // BBS net and node in hex + ".PKT"
  std::string hold_packet_name;     // point net and node in hex + ".HUT"
  std::string hold_flow_name;       // point net and node in hex + ".HLO"
  // The hold packet once the run has claimed it: a name that no mailer sends
  // (binkd takes *.?ut and what *.?lo lists) and no tosser appends to.
  std::string hold_claim_name;  // point net and node in hex + ".CLM"

  // Computes every field from the settings and the clock as they are now.
  // An address outside 0 to 32767 ends the run (5 negative, 6 too large) at
  // location_base + 0 to 3: point net, point node, BBS net, BBS node.
  void Build(const GatewayConfig& config, const platform::Clock& clock, int location_base);

  // The prefix of a message from the gateway to another node.
  PrefixBytes PrefixTo(NodeAddress destination) const;
};

// The four hex digits of a 16-bit value: high byte, then low byte.
std::string AddressHex(long value);

}  // namespace tarnvel

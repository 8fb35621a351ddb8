/*
 * Turns the four address settings and the clock into the packet header, the message prefix and the
 * file names of a packet exchange. Build checks the addresses first, then fills everything else
 * from them, so no field is made from an address out of range. PrefixTo reads the point address
 * that Build stores, so before Build it would write net 0 and node 0 as the origin.
 */
#include "fidonet/packet_setup.h"

#include <algorithm>
#include <cmath>

#include "fidonet/packet_password.h"
#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "ground/text.h"

namespace tarnvel {
namespace {

constexpr long kLargestAddress = 32767;

// The 16-bit value of an address setting, checked the way the packet needs it.
long AddressOf(const std::string& text, const char* key, int location) {
  // Rounded before the checks, so -0.4 counts as 0. The range is tested while the value is still a
  // double, because casting one that a long cannot hold is undefined. -40000 is thus reported as
  // too large, -5 as negative.
  const double number = std::nearbyint(NumberOfText(text));
  if (number > kLargestAddress || number < -kLargestAddress - 1) {
    FatalError(code::kNumberTooLarge, location,
               std::string(key) + " " + text + " is too large for a 16-bit address (0 to 32767)");
  }
  const auto value = static_cast<long>(number);
  if (value < 0) {
    FatalError(code::kOutOfRange, location,
               std::string(key) + " " + text + " is negative (addresses run from 0 to 32767)");
  }
  return value;
}

}  // namespace

template <std::size_t N>
void PutWord(std::array<std::uint8_t, N>& bytes, std::size_t offset, long value) {
  const long high = HighByte(value);
  bytes[offset] = static_cast<std::uint8_t>(LowByte(value, high));
  bytes[offset + 1] = static_cast<std::uint8_t>(high);
}
// The template's body is only in this file, so each array size in use needs its line here, or
// callers elsewhere fail to link.
template void PutWord(std::array<std::uint8_t, kPacketHeaderSize>&, std::size_t, long);
template void PutWord(std::array<std::uint8_t, kMessagePrefixSize>&, std::size_t, long);

// Both offset and offset + 1 must lie within the bytes, as nothing is checked here. Bytes 89 13
// (hex) give 137 + 256 * 19 = 5001.
long GetWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return bytes[offset] + 256L * bytes[offset + 1];
}

std::string AddressHex(long value) {
  const long high = HighByte(value);
  const long low = LowByte(value, high);
  return ZeroPad(HexText(static_cast<std::int16_t>(high)), 2) +
         ZeroPad(HexText(static_cast<std::int16_t>(low)), 2);
}

NodeAddress DestinationOf(const std::string& net_text, const std::string& node_text,
                          int location_base) {
  // The net is checked in a statement of its own, so when both texts are bad the net is the one
  // reported.
  const long net = AddressOf(net_text, "BBSNET=", location_base + 2);
  return NodeAddress{net, AddressOf(node_text, "BBSNODE=", location_base + 3)};
}

void PacketSetup::Build(const GatewayConfig& config, const platform::Clock& clock,
                        int location_base) {
  point.net = AddressOf(config.POINTNET, "POINTNET=", location_base + 0);
  point.node = AddressOf(config.POINTNODE, "POINTNODE=", location_base + 1);
  bbs = DestinationOf(config.BBSNET, config.BBSNODE, location_base);
  const long point_net = point.net;
  const long point_node = point.node;
  const long bbs_net = bbs.net;
  const long bbs_node = bbs.node;

  // One reading serves all six time fields, so they cannot straddle a change of second or day.
  const platform::ClockReading now = clock.Now();
  PacketHeader.fill(0);
  PutWord(PacketHeader, kOrigNode, point_node);
  PutWord(PacketHeader, kDestNode, bbs_node);
  PutWord(PacketHeader, kYear, now.year);
  PutWord(PacketHeader, kMonth, now.month - 1);
  PutWord(PacketHeader, kDay, now.day);
  PutWord(PacketHeader, kHour, now.hour);
  PutWord(PacketHeader, kMinute, now.minute);
  PutWord(PacketHeader, kSecond, now.second);
  PutWord(PacketHeader, kBaud, 0);
  PutWord(PacketHeader, kPacketType, kPacketTypeTwo);
  PutWord(PacketHeader, kOrigNet, point_net);
  PutWord(PacketHeader, kDestNet, bbs_net);
  const auto password = PasswordField(config.PASSWORD);
  std::copy(password.begin(), password.end(), PacketHeader.begin() + kPasswordOffset);

  MessagePrefix = PrefixTo(bbs);

  // Each half is padded to four digits, so net 5001 and node 1 give 13890001.PKT.
  inbound_packet_name = AddressHex(bbs_net) + AddressHex(bbs_node) + ".PKT";
  hold_packet_name = AddressHex(point_net) + AddressHex(point_node) + ".HUT";
  hold_flow_name = AddressHex(point_net) + AddressHex(point_node) + ".HLO";
  hold_claim_name = AddressHex(point_net) + AddressHex(point_node) + ".CLM";
}

PrefixBytes PacketSetup::PrefixTo(NodeAddress destination) const {
  PrefixBytes prefix{};
  PutWord(prefix, kPrefixType, kPackedMessageType);
  PutWord(prefix, kPrefixOrigNode, point.node);
  PutWord(prefix, kPrefixDestNode, destination.node);
  PutWord(prefix, kPrefixOrigNet, point.net);
  PutWord(prefix, kPrefixDestNet, destination.net);
  return prefix;
}

}  // namespace tarnvel

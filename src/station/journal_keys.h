#pragma once
// Every key of the journal's records, one name each. A record read back
// gives 0 for a key it does not hold, so a key spelt two ways would pass
// unseen: the journals write and read keys only through these names.

#include <string_view>

namespace tarnvel {

// The keys for one marked file: "in.there", "in.len", ...
struct MarkKeys {
  std::string_view there, length, head, tail;
};

// The Phone-BBS-bound side: the export file, the inbound packet, the reject file.
inline constexpr MarkKeys kExportKeys{"in.there", "in.len", "in.head", "in.tail"};
inline constexpr MarkKeys kPacketKeys{"pkt.there", "pkt.len", "pkt.head", "pkt.tail"};
inline constexpr MarkKeys kRejectKeys{"rej.there", "rej.len", "rej.head", "rej.tail"};
// The Packet-BBS-bound side: the hold packet, the hold flow file, the import file.
inline constexpr MarkKeys kHoldKeys{"hold.there", "hold.len", "hold.head", "hold.tail"};
inline constexpr MarkKeys kFlowKeys{"flow.there", "flow.len", "flow.head", "flow.tail"};
inline constexpr MarkKeys kImportKeys{"imp.there", "imp.len", "imp.head", "imp.tail"};

namespace key {

// Both sides' steps: the item about to be written, counted within its input.
inline constexpr std::string_view kItem = "item";
// Both sides' starts: where the activity log ended as the pass began, plus
// one (0: no log), so that a rerun can tell how many messages that run logged.
inline constexpr std::string_view kLogAt = "log.at";

// Phone-BBS-bound side.
inline constexpr std::string_view kSkip = "skip";      // start: items handed over before the run
inline constexpr std::string_view kPacketEnd = "pkt";  // step: where the packet's records end
inline constexpr std::string_view kRejectsLength = "rej";  // step: the reject file's length
inline constexpr std::string_view kItems = "items";        // done: the items read

// Packet-BBS-bound side.
inline constexpr std::string_view kSkipHold = "skip.hold";  // start: hold items handed over before
inline constexpr std::string_view kSkipFlow = "skip.flow";  // start: flow items the same
inline constexpr std::string_view kBid = "bid";    // start: the first number; step: this one's
inline constexpr std::string_view kPart = "part";  // step: 0 the hold packet, 1 the flow file's
inline constexpr std::string_view kHoldItems = "hold.items";  // step and done: hold items read
inline constexpr std::string_view kImportEnd = "imp";  // step: the import file's length before it
inline constexpr std::string_view kFlowItems = "flow.items";  // step and done: flow items read
// start: the hold packet was read under its claim name, so only a claim that
// stands when the next run begins can be this run's
inline constexpr std::string_view kHoldClaim = "hold.claim";
inline constexpr std::string_view kFlowFiles = "flow.files";  // start: what the listed files held
inline constexpr std::string_view kBidAfter = "bid.after";    // done: the counter after the run

}  // namespace key
}  // namespace tarnvel

#pragma once
// What the Phone BBS holds for the point: the hold packet and, with the hold
// flow switch, the raw packets and ARCmail bundles that the point's hold flow
// file lists, read in the order listed after the hold packet. The reader
// hands over one packed-message reader at a time with the part it belongs
// to; a packet of another password is set aside unread. Once the outputs are
// on the disk, Remove() takes away what was read: damaged packets set aside,
// the flow file written anew without the lines done, the hold packet
// deleted, and only then the listed files deleted or truncated as their
// lines say.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fidonet/hold_flow_file.h"
#include "fidonet/packed_message_reader.h"
#include "fidonet/packet_setup.h"
#include "platform/file.h"

namespace tarnvel {

// The two parts of what is held, in the order read; every message is
// numbered within its part.
enum class HeldPart { kHold = 0, kFlow = 1 };
inline constexpr int kHeldParts = 2;

// Where the point's packets stand and what makes one the point's.
struct HeldPlace {
  std::string hold_packet;  // its name, the outbound in front
  std::string hold_flow;    // the same
  NodeAddress point;
  std::string password;    // empty: none
  bool hold_flow_enabled;  // read what the flow file lists
};

// What a packet's first bytes make of it.
enum class PacketVerdict {
  kNotAPacket,     // neither known as a packet nor a header for the point
  kShort,          // less than a header: no messages
  kOtherPassword,  // the Phone BBS did not write it for this link
  kOurs,
};

// The one judgement of a packet header (`header`: up to its first 58 bytes).
// A file `known_packet` by its name or place needs no type and destination
// of the point; every packet needs the password when one is set.
PacketVerdict JudgeHeader(std::string_view header, bool known_packet, NodeAddress point,
                          std::string_view password);

class HeldPackets {
 public:
  // A line for the sysop about a file: `logged` when it goes into the
  // activity log as well as on the console.
  using Notice = std::function<void(std::string_view words, bool logged)>;
  // The messages of one packet, from their part.
  using Reading = std::function<void(HeldPart part, PackedMessageReader& reader)>;

  HeldPackets(HeldPlace place, Notice notice);

  // Opens the hold packet (an empty one when missing) and sets it aside when
  // it carries another password. False when nothing is to be read: no hold
  // packet and no flow file to look at. A hold packet without a header goes
  // at once when the flow file is read, else at Remove().
  bool Open();
  // The hold packet, open, when it is read; else none.
  platform::File* hold_packet() { return hold_read_ ? &*hold_ : nullptr; }
  const std::string& hold_name() const { return place_.hold_packet; }
  const std::string& flow_name() const { return place_.hold_flow; }

  // Every packet held, in order, one reader at a time.
  void Read(const Reading& reading);
  // Closes the hold packet once read.
  void CloseHold();
  // Whether a packet with a header was read (its messages may be none).
  bool read_any() const { return hold_read_ || flow_read_any_; }
  // Sets aside what was damaged, writes the flow file anew (or deletes it
  // when no line remains), deletes the hold packet, then deletes or
  // truncates the listed files read, as their lines say.
  void Remove();
  // Whether nothing read is gone yet: the rerun would find every input
  // again. A rename or delete that did its work and still reported a
  // failure counts as done.
  bool untouched() const;

 private:
  struct Listed {
    bool done = false;   // read, or set aside: its line goes
    bool aside = false;  // no longer there under its name
    std::string damage;  // set aside at the commit
  };

  void ReadFlow(const Reading& reading);
  void ReadListed(const FlowLine& line, Listed& listed, const Reading& reading);
  void ReadRawPacket(const FlowLine& line, Listed& listed, platform::File& file,
                     PacketVerdict verdict, const Reading& reading);
  void ReadBundle(const FlowLine& line, Listed& listed, platform::File& file,
                  const Reading& reading);
  void SetAsideNow(const FlowLine& line, Listed& listed, platform::File& file,
                   const std::string& why);
  void RewriteFlow();
  void RewriteFlowFile();
  void RemoveListed();

  HeldPlace place_;
  Notice notice_;
  std::optional<platform::File> hold_;
  bool hold_read_ = false;
  bool hold_left_ = false;                  // unread, closed, still to be deleted
  std::optional<std::string> hold_damage_;  // set aside at the commit
  bool flow_present_ = false;
  std::string flow_original_;
  std::vector<FlowLine> lines_;
  std::vector<Listed> listed_;
  // Paths read in this pass, the hold packet's among them: a file listed
  // twice is read once.
  std::set<std::string> read_paths_;
  bool flow_read_any_ = false;
  // Names that stand until a removal begun has been done, one per removal.
  std::vector<std::string> until_removed_;
};

}  // namespace tarnvel

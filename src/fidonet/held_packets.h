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
//
// The hold packet is read under its claim name (00030069.CLM), to which it
// is renamed before it is read: a tosser that comes meanwhile starts a new
// hold packet, which waits for the next run. A claim that a stopped run
// left is read first, and the hold packet beside it waits. The hold packet
// and the flow file are locked as the tossers lock them while they write;
// where one is locked, nothing is touched and the pass waits. A tosser that
// opened the hold packet before the claim may append to the claim after it
// was read: ReadOn() reads those messages too, and Remove() keeps a claim
// that grew after that for the next run.

#include <cstdint>
#include <functional>
#include <memory>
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
  std::string hold_claim;   // the same: the hold packet once claimed
  std::string hold_flow;    // the same
  NodeAddress point;
  std::string password;    // empty: none
  bool hold_flow_enabled;  // read what the flow file lists
  // The station's own files and the BBSes' files that the settings name: a
  // flow-file line that leads to one of them is left as it is, and so is one
  // that leads to a "qrelay." file of the station directory.
  std::vector<std::string> station_files;
};

// What a packet's first bytes make of it.
enum class PacketVerdict {
  kNotAPacket,     // neither known as a packet nor a type 2 header
  kOtherNode,      // a type 2 header for another node
  kShort,          // known, but less than a header: no messages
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

  // Locks the hold packet (or the claim a stopped run left) and the flow
  // file, sets the hold packet aside when it carries another password and
  // claims it. False when nothing is to be read: no hold packet and no flow
  // file to look at, or one of them locked (locked() says so). A hold
  // packet without a header goes at Remove() unless it has grown by then.
  bool Open();
  // The file that holds a lock on the hold packet or the flow file, as the
  // sysop reads it ("/FIDO/OUT/00030069.HUT locked by pid 4711"); empty
  // when none did.
  const std::string& locked() const { return locked_; }
  // The hold packet, open, when it is read; else none.
  platform::File* hold_packet() { return hold_read_ ? &*hold_ : nullptr; }
  // Whether the hold packet read is a claim that an earlier run left.
  bool claim_left() const { return claim_left_; }
  const std::string& hold_name() const { return place_.hold_claim; }
  const std::string& flow_name() const { return place_.hold_flow; }

  // Every packet held, in order, one reader at a time.
  void Read(const Reading& reading);
  // Reads on in the hold packet where it has grown since it was read, in
  // the part of the hold packet, its items numbered on.
  void ReadOn(const Reading& reading);
  // Whether a packet with a header was read (its messages may be none).
  bool read_any() const { return hold_read_ || flow_read_any_; }
  // Sets aside what was damaged, writes the flow file anew (or deletes it
  // when no line remains), deletes the hold packet, then deletes or
  // truncates the listed files read, as their lines say. A hold packet that
  // has grown since it was last read is kept for the next run.
  void Remove();
  // Whether Remove() kept the hold packet: it holds messages after the ones
  // read, which the journal's record of this run lets the next run find.
  bool hold_kept() const { return hold_kept_; }
  // Whether nothing read is gone yet: the rerun would find every input
  // again. A rename or delete that did its work and still reported a
  // failure counts as done.
  bool untouched() const;

 private:
  struct Listed {
    bool done = false;   // read, or set aside: its line goes
    bool aside = false;  // no longer there under its name
    std::string damage;  // set aside at the commit
    // The file read: only the same file is deleted, cut or set aside at the
    // end.
    std::optional<platform::FileKey> key;
  };

  // Opens and locks the hold packet or the claim left; false when locked.
  bool OpenHold(const std::string& name);
  // Takes the lock on the open `file`; where a writer holds one, closes it
  // and says so in locked(): false.
  bool LockOrLeave(std::optional<platform::File>& file, const std::string& name);
  bool OpenFlow();
  // Renames the hold packet to its claim name; false when that name is taken.
  bool Claim();
  // Whether the hold packet holds more than was read (one left unread:
  // more than it held).
  bool HoldGrown();
  void ReadFlow(const Reading& reading);
  void ReadListed(const FlowLine& line, Listed& listed, const Reading& reading);
  // Whether a listed path is the hold packet's own name, which the claim
  // has freed.
  bool NamesTheHoldPacket(const std::string& path) const;
  // Whether the file a line leads to is one of the station's (HeldPlace).
  bool IsStationFile(const FlowLine& line, platform::FileKey key);
  void ReadRawPacket(const FlowLine& line, Listed& listed, platform::File& file,
                     PacketVerdict verdict, const Reading& reading);
  // Whether every member of a bundle is a packet for the point, of the
  // link's password; sets the bundle aside, or says why it is left, if not.
  bool BundleForThePoint(const FlowLine& line, Listed& listed, platform::File& file);
  void ReadBundle(const FlowLine& line, Listed& listed, platform::File& file,
                  const Reading& reading);
  void SetAsideNow(const FlowLine& line, Listed& listed, platform::File& file,
                   const std::string& why);
  // Whether the file that listed line `i` names is still the one read; a
  // line says so when it is not.
  bool StillTheFileRead(std::size_t i);
  void RewriteFlow();
  void RewriteFlowFile();
  void RemoveListed();

  HeldPlace place_;
  Notice notice_;
  std::optional<platform::File> hold_;
  // Kept to read on where a tosser appended to the claim.
  std::unique_ptr<PackedMessageReader> hold_reader_;
  std::string locked_;
  bool claim_left_ = false;
  bool hold_read_ = false;
  bool hold_growing_ = false;  // a message appended is not whole yet
  bool hold_kept_ = false;
  // The length of a hold packet with bytes after its closing 00 00 that
  // hold no message.
  std::int64_t trailing_length_ = 0;
  bool hold_left_ = false;                  // unread, still to be deleted
  std::int64_t short_length_ = 0;           // of a hold packet left unread
  std::optional<std::string> hold_damage_;  // set aside at the commit
  bool flow_present_ = false;
  // Open until the flow file is written anew.
  std::optional<platform::File> flow_;
  // The lines that name a file, with their numbers in the flow file.
  std::vector<FlowLine> lines_;
  std::vector<std::size_t> numbers_;
  std::vector<Listed> listed_;
  // Files read in this pass, the hold packet among them: a file listed
  // twice, by any name or link, is read once.
  std::set<platform::FileKey> read_keys_;
  std::string station_directory_;  // its real path
  bool flow_read_any_ = false;
  // Names that stand until a removal begun has been done, one per removal.
  std::vector<std::string> until_removed_;
};

}  // namespace tarnvel

#pragma once
// The packets that the hold flow file of the point lists (HOLDFLOW=): raw
// packets and ARCmail bundles, read in the order listed after the hold
// packet. Reading gates their messages; once the counter is stored, damaged
// ones are set aside and the flow file is written anew without the lines
// done, and only after the hold packet is gone are the files deleted or
// truncated as their lines say.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fidonet/hold_flow_file.h"
#include "passes/held_message_gate.h"
#include "passes/pass_inputs.h"
#include "platform/file.h"

namespace tarnvel {

class HoldFlowStage {
 public:
  HoldFlowStage(const RunSettings& settings, const RunRecords& records);

  void Read(HeldMessageGate& gate);
  // Whether a packet with a header was read (its messages may be none).
  bool read_any() const { return read_any_; }
  // Sets aside what was damaged and writes the flow file anew (or deletes it
  // when no line remains).
  void Rewrite();
  // Deletes or truncates the files read, as their lines say.
  void RemoveRead();
  // Whether nothing read is gone yet: the rerun would find every input again.
  // A rename or delete that did its work and still reported a failure counts
  // as done.
  bool untouched() const;

 private:
  struct Listed {
    bool done = false;   // read, or set aside: its line goes
    bool aside = false;  // no longer there under its name
    std::string damage;  // set aside at the commit
  };

  void ReadListed(const FlowLine& line, Listed& listed, HeldMessageGate& gate);
  void ReadRawPacket(const FlowLine& line, Listed& listed, platform::File& file,
                     const std::string& header, HeldMessageGate& gate);
  void ReadBundle(const FlowLine& line, Listed& listed, platform::File& file,
                  HeldMessageGate& gate);
  void SetAsideNow(const FlowLine& line, Listed& listed, platform::File& file,
                   const std::string& why);
  bool AddressedToPoint(const std::string& header) const;
  void RewriteFlowFile();

  const RunSettings& settings_;
  const RunRecords& records_;
  std::string flow_name_;
  bool present_ = false;
  std::optional<platform::File> flow_;
  // The lines that name a file, with their numbers in the flow file.
  std::vector<FlowLine> lines_;
  std::vector<std::size_t> numbers_;
  std::vector<Listed> listed_;
  // Paths read in this pass, the hold packet's among them: a file listed
  // twice is read once.
  std::set<std::string> read_paths_;
  bool read_any_ = false;
  // Names that stand until a removal begun has been done, one per removal.
  std::vector<std::string> until_removed_;
};

}  // namespace tarnvel

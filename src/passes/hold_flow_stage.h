#pragma once
// The packets that the hold flow file of the point lists (HOLDFLOW=): raw
// packets and ARCmail bundles, read in the order listed after the hold
// packet. Reading gates their messages; the commit, after the counter is
// stored, sets damaged ones aside, rewrites the flow file without the lines
// done and only then deletes or truncates the files as their lines say.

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
  void Commit();
  // Whether the commit has removed nothing yet: the rerun would find every
  // input it read again.
  bool untouched() const { return !removed_; }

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
  std::string original_;
  std::vector<FlowLine> lines_;
  std::vector<Listed> listed_;
  // Paths read in this pass, the hold packet's among them: a file listed
  // twice is read once.
  std::set<std::string> read_paths_;
  bool read_any_ = false;
  bool removed_ = false;
};

}  // namespace tarnvel

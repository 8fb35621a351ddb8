#pragma once
// The hold flow file of the point ("00030069.HLO"), in the BinkleyTerm
// outbound convention: one path a line, ended by CR LF or LF, its first
// character telling what to do with the file once it has been sent.

#include <string>
#include <string_view>
#include <vector>

namespace tarnvel {

enum class FlowAction {
  kLeave,     // no prefix: send only, the file stays
  kDelete,    // "^": delete after sending
  kTruncate,  // "#": cut to nothing after sending
  kSent,      // "~": already sent, passed over
  kComment,   // "!": a comment
  kBlank,     // nothing on the line
  kNoName,    // a name with a control byte (00-1F, 7F): it names no file
};

struct FlowLine {
  std::string bytes;  // the line as read, with its line end
  FlowAction action = FlowAction::kBlank;
  std::string path;  // the named file, for kLeave, kDelete and kTruncate
};

// The lines of a flow file's bytes, in order; a last line without a line
// end is a line too.
std::vector<FlowLine> ReadFlowLines(std::string_view bytes);

// Whether a line names a file to send.
bool NamesFile(const FlowLine& line);

// The flow file's text once the lines marked done are taken out.
std::string RemainingFlowText(const std::vector<FlowLine>& lines, const std::vector<bool>& done);

}  // namespace tarnvel

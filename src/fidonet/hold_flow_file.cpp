#include "fidonet/hold_flow_file.h"

namespace tarnvel {
namespace {

bool HasControlByte(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

FlowLine LineOf(std::string_view bytes) {
  FlowLine line;
  line.bytes = std::string(bytes);
  std::string_view text = bytes;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return line;
  switch (text.front()) {
    case '^':
      line.action = FlowAction::kDelete;
      break;
    case '#':
      line.action = FlowAction::kTruncate;
      break;
    case '~':
      line.action = FlowAction::kSent;
      break;
    case '!':
      line.action = FlowAction::kComment;
      break;
    default:
      line.action = FlowAction::kLeave;
      break;
  }
  if (line.action != FlowAction::kLeave) text.remove_prefix(1);
  line.path = std::string(text);
  if (NamesFile(line) && line.path.empty()) line.action = FlowAction::kBlank;
  // A NUL would cut the name short where the system reads it, and no tosser
  // writes a name with a control byte.
  if (NamesFile(line) && HasControlByte(line.path)) {
    line.action = FlowAction::kNoName;
    line.path.clear();
  }
  return line;
}

}  // namespace

std::vector<FlowLine> ReadFlowLines(std::string_view bytes) {
  std::vector<FlowLine> lines;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::size_t length = lf == std::string_view::npos ? bytes.size() : lf + 1;
    lines.push_back(LineOf(bytes.substr(0, length)));
    bytes.remove_prefix(length);
  }
  return lines;
}

bool NamesFile(const FlowLine& line) {
  return line.action == FlowAction::kLeave || line.action == FlowAction::kDelete ||
         line.action == FlowAction::kTruncate;
}

std::string RemainingFlowText(const std::vector<FlowLine>& lines, const std::vector<bool>& done) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Blank lines carry nothing: a flow file of them alone goes away.
    if ((i < done.size() && done[i]) || lines[i].action == FlowAction::kBlank) continue;
    text += lines[i].bytes;
    // A kept last line without its end would run into what a tosser adds.
    if (text.back() != '\n') text += "\r\n";
  }
  return text;
}

}  // namespace tarnvel

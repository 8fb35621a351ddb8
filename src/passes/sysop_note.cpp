#include "passes/sysop_note.h"

#include <string>

#include "ground/text.h"

namespace tarnvel {

void ShowNote(const CounterLogAndConsole& records, std::string_view words) {
  // Names from a packet or the outbound are shown as the log keeps them.
  records.console.Write(VisibleText(words) + std::string(kCrLf));
  records.log.Append(NoteTail(words));
}

}  // namespace tarnvel

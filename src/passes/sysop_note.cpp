#include "passes/sysop_note.h"

#include <string>

#include "ground/text.h"

namespace tarnvel {

void ShowNote(const CounterLogAndConsole& records, std::string_view words) {
  records.console.Write(std::string(words) + std::string(kCrLf));
  records.log.Append(NoteTail(words));
}

}  // namespace tarnvel

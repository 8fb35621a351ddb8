#include "passes/sysop_note.h"

#include <string>

#include "ground/text.h"

namespace tarnvel {

void ShowNote(const CounterLogAndConsole& records, std::string_view words) {
  // Names from a packet or the outbound are shown as the log keeps them.
  records.console.Write(VisibleText(words) + std::string(kCrLf));
  records.log.Append(NoteTail(words));
}

void ShowResume(const CounterLogAndConsole& records, bool done, std::int64_t handed_over,
                std::int64_t logged_again) {
  if (done) return ShowNote(records, "Interrupted run found: its messages went");
  std::string words = handed_over == 0 ? std::string("Interrupted run found: its messages go again")
                                       : "Interrupted run found: " + std::to_string(handed_over) +
                                             " handed over already, the rest go again";
  // The log then holds them twice: once from that run, once from this one.
  if (logged_again > 0)
    words += " (" + std::to_string(logged_again) + " of them were logged by that run)";
  ShowNote(records, words);
}

}  // namespace tarnvel

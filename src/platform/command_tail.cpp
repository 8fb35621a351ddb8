/*
 * Rebuilds the argument text from argv, leaving out the program's own name, and asks the system
 * for the current directory.
 */
#include "platform/command_tail.h"

#include <unistd.h>

#include <climits>

namespace tarnvel::platform {

std::string CommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string WorkingDirectory() {
  char directory[PATH_MAX];
  return getcwd(directory, sizeof directory) != nullptr ? std::string(directory) : "?";
}

}  // namespace tarnvel::platform

#include "platform/gathered_output.h"

#include <algorithm>
#include <vector>

#include "platform/console.h"

namespace tarnvel::platform {
namespace {

// One list per process, as there is one standard output.
std::vector<GatheredOutput*>& Listed() {
  static std::vector<GatheredOutput*> listed;
  return listed;
}

}  // namespace

void ListGathered(GatheredOutput& output) { Listed().push_back(&output); }

void UnlistGathered(GatheredOutput& output) { std::erase(Listed(), &output); }

void WriteEveryGathered() {
  FlushStandardOutput();
  for (GatheredOutput* output : Listed()) output->WriteGathered();
}

}  // namespace tarnvel::platform

/*
 * Keeps two process-wide lists of pointers to outputs it does not own and passes each write or
 * notice on in listing order, so an output must be unlisted before it is destroyed.
 */
#include "platform/gathered_output.h"

#include <algorithm>
#include <vector>

#include "platform/console.h"

namespace tarnvel::platform {
namespace {

// One list of each per process, as there is one standard output.
std::vector<GatheredOutput*>& Listed(Gathers what) {
  static std::vector<GatheredOutput*> lines;
  static std::vector<GatheredOutput*> records;
  return what == Gathers::kLines ? lines : records;
}

}  // namespace

void ListGathered(GatheredOutput& output, Gathers what) { Listed(what).push_back(&output); }

void UnlistGathered(GatheredOutput& output) {
  std::erase(Listed(Gathers::kLines), &output);
  std::erase(Listed(Gathers::kRecords), &output);
}

void WriteEveryGathered() {
  FlushStandardOutput();
  WriteGatheredRecords();
  // Listing or unlisting a line output from inside WriteGathered would invalidate this loop's
  // iterators.
  for (GatheredOutput* output : Listed(Gathers::kLines)) output->WriteGathered();
}

void WriteGatheredRecords() {
  for (GatheredOutput* output : Listed(Gathers::kRecords)) output->WriteGathered();
}

void MakeRoomForRecord(std::string& gathered, std::size_t size, GatheredOutput& output) {
  if (gathered.capacity() < kGatheredRecordsSize) gathered.reserve(kGatheredRecordsSize);
  // An empty buffer takes a record of any size; 262,000 bytes held and 200 more pass 262,144, so
  // those held go out first.
  if (gathered.empty() || gathered.size() + size <= kGatheredRecordsSize) return;
  WriteGatheredRecords();
  // A listed output gets its second call here, with its records already written.
  output.WriteGathered();
}

void NoteRecordsWritten() {
  for (GatheredOutput* output : Listed(Gathers::kLines)) output->RecordsWritten();
}

void NoteRecordsLost() {
  for (GatheredOutput* output : Listed(Gathers::kLines)) output->RecordsLost();
}

}  // namespace tarnvel::platform

#include "passes/record_outputs.h"

#include <utility>

namespace tarnvel {

RecordOutputs::RecordOutputs(std::initializer_list<platform::GatheredOutput*> outputs,
                             std::function<void()> written)
    : outputs_(outputs), written_(std::move(written)) {
  // The lines so far tell of nothing gathered here.
  platform::NoteRecordsWritten();
  platform::ListGathered(*this, platform::Gathers::kRecords);
}

RecordOutputs::~RecordOutputs() {
  platform::UnlistGathered(*this);
  try {
    WriteGathered();
  } catch (...) {
    // The report names the failure that ended the run.
  }
}

void RecordOutputs::WriteGathered() {
  // After a failed write the journal's lengths no longer match the outputs:
  // nothing more is written or told.
  if (lost_) return;
  try {
    for (platform::GatheredOutput* output : outputs_) output->WriteGathered();
  } catch (...) {
    lost_ = true;
    platform::NoteRecordsLost();
    throw;
  }
  written_();
  platform::NoteRecordsWritten();
}

}  // namespace tarnvel

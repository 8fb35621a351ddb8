#pragma once
// The outputs a pass gathers its records in, written out together: when one
// of them has no room for the next record, before an input goes (listed,
// see platform/gathered_output.h), before the outputs are synced, and, when
// a failure ends the run, before its report. After each write the
// journal is told, so that its step names the item in hand with the outputs'
// lengths before it, all on file.

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/gathered_output.h"

namespace tarnvel {

class RecordOutputs final : public platform::GatheredOutput {
 public:
  // `written` is called after each write of the outputs.
  RecordOutputs(std::initializer_list<platform::GatheredOutput*> outputs,
                std::function<void()> written);
  // Writes out what is left without reporting a failure: the run is ending
  // on another one.
  ~RecordOutputs();
  RecordOutputs(const RecordOutputs&) = delete;
  RecordOutputs& operator=(const RecordOutputs&) = delete;

  // Writes out every output, then tells the journal and the log; a failure
  // tells the log its lines since the last write lost their records.
  void WriteGathered() override;

 private:
  std::vector<platform::GatheredOutput*> outputs_;
  std::function<void()> written_;
  bool lost_ = false;  // a write failed: what it held is gone
};

}  // namespace tarnvel

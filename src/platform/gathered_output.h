#pragma once
// Outputs that gather their lines in memory rather than write each one:
// redirected standard output and the activity log. Whatever they hold is
// written out before an input file is deleted or renamed, so no line about a
// message is still in memory once the message's input is gone.

namespace tarnvel::platform {

class GatheredOutput {
 public:
  // Writes out what is gathered; a failure ends the run through FatalError.
  virtual void WriteGathered() = 0;

 protected:
  ~GatheredOutput() = default;
};

// While listed, an output is written out by WriteEveryGathered.
void ListGathered(GatheredOutput& output);
void UnlistGathered(GatheredOutput& output);

// Standard output first, then every listed output.
void WriteEveryGathered();

}  // namespace tarnvel::platform

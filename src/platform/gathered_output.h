#pragma once
// Outputs that gather in memory rather than write each piece: redirected
// standard output and the activity log (lines), and the outputs that gather
// the records of a pass (records). Whatever they hold is written out before
// an input file is deleted or renamed, the records before the lines that
// tell of them, so no line about a message is on file before its record,
// and no record is still in memory once the message's input is gone.

#include <cstddef>
#include <string>

namespace tarnvel::platform {

// A gathered output of lines writes once it holds this much.
inline constexpr std::size_t kGatheredWriteSize = 64 * 1024;
// An output of records writes before it would hold more: fewer and larger
// writes cost the kernel less a byte (a run of 100,000 messages writes its
// packet some 1,000 times), and the buffer is the same at any N.
inline constexpr std::size_t kGatheredRecordsSize = 256 * 1024;

class GatheredOutput {
 public:
  // Writes out what is gathered; a failure ends the run through FatalError.
  virtual void WriteGathered() = 0;
  // Told, as a line output, that every record gathered so far is on file
  // (RecordsWritten), or that a record output lost what it gathered to a
  // failed write (RecordsLost): the lines since the records were last on
  // file tell of records that are not.
  virtual void RecordsWritten() {}
  virtual void RecordsLost() {}

 protected:
  ~GatheredOutput() = default;
};

enum class Gathers { kLines, kRecords };

// While listed, an output is written out by WriteEveryGathered.
void ListGathered(GatheredOutput& output, Gathers what = Gathers::kLines);
void UnlistGathered(GatheredOutput& output);

// Standard output first, then every record output, then every line output.
void WriteEveryGathered();
// Every record output alone.
void WriteGatheredRecords();

// Before a record output gathers `size` more bytes in `gathered`: where
// they would not fit in kGatheredRecordsSize, what is gathered goes out
// first, every record output's together (`output` on its own when it is
// written by no listed one). Reserves the buffer at the first use.
void MakeRoomForRecord(std::string& gathered, std::size_t size, GatheredOutput& output);

// Tell every listed line output of the records (see GatheredOutput).
void NoteRecordsWritten();
void NoteRecordsLost();

}  // namespace tarnvel::platform

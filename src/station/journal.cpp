/*
 * Lays out, writes and checks the journal's records at fixed places in one file. Compose turns a
 * label and fields into a padded line sealed with a CRC, either in a buffer that is then written
 * and synced or straight in the mapped file; Read reverses it and gives nothing for a damaged
 * line. The start record's CRC doubles as the identity of the run: done and step records carry it
 * as "run" and count only while it matches, so WriteStart has to come before WriteDone and
 * StoreStep. Start, Done and LatestStep look at the text taken when the journal was opened, not at
 * what this object has written since.
 */
#include "station/journal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "ground/checksum.h"
#include "ground/text.h"
#include "station/activity_log.h"
#include "station/journal_keys.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kJournalRole = files::kJournal.role;

// Fixed places in the file: per side a start record, a done record and two
// steps, written together when a start record is written, so the file is
// always long enough for the steps.
constexpr std::size_t kStartSize[2] = {384, 512};
constexpr std::size_t kDoneSize = 144;
constexpr std::size_t kStepSize = 144;
// Phone side: 384 + 144 + 2 * 144 = 816 bytes; packet side: 512 + 144 + 2 * 144 = 944. The packet
// side thus starts at byte 816 and the file is 1760 bytes long. Changing a size moves the places
// behind it, so records of an existing file would no longer be found.
constexpr std::size_t kSideSize[2] = {kStartSize[0] + kDoneSize + 2 * kStepSize,
                                      kStartSize[1] + kDoneSize + 2 * kStepSize};
constexpr std::size_t kSideOffset[2] = {0, kSideSize[0]};
constexpr std::size_t kJournalSize = kSideSize[0] + kSideSize[1];

int SideIndex(JournalSide side) { return side == JournalSide::kToPhone ? 0 : 1; }
std::size_t SideOffset(JournalSide side) { return kSideOffset[SideIndex(side)]; }
std::size_t StartSize(JournalSide side) { return kStartSize[SideIndex(side)]; }
std::size_t DoneOffset(JournalSide side) { return SideOffset(side) + StartSize(side); }
// Slot is 0 or 1. Slot 1 of the packet side starts at 816 + 512 + 144 + 144 = 1616 and ends
// exactly at the file's 1760 bytes.
std::size_t StepOffset(JournalSide side, std::size_t slot) {
  return DoneOffset(side) + kDoneSize + slot * kStepSize;
}
std::string_view StartLabel(JournalSide side) {
  return side == JournalSide::kToPhone ? "phone-start" : "packet-start";
}
std::string_view DoneLabel(JournalSide side) {
  return side == JournalSide::kToPhone ? "phone-done" : "packet-done";
}
std::string_view StepLabel(JournalSide side) {
  return side == JournalSide::kToPhone ? "phone-step" : "packet-step";
}

constexpr std::string_view kCrcKey = " crc=";

// A record's line in `out`, padded with blanks to its place; false when the
// fields do not fit.
class RecordText {
 public:
  explicit RecordText(std::span<char> out) : out_(out) {}

  void Put(std::string_view bytes) {
    // at_ never passes the size, so the subtraction cannot wrap. Once a text has been refused,
    // fits_ stays false even if a later, shorter one still goes in.
    if (bytes.size() > out_.size() - at_) {
      fits_ = false;
      return;
    }
    std::memcpy(out_.data() + at_, bytes.data(), bytes.size());
    at_ += bytes.size();
  }
  void PutNumber(std::int64_t value) {
    // The longest 64-bit value, with its minus sign, takes 20 characters, so to_chars always has
    // room.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    Put({digits.data(), static_cast<std::size_t>(end - digits.data())});
  }
  // The CRC of what is there, then the blanks and LF.
  bool Finish(std::uint32_t& crc) {
    // Taken before the key is added, so the CRC covers the label and fields only, the same bytes
    // Read checks.
    crc = Crc32({out_.data(), at_});
    Put(kCrcKey);
    std::string hex;
    AppendHex(hex, crc, 8, HexCase::kLower);
    Put(hex);
    // One byte must be left for the LF. The CRC part takes 5 + 8 bytes, so a 144-byte place holds
    // at most 130 bytes of label and fields.
    if (!fits_ || at_ >= out_.size()) return false;
    std::memset(out_.data() + at_, ' ', out_.size() - at_ - 1);
    out_.back() = '\n';
    return true;
  }

 private:
  std::span<char> out_;
  std::size_t at_ = 0;
  bool fits_ = true;
};

// Returns the record's CRC.
std::uint32_t Compose(std::span<char> out, std::string_view label,
                      std::span<const JournalField> before, std::span<const JournalField> fields) {
  RecordText text(out);
  text.Put(label);
  for (const auto& group : {before, fields}) {
    for (const JournalField& field : group) {
      text.Put(" ");
      text.Put(field.key);
      text.Put("=");
      text.PutNumber(field.value);
    }
  }
  // The places are sized for every record the passes write.
  std::uint32_t crc = 0;
  // A record that does not fit is zeroed whole: without its closing LF, Read takes the place as
  // empty rather than as a cut record.
  if (!text.Finish(crc)) std::memset(out.data(), 0, out.size());
  return crc;
}

std::optional<std::uint32_t> HexValue(std::string_view text) {
  std::uint32_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be hex digits; an empty one, or one with anything left over, gives no
  // value.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// A field that is missing and one that holds 0 look the same to the caller.
std::int64_t JournalRecord::Get(std::string_view key) const {
  for (const auto& [name, value] : fields_) {
    if (name == key) return value;
  }
  return 0;
}

Journal::Journal(platform::File file, std::string text)
    : file_(std::move(file)), text_(std::move(text)) {
  // A new or short file is filled up with NULs, so Read can take any place without a bounds check,
  // and a place of NULs fails its LF test.
  text_.resize(kJournalSize, '\0');
}

Journal Journal::Open() {
  platform::File file = platform::File::Open(files::kJournal.name,
                                             platform::OpenMode::kReadWriteCreate, kJournalRole);
  std::string text = file.ReadAt(0, kJournalSize);
  return Journal(std::move(file), std::move(text));
}

std::optional<JournalRecord> Journal::Read(std::size_t offset, std::size_t size,
                                           std::string_view label) const {
  const std::string_view line(text_.data() + offset, size);
  // Blanked, zeroed and never written places end here, as none of them has the LF in its last
  // byte.
  if (line.back() != '\n') return std::nullopt;
  const std::size_t crc_at = line.rfind(kCrcKey);
  if (crc_at == std::string_view::npos) return std::nullopt;
  const std::string_view body = line.substr(0, crc_at);
  std::string_view rest = line.substr(crc_at + kCrcKey.size());
  rest = rest.substr(0, rest.find_first_of(" \n"));
  const std::optional<std::uint32_t> crc = HexValue(rest);
  if (!crc || *crc != Crc32(body)) return std::nullopt;
  JournalRecord record;
  record.crc_ = *crc;
  std::size_t at = 0;
  bool first = true;
  // For "phone-done run=5", 16 bytes, the blank at 10 moves `at` to 11; the last word ends at 16
  // and `at` becomes 17, which ends the loop. Two blanks in a row would make an empty word, which
  // has no "=" and voids the record.
  while (at <= body.size()) {
    const std::size_t blank = std::min(body.find(' ', at), body.size());
    const std::string_view word = body.substr(at, blank - at);
    at = blank + 1;
    if (first) {
      if (word != label) return std::nullopt;
      first = false;
      continue;
    }
    const std::size_t equals = word.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    std::int64_t value = 0;
    const std::string_view digits = word.substr(equals + 1);
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
      return std::nullopt;
    record.fields_.emplace_back(std::string(word.substr(0, equals)), value);
  }
  return record;
}

std::optional<JournalRecord> Journal::Start(JournalSide side) const {
  return Read(SideOffset(side), StartSize(side), StartLabel(side));
}

std::optional<JournalRecord> Journal::LatestStep(JournalSide side) const {
  const std::optional<JournalRecord> start = Start(side);
  if (!start) return std::nullopt;
  std::optional<JournalRecord> latest;
  for (std::size_t slot = 0; slot < 2; ++slot) {
    std::optional<JournalRecord> step = Read(StepOffset(side, slot), kStepSize, StepLabel(side));
    // "run" was stored from an unsigned 32-bit CRC, so the cast brings back the same value. A step
    // left by another run differs here and is passed over.
    if (!step || static_cast<std::uint32_t>(step->Get("run")) != start->crc()) continue;
    // The step number decides, not the slot: with steps 2 and 1 in slots 0 and 1, slot 0 is the
    // later.
    if (!latest || step->Get("step") > latest->Get("step")) latest = std::move(step);
  }
  return latest;
}

std::optional<JournalRecord> Journal::Done(JournalSide side) const {
  const std::optional<JournalRecord> start = Start(side);
  if (!start) return std::nullopt;
  std::optional<JournalRecord> done = Read(DoneOffset(side), kDoneSize, DoneLabel(side));
  if (!done || static_cast<std::uint32_t>(done->Get("run")) != start->crc()) return std::nullopt;
  return done;
}

void Journal::WriteStart(JournalSide side, std::span<const JournalField> fields) {
  // The start record with an empty done record and empty steps: older ones
  // go with it. Written in place: a failed write leaves a record that its
  // CRC tells torn, and every record after it.
  std::string place(kSideSize[SideIndex(side)], ' ');
  const std::uint32_t crc = Compose({place.data(), StartSize(side)}, StartLabel(side), {}, fields);
  file_.WriteInPlace(static_cast<std::int64_t>(SideOffset(side)), place);
  file_.Sync();
  // Set only after the sync, so later records name a start record that has been written out.
  run_[SideIndex(side)] = crc;
  steps_[SideIndex(side)] = 0;
}

void Journal::WriteDone(JournalSide side, std::span<const JournalField> fields) {
  std::string place(kDoneSize, ' ');
  // Relies on the run number WriteStart left; before it, or after Retire, that is 0 and ties the
  // record to no start record.
  const std::array<JournalField, 1> before{
      {{"run", static_cast<std::int64_t>(run_[SideIndex(side)])}}};
  Compose(place, DoneLabel(side), before, fields);
  file_.WriteInPlace(static_cast<std::int64_t>(DoneOffset(side)), place);
  file_.Sync();
}

void Journal::StoreStep(JournalSide side, std::span<const JournalField> fields) {
  // Mapped once the file is long enough: a start record is in place.
  if (mapping_.bytes().empty()) mapping_ = file_.MapShared(kJournalSize);
  const int index = SideIndex(side);
  const std::int64_t step = steps_[index]++;
  const std::array<JournalField, 2> before{
      {{"run", static_cast<std::int64_t>(run_[index])}, {"step", step}}};
  // Steps 0, 1, 2 go to slots 0, 1, 0: step 2 overwrites step 0 while step 1 stays whole.
  const std::size_t slot = static_cast<std::size_t>(step % 2);
  // Composed directly over the old step, whose LF still stands at the end meanwhile, so it is the
  // CRC that shows a half-stored record.
  Compose(mapping_.bytes().subspan(StepOffset(side, slot), kStepSize), StepLabel(side), before,
          fields);
}

void Journal::Retire(JournalSide side) {
  // Only a side that names a run: a blank one stays as it is.
  if (!Start(side) && run_[SideIndex(side)] == 0) return;
  file_.WriteInPlace(static_cast<std::int64_t>(SideOffset(side)),
                     std::string(kSideSize[SideIndex(side)], ' '));
  file_.Sync();
  run_[SideIndex(side)] = 0;
}

void Journal::Close() {
  // The mapping is let go before the file it belongs to is closed.
  mapping_ = platform::SharedMapping();
  file_.Close();
}

std::int64_t LoggedAgain(const JournalRecord& start,
                         std::initializer_list<std::string_view> kinds) {
  const std::int64_t at = start.Get(key::kLogAt);
  // The field holds the log offset plus one, so that 0, also the answer for a missing field, can
  // mean no log: 1 stands for offset 0, the start of the log.
  if (at <= 0) return 0;
  // LoggedSince gives -1 for a log that is missing or too short; that counts as no messages.
  return std::max<std::int64_t>(0, LoggedSince(at - 1, kinds));
}

}  // namespace tarnvel

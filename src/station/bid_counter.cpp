#include "station/bid_counter.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "ground/text.h"
#include "platform/file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr std::size_t kDigits = 6;
constexpr std::int32_t kWrapAt = 99999;

// 99999 is never handed out: the number after 99998 is 1.
std::int32_t Wrapped(std::int32_t value) { return value >= kWrapAt ? 1 : value; }

platform::File OpenCounterFile() {
  return platform::File::Open(files::kCounter.name, platform::OpenMode::kReadWriteCreate,
                              files::kCounter.role);
}

}  // namespace

void BidCounter::Load() {
  platform::File file = OpenCounterFile();
  new_file_ = file.created();
  if (file.Length() < static_cast<std::int64_t>(kDigits)) {
    value_ = 1;
    file.Write(SixDigitForm());
  } else {
    value_ = ValueOfDigits(file.ReadAt(0, kDigits));
  }
  file.Close();
}

std::int32_t BidCounter::ValueOfDigits(std::string_view digits) {
  // A negative, fractional or exponent reading keeps its integer part, at
  // least 0; one too large for any number ("9E9999") is out of range as
  // "999999" is.
  const double number = std::trunc(NumberOfTextUncapped(digits));
  return number < 0 ? 0 : Wrapped(static_cast<std::int32_t>(std::min(number, 999999.0)));
}

void BidCounter::Advance() { value_ = Wrapped(value_ + 1); }

void BidCounter::Store() {
  value_ = Wrapped(value_);
  platform::File file = OpenCounterFile();
  file.Write(SixDigitForm());
  file.Sync();
  if (new_file_ || file.created()) file.SyncEntry();
  new_file_ = false;
  file.Close();
}

std::string BidCounter::SixDigitForm() const { return ZeroPad(PlainForm(), kDigits); }

std::string BidCounter::PlainForm() const { return std::to_string(value_); }

std::string BidCounter::ShownForm() const { return DecimalText(value_); }

}  // namespace tarnvel

#include "station/msgid_key.h"

#include <string>
#include <tuple>

#include "platform/file.h"
#include "platform/random.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr std::size_t kDigits = 2 * std::tuple_size_v<SipKey>;
constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The key the digits spell, or false when they spell none.
bool KeyOfDigits(const std::string& digits, SipKey& key) {
  if (digits.size() != kDigits) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = HexValue(digits[2 * i]);
    const int low = HexValue(digits[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    key[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace

MsgidKey MsgidKey::Load() {
  const StationFile& station_file = files::kMsgidKey;
  platform::File file = platform::File::Open(
      station_file.name, platform::OpenMode::kReadWriteCreate, station_file.role);
  MsgidKey loaded;
  const bool was_there = file.Length() > 0;
  if (KeyOfDigits(file.ReadAt(0, kDigits), loaded.key)) {
    file.Close();
    return loaded;
  }
  // A new key: on the disk, and its entry too, before its first MSGID is
  // written, so a rerun finds the same one.
  platform::FillRandom(loaded.key, station_file.role.location_base);
  std::string digits;
  for (const std::uint8_t byte : loaded.key) {
    digits += kHex[byte >> 4];
    digits += kHex[byte & 0xFu];
  }
  file.Truncate(0);
  file.Rewind();
  file.Write(digits);
  file.Sync();
  if (!file.created()) file.SyncEntry();
  file.Close();
  loaded.replaced = was_there;
  return loaded;
}

}  // namespace tarnvel

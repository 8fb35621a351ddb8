#include "radio/bulletin_list.h"

#include "ground/text.h"
#include "platform/file.h"
#include "platform/text_file.h"
#include "station/station_files.h"

namespace tarnvel {
std::string_view BulletinList::Name(std::uint32_t line) const {
  return std::string_view(bytes_).substr(lines_[line].start, lines_[line].length);
}

bool BulletinList::Holds(std::string_view distribution) {
  if (!loaded_) {
    platform::File file = platform::File::Open(
        files::kBulletinList.name, platform::OpenMode::kReadOnly, files::kBulletinList.role);
    bytes_ = ReadSettingsBytes(file, 0);
    file.Close();
    ForEachSettingLine(bytes_, [this](std::size_t start, std::size_t length) {
      // A line with a control byte names no distribution that can be sent to.
      if (!HasControlByte(std::string_view(bytes_).substr(start, length)))
        lines_.push_back(Line{start, length});
    });
    // A name listed twice is one entry: the first equal line decides.
    by_name_ = KeyIndex::Build(
        static_cast<std::uint32_t>(lines_.size()),
        [this](std::uint32_t l) { return HashBytes(Name(l)); },
        [this](std::uint32_t a, std::uint32_t b) { return Name(a) == Name(b); });
    loaded_ = true;
  }
  return !by_name_
              .Find(HashBytes(distribution),
                    [&](std::uint32_t l) { return Name(l) == distribution; })
              .empty();
}

}  // namespace tarnvel

#include "radio/bulletin_list.h"

#include "frame/locations.h"
#include "frame/text_file.h"

namespace tarnvel {
namespace {
constexpr platform::FileRole kBulletinListRole{"bulletin list", loc::kBulletinList};
}  // namespace

bool BulletinList::Holds(std::string_view distribution) {
  if (!names_) {
    TextFile file = TextFile::Open(kBulletinListName, kBulletinListRole);
    std::unordered_set<std::string> names;
    while (!file.AtEnd()) names.insert(file.ReadTextLine());
    file.Close();
    names_ = std::move(names);
  }
  // A name listed twice is one entry: the first equal line decides.
  return names_->contains(std::string(distribution));
}

}  // namespace tarnvel

#pragma once
// A list's entries grouped by key, for look-ups in constant expected time:
// an open-addressed table from key to group, and each group's entry numbers
// in list order, all groups in one array. Entries are numbered from 0 in
// list order; the keys themselves stay with the list.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ground/text.h"

namespace tarnvel {

// Hashes of a key as it is, and of the key as UpperCase makes it.
inline std::uint32_t HashBytes(std::string_view key) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
  return static_cast<std::uint32_t>((hash ^ (hash >> 29)) * 0xBF58476D1CE4E5B9ULL >> 32);
}
inline std::uint32_t HashUpperCase(std::string_view key) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : key)
    hash = (hash ^ static_cast<unsigned char>(UpperByte(c))) * 0x100000001B3ULL;
  return static_cast<std::uint32_t>((hash ^ (hash >> 29)) * 0xBF58476D1CE4E5B9ULL >> 32);
}

class KeyIndex {
 public:
  // hash_of(e) is entry e's key hash; same_key(a, b) whether entries a and b
  // have equal keys.
  template <typename HashOf, typename SameKey>
  static KeyIndex Build(std::uint32_t entries, HashOf hash_of, SameKey same_key);

  // The entries under the key with `hash` whose first entry is_key() accepts,
  // in list order; empty when there is no such key.
  template <typename IsKey>
  std::span<const std::uint32_t> Find(std::uint32_t hash, IsKey is_key) const;

  // The first entry of `group` numbered `from` or above, or kNone.
  static constexpr std::uint32_t kNone = UINT32_MAX;
  static std::uint32_t FirstFrom(std::span<const std::uint32_t> group, std::uint32_t from) {
    const auto at = std::lower_bound(group.begin(), group.end(), from);
    return at == group.end() ? kNone : *at;
  }

 private:
  struct Slot {
    std::uint32_t hash;
    std::uint32_t group_plus_one;  // 0: empty
  };

  std::uint32_t mask_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> group_starts_;  // group g: members_[starts[g], starts[g + 1])
  std::vector<std::uint32_t> members_;
};

template <typename HashOf, typename SameKey>
KeyIndex KeyIndex::Build(std::uint32_t entries, HashOf hash_of, SameKey same_key) {
  KeyIndex index;
  if (entries == 0) return index;
  // At most half full, so a probe ends after a few slots.
  index.slots_.assign(std::bit_ceil(2 * static_cast<std::size_t>(entries)), Slot{0, 0});
  index.mask_ = static_cast<std::uint32_t>(index.slots_.size() - 1);
  // Hashes first, so the slot of an entry a few ahead can be fetched while
  // this one is placed: a large list's table does not fit the cache.
  std::vector<std::uint32_t> group_of(entries);
  for (std::uint32_t entry = 0; entry < entries; ++entry) group_of[entry] = hash_of(entry);
  constexpr std::uint32_t kAhead = 8;
  std::vector<std::uint32_t> first_of_group;
  first_of_group.reserve(entries);
  for (std::uint32_t entry = 0; entry < entries; ++entry) {
    if (entry + kAhead < entries)
      __builtin_prefetch(&index.slots_[group_of[entry + kAhead] & index.mask_]);
    const std::uint32_t hash = group_of[entry];
    for (std::uint32_t at = hash & index.mask_;; at = (at + 1) & index.mask_) {
      Slot& slot = index.slots_[at];
      if (slot.group_plus_one == 0) {
        first_of_group.push_back(entry);
        slot = Slot{hash, static_cast<std::uint32_t>(first_of_group.size())};
        group_of[entry] = slot.group_plus_one - 1;
        break;
      }
      if (slot.hash == hash && same_key(first_of_group[slot.group_plus_one - 1], entry)) {
        group_of[entry] = slot.group_plus_one - 1;
        break;
      }
    }
  }
  // Counting sort by group; entries go in in list order, so each group is sorted.
  const std::size_t groups = first_of_group.size();
  index.group_starts_.assign(groups + 1, 0);
  for (const std::uint32_t group : group_of) ++index.group_starts_[group + 1];
  for (std::size_t g = 0; g < groups; ++g) index.group_starts_[g + 1] += index.group_starts_[g];
  std::vector<std::uint32_t>& next_place = first_of_group;  // reused: no longer needed
  std::copy(index.group_starts_.begin(), index.group_starts_.end() - 1, next_place.begin());
  index.members_.resize(entries);
  for (std::uint32_t entry = 0; entry < entries; ++entry)
    index.members_[next_place[group_of[entry]]++] = entry;
  return index;
}

template <typename IsKey>
std::span<const std::uint32_t> KeyIndex::Find(std::uint32_t hash, IsKey is_key) const {
  if (slots_.empty()) return {};
  for (std::uint32_t at = hash & mask_;; at = (at + 1) & mask_) {
    const Slot& slot = slots_[at];
    if (slot.group_plus_one == 0) return {};
    const std::uint32_t group = slot.group_plus_one - 1;
    const std::span<const std::uint32_t> members(members_.data() + group_starts_[group],
                                                 group_starts_[group + 1] - group_starts_[group]);
    if (slot.hash == hash && is_key(members.front())) return members;
  }
}

}  // namespace tarnvel

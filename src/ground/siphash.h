#pragma once
// SipHash-2-4: a keyed hash of 64 bits. Without the key nobody can choose a
// text whose hash equals another's, as anyone can for a CRC.

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnvel {

using SipKey = std::array<std::uint8_t, 16>;

// The hash of `bytes` under `key`, as the reference implementation's eight
// output bytes read as a little-endian word.
std::uint64_t SipHash24(const SipKey& key, std::string_view bytes);

}  // namespace tarnvel

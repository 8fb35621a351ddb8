#pragma once
// The packet password of the link: eight bytes of the packet header, the
// password's characters and zero bytes after them.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnvel {

inline constexpr std::size_t kPasswordOffset = 26;
inline constexpr std::size_t kPasswordSize = 8;

// The eight bytes of the header field for `password` (at most eight
// characters; a longer one is cut).
std::array<std::uint8_t, kPasswordSize> PasswordField(std::string_view password);

// Whether a packet header (at least 34 bytes) carries `password`: its field
// up to the first zero byte, compared without regard to case.
bool CarriesPassword(std::span<const std::uint8_t> header, std::string_view password);

}  // namespace tarnvel

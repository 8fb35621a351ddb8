/*
 * Writes the link password into its header field and checks a received header for it. Writing
 * keeps the password's case; only the check folds it.
 */
#include "fidonet/packet_password.h"

#include "ground/text.h"

namespace tarnvel {

std::array<std::uint8_t, kPasswordSize> PasswordField(std::string_view password) {
  std::array<std::uint8_t, kPasswordSize> field{};
  for (std::size_t i = 0; i < field.size() && i < password.size(); ++i) {
    field[i] = static_cast<std::uint8_t>(password[i]);
  }
  return field;
}

bool CarriesPassword(std::span<const std::uint8_t> header, std::string_view password) {
  // A short header is refused before any byte is read. A password longer than the field matches
  // nothing.
  if (header.size() < kPasswordOffset + kPasswordSize || password.size() > kPasswordSize)
    return false;
  std::size_t length = 0;
  while (length < kPasswordSize && header[kPasswordOffset + length] != 0) ++length;
  // An empty password matches only a field that begins with zero.
  if (length != password.size()) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const char written = static_cast<char>(header[kPasswordOffset + i]);
    if (UpperByte(written) != UpperByte(password[i])) return false;
  }
  return true;
}

}  // namespace tarnvel

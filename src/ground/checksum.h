#pragma once
// CRC-32 (the polynomial of zip and FidoNet mailers, reflected, 0xEDB88320):
// what tells a journal record or a file's first bytes from their damaged or
// replaced forms. Anyone can aim it: never where a sender chooses the bytes.

#include <cstdint>
#include <string_view>

namespace tarnvel {

std::uint32_t Crc32(std::string_view bytes);

}  // namespace tarnvel

/*
 * Builds ZIP archives in memory in two steps. StoredMember or DeflatedMember first turns content
 * into a ZipMember with its packed bytes, CRC and expanded size; ZipArchiveOf then writes the
 * members out and records where each one starts. The sizes and CRC in a ZipMember are written as
 * given, so a caller can also hand in a member whose fields do not match its bytes.
 */
#include "support/zip_archive.h"

#include <cstdint>

namespace tarnvel::testing {
namespace {

// The CRC-32 of `bytes` and then `zeros` NUL bytes.
std::uint32_t Crc32(const std::string& bytes, std::uint32_t zeros = 0) {
  std::uint32_t table[256];
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in only for a set bit, without a branch.
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    table[n] = c;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) crc = (crc >> 8) ^ table[(crc ^ static_cast<unsigned char>(c)) & 0xFF];
  // A NUL byte changes nothing in the index, so a long run of zeros is summed without ever being
  // held in memory.
  for (std::uint32_t i = 0; i < zeros; ++i) crc = (crc >> 8) ^ table[crc & 0xFF];
  return ~crc;
}

// Bits of a deflate stream, first bit in the lowest place of each byte.
class BitWriter {
 public:
  // Lowest bit first, as deflate wants its plain numbers: Bits(1, 2) sends 1, then 0.
  void Bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1u);
  }
  // A Huffman code goes most significant bit first.
  void Code(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1u);
  }
  std::string Done() { return bytes_; }

 private:
  void Bit(std::uint32_t bit) {
    // used_ is the place of the next bit. A new zero byte is begun only when a bit needs it, so
    // Done() has nothing to flush and the unused high bits of the last byte stay 0.
    if (used_ == 0) bytes_ += '\0';
    if (bit != 0) bytes_.back() = static_cast<char>(bytes_.back() | (1 << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string bytes_;
  int used_ = 0;
};

// A literal byte in the fixed codes.
void Literal(BitWriter& out, unsigned char byte) {
  // Bytes 0 to 143 have 8-bit codes from 0x30 and the rest 9-bit codes from 0x190: 'A' (65)
  // becomes 0x71, and 255 becomes 0x1FF.
  if (byte < 144) {
    out.Code(0x30u + byte, 8);
  } else {
    out.Code(0x190u + (byte - 144u), 9);
  }
}

// Low byte first, as ZIP stores its numbers: 0x5000 goes out as 00 50.
void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

ZipMember StoredMember(const std::string& name, const std::string& bytes) {
  return {name, bytes, 0, Crc32(bytes), static_cast<std::uint32_t>(bytes.size())};
}

ZipMember DeflatedMember(const std::string& name, const std::string& bytes, std::uint32_t zeros) {
  BitWriter out;
  out.Bits(1, 1);  // the last block
  out.Bits(1, 2);  // fixed codes
  for (const char c : bytes) Literal(out, static_cast<unsigned char>(c));
  std::uint32_t left = zeros;
  // A match copies from what is already written, so one literal zero has to come before the first
  // match at distance 1. With 600 zeros that is 1 literal, 2 matches (516 bytes) and 83 more
  // literals.
  if (left > 0) {
    Literal(out, 0);
    --left;
  }
  // Each match spends 13 bits on 258 bytes. Code 285 has no extra length bits, so the distance
  // code follows at once.
  for (; left >= 258; left -= 258) {
    out.Code(0xC5, 8);  // length 258 (code 285)
    out.Code(0, 5);     // distance 1
  }
  for (; left > 0; --left) Literal(out, 0);
  out.Code(0, 7);  // end of block
  // The CRC and size describe the expanded content, not the packed bytes.
  return {name, out.Done(), 8, Crc32(bytes, zeros),
          static_cast<std::uint32_t>(bytes.size() + zeros)};
}

std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  std::vector<ZipMember> stored;
  for (const auto& [name, bytes] : members) stored.push_back(StoredMember(name, bytes));
  return ZipArchiveOf(stored);
}

std::string ZipArchiveOf(const std::vector<ZipMember>& members) {
  // The hour sits from bit 11 up (0x5000 >> 11 = 10), the years since 1980 from bit 9 up (46 gives
  // 2026). A fixed stamp makes equal members give equal archives.
  constexpr std::uint32_t kDosTime = 0x5000;  // 10:00:00
  constexpr std::uint32_t kDosDate = 0x5D96;  // 22 December 2026
  std::string archive;
  std::string directory;
  for (const auto& [name, packed, method, crc, size] : members) {
    // Taken before the local header is appended, because the directory entry must point at that
    // header. After a first member named "a" with 5 packed bytes, the next offset is 30 + 1 + 5 =
    // 36.
    const auto offset = static_cast<std::uint32_t>(archive.size());
    const auto packed_size = static_cast<std::uint32_t>(packed.size());
    const std::uint32_t version = method == 0 ? 10 : method == 8 ? 20 : 46;
    const auto name_length = static_cast<std::uint32_t>(name.size());
    Put32(archive, 0x04034B50);  // local file header
    Put16(archive, version);     // version needed
    Put16(archive, 0);           // flags
    Put16(archive, method);
    Put16(archive, kDosTime);
    Put16(archive, kDosDate);
    Put32(archive, crc);
    Put32(archive, packed_size);
    Put32(archive, size);
    Put16(archive, name_length);
    Put16(archive, 0);
    archive += name + packed;

    Put32(directory, 0x02014B50);  // central directory entry
    Put16(directory, 20);          // made by
    Put16(directory, version);
    Put16(directory, 0);
    Put16(directory, method);
    Put16(directory, kDosTime);
    Put16(directory, kDosDate);
    Put32(directory, crc);
    Put32(directory, packed_size);
    Put32(directory, size);
    Put16(directory, name_length);
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += name;
  }
  // Also taken before appending: the end record needs the place where the directory begins.
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054B50);  // end of central directory
  Put16(archive, 0);
  Put16(archive, 0);
  // Entries on this disk, then in the whole archive; with a single disk both are the same. The
  // field holds at most 65535.
  Put16(archive, static_cast<std::uint32_t>(members.size()));
  Put16(archive, static_cast<std::uint32_t>(members.size()));
  Put32(archive, static_cast<std::uint32_t>(directory.size()));
  Put32(archive, directory_offset);
  Put16(archive, 0);
  return archive;
}

}  // namespace tarnvel::testing

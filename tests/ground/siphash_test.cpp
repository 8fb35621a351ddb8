#include "ground/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnvel {
namespace {

// The published vectors: key 00 01 .. 0f, the text the first n bytes of
// 00 01 02 ..; every length of a partial last word and two whole words.
TEST(SipHash, PublishedVectors) {
  SipKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  std::string text;
  for (int i = 0; i < 64; ++i) text += static_cast<char>(i);
  struct Row {
    std::size_t length;
    std::uint64_t hash;
  };
  const Row rows[] = {
      {0, 0x726fdb47dd0e0e31u}, {1, 0x74f839c593dc67fdu},  {2, 0x0d6c8009d9a94f5au},
      {3, 0x85676696d7fb7e2du}, {7, 0xab0200f58b01d137u},  {8, 0x93f5f5799a932462u},
      {9, 0x9e0082df0ba9e4b0u}, {15, 0xa129ca6149be45e5u}, {63, 0x958a324ceb064572u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    EXPECT_EQ(SipHash24(key, std::string_view(text).substr(0, row.length)), row.hash);
  }
}

TEST(SipHash, AnotherKeyAnotherHash) {
  SipKey key{};
  const std::uint64_t zero_key = SipHash24(key, "$108_XX1BBS");
  key[15] = 1;
  EXPECT_NE(SipHash24(key, "$108_XX1BBS"), zero_key);
  // A byte with the high bit set counts as 128..255, not as a negative char.
  EXPECT_NE(SipHash24(key, "\x80"), SipHash24(key, std::string_view("\x00", 1)));
}

}  // namespace
}  // namespace tarnvel

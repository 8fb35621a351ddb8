/*
 * Hashes bytes under a 16-byte key: the key seeds four state words, each full eight bytes are
 * absorbed with two rounds, and four further rounds finish the hash. Words are put together byte
 * by byte, so the result does not depend on the machine's byte order.
 */
#include "ground/siphash.h"

#include <bit>

namespace tarnvel {
namespace {

// Eight bytes from `at` as a little-endian word.
std::uint64_t WordAt(const std::uint8_t* at, std::size_t count = 8) {
  std::uint64_t word = 0;
  // The byte is widened before the shift, which can reach 56 bits. Bytes beyond `count` stay zero.
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{at[i]} << (8 * i);
  return word;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void Absorb(std::uint64_t word) {
    v3 ^= word;
    Round();
    Round();
    v0 ^= word;
  }
};

}  // namespace

std::uint64_t SipHash24(const SipKey& key, std::string_view bytes) {
  const std::uint64_t k0 = WordAt(key.data());
  const std::uint64_t k1 = WordAt(key.data() + 8);
  SipState state{k0 ^ 0x736f6d6570736575u, k1 ^ 0x646f72616e646f6du, k0 ^ 0x6c7967656e657261u,
                 k1 ^ 0x7465646279746573u};
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // 20 bytes give 16 here and leave 4 for the last word; with 16 bytes the last word holds only
  // the length.
  const std::size_t whole = bytes.size() - bytes.size() % 8;
  for (std::size_t at = 0; at < whole; at += 8) state.Absorb(WordAt(data + at));
  // The last word: the bytes left over and the length's low byte on top.
  state.Absorb(WordAt(data + whole, bytes.size() - whole) | (std::uint64_t{bytes.size()} << 56));
  // Sets the finishing rounds apart from those that absorb input.
  state.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) state.Round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace tarnvel

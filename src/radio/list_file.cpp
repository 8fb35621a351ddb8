#include "radio/list_file.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace tarnvel {
namespace {
// As large as a line reader's block: a list is read with the same calls.
constexpr std::size_t kBlock = 64 * 1024;
}  // namespace

std::string ReadListBytes(platform::File& file, std::size_t expected_size) {
  // Blocks first and one copy at the end: no buffer grows by doubling, so a
  // large list touches little more memory than twice its size.
  const std::size_t first = std::max(kBlock, expected_size + 1);
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  std::vector<std::size_t> filled;
  std::size_t total = 0;
  for (std::size_t size = first;; size = kBlock) {
    blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(size));
    std::size_t got = 0;
    bool ended = false;
    while (got < size) {
      const std::size_t more = file.Read(std::span(blocks.back().get() + got, size - got));
      if (more == 0) {
        ended = true;
        break;
      }
      // Nothing after a Ctrl-Z is data: no need to read on.
      if (std::memchr(blocks.back().get() + got, kCtrlZ, more) != nullptr) ended = true;
      got += more;
      if (ended) break;
    }
    filled.push_back(got);
    total += got;
    if (ended) break;
  }
  std::string bytes;
  bytes.reserve(total);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string_view block(reinterpret_cast<const char*>(blocks[i].get()), filled[i]);
    const std::size_t ctrl_z = block.find(kCtrlZ);
    bytes.append(block.substr(0, ctrl_z));
    if (ctrl_z != std::string_view::npos) break;
  }
  return bytes;
}

}  // namespace tarnvel

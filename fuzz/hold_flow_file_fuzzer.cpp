// The hold flow file over any bytes, read in pieces of any size: its lines
// cover the input exactly and in order, a line names a file just when the
// rules written out plainly say so (no control byte, at most 4096 bytes),
// and what remains once some lines are out is the input without them and
// the blank ones, every kept line byte for byte. Memory stays bounded: the
// input repeated to megabytes is read and copied within a fixed allowance.

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fidonet/hold_flow_file.h"
#include "fuzz/fuzz_support.h"

namespace {

using tarnvel::FlowAction;

// The bytes of `text` repeated `times`, at most `piece` a read.
tarnvel::FlowBytes BytesOf(const std::string& text, std::size_t piece, std::int64_t times = 1) {
  return [&text, piece, times](std::int64_t offset, std::span<std::uint8_t> buffer) {
    const auto size = static_cast<std::int64_t>(text.size());
    if (size == 0 || offset >= size * times) return std::size_t{0};
    const auto at = static_cast<std::size_t>(offset % size);
    const std::size_t count = std::min({buffer.size(), piece, text.size() - at});
    std::copy_n(text.data() + at, count, buffer.data());
    return count;
  };
}

struct ModelLine {
  std::string bytes;
  bool names = false;
  bool blank = false;
  std::string path;
};

std::vector<ModelLine> ModelFlowLines(std::string_view data) {
  std::vector<ModelLine> lines;
  while (!data.empty()) {
    const std::size_t lf = data.find('\n');
    ModelLine line;
    line.bytes = std::string(data.substr(0, lf == std::string_view::npos ? data.size() : lf + 1));
    data.remove_prefix(line.bytes.size());
    std::string text = line.bytes;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const bool prefixed = !text.empty() && (text[0] == '^' || text[0] == '#');
    const bool names_kind = prefixed || (!text.empty() && text[0] != '~' && text[0] != '!');
    const std::string path = prefixed ? text.substr(1) : text;
    line.blank = text.empty() || (names_kind && path.empty());
    const bool control = std::any_of(path.begin(), path.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    line.names = names_kind && !path.empty() && path.size() <= tarnvel::kFlowNameLimit && !control;
    if (line.names) line.path = path;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t piece = size == 0 || data[0] % 4 == 0 ? std::size_t{1} << 20 : data[0] % 7 + 1;
  const std::vector<ModelLine> model = ModelFlowLines(input);

  tarnvel::FlowLineReader reader(BytesOf(input, piece));
  std::vector<std::size_t> done;
  std::int64_t offset = 0;
  std::size_t number = 0;
  for (tarnvel::FlowLine line; reader.Next(line); ++number) {
    FUZZ_CHECK(number < model.size(), "no more lines than the input holds");
    const ModelLine& expected = model[number];
    FUZZ_CHECK(line.offset == offset, "lines follow each other");
    FUZZ_CHECK(line.length == static_cast<std::int64_t>(expected.bytes.size()),
               "a line ends at its LF");
    FUZZ_CHECK(line.ended == (expected.bytes.back() == '\n'), "only the last may lack its end");
    FUZZ_CHECK(tarnvel::NamesFile(line) == expected.names, "names a file as the rules say");
    FUZZ_CHECK((line.action == FlowAction::kBlank) == expected.blank, "blank as the rules say");
    if (expected.names) {
      FUZZ_CHECK(line.path == expected.path, "the name is the line's own");
      // Every other named line is taken out.
      if (number % 2 == 0) done.push_back(number);
    }
    offset += line.length;
  }
  FUZZ_CHECK(number == model.size() && offset == static_cast<std::int64_t>(size),
             "the lines cover the input");

  std::string expected_remaining;
  for (std::size_t i = 0; i < model.size(); ++i) {
    if (model[i].blank || std::binary_search(done.begin(), done.end(), i)) continue;
    expected_remaining += model[i].bytes;
    if (expected_remaining.back() != '\n') expected_remaining += "\r\n";
  }
  std::string remaining;
  const tarnvel::FlowRewrite rewrite = tarnvel::WriteRemainingFlow(
      BytesOf(input, piece), done, [&](std::string_view bytes) { remaining += bytes; });
  FUZZ_CHECK(remaining == expected_remaining, "what remains is the lines kept, byte for byte");
  FUZZ_CHECK(rewrite.size == static_cast<std::int64_t>(remaining.size()), "its size told");
  FUZZ_CHECK(rewrite.changed == (remaining != input), "a change told");

  // The input over and over, to a megabyte and more: a block, a line's name
  // and a piece of copy at a time, never what was read before. Inputs of
  // many short lines are left out, for the fuzzer's speed.
  const auto times = static_cast<std::int64_t>((1u << 20) / std::max<std::size_t>(size, 1) + 1);
  if (size > 0 && static_cast<std::int64_t>(model.size()) * times <= (1 << 16)) {
    constexpr std::size_t kAllowance = 384 * 1024;
    const std::size_t whole = std::size_t{1} << 20;
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    tarnvel::FlowLineReader long_reader(BytesOf(input, whole, times));
    for (tarnvel::FlowLine line; long_reader.Next(line);) {
      FUZZ_CHECK(__sanitizer_get_current_allocated_bytes() < before + kAllowance,
                 "reading holds a bounded amount");
    }
    tarnvel::WriteRemainingFlow(BytesOf(input, whole, times), {}, [&](std::string_view) {
      FUZZ_CHECK(__sanitizer_get_current_allocated_bytes() < before + kAllowance,
                 "copying holds a bounded amount");
    });
  }
  return 0;
}

// The DOS line rules on any bytes, read both ways the gateway reads a text
// file: line by line through the block reader (the export file, the control
// file) and whole, then walked in memory (the station lists). Both must give
// the lines of the plain model, and stop at the same Ctrl-Z.
//
// Input: the file's bytes.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/file.h"
#include "platform/text_file.h"
#include "radio/list_file.h"

namespace {

constexpr tarnvel::platform::FileRole kRole{"fuzz input", 0};

std::vector<std::string> ReadLineByLine() {
  tarnvel::TextFile file = tarnvel::TextFile::Open("lines.txt", kRole);
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(file.ReadTextLine());
  file.Close();
  return lines;
}

std::vector<std::string> ReadWhole() {
  tarnvel::platform::File file =
      tarnvel::platform::File::Open("lines.txt", tarnvel::platform::OpenMode::kReadOnly, kRole);
  const std::string bytes = tarnvel::ReadListBytes(file, 0);
  file.Close();
  std::vector<std::string> lines;
  tarnvel::ForEachLine(bytes, [&](std::size_t start, std::size_t length) {
    lines.emplace_back(bytes.substr(start, length));
  });
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  tarnvel::fuzz::EnterScratchDir();
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  tarnvel::fuzz::WriteFile("lines.txt", data);
  const std::vector<std::string> model = tarnvel::fuzz::ModelLines(data);
  FUZZ_CHECK(ReadLineByLine() == model, "the line reader differs from the line rules");
  FUZZ_CHECK(ReadWhole() == model, "the station lists' walk differs from the line rules");
  return 0;
}

// The line rules on any bytes, read both ways the gateway reads a text file:
// line by line through the block reader (the export file, by the DOS rules)
// and whole, then walked in memory (the control file and the station lists,
// by the settings rules, where an LF ends a line too). Each must give the
// lines of its plain model, and both stop at the same Ctrl-Z.
//
// Input: the file's bytes.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/file.h"
#include "platform/text_file.h"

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
  const std::string bytes = tarnvel::ReadSettingsBytes(file, 0);
  file.Close();
  std::vector<std::string> lines;
  tarnvel::ForEachSettingLine(bytes, [&](std::size_t start, std::size_t length) {
    lines.emplace_back(bytes.substr(start, length));
  });
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  tarnvel::fuzz::EnterScratchDir();
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  tarnvel::fuzz::WriteFile("lines.txt", data);
  FUZZ_CHECK(ReadLineByLine() == tarnvel::fuzz::ModelLines(data),
             "the line reader differs from the DOS line rules");
  FUZZ_CHECK(ReadWhole() == tarnvel::fuzz::ModelSettingLines(data),
             "the settings files' walk differs from the settings line rules");
  return 0;
}

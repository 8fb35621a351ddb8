// ReadTextLine and the control-file reader on any bytes. The lines must be
// those of the line rules (CR ends a line unless it follows an LF, LFs after
// it are skipped, 255 characters at most, Ctrl-Z ends the data; the control
// file ends a line at an LF too), reading past
// the end is code 62, and the settings read must be those the lines say. The
// same bytes are read once more behind lines that fill the first 64 KiB read
// block but for the input's first few hundred bytes, so that its lines run
// across the block's end.

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "ground/fatal_error.h"
#include "ground/text.h"
#include "platform/text_file.h"
#include "station/control_file.h"

namespace {

using tarnvel::fuzz::EnterScratchDir;
using tarnvel::fuzz::WriteFile;

constexpr tarnvel::platform::FileRole kRole{"fuzz input", 0};
constexpr std::size_t kReadBlock = 64 * 1024;

// One line of letters, then lines of 255 characters, `size` bytes in all:
// a line cut at 255 characters takes nothing of what follows, so the lines of
// what follows are its own.
std::string Padding(std::size_t size) {
  const std::size_t cut_lines = (size - 2) / 255;
  std::string padding(size - 2 - 255 * cut_lines, 'a');
  padding += "\r\n";
  padding.append(255 * cut_lines, 'z');
  return padding;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  EnterScratchDir();
  const std::string_view data(reinterpret_cast<const char*>(bytes), size);
  WriteFile("input.txt", data);
  const std::vector<std::string> expected = tarnvel::fuzz::ModelLines(data);

  tarnvel::TextFile file = tarnvel::TextFile::Open("input.txt", kRole);
  std::vector<std::string> lines;
  while (!file.AtEnd()) {
    lines.push_back(file.ReadTextLine());
    FUZZ_CHECK(lines.back().size() <= tarnvel::kMaxLineLength, "a line longer than 255 characters");
    FUZZ_CHECK(lines.size() <= expected.size(), "more lines than the rules give");
  }
  FUZZ_CHECK(lines == expected, "lines differ from the line rules");
  bool past_end = false;
  try {
    file.ReadTextLine();
  } catch (const tarnvel::FatalFailure& failure) {
    past_end = failure.code == tarnvel::code::kInputPastEnd;
  }
  FUZZ_CHECK(past_end, "reading past the end is not code 62");
  file.Close();

  // Behind lines that end up to 300 bytes before the block's end.
  if (size > 0) {
    const std::size_t padding_size = kReadBlock - 1 - bytes[0] % 300u;
    WriteFile("padded.txt", Padding(padding_size) + std::string(data));
    tarnvel::TextFile padded = tarnvel::TextFile::Open("padded.txt", kRole);
    const std::size_t cut_lines = (padding_size - 2) / 255;
    FUZZ_CHECK(padded.ReadTextLineView() == std::string(padding_size - 2 - 255 * cut_lines, 'a'),
               "the padding's first line differs");
    for (std::size_t line = 0; line < cut_lines; ++line) {
      FUZZ_CHECK(padded.ReadTextLineView() == std::string(255, 'z'),
                 "a line of the padding differs");
    }
    for (const std::string& line : expected) {
      FUZZ_CHECK(!padded.AtEnd() && padded.ReadTextLineView() == line,
                 "lines across the read block's end differ from the line rules");
    }
    FUZZ_CHECK(padded.AtEnd(), "more lines across the read block's end than the rules give");
  }

  // The same bytes as a control file, read by the settings line rules.
  std::vector<std::string> setting_lines;
  for (const std::string& line : tarnvel::fuzz::ModelSettingLines(data)) {
    if (line.empty() || line[0] != '\'') setting_lines.push_back(line);
  }
  WriteFile("qrelay.ctl", data);
  try {
    const tarnvel::GatewayConfig config = tarnvel::ControlFile::Read("qrelay.ctl");
    FUZZ_CHECK(setting_lines.size() <= 20, "more than 20 setting lines were taken");
    bool log = false;
    std::string area;
    std::string password;
    for (const std::string& line : setting_lines) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      const std::string key = tarnvel::UpperCase(line.substr(0, equals + 1));
      if (key == "LOG=") log = true;
      if (key == "AREA=") area = tarnvel::UpperCase(line.substr(equals + 1));
      if (key == "PASSWORD=") password = tarnvel::UpperCase(line.substr(equals + 1));
    }
    FUZZ_CHECK(password.size() <= 8, "a password over 8 characters was taken");
    FUZZ_CHECK(config.PASSWORD == password, "the last PASSWORD= line does not win");
    FUZZ_CHECK(config.LogEnabled == log, "LOG= does not decide logging");
    FUZZ_CHECK(config.AREA == area, "the last AREA= line does not win");
    for (const std::string* field :
         {&config.BBSNET, &config.BBSNODE, &config.POINTNET, &config.POINTNODE, &config.AREA,
          &config.ORIGIN, &config.DIRIN, &config.DIROUT, &config.INBOUND, &config.OUTBOUND,
          &config.MYCALL, &config.HIER, &config.PASSWORD}) {
      FUZZ_CHECK(*field == tarnvel::UpperCase(*field), "a setting is not upper case");
    }
    FUZZ_CHECK(config.OwnSeenBy == config.BBSNET + "/" + config.BBSNODE, "OwnSeenBy");
    FUZZ_CHECK(config.AreaLine == (area.empty() ? std::string() : "AREA:" + area), "AreaLine");
  } catch (const tarnvel::FatalFailure& failure) {
    // Too many setting lines, or a password the packet header has no room for.
    std::string last_password;
    for (const std::string& line : setting_lines) {
      const std::size_t equals = line.find('=');
      if (equals != std::string::npos &&
          tarnvel::UpperCase(line.substr(0, equals + 1)) == "PASSWORD=") {
        last_password = line.substr(equals + 1);
      }
    }
    const bool too_many = setting_lines.size() > 20;
    FUZZ_CHECK(failure.code == tarnvel::code::kOutOfRange && (too_many || last_password.size() > 8),
               "the control file failed for another reason than too many setting lines or a long "
               "password");
    FUZZ_CHECK(too_many || failure.location == 250,
               "a long password stops the run at its own place");
  }
  return 0;
}

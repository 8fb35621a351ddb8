/*
 * Turns the control file's lines into a filled GatewayConfig. Read drops the comment lines, keeps
 * the others with their line numbers, and applies them in file order through one table of keys and
 * a short list of switches. A line that sets nothing is handed back to a caller that asks for it,
 * while too many lines or too long a password end in FatalError. The derived texts come last,
 * since they are joined from the finished fields.
 */
#include "station/control_file.h"

#include <string>
#include <utility>
#include <vector>

#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "ground/text.h"
#include "platform/command_tail.h"
#include "platform/text_file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr SettingKey kKeys[] = {
    {"BBSNET=", &GatewayConfig::BBSNET},     {"BBSNODE=", &GatewayConfig::BBSNODE},
    {"POINTNET=", &GatewayConfig::POINTNET}, {"POINTNODE=", &GatewayConfig::POINTNODE},
    {"AREA=", &GatewayConfig::AREA},         {"FIDONODE=", &GatewayConfig::FIDONODE},
    {"ORIGIN=", &GatewayConfig::ORIGIN},     {"DIRIN=", &GatewayConfig::DIRIN},
    {"DIROUT=", &GatewayConfig::DIROUT},     {"INBOUND=", &GatewayConfig::INBOUND},
    {"OUTBOUND=", &GatewayConfig::OUTBOUND}, {"MYCALL=", &GatewayConfig::MYCALL},
    {"HIER=", &GatewayConfig::HIER},         {"PASSWORD=", &GatewayConfig::PASSWORD},
};
// The packet header has eight bytes for it.
constexpr std::size_t kLongestPassword = 8;

// Whether the line set a key.
bool ApplySettingLine(GatewayConfig& config, std::string_view line) {
  // The first "=" splits the line, so a value may hold more of them. Nothing is trimmed: "AREA =X"
  // gives the key "AREA =", which matches no row.
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;  // no key at all
  const std::string key = UpperCase(line.substr(0, equals + 1));
  const std::string value = UpperCase(line.substr(equals + 1));
  // Switches: any value turns them on.
  for (const auto& [switch_key, field] : {std::pair{kLogKey, &GatewayConfig::LogEnabled},
                                          std::pair{kMsgidKey, &GatewayConfig::MsgidEnabled},
                                          std::pair{kHoldFlowKey, &GatewayConfig::HoldFlowEnabled},
                                          std::pair{kChrsKey, &GatewayConfig::ChrsEnabled}}) {
    if (key == switch_key) {
      config.*field = true;
      return true;
    }
  }
  for (const SettingKey& row : kKeys) {
    if (key == row.key) {
      config.*row.field = value;
      return true;
    }
  }
  return false;
}

}  // namespace

std::span<const SettingKey> SettingKeys() { return kKeys; }

void DeriveSettings(GatewayConfig& config) {
  config.OwnSeenBy = config.BBSNET + "/" + config.BBSNODE;
  // With both nets 2 and POINTNODE 105 this is "105"; with POINTNET 3 it is "3/105".
  config.SecondSeenBy = config.BBSNET == config.POINTNET ? config.POINTNODE
                                                         : config.POINTNET + "/" + config.POINTNODE;
  config.AreaLine = "AREA:" + config.AREA;
  // "AREA:" alone is five characters, so only an empty AREA falls below six.
  if (config.AreaLine.size() < 6) config.AreaLine.clear();
}

std::string KeylessLineWords(const KeylessLine& line) {
  return "Control file line " + std::to_string(line.number) + " sets no key: " + line.text;
}

GatewayConfig ControlFile::Read(std::string_view name, std::vector<KeylessLine>* keyless) {
  const std::string shown = UpperCase(name);
  std::vector<std::string> lines;
  try {
    lines = ReadSettingLines(name, files::kControlFile.role);
  } catch (FatalFailure& failure) {
    // A scheduler may have started the run elsewhere than in the station.
    const bool relative =
        !StartsWith(name, "/") && !StartsWith(name, "\\") && !(name.size() > 1 && name[1] == ':');
    // The failure is caught by reference, so the words added here travel on with the rethrow. A
    // name with a drive colon, even "C:X", does not count as relative.
    if (failure.code == code::kFileNotFound && relative)
      failure.plain_words += " (the gateway was started in " + platform::WorkingDirectory() + ")";
    throw;
  }
  std::vector<std::string> setting_lines;
  std::vector<int> numbers;  // of the setting lines
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    if (StartsWith(line, "'")) continue;
    // Tested before the line is added: twenty lines pass and the next one fails. Comments were
    // skipped above, but a blank line takes a place.
    if (static_cast<int>(setting_lines.size()) == kMaxSettingLines) {
      FatalError(code::kOutOfRange, loc::kTooManySettingLines,
                 "too many setting lines in the control file (at most 20): " + shown);
    }
    setting_lines.push_back(std::move(line));
    // The index in the whole file, so that a keyless line is reported under the number an editor
    // shows.
    numbers.push_back(static_cast<int>(i) + 1);
  }

  GatewayConfig config;
  for (std::size_t i = 0; i < setting_lines.size(); ++i) {
    const std::string& line = setting_lines[i];
    const bool blank = line.find_first_not_of(' ') == std::string::npos;
    if (!ApplySettingLine(config, line) && !blank && keyless != nullptr)
      keyless->push_back(KeylessLine{numbers[i], line});
  }
  // Checked after the loop, so only the PASSWORD= that won counts; a long one overridden by a
  // later short one does no harm.
  if (config.PASSWORD.size() > kLongestPassword) {
    FatalError(code::kOutOfRange, loc::kPasswordTooLong,
               "PASSWORD= " + config.PASSWORD + " is longer than 8 characters: " + shown);
  }
  DeriveSettings(config);
  return config;
}

}  // namespace tarnvel

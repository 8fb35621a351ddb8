#include "station/control_file.h"

#include <string>
#include <vector>

#include "ground/fatal_error.h"
#include "ground/locations.h"
#include "ground/text.h"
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

void ApplySettingLine(GatewayConfig& config, std::string_view line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return;  // no key at all
  const std::string key = UpperCase(line.substr(0, equals + 1));
  const std::string value = UpperCase(line.substr(equals + 1));
  if (key == kLogKey) {
    config.LogEnabled = true;  // whatever the value says
    return;
  }
  if (key == kMsgidKey) {
    config.MsgidEnabled = true;  // likewise
    return;
  }
  if (key == kHoldFlowKey) {
    config.HoldFlowEnabled = true;  // likewise
    return;
  }
  if (key == kChrsKey) {
    config.ChrsEnabled = true;  // likewise
    return;
  }
  for (const SettingKey& row : kKeys) {
    if (key == row.key) {
      config.*row.field = value;
      return;
    }
  }
}

}  // namespace

std::span<const SettingKey> SettingKeys() { return kKeys; }

void DeriveSettings(GatewayConfig& config) {
  config.OwnSeenBy = config.BBSNET + "/" + config.BBSNODE;
  config.SecondSeenBy = config.BBSNET == config.POINTNET ? config.POINTNODE
                                                         : config.POINTNET + "/" + config.POINTNODE;
  config.AreaLine = "AREA:" + config.AREA;
  if (config.AreaLine.size() < 6) config.AreaLine.clear();
}

GatewayConfig ControlFile::Read(std::string_view name) {
  const std::string shown = UpperCase(name);
  TextFile file = TextFile::Open(name, files::kControlFile.role);
  std::vector<std::string> setting_lines;
  while (!file.AtEnd()) {
    std::string line = file.ReadTextLine();
    if (StartsWith(line, "'")) continue;
    if (static_cast<int>(setting_lines.size()) == kMaxSettingLines) {
      FatalError(code::kOutOfRange, loc::kTooManySettingLines,
                 "too many setting lines in the control file (at most 20): " + shown);
    }
    setting_lines.push_back(std::move(line));
  }
  file.Close();

  GatewayConfig config;
  for (const std::string& line : setting_lines) ApplySettingLine(config, line);
  if (config.PASSWORD.size() > kLongestPassword) {
    FatalError(code::kOutOfRange, loc::kPasswordTooLong,
               "PASSWORD= " + config.PASSWORD + " is longer than 8 characters: " + shown);
  }
  DeriveSettings(config);
  return config;
}

}  // namespace tarnvel

#include "radio/import_record.h"

#include "frame/locations.h"
#include "frame/text.h"
#include "platform/file_system.h"
#include "settings/fts_date.h"

namespace tarnvel {
namespace {

constexpr platform::FileRole kImportFileRole{"import file", loc::kImportFile};
constexpr std::string_view kSysop = "SYSOP";

// " $" and the BID "123_XX0GW"; the dollar sign alone without a call sign.
std::string BidSuffix(std::string_view number, std::string_view mycall) {
  std::string suffix = " $";
  if (!mycall.empty()) suffix += std::string(number) + "_" + std::string(mycall);
  return suffix;
}

}  // namespace

std::string RoutingLine(std::string_view number, std::string_view mycall, std::string_view hier,
                        const platform::ClockReading& now) {
  const std::string n(number);
  return "R:" + TodaysDateText(now) + "/" + CurrentTimeText(now) + "L @:" + std::string(mycall) +
         "." + std::string(hier) + " #:" + n + " $:" + n + "_" + std::string(mycall);
}

std::string ImportRecord::Build(const GatewayConfig& config, const platform::ClockReading& now,
                                BulletinList& bulletins) const {
  std::string_view kind = kPersonalKind;
  bool suffix = false;
  const bool to_sysop = StartsWith(to_key, kSysop);
  const std::size_t at = to_key.find('@');
  if (at != std::string::npos && at > 0 && !to_sysop &&
      bulletins.Holds(std::string_view(to_key).substr(at + 1))) {
    kind = kBulletinKind;
    suffix = true;
  }
  if (to_sysop) suffix = true;  // once, and the kind stays personal

  std::string record(kind);
  record += to_key + " < " + sender;
  if (suffix) record += BidSuffix(number, config.MYCALL);
  record += "\r\n" + subject + "\r\n";
  if (!config.MYCALL.empty()) {
    record += RoutingLine(number, config.MYCALL, config.HIER, now) + "\r\n";
  }
  record += text;
  if (!text.empty() && !text.ends_with("\r\n")) record += "\r\n";
  record += kEndLine;
  return record;
}

void ImportRecord::Append(const GatewayConfig& config, const platform::Clock& clock,
                          BulletinList& bulletins) const {
  // The list is read, and may fail, before the import file is touched.
  const std::string record = Build(config, clock.Now(), bulletins);
  platform::File file =
      platform::File::Open(config.DIROUT, platform::OpenMode::kReadWriteCreate, kImportFileRole);
  file.SeekToEnd();
  file.WriteWhole(record);
  file.Close();
}

}  // namespace tarnvel

#include "radio/reject_file.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "frame/locations.h"
#include "platform/file_system.h"

namespace tarnvel {
namespace {
constexpr platform::FileRole kRejectRole{"reject file", loc::kRejectFile};
constexpr platform::FileRole kExportRole{"export file", loc::kExportFile};
}  // namespace

void KeepRejected(std::string_view export_name, std::int64_t begin, std::int64_t end) {
  std::string lines;
  {
    platform::File source = platform::File::Open(export_name, platform::OpenMode::kReadOnly, kExportRole);
    source.Seek(begin);
    std::array<std::uint8_t, 64 * 1024> buffer{};
    while (source.Position() < end) {
      const auto wanted = static_cast<std::size_t>(
          std::min<std::int64_t>(end - source.Position(), static_cast<std::int64_t>(buffer.size())));
      const std::size_t got = source.Read(std::span(buffer).first(wanted));
      if (got == 0) break;
      lines.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    }
    source.Close();
  }
  if (lines.size() < 2 || lines.compare(lines.size() - 2, 2, "\r\n") != 0) {
    lines += lines.empty() || lines.back() != '\r' ? "\r\n" : "\n";
  }
  platform::File reject =
      platform::File::Open(kRejectFileName, platform::OpenMode::kReadWriteCreate, kRejectRole);
  const std::int64_t length = reject.SeekToEnd();
  // A message cut short by a run killed while writing it keeps its own
  // lines: the next one starts after a line end, not glued to the broken one.
  if (length > 0) {
    std::uint8_t last = 0;
    reject.Seek(length - 1);
    if (reject.Read(std::span(&last, 1)) == 1 && last != '\n') lines.insert(0, "\r\n");
  }
  reject.WriteWhole(lines);
  reject.Close();
}

}  // namespace tarnvel

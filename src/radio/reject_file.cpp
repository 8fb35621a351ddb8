#include "radio/reject_file.h"

#include <cstdint>
#include <string>

#include "frame/locations.h"
#include "platform/file_system.h"

namespace tarnvel {
namespace {
constexpr platform::FileRole kRejectRole{"reject file", loc::kRejectFile};
constexpr platform::FileRole kExportRole{"export file", loc::kExportFile};
}  // namespace

void KeepRejected(std::string_view export_name, std::int64_t begin, std::int64_t end) {
  platform::File source = platform::File::Open(export_name, platform::OpenMode::kReadOnly, kExportRole);
  std::string lines = source.ReadAt(begin, static_cast<std::size_t>(end - begin));
  source.Close();
  if (lines.size() < 2 || lines.compare(lines.size() - 2, 2, "\r\n") != 0) {
    lines += lines.empty() || lines.back() != '\r' ? "\r\n" : "\n";
  }
  platform::File reject =
      platform::File::Open(kRejectFileName, platform::OpenMode::kReadWriteCreate, kRejectRole);
  const std::int64_t length = reject.SeekToEnd();
  // A message cut short by a run killed while writing it keeps its own
  // lines: the next one starts after a line end, not glued to the broken one.
  if (length > 0 && reject.ReadAt(length - 1, 1) != "\n") lines.insert(0, "\r\n");
  reject.WriteWhole(lines);
  reject.Close();
}

}  // namespace tarnvel

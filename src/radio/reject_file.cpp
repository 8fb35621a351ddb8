#include "radio/reject_file.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "ground/fatal_error.h"
#include "platform/file.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

// A message is copied in blocks of this size, so memory stays flat whatever
// its length; most messages take one block, one read and one write.
constexpr std::int64_t kCopyBlock = 64 * 1024;

// The line end a message still needs, from its last two bytes.
std::string_view MissingLineEnd(std::string_view tail) {
  if (tail.size() == 2 && tail == "\r\n") return "";
  return !tail.empty() && tail.back() == '\r' ? "\n" : "\r\n";
}

std::string LastTwo(std::string_view before, std::string_view block) {
  std::string tail(before);
  tail += block.substr(block.size() - std::min<std::size_t>(block.size(), 2));
  return tail.substr(tail.size() - std::min<std::size_t>(tail.size(), 2));
}

// Whether `block` holds an LF that follows neither a CR nor another LF;
// `before` is the byte in front of the block (0 at the start).
bool HoldsBareLf(std::string_view block, char before) {
  for (std::size_t at = block.find('\n'); at != std::string_view::npos;
       at = block.find('\n', at + 1)) {
    const char previous = at == 0 ? before : block[at - 1];
    if (previous != '\r' && previous != '\n') return true;
  }
  return false;
}

}  // namespace

KeptRejected KeepRejected(std::string_view export_name, std::int64_t begin, std::int64_t end) {
  platform::File source =
      platform::File::Open(export_name, platform::OpenMode::kReadOnly, files::kExportFile.role);
  std::int64_t at = begin;
  std::string tail;
  bool bare_lf = false;
  // The next block of the message; true when it was the last.
  auto read_block = [&](std::string& block) {
    const std::int64_t wanted = std::min(kCopyBlock, end - at);
    block = source.ReadAt(at, static_cast<std::size_t>(wanted));
    at += static_cast<std::int64_t>(block.size());
    bare_lf = bare_lf || HoldsBareLf(block, tail.empty() ? '\0' : tail.back());
    tail = LastTwo(tail, block);
    const bool last = static_cast<std::int64_t>(block.size()) < wanted || at >= end;
    if (last) {
      source.Close();
      block += MissingLineEnd(tail);
    }
    return last;
  };
  std::string block;
  bool last = read_block(block);

  platform::File reject = platform::File::Open(
      files::kRejectFile.name, platform::OpenMode::kReadWriteCreate, files::kRejectFile.role);
  const std::int64_t length = reject.SeekToEnd();
  // A message cut short by a run killed while writing it keeps its own
  // lines: the next one starts after a line end, not glued to the broken one.
  if (length > 0 && reject.ReadAt(length - 1, 1) != "\n") block.insert(0, "\r\n");
  if (last) {
    reject.WriteWhole(block);
  } else {
    // Several writes: a failure on the way cuts the file back to where the
    // message began, so it never holds half of one.
    try {
      reject.WriteWhole(block);
      while (!last) {
        last = read_block(block);
        reject.Write(block);
      }
    } catch (const FatalFailure&) {
      try {
        reject.Truncate(length);
      } catch (const FatalFailure&) {
      }
      throw;
    }
  }
  const KeptRejected kept{reject.created(), reject.Position(), bare_lf};
  reject.Close();
  return kept;
}

void SyncRejected(bool created) {
  platform::File reject = platform::File::Open(
      files::kRejectFile.name, platform::OpenMode::kReadWriteCreate, files::kRejectFile.role);
  reject.Sync();
  if (created) reject.SyncEntry();
  reject.Close();
}

}  // namespace tarnvel

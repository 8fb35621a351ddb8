#include "radio/reject_file.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "ground/fatal_error.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

// A message is copied in blocks of this size, so memory stays flat whatever
// its length; most messages take one block and one read, and are gathered.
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

bool RejectFile::Gathers(std::int64_t length) { return length <= kCopyBlock; }

KeptRejected RejectFile::Keep(std::string_view export_name, std::int64_t begin, std::int64_t end) {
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

  if (!file_) {
    file_ = platform::File::Open(files::kRejectFile.name, platform::OpenMode::kReadWriteCreate,
                                 files::kRejectFile.role);
    written_ = file_->SeekToEnd();
    // A message cut short by a run killed while writing it keeps its own
    // lines: the next one starts after a line end, not glued to the broken
    // one. Every message this open keeps ends with one.
    if (written_ > 0 && file_->ReadAt(written_ - 1, 1) != "\n") gathered_ += "\r\n";
  }
  if (last && Gathers(end - begin)) {
    platform::MakeRoomForRecord(gathered_, block.size(), *this);
    gathered_ += block;
    return {written_ + static_cast<std::int64_t>(gathered_.size()), bare_lf};
  }
  // Several writes: a failure on the way cuts the file back to where the
  // message began, so it never holds half of one.
  WriteGathered();
  const std::int64_t length = written_;
  try {
    file_->WriteWholeAt(length, block);
    while (!last) {
      last = read_block(block);
      file_->Write(block);
    }
  } catch (const FatalFailure&) {
    try {
      file_->Truncate(length);
    } catch (const FatalFailure&) {
    }
    throw;
  }
  written_ = file_->Position();
  return {written_, bare_lf};
}

void RejectFile::WriteGathered() {
  if (gathered_.empty()) return;
  written_ = file_->WriteGatheredAt(written_, gathered_);
}

void RejectFile::Finish() {
  if (!file_) return;
  WriteGathered();
  file_->Sync();
  file_->Close();
  file_.reset();
}

}  // namespace tarnvel

/*
 * Reads the packets in a ZIP bundle one after the other, expanding them piece by piece through the
 * archive library. Open must succeed first; then each NextPacket that returns true is followed by
 * calls of Read until it gives 0. The library fetches the file's bytes through ReadCallback and
 * SeekCallback, which share the position in offset_. A failure of the file inside a callback is
 * put aside and thrown once the library has returned, while trouble with the bundle itself leaves
 * its first reason in problem_ and ends the step with false or 0.
 */
#include "fidonet/bundle.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "ground/text.h"

namespace tarnvel {
namespace {

constexpr std::size_t kBlockSize = 16 * 1024;
constexpr std::array<std::string_view, 7> kWeekdays = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

bool IsLetterOrDigit(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= 'a' && byte <= 'z');
}

}  // namespace

bool HasBundleName(std::string_view name) {
  const std::size_t dot = name.find_last_of('.');
  // The extension must be the dot and three characters. Without a dot, size minus npos wraps to
  // size + 1, so a bare "MO1" would pass as 4 if npos were not tested first.
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  const std::string day = UpperCase(name.substr(dot + 1, 2));
  for (const std::string_view weekday : kWeekdays) {
    // "0003FFCE.mo1" passes: the dot is at 8 of 12, "mo" becomes "MO", and "1" is a digit.
    if (day == weekday) return IsLetterOrDigit(name.back());
  }
  return false;
}

Bundle::Bundle(platform::File& file) : file_(file), block_(new std::uint8_t[kBlockSize]) {}

Bundle::~Bundle() {
  if (archive_ != nullptr) archive_read_free(archive_);
}

// Hands the library the one shared block, refilled at each call, and moves offset_ on by what was
// really read. A count of 0 tells the library that the file has ended, -1 that reading failed.
long Bundle::ReadCallback(archive*, void* self, const void** block) {
  auto* bundle = static_cast<Bundle*>(self);
  *block = bundle->block_.get();
  try {
    const std::size_t got =
        bundle->file_.ReadAt(bundle->offset_, {bundle->block_.get(), kBlockSize});
    bundle->offset_ += static_cast<std::int64_t>(got);
    return static_cast<long>(got);
  } catch (const FatalFailure& failure) {
    // An exception must not unwind through the library's C frames, so it waits here for
    // RethrowFileFailure.
    bundle->file_failure_ = failure;
    return -1;
  }
}

// Reads nothing, only sets where the next ReadCallback starts. With a file of 1000 bytes, offset
// -22 from SEEK_END gives 978; SEEK_SET takes the offset as it is.
long long Bundle::SeekCallback(archive*, void* self, long long offset, int whence) {
  auto* bundle = static_cast<Bundle*>(self);
  try {
    std::int64_t target = offset;
    if (whence == SEEK_CUR) target += bundle->offset_;
    if (whence == SEEK_END) target += bundle->file_.Length();
    bundle->offset_ = target;
    return target;
  } catch (const FatalFailure& failure) {
    bundle->file_failure_ = failure;
    return -1;
  }
}

// Has to run right after a library call that may read, before its result is judged; otherwise a
// failing disk would be reported as a damaged bundle.
void Bundle::RethrowFileFailure() {
  if (file_failure_) throw *file_failure_;
}

// The first reason stands, since later trouble often only follows from it.
void Bundle::Refuse(std::string what) {
  if (problem_.empty()) problem_ = std::move(what);
}

bool Bundle::Acceptable(archive_entry* entry) {
  // The library names a ZIP member's method in the format's name, e.g.
  // "ZIP 2.0 (deflation)"; a name it may give another way is refused too.
  const char* format = archive_format_name(archive_);
  const std::string_view method = format != nullptr ? format : "";
  if (!method.ends_with("(uncompressed)") && !method.ends_with("(deflation)")) {
    const std::size_t open = method.find('(');
    // Cuts out the words between the brackets: in "ZIP 4.6 (bzip2)" the bracket is at 8 of 15, so
    // 5 characters from 9 give "bzip2".
    const std::string how = open == std::string_view::npos
                                ? std::string(method)
                                : std::string(method.substr(open + 1, method.size() - open - 2));
    Refuse("holds " + packet_name_ + " packed by " + how + ", not stored or deflated");
    return false;
  }
  if (archive_entry_is_encrypted(entry) != 0) {
    Refuse("holds " + packet_name_ + " encrypted");
    return false;
  }
  // A member whose header gives no size passes here and is held to the limit by the count in Read.
  // Exactly the limit is still allowed.
  if (archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > kBundleMemberLimit) {
    Refuse("holds " + packet_name_ + " of " + std::to_string(archive_entry_size(entry)) +
           " bytes, over the " + std::to_string(kBundleMemberLimit >> 20) +
           " MiB a member may hold");
    return false;
  }
  return true;
}

// Like Refuse, but adds the library's own words, copied while the archive still exists.
void Bundle::Problem(std::string_view what) {
  if (!problem_.empty()) return;
  const char* words = archive_ != nullptr ? archive_error_string(archive_) : nullptr;
  problem_ = std::string(what) + (words != nullptr ? ": " + std::string(words) : std::string());
}

bool Bundle::Open() {
  // Kept in the member at once, so the destructor frees it however Open ends.
  archive_ = archive_read_new();
  if (archive_ == nullptr) throw std::bad_alloc();
  archive_read_support_format_zip(archive_);
  archive_read_set_callback_data(archive_, this);
  archive_read_set_read_callback(archive_,
                                 [](archive* a, void* self, const void** block) -> la_ssize_t {
                                   return ReadCallback(a, self, block);
                                 });
  // The ZIP directory stands at the end of the file, so the library needs to seek to read by it.
  archive_read_set_seek_callback(
      archive_, [](archive* a, void* self, la_int64_t offset, int whence) -> la_int64_t {
        return SeekCallback(a, self, offset, whence);
      });
  const int opened = archive_read_open1(archive_);
  RethrowFileFailure();
  if (opened != ARCHIVE_OK) {
    Problem("cannot be opened");
    return false;
  }
  return true;
}

bool Bundle::NextPacket() {
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(archive_, &entry);
    RethrowFileFailure();
    if (next == ARCHIVE_EOF) return false;
    // A warning still leaves a usable entry.
    if (next != ARCHIVE_OK && next != ARCHIVE_WARN) {
      // With no member named yet, not even the first packet was reached, so the whole bundle
      // counts as unopenable.
      Problem(problem_.empty() && packet_name_.empty() ? "cannot be opened" : "damaged");
      return false;
    }
    if (archive_entry_filetype(entry) != AE_IFREG) continue;  // a folder
    const char* name = archive_entry_pathname(entry);
    // Set before Acceptable, whose refusals quote the name. The count restarts because the limit
    // holds for each member.
    packet_name_ = name != nullptr ? name : "";
    expanded_ = 0;
    return Acceptable(entry);
  }
}

std::size_t Bundle::Read(std::span<std::uint8_t> buffer) {
  // Once over the limit, the member gives nothing more and the library is not asked again.
  if (expanded_ > kBundleMemberLimit) return 0;
  const la_ssize_t got = archive_read_data(archive_, buffer.data(), buffer.size());
  RethrowFileFailure();
  if (got < 0) {
    Problem("damaged at " + packet_name_);
    return 0;
  }
  // A header may say less than the member expands to.
  expanded_ += got;
  // The piece that crosses the limit is dropped whole, so the caller never gets more than the
  // limit from one member.
  if (expanded_ > kBundleMemberLimit) {
    Refuse("damaged at " + packet_name_ + ": it expands past the " +
           std::to_string(kBundleMemberLimit >> 20) + " MiB a member may hold");
    return 0;
  }
  return static_cast<std::size_t>(got);
}

}  // namespace tarnvel

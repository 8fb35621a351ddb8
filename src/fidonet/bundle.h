#pragma once
// An ARCmail bundle: a ZIP archive of packets, as tossers pack mail for a
// point ("3F2A0C11.TH0"). The archive library reads it through the file seam,
// one packet after the other, never the whole bundle in memory. Only what
// an ARCmail bundle holds is read: ZIP members stored or deflated, none
// expanding past kBundleMemberLimit.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fidonet/packed_message_reader.h"
#include "ground/fatal_error.h"
#include "platform/file.h"

struct archive;
struct archive_entry;

namespace tarnvel {

// Whether a name has an ARCmail extension: a weekday ("MO" .. "SU", any case)
// and one more letter or digit.
bool HasBundleName(std::string_view name);

// The most bytes a bundle member may expand to. A point's day of mail packs
// to a few megabytes at most; a member past this is a bomb, not mail, and
// would keep the run busy for as long as it expands.
inline constexpr std::int64_t kBundleMemberLimit = 64LL * 1024 * 1024;

class Bundle final : public PacketStream {
 public:
  // `file` is open for reading and outlives the bundle, which reads it from
  // its start.
  explicit Bundle(platform::File& file);
  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  // Opens the archive; false when the library cannot, with its words in
  // problem() (an old ARC bundle, a damaged one).
  bool Open();
  // Moves to the next packet; false at the end of the archive, or when it is
  // damaged, packed another way than stored or deflated, encrypted, or says
  // it expands past the limit (problem() then says how).
  bool NextPacket();
  // The bytes of the packet in hand; a damaged archive, or a member that
  // expands past the limit, ends them early and says so in problem().
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  const std::string& packet_name() const { return packet_name_; }
  const std::string& problem() const { return problem_; }

 private:
  static long ReadCallback(archive* bundle, void* self, const void** block);
  static long long SeekCallback(archive* bundle, void* self, long long offset, int whence);
  // A failure of the file itself ends the run as usual, once the library is out of the way.
  void RethrowFileFailure();
  void Problem(std::string_view what);
  // A problem of the bundle's own making, without the library's words.
  void Refuse(std::string what);
  bool Acceptable(archive_entry* entry);

  platform::File& file_;
  std::int64_t offset_ = 0;  // where the library reads next
  archive* archive_ = nullptr;
  std::unique_ptr<std::uint8_t[]> block_;
  std::optional<FatalFailure> file_failure_;
  std::string packet_name_;
  std::int64_t expanded_ = 0;  // bytes of the packet in hand read so far
  std::string problem_;
};

}  // namespace tarnvel

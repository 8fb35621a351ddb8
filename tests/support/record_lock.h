#pragma once
// Another process that holds a write lock on a file the way ifmail does while
// it writes a packet or flow file: a process's fcntl lock (F_SETLK) on the
// whole file, held until the object goes.

#include <sys/types.h>

#include <filesystem>

namespace tarnvel::testing {

class ForeignRecordLock {
 public:
  // Returns once the lock is held; throws when it cannot be taken.
  explicit ForeignRecordLock(const std::filesystem::path& file);
  ~ForeignRecordLock();
  ForeignRecordLock(const ForeignRecordLock&) = delete;
  ForeignRecordLock& operator=(const ForeignRecordLock&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;  // closed to let the holder end
};

// Whether another process could take a write lock of that kind on the file now.
bool OthersCanLock(const std::filesystem::path& file);

}  // namespace tarnvel::testing

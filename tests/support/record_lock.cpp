#include "support/record_lock.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace tarnvel::testing {
namespace {

// In the child: only calls that are safe after fork. 1 when locked.
char LockWhole(const char* path) {
  const int fd = ::open(path, O_RDWR);
  if (fd < 0) return 0;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &whole) == 0 ? 1 : 0;
}

// A child that tries for the lock and answers whether it got it; with
// `hold` it keeps the lock until `release` is closed.
pid_t StartChild(const std::string& path, bool hold, int& answer, int& release) {
  int answers[2];
  int releases[2];
  if (::pipe(answers) != 0 || ::pipe(releases) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::close(answers[0]);
    ::close(releases[1]);
    const char locked = LockWhole(path.c_str());
    (void)!::write(answers[1], &locked, 1);
    char byte;
    if (hold && locked) (void)!::read(releases[0], &byte, 1);
    ::_exit(0);
  }
  ::close(answers[1]);
  ::close(releases[0]);
  char locked = 0;
  if (::read(answers[0], &locked, 1) != 1) locked = 0;
  ::close(answers[0]);
  answer = locked;
  release = releases[1];
  return pid;
}

void EndChild(pid_t pid, int release) {
  if (release >= 0) ::close(release);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ForeignRecordLock::ForeignRecordLock(const std::filesystem::path& file) {
  int locked = 0;
  pid_ = StartChild(file.string(), true, locked, release_);
  if (!locked) {
    EndChild(pid_, release_);
    throw std::runtime_error("cannot lock " + file.string());
  }
}

ForeignRecordLock::~ForeignRecordLock() { EndChild(pid_, release_); }

bool OthersCanLock(const std::filesystem::path& file) {
  int locked = 0;
  int release = -1;
  const pid_t pid = StartChild(file.string(), false, locked, release);
  EndChild(pid, release);
  return locked != 0;
}

}  // namespace tarnvel::testing

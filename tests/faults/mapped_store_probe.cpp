// Stores into a shared mapping of a file between writes, an msync and an
// unmapping, then room made for more: what a journal kept through a mapping
// does. Run in a scratch
// directory by the op recorder's test.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int main() {
  const int fd = open("probe.dat", O_RDWR | O_CREAT, 0644);
  if (fd < 0 || ftruncate(fd, 64) != 0) return 1;
  void* address = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (address == MAP_FAILED) return 2;
  auto* bytes = static_cast<unsigned char*>(address);
  bytes[10] = 'A';
  bytes[11] = 'B';
  if (pwrite(fd, "xyz", 3, 0) != 3) return 3;
  bytes[20] = 'C';
  if (msync(address, 64, MS_SYNC) != 0) return 4;
  bytes[30] = 'D';
  bytes[1] = 'Y';  // over a byte the pwrite put there
  if (munmap(address, 64) != 0) return 5;
  if (posix_fallocate(fd, 0, 100) != 0) return 6;
  return close(fd) == 0 ? 0 : 7;
}

// Preloaded into xfbbd and jamnntpd for the tests. fbb binds its telnet
// listener to every interface and to the port named in port.sys; the tests
// need no network at all, so each IPv4 listener is bound to 127.0.0.1 and to
// a port the kernel picks (no clash between tests that run at the same time).
// With TARNVEL_LOOPBACK_KEEP_PORT set the port stays as asked (jamnntpd's,
// which the test's newsreader must know).

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
  using BindFunction = int (*)(int, const sockaddr*, socklen_t);
  static const auto real_bind = reinterpret_cast<BindFunction>(dlsym(RTLD_NEXT, "bind"));
  if (address != nullptr && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in loopback{};
    std::memcpy(&loopback, address, sizeof loopback);
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (std::getenv("TARNVEL_LOOPBACK_KEEP_PORT") == nullptr) loopback.sin_port = 0;
    return real_bind(fd, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback);
  }
  return real_bind(fd, address, length);
}

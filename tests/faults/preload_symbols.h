#pragma once
// The C library's own function behind a preloaded one of the same name.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnvel::faults {

template <typename Fn>
Fn Real(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  if (symbol == nullptr) {
    static const char kMessage[] = "preload library: a libc function is missing\n";
    ::syscall(SYS_write, 2, kMessage, sizeof kMessage - 1);
    std::abort();
  }
  return reinterpret_cast<Fn>(symbol);
}

}  // namespace tarnvel::faults

// Looked up once, at the first call.
#define REAL(fn, type)             \
  static type real_##fn = nullptr; \
  if (real_##fn == nullptr) real_##fn = ::tarnvel::faults::Real<type>(#fn)

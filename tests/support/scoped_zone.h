#pragma once
// The process's time zone for one test, put back afterwards: a test that
// reads or writes local time names its zone, whatever the machine's is.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tarnvel::testing {

// The machine's time zone for one test, put back afterwards.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace tarnvel::testing

#pragma once
// A fresh directory for one test, removed at its end unless the test failed
// or asked to keep it; then its path is printed so the station can be looked
// at as a sysop would.

#include <filesystem>
#include <string>
#include <vector>

namespace tarnvel::testing {

struct ScratchOptions {
  std::string prefix = "tarnvel-test";
  // fbb lower-cases the paths it is given: no upper-case letter anywhere.
  bool lower_case_path = false;
  // Kept when the running test has failed by the time the directory goes.
  bool keep_when_test_failed = true;
};

class ScratchDir {
 public:
  ScratchDir() : ScratchDir(ScratchOptions{}) {}
  explicit ScratchDir(const ScratchOptions& options);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Keeps the directory whatever the test's result.
  void Keep() { kept_ = true; }

  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Names of the files in the directory, sorted.
  std::vector<std::string> Files() const;

 private:
  std::filesystem::path path_;
  bool keep_when_test_failed_;
  bool kept_ = false;
};

}  // namespace tarnvel::testing

/*
 * Gives a test its own directory beneath the system's temporary one. The constructor either leaves
 * path_ naming a directory it has just created or throws, so the file helpers join names to path_
 * without checking it. The destructor asks GoogleTest how the running test stands, then prints the
 * path or deletes the tree.
 */
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "support/file_bytes.h"

namespace tarnvel::testing {
namespace fs = std::filesystem;

ScratchDir::ScratchDir(const ScratchOptions& options)
    : keep_when_test_failed_(options.keep_when_test_failed) {
  const fs::path base = fs::temp_directory_path();
  const std::string base_text = base.string();
  if (options.lower_case_path && std::any_of(base_text.begin(), base_text.end(), [](char c) {
        return std::isupper(static_cast<unsigned char>(c)) != 0;
      })) {
    throw std::runtime_error("the temporary directory " + base_text +
                             " has upper-case letters; fbb needs a lower-case path (set TMPDIR)");
  }
  // Letters and digits of one case, so that the path is lower case whenever
  // the temporary directory's is.
  std::random_device seed;
  std::mt19937 random(seed());
  // create_directory returns false for a name already taken as well as for an error, and either
  // way another name is tried. Creating is itself the test for a free name, so no separate check
  // can go stale.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = options.prefix + "-";
    for (int i = 0; i < 8; ++i) name += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    std::error_code error;
    if (fs::create_directory(base / name, error)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory in " + base_text);
}

ScratchDir::~ScratchDir() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info; that counts as not failed.
  const bool failed = info != nullptr && info->result() != nullptr && info->result()->Failed();
  if (kept_ || (failed && keep_when_test_failed_)) {
    std::fprintf(stderr, "test data has been left in %s\n", path_.c_str());
    return;
  }
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  WriteBytes(path_ / name, bytes);
}

std::string ScratchDir::Read(const std::string& name) const { return ReadBytes(path_ / name); }

bool ScratchDir::Exists(const std::string& name) const { return fs::exists(path_ / name); }

std::vector<std::string> ScratchDir::Files() const {
  std::vector<std::string> names;
  // Subdirectories are listed but not entered; the iteration order is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tarnvel::testing

#pragma once
// jamnntpd (Debian jamnntpd) serving JAM areas of crashmail's to a
// newsreader over NNTP on 127.0.0.1: each message is shown in UTF-8, turned
// from the character set its CHRS line names (code page 437 or UTF-8); a
// message that names none is read as Latin-1.
// jamnntpd 1.3 does not list the last message of a crashmail JAM area (of
// one, none; of two, the first), so an area needs two for its first.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/process_run.h"

namespace tarnvel::peers {

class Jamnntpd {
 public:
  // Serves each (group, JAM base) of `areas`, its files under `root`.
  Jamnntpd(std::filesystem::path root,
           const std::vector<std::pair<std::string, std::filesystem::path>>& areas);
  ~Jamnntpd();
  Jamnntpd(const Jamnntpd&) = delete;
  Jamnntpd& operator=(const Jamnntpd&) = delete;

  // What the newsreader gets for ARTICLE `number` of `group`: the status
  // line, the head and the body, CR LF lines without the closing ".".
  std::string Article(const std::string& group, int number);
  std::string Log() const;

 private:
  std::filesystem::path root_;
  int port_ = 0;
  std::unique_ptr<testing::StartedProcess> server_;
};

}  // namespace tarnvel::peers

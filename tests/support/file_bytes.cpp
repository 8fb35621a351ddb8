/*
 * Moves test data between files, CR LF texts, hex listings and byte strings. Both file functions
 * open in binary mode, so line ends and NUL bytes pass unchanged, and no state is kept between
 * calls.
 */
#include "support/file_bytes.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tarnvel::testing {

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  // A bare file name has an empty parent path, which names no directory to create.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream failed, so this check catches it too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\n\r\nb" gives "a", "" and "b"; a lone CR or LF stays in its line.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // After a final CR LF `start` equals the size, so no empty line is added.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Where char is signed, 0xE9 would otherwise give a negative index.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (i > 0) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

int CountOf(const std::string& text, const std::string& pattern) {
  int count = 0;
  // Moving on by one finds "aa" twice in "aaa".
  for (std::size_t at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + 1)) {
    ++count;
  }
  return count;
}

std::string FromHex(const std::string& listing) {
  std::istringstream in(listing);
  std::string bytes;
  // A word that does not start as a hex number makes stoi throw.
  std::string word;
  while (in >> word) bytes += static_cast<char>(std::stoi(word, nullptr, 16));
  return bytes;
}

}  // namespace tarnvel::testing

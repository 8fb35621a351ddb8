#pragma once
// Whole files as byte strings, CR LF lines, and hex listings for the
// diagnostics of byte comparisons.

#include <filesystem>
#include <string>
#include <vector>

namespace tarnvel::testing {

// Creates the parent directories; throws when the file cannot be written.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// Throws when the file cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

// Each line followed by `end`.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& end = "\r\n");
// Lines of a CR LF text; a last line without CR LF counts too.
std::vector<std::string> SplitCrLf(const std::string& text);

// How often `pattern` stands in `text`, overlapping places counted too.
int CountOf(const std::string& text, const std::string& pattern);

// "48 65 6C" for diagnostics of byte comparisons.
std::string Hex(const std::string& bytes);
// Bytes from a listing such as "02 00 69 00".
std::string FromHex(const std::string& listing);

}  // namespace tarnvel::testing

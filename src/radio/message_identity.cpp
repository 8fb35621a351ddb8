#include "radio/message_identity.h"

namespace tarnvel {

std::string HeaderLineBid(std::string_view header_line) {
  const std::size_t less_than = header_line.find('<');
  if (less_than == std::string_view::npos) return {};
  const std::size_t dollar = header_line.find('$', less_than);
  if (dollar == std::string_view::npos) return {};
  std::string bid;
  for (const char c : header_line.substr(dollar + 1)) {
    if (c != ' ') bid += c;
  }
  return bid;
}

std::string MessageIdentity(std::string_view header_line, std::string_view subject,
                            std::string_view first_text_line) {
  std::string bid = HeaderLineBid(header_line);
  if (!bid.empty()) return "$" + bid;
  // CR never stands inside a line read from the file: the parts cannot run
  // into each other.
  std::string identity(header_line);
  identity += '\r';
  identity += subject;
  identity += '\r';
  identity += first_text_line;
  return identity;
}

}  // namespace tarnvel

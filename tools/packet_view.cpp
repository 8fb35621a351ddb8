// Shows an FTS-0001 packet field by field, for the demo and for sysops who
// want to see what the gateway wrote. Control bytes are shown as ^A, <CR> ...

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr std::size_t kHeaderSize = 58;

unsigned Word(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Control bytes made visible; a line break after each CR (or CR LF) so that
// the text reads as lines.
std::string Shown(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte == 13) {
      const bool lf_follows = i + 1 < field.size() && field[i + 1] == '\n';
      text += lf_follows ? "<CR><LF>" : "<CR>";
      if (lf_follows) ++i;
      text += "\n            ";
    } else if (byte == 10) {
      text += "<LF>";
    } else if (byte < 32) {
      text += '^';
      text += static_cast<char>(byte + 64);
    } else {
      text += field[i];
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: packet_view PACKET\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < kHeaderSize) {
    std::printf("%s: %zu bytes, shorter than a packet header\n", argv[1], bytes.size());
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[1], bytes.size());
  std::printf("header      from %u/%u to %u/%u, %04u-%02u-%02u %02u:%02u:%02u, type %u\n",
              Word(bytes, 20), Word(bytes, 0), Word(bytes, 22), Word(bytes, 2), Word(bytes, 4),
              Word(bytes, 6) + 1, Word(bytes, 8), Word(bytes, 10), Word(bytes, 12), Word(bytes, 14),
              Word(bytes, 18));
  std::size_t at = kHeaderSize;
  int number = 0;
  static const char* const kFields[] = {"date", "to", "from", "subject", "text"};
  while (at + 2 <= bytes.size()) {
    const unsigned type = Word(bytes, at);
    if (type != 2) {
      std::printf("end         type word %04X at offset %zu%s\n", type, at,
                  at + 2 == bytes.size() ? " (last two bytes)" : "");
      return 0;
    }
    if (at + 14 > bytes.size()) break;
    std::printf("message %d   at offset %zu: from %u/%u to %u/%u, attribute %04X, cost %u\n",
                ++number, at, Word(bytes, at + 6), Word(bytes, at + 2), Word(bytes, at + 8),
                Word(bytes, at + 4), Word(bytes, at + 10), Word(bytes, at + 12));
    at += 14;
    for (const char* name : kFields) {
      const std::size_t end = bytes.find('\0', at);
      if (end == std::string::npos) {
        std::printf("  %-9s (runs into the end of the file)\n", name);
        return 1;
      }
      std::printf("  %-9s %s\n", name, Shown(bytes.substr(at, end - at)).c_str());
      at = end + 1;
    }
  }
  std::printf("end         no closing type word: the packet is cut short at offset %zu\n", at);
  return 1;
}

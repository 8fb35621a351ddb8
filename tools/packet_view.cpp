// tarnvel-view: shows an FTS-0001 packet (.PKT, .HUT, one set aside as .BAD)
// field by field for the sysop, and where and why it is damaged. Reads only.
//
//   tarnvel-view PACKET...          header and every message
//   tarnvel-view --text N PACKET    the text of message N, CR as line ends
//
// Exit status: 0 whole, 1 damaged, 2 not read (no such file, no message N).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ground/text.h"
#include "tools/packet_walk.h"
#include "tools/shown_text.h"

namespace tarnvel::tools {
namespace {

// Main keeps the largest status over the packets it lists, so the numbers must grow with severity:
// one damaged packet (1) and one that cannot be opened (2) exit with 2.
constexpr int kWhole = 0;
constexpr int kDamagedPacket = 1;
constexpr int kNotRead = 2;
// Main hands data() to fputs without a length. That works because the view covers a whole string
// literal, NUL included.
constexpr std::string_view kUsage =
    "usage: tarnvel-view PACKET...\n"
    "       tarnvel-view --text N PACKET\n";

// Written by length, since a view need not end in a NUL.
void Put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// resize cuts as well as pads, so a label needs at most 11 characters to keep a blank before its
// value; "  attribute" has exactly 11.
std::string Padded(std::string_view label) {
  std::string text(label);
  text.resize(12, ' ');
  return text;
}

// A zero zone or point counts as not given and is left out: net 5, node 7 alone gives "5/7", with
// zone 2 and point 3 "2:5/7.3".
std::string Address(unsigned zone, unsigned net, unsigned node, unsigned point) {
  std::string text = zone != 0 ? std::to_string(zone) + ":" : "";
  text += std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) text += "." + std::to_string(point);
  return text;
}

// Pads but never cuts: 7 gives "07", and an out-of-range 300 from a damaged date shows as 300.
std::string TwoDigits(unsigned value) { return (value < 10 ? "0" : "") + std::to_string(value); }

std::string Hex4(unsigned value) { return Hex(value, 4); }

// Turns the walk's views into labelled lines on stdout. Text that comes from packet fields goes
// through Shown; numbers are printed as read.
class PacketLister {
 public:
  explicit PacketLister(HighBytes high) : high_(high) {}

  // Nothing is range-checked here, so a nonsense date shows as it stands in the packet. The month
  // is stored from 0, hence the + 1. Of the password only its presence is told.
  void Header(const HeaderView& h) {
    Put(Padded("header") + "from " + Address(h.orig_zone, h.orig_net, h.orig_node, h.orig_point) +
        " to " + Address(h.dest_zone, h.dest_net, h.dest_node, h.dest_point) + ", " +
        std::to_string(h.year) + "-" + TwoDigits(h.month + 1) + "-" + TwoDigits(h.day) + " " +
        TwoDigits(h.hour) + ":" + TwoDigits(h.minute) + ":" + TwoDigits(h.second) + "\n");
    Put(Padded("") + "type " + std::to_string(h.packet_type) + (h.type_2plus ? "+" : "") +
        ", product " + Hex4(h.product) + " revision " + std::to_string(h.revision_major) + "." +
        std::to_string(h.revision_minor) + ", baud " + std::to_string(h.baud) + ", password " +
        (h.password_set ? "set" : "not set") + "\n");
  }

  void Message(const MessageView& m) {
    Put(Padded("message " + std::to_string(m.number)) + "at offset " + std::to_string(m.offset) +
        "\n");
    Put(Padded("  address") + "from " + std::to_string(m.orig_net) + "/" +
        std::to_string(m.orig_node) + " to " + std::to_string(m.dest_net) + "/" +
        std::to_string(m.dest_node) + ", cost " + std::to_string(m.cost) + "\n");
    Put(Padded("  attribute") + Hex4(m.attributes) + " " + AttributeNames(m.attributes) + "\n");
    Field("  date", m.date, kDateFieldSize);
    Field("  To", m.to, kNameFieldSize);
    Field("  From", m.from, kNameFieldSize);
    Field("  subject", m.subject, kSubjectFieldSize);
    // Area and control lines are part of the text and have no field size of their own, so they
    // pass 0 and get no length remark.
    if (m.area) Field("  area", *m.area, 0);
    for (const FieldView& line : m.control) Field("  kludge", line, 0);
    // The walk keeps the first 64 control lines but counts them all: with 70, this line says 6
    // more.
    if (m.control_lines > m.control.size()) {
      Put(Padded("  kludge") + "... " + std::to_string(m.control_lines - m.control.size()) +
          " more control lines\n");
    }
    Put(Padded("  text") + std::to_string(m.text_length) + " bytes\n");
  }

  // The parameter's type is qualified because this method's name hides the struct inside the
  // class.
  void Damage(const tools::Damage& damage) {
    Put(Padded("DAMAGED") + "at offset " + std::to_string(damage.offset) + ": " +
        Shown(damage.why, high_) + "\n");
  }

 private:
  // `limit`, when not 0, is the longest such field a packed message may hold.
  void Field(std::string_view label, const FieldView& field, std::size_t limit) {
    std::string line = Padded(label) + Shown(field.kept, high_);
    // The walk keeps at most 256 bytes of a field; the true length is added when some were
    // dropped.
    if (field.length > field.kept.size())
      line += " ... (" + std::to_string(field.length) + " bytes)";
    // `limit` includes the closing NUL and `length` does not. For a date (limit 20), 19 bytes fit
    // and 20 are already marked as longer than the 19 allowed.
    if (limit != 0 && field.length >= limit) {
      line += "  [" + std::to_string(field.length) + " bytes: longer than the " +
              std::to_string(limit - 1) + " allowed]";
    }
    Put(line + "\n");
  }

  HighBytes high_;
};

// Lists one packet as it streams past, so messages before a damaged place are still shown. The
// returned status joins the others in Main.
int List(const std::string& name, HighBytes high) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tarnvel-view: cannot open %s\n", name.c_str());
    return kNotRead;
  }
  PacketLister lister(high);
  PacketWalk walk(in);
  // How many entries of damage() are already on the screen. The walk only appends to that list, so
  // each call of show_damage prints just the new ones.
  std::size_t shown_damage = 0;
  const auto show_damage = [&] {
    for (; shown_damage < walk.damage().size(); ++shown_damage)
      lister.Damage(walk.damage()[shown_damage]);
  };
  Put(Shown(name, high) + "\n");
  if (walk.ReadHeader()) lister.Header(walk.header());
  // Damage in the header is shown ahead of the messages. After a header cut short the walk has
  // ended, and the loop below prints nothing.
  show_damage();
  while (const std::optional<MessageView> message = walk.Next()) lister.Message(*message);
  // The walk stops at the first damage among the messages, so what it found comes after the last
  // whole one.
  show_damage();
  const std::string count =
      std::to_string(walk.messages()) + (walk.messages() == 1 ? " message" : " messages");
  if (walk.state() == PacketState::kWhole) {
    // A whole packet has nothing after its closing 00 00, so they are the last two bytes: in an
    // empty packet of 60 bytes, at offset 58.
    Put(Padded("end") + "closing 00 00 at offset " + std::to_string(walk.offset() - 2) + ", " +
        count + ", " + std::to_string(walk.offset()) + " bytes: whole\n");
    return kWhole;
  }
  Put(Padded("end") + count + " read whole, " + std::to_string(walk.offset()) +
      " bytes: DAMAGED\n");
  return kDamagedPacket;
}

// Walks past the messages before N without keeping their text, then streams N's text straight to
// stdout.
int ShowText(const std::string& name, long number, HighBytes high) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tarnvel-view: cannot open %s\n", name.c_str());
    return kNotRead;
  }
  PacketWalk walk(in);
  // Starts true so that an empty text adds no line end of its own.
  bool ends_in_line_end = true;
  const auto sink = [&](std::string_view bytes) {
    const std::string shown = Shown(bytes, high, LineEnds::kBroken);
    if (!shown.empty()) ends_in_line_end = shown.back() == '\n';
    Put(shown);
  };
  if (walk.ReadHeader()) {
    for (long at = 1; at <= number; ++at) {
      const bool wanted = at == number;
      const std::optional<MessageView> message = wanted ? walk.Next(sink) : walk.Next();
      // Comes before the test for a missing message: a text cut short by the end of the file has
      // already been partly printed, and its last line needs closing too.
      if (wanted && !ends_in_line_end) Put("\n");
      if (!message) break;
      if (wanted) return kWhole;
    }
  }
  // From here on message N was not read whole. Flushing first keeps any text already printed ahead
  // of the messages on stderr when both reach one terminal.
  std::fflush(stdout);
  for (const Damage& damage : walk.damage()) {
    std::fprintf(stderr, "tarnvel-view: %s: damaged at offset %lld: %s\n",
                 Shown(name, high).c_str(), static_cast<long long>(damage.offset),
                 Shown(damage.why, high).c_str());
  }
  // messages() counts whole messages only. With 3 whole and then damage, asking for 4 exits with
  // 1, as the damage lies where 4 would be; asking for 6 exits with 2.
  if (walk.messages() + 1 == number && !walk.damage().empty()) return kDamagedPacket;
  std::fprintf(stderr, "tarnvel-view: %s holds %d whole messages, no message %ld\n",
               Shown(name, high).c_str(), walk.messages(), number);
  return kNotRead;
}

int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const HighBytes high = HighBytesForLocale();
  if (args.size() == 1 && args[0] == "--help") {
    Put(kUsage);
    return kWhole;
  }
  if (args.size() == 1 && args[0] == "--version") {
    Put("tarnvel-view " + std::string(TARNVEL_VERSION) + "\n");
    return kWhole;
  }
  if (!args.empty() && args[0] == "--text") {
    char* end = nullptr;
    // With a wrong argument count strtol is not called and `end` stays null. The test below checks
    // the count first and so never reads through it.
    const long number = args.size() == 3 ? std::strtol(args[1].c_str(), &end, 10) : 0;
    // Refuses an argument without digits, one with a tail such as "3x", and 0 or less. A number
    // too big for a long becomes LONG_MAX, and the walk ends long before it.
    if (args.size() != 3 || end == args[1].c_str() || *end != '\0' || number < 1) {
      std::fputs(kUsage.data(), stderr);
      return kNotRead;
    }
    return ShowText(args[2], number, high);
  }
  // Only the first argument is checked for a dash; later ones are taken as file names.
  if (args.empty() || args[0].starts_with("-")) {
    std::fputs(kUsage.data(), stderr);
    return kNotRead;
  }
  int status = kWhole;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) Put("\n");
    // A packet that is damaged or cannot be opened does not stop the rest from being listed.
    status = std::max(status, List(args[i], high));
  }
  return status;
}

}  // namespace
}  // namespace tarnvel::tools

int main(int argc, char** argv) { return tarnvel::tools::Main(argc, argv); }

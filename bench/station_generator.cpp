// Writes a station directory for the benchmark: a control file, the three
// lists, an export file of N messages for the Phone BBS, a hold packet of N
// messages for the packet BBS, and the same hold messages as one packet for a
// FidoNet tosser to compare with. Message i is the same whatever N, U or R is,
// so a run of 10,000 messages is the first tenth of a run of 100,000, and the
// lists change only the lookups, never the messages.
//
//   bench_station DIR [--messages N] [--users U] [--routes R] [--bulletins B]
//                     [--log on|off] [--parts control,lists,export,hold,toss]
//
// Prints a manifest of what it wrote ("key value" lines) on standard output.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/fts_packet.h"

namespace {

// Deterministic per message: the stream of message i depends only on (kind, i).
class Random {
 public:
  // Two indexes of one stream start from different states, because the multiplied stream number is
  // the same for both and index + 1 differs. The first output is thrown away, so the caller's
  // first draw is the second of the sequence.
  Random(std::uint64_t stream, std::uint64_t index)
      : state_(stream * 0x9E3779B97F4A7C15ULL ^ (index + 1)) {
    Next();
  }
  // A SplitMix64 step: the state only moves by a fixed odd constant, and the shifts and
  // multiplications scramble a copy of it. Each call advances the state, so one extra draw
  // anywhere in a message changes what is drawn after it.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  std::size_t Between(std::size_t low, std::size_t high) {
    // `high` must not be below `low`: with high = low - 1 the divisor would be 0. Both ends can
    // come out, so Between(0, 99) gives 100 different values.
    return low + static_cast<std::size_t>(Next() % (high - low + 1));
  }
  template <typename T, std::size_t Size>
  const T& Pick(const std::array<T, Size>& items) {
    // An entry listed twice is drawn twice as often, as "the" is in kWords. The reference points
    // into `items`, so the array must outlive its use.
    return items[Between(0, Size - 1)];
  }

 private:
  std::uint64_t state_;
};

// Separate streams keep export message i and hold message i from being built out of the same
// draws.
constexpr std::uint64_t kExportStream = 1;
constexpr std::uint64_t kHoldStream = 2;

// Words of club traffic; a few carry code-page-437 letters (0x81 u-umlaut,
// 0x84 a-umlaut, 0x94 o-umlaut, 0xE1 sharp s), as real bulletins do.
constexpr std::array<std::string_view, 48> kWords = {"the",
                                                     "antenna",
                                                     "repeater",
                                                     "net",
                                                     "tonight",
                                                     "club",
                                                     "meeting",
                                                     "contest",
                                                     "band",
                                                     "QSL",
                                                     "card",
                                                     "station",
                                                     "power",
                                                     "supply",
                                                     "mast",
                                                     "coax",
                                                     "field",
                                                     "day",
                                                     "weekend",
                                                     "Saturday",
                                                     "73",
                                                     "de",
                                                     "please",
                                                     "check",
                                                     "log",
                                                     "the",
                                                     "packet",
                                                     "node",
                                                     "digi",
                                                     "beacon",
                                                     "weather",
                                                     "report",
                                                     "for",
                                                     "sale",
                                                     "Yagi",
                                                     "dipole",
                                                     "and",
                                                     "a",
                                                     "is",
                                                     "on",
                                                     "Gr\x81\xE1"
                                                     "e",
                                                     "M\x84rz",
                                                     "K\x94ln",
                                                     "frequency",
                                                     "to",
                                                     "of",
                                                     "in",
                                                     "with"};

// WriteLists puts only WW and EU in qrelay.bbs, so XXNET and TST stand for distributions that are
// not listed. Hold messages use just the first two letters, which turns XXNET into XX.
constexpr std::array<std::string_view, 4> kDistributions = {"WW", "EU", "XXNET", "TST"};
constexpr std::array<std::string_view, 6> kBbsNames = {"XX1BBS", "XX3BBS", "XX7BBS",
                                                       "YY2BBS", "YY5BBS", "ZZ9BBS"};

// The users that the messages name. Eight are "name,call" lines, two bare
// call signs; the filler lines of a long list never match a message.
struct ActiveUser {
  // Empty for a bare call sign, which WriteLists then writes without a comma.
  std::string_view name;
  std::string_view call;
};
constexpr std::array<ActiveUser, 10> kActiveUsers = {{{"John Smith", "XX2AB"},
                                                      {"mary jones", "XX3CD"},
                                                      {"Pat Doe", "XX8IJ"},
                                                      {"KIM LEE", "XX6KL"},
                                                      {"Alex Meyer", "XX2MN"},
                                                      {"Sam Okafor", "XX5OP"},
                                                      {"Jo Brandt", "XX7QR"},
                                                      {"Lee Novak", "XX9ST"},
                                                      {"", "XX4EF"},
                                                      {"", "XX1UV"}}};
// The named entries must stay in front in kActiveUsers: HoldMessageOf draws its sender from
// indexes 0 to kNamedUsers - 1, and an entry without a name would leave the sender empty.
constexpr std::size_t kNamedUsers = 8;

// Phone BBS users reached at other FidoNet nodes; messages to them are routed
// when the route list has them.
constexpr std::array<std::string_view, 10> kRoutedNames = {
    "Chris Hall", "Dana Fox",  "Eli Stone", "Fay Moss",  "Gus Wolf",
    "Hana Roth",  "Ivo Kranz", "Jana Sova", "Karl Lund", "Lena Berg"};

constexpr std::array<std::string_view, 20> kFirstNames = {
    "Adam", "Bert", "Carl", "Dirk", "Emil", "Finn", "Gert", "Hugo", "Ines", "Jule",
    "Knut", "Lars", "Mira", "Nils", "Olga", "Paul", "Rosa", "Sven", "Tina", "Uwe"};

// Spells the decimal digits of `index` as syllables, lowest digit first: 120 gives ba, lo, ke and
// so "Qbaloke". The test for the end comes after the append, so index 0 still gets a syllable,
// "Qba".
std::string FillerSurname(std::size_t index) {
  // Unique, pronounceable enough, never one of the names above.
  static constexpr std::string_view kSyllables[] = {"ba", "ke", "lo", "mi", "nu",
                                                    "ra", "so", "ti", "vo", "ze"};
  std::string text = "Q";
  for (std::size_t rest = index;; rest /= 10) {
    text += kSyllables[rest % 10];
    if (rest < 10) break;
  }
  return text;
}

// The last decimal digit goes behind ZZ, and the rest is written as three base-26 letters, lowest
// first: 275 gives digit 5, then 27 as B, B, A, so "ZZ5BBA". Calls repeat after 175,760 indexes,
// but the surname in the same line still differs.
std::string FillerCall(std::size_t index) {
  std::string call = "ZZ" + std::to_string(index % 10);
  for (std::size_t rest = index / 10, letters = 0; letters < 3; ++letters, rest /= 26) {
    call += static_cast<char>('A' + rest % 26);
  }
  return call;
}

// Puts `active` among `filler` lines, spread over the list with the last one at
// its end, so a lookup cannot stop early by luck.
std::vector<std::string> Spread(const std::vector<std::string>& active, std::size_t total,
                                const std::vector<std::string>& filler) {
  std::vector<std::string> lines;
  // A total smaller than the active list is raised to its size, so no active line is dropped:
  // --users 5 still writes ten user lines.
  const std::size_t count = std::max(total, active.size());
  std::set<std::size_t> slots;
  // Slots are counted back from the last line in equal steps. With 10 active lines and a total of
  // 1000 the step is 100 and the slots are 999, 899, down to 99. The step is at least 1, so no two
  // slots coincide, and the lowest cannot fall below 0.
  for (std::size_t k = 0; k < active.size(); ++k)
    slots.insert(count - 1 - k * (count / active.size()));
  // Active lines are handed out from the back, so the first entry of `active` lands on the last
  // line of the list.
  std::size_t next_active = active.size();
  std::size_t next_filler = 0;
  for (std::size_t at = 0; at < count; ++at) {
    if (slots.count(at) != 0) {
      lines.push_back(active[--next_active]);
    } else {
      // `filler` needs at least total - active.size() entries. The callers build `total` of them
      // and the surplus goes unused.
      lines.push_back(filler[next_filler++]);
    }
  }
  return lines;
}

// Adds whole words until the text has at least `length` characters. The last word is not cut, so
// the result can be longer than asked; a length of 0 gives an empty text and draws nothing.
std::string Words(Random& random, std::size_t length) {
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    text += random.Pick(kWords);
  }
  return text;
}

// A body of about `length` characters in lines of `line_end`. Some paragraphs
// of a hold message are one long line, as FidoNet editors leave them; the
// export file is kept to lines a packet BBS forwards (at most 79 characters).
std::string Body(Random& random, std::size_t length, std::string_view line_end, bool long_lines) {
  std::string body;
  while (body.size() < length) {
    // Out of 100 rolls, 8 give an empty line and the next 12 a long paragraph if `long_lines` is
    // set; without it those 12 fall through to a short line. The length is tested only between
    // paragraphs, so the last one is finished even when it goes past `length`.
    const std::size_t roll = random.Between(0, 99);
    if (roll < 8) {
      body += line_end;  // an empty line between paragraphs
    } else if (long_lines && roll < 20) {
      body += Words(random, random.Between(150, 600));
      body += line_end;
    } else {
      body += Words(random, random.Between(20, 78));
      body += line_end;
    }
  }
  return body;
}

// Keeps the last two decimal digits, with a leading zero: 7 gives "07" and 123 gives "23".
std::string TwoDigits(std::size_t value) {
  return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Fills eight digits from the right with the low 32 bits, so 0x5A0000FF becomes "5a0000ff"; higher
// bits are dropped.
std::string HexWord(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int at = 7; at >= 0; --at, value >>= 4)
    text[static_cast<std::size_t>(at)] = kDigits[value & 15];
  return text;
}

// Owns one file opened for writing and turns failures into exceptions. Writers call Close()
// themselves when done, because buffered bytes may reach the disk only then and the destructor
// does not report an error. Put() must not follow Close().
class Output {
 public:
  explicit Output(const std::filesystem::path& path)
      : file_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path.string());
    // The 1 MiB buffer has to be set before any other operation on the stream; the null pointer
    // leaves its allocation to the library.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  ~Output() {
    // Reached with an open file when an exception leaves a writer before its Close().
    if (file_ != nullptr) std::fclose(file_);
  }
  // A copy would hold the same FILE and close it a second time.
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  void Put(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      throw std::runtime_error("cannot write " + path_.string());
    }
    written_ += bytes.size();
  }
  void Close() {
    if (std::fclose(file_) != 0) throw std::runtime_error("cannot write " + path_.string());
    file_ = nullptr;
  }
  // Counts the bytes Put() accepted and stays readable after Close(), where WriteExport and
  // WritePacket read it.
  std::uint64_t written() const { return written_; }

 private:
  std::FILE* file_;
  std::filesystem::path path_;
  std::uint64_t written_ = 0;
};

// The FTS-0001 packet header of 21 Dec 1992 11:22:33 (month 11: December).
std::string PacketHeader(unsigned orig_node, unsigned dest_node, unsigned net) {
  // The date is fixed rather than taken from the clock, so the header does not change from run to
  // run. One `net` serves both ends.
  return tarnvel::testing::PacketHeaderBytes({.orig_node = orig_node,
                                              .dest_node = dest_node,
                                              .orig_net = net,
                                              .dest_net = net,
                                              .year = 1992,
                                              .month = 11,
                                              .day = 21,
                                              .hour = 11,
                                              .minute = 22,
                                              .second = 33,
                                              .orig_zone = 3,
                                              .dest_zone = 3});
}

// The map keeps the manifest sorted by key. A kind of message that did not occur has no entry,
// rather than one with 0.
struct Counts {
  std::map<std::string, std::uint64_t> values;
  void Add(const std::string& key, std::uint64_t by = 1) { values[key] += by; }
};

// Three letters follow the digit where the calls in kActiveUsers have two, so a sender made here
// never equals a listed user.
std::string SenderCall(Random& random) {
  std::string call = "XX" + std::to_string(random.Between(0, 9));
  for (int letter = 0; letter < 3; ++letter) call += static_cast<char>('A' + random.Between(0, 25));
  return call;
}

// One message of the packet BBS's export file, lines ending in CR LF.
std::string ExportMessage(std::size_t index, Counts& counts) {
  // A fresh generator for each index lets message i be built without building the ones before it.
  Random random(kExportStream, index);
  const std::string bid = std::to_string(100000 + index) + "_XX1BBS";
  const std::string sender = SenderCall(random);
  std::string header;
  // Of 100 rolls, 40 make a bulletin, 35 mail to a listed user, 10 mail to an unlisted call, 5
  // mail to the sysop and 10 mail to a routed name.
  const std::size_t roll = random.Between(0, 99);
  if (roll < 40) {
    header = "SB ALL @ " + std::string(random.Pick(kDistributions)) + " < " + sender + " $" + bid;
    counts.Add("export_bulletins");
  } else if (roll < 75) {
    // Draws from all ten users, so the two bare call signs are addressed too.
    header = "SP " + std::string(random.Pick(kActiveUsers).call) + " @ XX1BBS.#TST.XX.EU < " +
             sender + " $" + bid;
    counts.Add("export_known_recipients");
  } else if (roll < 85) {
    // No list holds a call of this form: the active calls begin with XX and the filler calls with
    // ZZ.
    header = "SP YY" + std::to_string(random.Between(1, 9)) + "QRS @ YY1BBS.#REG.YY.EU < " +
             sender + " $" + bid;
    counts.Add("export_unknown_recipients");
  } else if (roll < 90) {
    // The only header without a "$" message id; the R: lines below still carry it.
    header = "SP SYSOP @ XX0GW < " + sender;
    counts.Add("export_private");
  } else {
    // Addressed by name, without an "@" part. The names are in qrelay.lst only when --routes is
    // above 0, but the message and its counter are the same either way.
    header = "SP " + std::string(random.Pick(kRoutedNames)) + " < " + sender + " $" + bid;
    counts.Add("export_to_routed_names");
  }
  std::string text = header + "\r\n";
  text += Words(random, random.Between(8, 60)) + "\r\n";
  // At most six stamps, with minutes 59, 52, down to 24. The minute is unsigned, so a tenth stamp
  // would compute 59 - 63 and wrap round.
  const std::size_t hops = random.Between(1, 6);
  for (std::size_t hop = 0; hop < hops; ++hop) {
    // The newest stamp comes first; the last one names the BBS of origin.
    const std::size_t minute = 59 - hop * 7;
    text += "R:9212" + TwoDigits(random.Between(1, 28)) + "/" + TwoDigits(random.Between(0, 23)) +
            TwoDigits(minute) + "Z @:" + std::string(random.Pick(kBbsNames)) +
            ".#TST.XX.EU #:" + std::to_string(random.Between(1, 99999)) + " $:" + bid + "\r\n";
  }
  text += Body(random, random.Between(200, 4000), "\r\n", false);
  // Ends the message. Body() closes each line it writes, so this marker starts a line of its own,
  // and no word in kWords can imitate it.
  text += "/EX\r\n";
  return text;
}

// One packed message of the hold packet the Phone BBS leaves for the gateway,
// its addresses left to the packet. `tossed` gives every message an area
// line, for the tosser's packet, which files all in one area.
tarnvel::testing::PackedMessage HoldMessageOf(std::size_t index, Counts* counts, bool tossed) {
  // The hold and the toss packet both come through here with the same stream and index. `tossed`
  // must not decide whether a number is drawn, or the two packets would no longer hold the same
  // messages.
  Random random(kHoldStream, index);
  // Drawn for each message, even where the sender is replaced further down, so the later draws do
  // not depend on the kind.
  const auto& user = kActiveUsers[random.Between(0, kNamedUsers - 1)];
  std::string to;
  std::string from(user.name);
  bool echomail = true;
  const std::size_t roll = random.Between(0, 99);
  std::string kind;
  if (roll < 40) {
    // The two-letter cut gives WW, EU, XX and TS, of which WriteLists lists the first two.
    to = "All @ " + std::string(random.Pick(kDistributions).substr(0, 2));
    kind = "hold_gated_bulletins";
  } else if (roll < 65) {
    to = std::string(random.Pick(kActiveUsers).call) + " @ XX1BBS";
    echomail = false;
    kind = "hold_gated_personal";
  } else if (roll < 70) {
    to = "Sysop @ XX1BBS";
    echomail = false;
    kind = "hold_gated_sysop";
  } else if (roll < 85) {
    to = "All";
    kind = "hold_fido_only_no_address";
  } else {
    to = "All @ WW";
    // Matches no line of qrelay.usr: it is not among the active users, and filler surnames begin
    // with Q.
    from = "Robin Unlisted-Sender";
    kind = "hold_fido_only_unknown_sender";
  }
  // Null for the toss packet, which repeats the hold messages and would count each kind twice.
  if (counts != nullptr) counts->Add(kind);
  // The serial number is a fixed base plus the index, so message 255 gets 5a0000ff and each
  // message of a run has its own.
  const std::string msgid = "\x01MSGID: 3:3/100 " + HexWord(0x5A000000ULL + index) + "\r";
  std::string text;
  // In the tosser's packet a personal message gets the area line as well as the INTL line below,
  // because INTL depends on `echomail` alone.
  if (echomail || tossed) text += "AREA:PACKET\r";
  if (!echomail) text += "\x01INTL 3:3/105 3:3/100\r";
  text += msgid;
  text += "\x01PID: Phone BBS 2.10\r";
  // The literal is split because a hex escape takes every hex digit that follows: joined to CHRS,
  // \x01 would swallow the C and become another character.
  text +=
      "\x01"
      "CHRS: IBMPC 2\r";
  text += Body(random, random.Between(200, 4000), "\r", true);
  // The same test as for the area line, so a message that opens with AREA: closes with the origin,
  // SEEN-BY and PATH lines, and the others close with a Via line.
  if (echomail || tossed) {
    text +=
        "--- Phone BBS 2.10\r * Origin: Phone BBS (3:3/100)\rSEEN-BY: 3/100 105\r\x01PATH: 3/100\r";
  } else {
    text += "\x01Via 3:3/100 @19921221.112233 Phone BBS 2.10\r";
  }
  tarnvel::testing::PackedMessage message;
  // Bit 0 is the private flag of FTS-0001. WritePacket clears it again for the tosser's packet.
  message.attribute = echomail ? 0x0000 : 0x0001;
  // Nineteen characters with two spaces before the time, which with the closing null fill the
  // 20-byte date field of FTS-0001.
  message.date = "21 Dec 92  11:22:33";
  message.to = to;
  message.from = from;
  // The FTS-0001 subject field holds 71 characters and a null. Words() can reach 69 here (59
  // characters, a space and "frequency"), so the cut matters once the range or the word list
  // grows. The subject is drawn after the body, so a change to the body's draws changes it too.
  message.subject = Words(random, random.Between(8, 60)).substr(0, 71);
  message.text = text;
  return message;
}

struct Options {
  std::filesystem::path dir;
  std::size_t messages = 1000;
  std::size_t users = 10;
  std::size_t routes = 0;
  std::size_t bulletins = 20;
  bool log = false;
  // All parts are written unless --parts names some, which then replace this set.
  std::set<std::string> parts = {"control", "lists", "export", "hold", "toss"};
};

// Each line gets a CR LF, the last one included; an empty list leaves an empty file.
void WriteLines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  Output out(path);
  for (const auto& line : lines) {
    out.Put(line);
    out.Put("\r\n");
  }
  out.Close();
}

void WriteControl(const Options& options) {
  // These values have to agree with the rest of the generator: nodes 100 and 105 with the packets,
  // PACKET with the area line, EXPORT.TXT and OUT with the files written, XX0GW with the mail to
  // the sysop, and the HIER value with the addresses in the export headers.
  std::vector<std::string> lines = {"' Benchmark station: point 3:3/105 of the Phone BBS 3:3/100.",
                                    "BBSNET=3",
                                    "BBSNODE=100",
                                    "POINTNET=3",
                                    "POINTNODE=105",
                                    "AREA=PACKET",
                                    "ORIGIN=Bench gateway",
                                    "FIDONODE=3:3/105",
                                    "DIRIN=EXPORT.TXT",
                                    "DIROUT=MAIL.IN",
                                    "INBOUND=IN\\",
                                    "OUTBOUND=OUT\\",
                                    "MYCALL=XX0GW",
                                    "HIER=#TST.XX.EU"};
  // Logging is turned off by leaving the line out: the control-file fuzzer expects any LOG= line
  // to turn it on, whatever its value.
  if (options.log) lines.emplace_back("LOG=YES");
  WriteLines(options.dir / "qrelay.ctl", lines);
  // Written afresh with the control file, so a regenerated station starts again from the same
  // number; it has no line end.
  Output counter(options.dir / "qrelay.bid");
  counter.Put("000001");
  counter.Close();
}

void WriteLists(const Options& options) {
  std::vector<std::string> active_users;
  for (const auto& user : kActiveUsers) {
    active_users.push_back(user.name.empty()
                               ? std::string(user.call)
                               : std::string(user.name) + "," + std::string(user.call));
  }
  std::vector<std::string> filler_users;
  // Filler 31 becomes "Lars Qkemi,ZZ1DAA": first name 31 % 20 = 11, then the surname and the call
  // made from 31.
  for (std::size_t at = 0; at < options.users; ++at) {
    filler_users.push_back(std::string(kFirstNames[at % kFirstNames.size()]) + " " +
                           FillerSurname(at) + "," + FillerCall(at));
  }
  WriteLines(options.dir / "qrelay.usr", Spread(active_users, options.users, filler_users));

  // Removed first because --routes 0 means a station without a route list, and one from an earlier
  // run would otherwise stay. A file that is not there is no error.
  std::filesystem::remove(options.dir / "qrelay.lst");
  if (options.routes > 0) {
    std::vector<std::string> active_routes;
    for (std::size_t at = 0; at < kRoutedNames.size(); ++at) {
      // Runs from "Chris Hall,4/300" to "Lena Berg,13/309", so each routed name has its own node.
      active_routes.push_back(std::string(kRoutedNames[at]) + "," + std::to_string(4 + at) + "/" +
                              std::to_string(300 + at));
    }
    std::vector<std::string> filler_routes;
    for (std::size_t at = 0; at < options.routes; ++at) {
      // Nets cycle through 1 to 30 and nodes through 0 to 999: filler 31 is "Lars Qkemi,2/31".
      filler_routes.push_back(std::string(kFirstNames[at % kFirstNames.size()]) + " " +
                              FillerSurname(at) + "," + std::to_string(1 + at % 30) + "/" +
                              std::to_string(at % 1000));
    }
    WriteLines(options.dir / "qrelay.lst", Spread(active_routes, options.routes, filler_routes));
  }

  std::vector<std::string> filler_distributions;
  for (std::size_t at = 0; at < options.bulletins; ++at) {
    std::string name = "D";
    name += std::to_string(at);
    filler_distributions.push_back(name);
  }
  // With the default of 20 lines, EU is the tenth and WW the last, with D0 to D17 around them.
  WriteLines(options.dir / "qrelay.bbs",
             Spread({"WW", "EU"}, options.bulletins, filler_distributions));
}

void WriteExport(const Options& options, Counts& counts) {
  Output out(options.dir / "EXPORT.TXT");
  // Messages follow each other without a separator, since each ends with its own /EX line.
  for (std::size_t index = 0; index < options.messages; ++index)
    out.Put(ExportMessage(index, counts));
  out.Close();
  counts.Add("export_bytes", out.written());
}

// `orig_node` and `dest_node`: 100 to 105 for the hold packet, the other way
// round for the packet the tosser gets from the gateway's side.
std::uint64_t WritePacket(const Options& options, const std::filesystem::path& path,
                          unsigned orig_node, unsigned dest_node, bool tossed, Counts* counts) {
  Output out(path);
  // The order is the packet's format: header, messages, closing bytes. The messages are built and
  // written one at a time, so memory use does not grow with their number.
  out.Put(PacketHeader(orig_node, dest_node, 3));
  for (std::size_t index = 0; index < options.messages; ++index) {
    tarnvel::testing::PackedMessage message = HoldMessageOf(index, counts, tossed);
    // HoldMessageOf leaves the addresses open; they are set here to match the packet header.
    message.orig_node = orig_node;
    message.dest_node = dest_node;
    message.orig_net = 3;
    message.dest_net = 3;
    // Personal messages arrive with the private flag set, but in this packet they are filed in the
    // area like the rest.
    if (tossed) message.attribute = 0;
    out.Put(tarnvel::testing::PackedMessageBytes(message));
  }
  out.Put(tarnvel::testing::ClosingBytes());
  out.Close();
  return out.written();
}

std::size_t NumberArgument(std::string_view text) {
  std::size_t value = 0;
  for (char c : text) {
    // Separators are skipped wherever they stand, so "100,000" and "100_000" both give 100000. A
    // sign or a space is refused, and an empty text gives 0.
    if (c == ',' || c == '_') continue;
    if (c < '0' || c > '9') throw std::runtime_error("not a number: " + std::string(text));
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

Options ParseOptions(int argc, char** argv) {
  // A first word that begins with "-" is an option, never the directory.
  if (argc < 2 || argv[1][0] == '-') {
    throw std::runtime_error(
        "usage: bench_station DIR [--messages N] [--users U] [--routes R] [--bulletins B] [--log "
        "on|off] "
        "[--parts control,lists,export,hold,toss]");
  }
  Options options;
  options.dir = argv[1];
  // Takes the words in pairs, and a repeated option replaces the earlier value. A last word
  // without a partner is left for the check after the loop.
  for (int at = 2; at + 1 < argc; at += 2) {
    const std::string_view key = argv[at];
    const std::string_view value = argv[at + 1];
    if (key == "--messages") {
      options.messages = NumberArgument(value);
    } else if (key == "--users") {
      options.users = NumberArgument(value);
    } else if (key == "--routes") {
      options.routes = NumberArgument(value);
    } else if (key == "--bulletins") {
      options.bulletins = NumberArgument(value);
    } else if (key == "--log") {
      // Any value other than "on" leaves logging off.
      options.log = value == "on";
    } else if (key == "--parts") {
      options.parts.clear();
      // The bound includes value.size() so that the last name is taken too: "hold,toss" gives 0 to
      // 4, then 5 to 9, and begin = 10 ends the loop. An empty value stores one empty name, which
      // selects nothing; names that main does not look for are ignored.
      for (std::size_t begin = 0; begin <= value.size();) {
        const std::size_t end = std::min(value.find(',', begin), value.size());
        options.parts.emplace(value.substr(begin, end - begin));
        begin = end + 1;
      }
    } else {
      throw std::runtime_error("unknown option " + std::string(key));
    }
  }
  // Program name, directory and whole pairs make an even count, so an odd one means the last
  // option has no value: "DIR --log" gives argc 3 and never enters the loop.
  if (argc % 2 != 0)
    throw std::runtime_error("option without a value: " + std::string(argv[argc - 1]));
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    // Both directories are made whatever parts are chosen, and DIR along with them; existing ones
    // are left as they are.
    std::filesystem::create_directories(options.dir / "IN");
    std::filesystem::create_directories(options.dir / "OUT");
    Counts counts;
    counts.Add("messages", options.messages);
    if (options.parts.count("control") != 0) WriteControl(options);
    if (options.parts.count("lists") != 0) WriteLists(options);
    if (options.parts.count("export") != 0) WriteExport(options, counts);
    if (options.parts.count("hold") != 0) {
      // The file name is the destination's net and node as four hex digits each: 0003 for net 3
      // and 0069 for node 105.
      counts.Add("hold_bytes", WritePacket(options, options.dir / "OUT" / "00030069.HUT", 100, 105,
                                           false, &counts));
    }
    if (options.parts.count("toss") != 0) {
      // Nodes are swapped against the hold packet, and the null pointer keeps its messages out of
      // the counters.
      counts.Add("toss_bytes",
                 WritePacket(options, options.dir / "TOSS.PKT", 105, 100, true, nullptr));
    }
    // Printed after the chosen parts are written and closed, so a run that fails on the way leaves
    // no manifest on standard output.
    for (const auto& [key, value] : counts.values)
      std::printf("%s %llu\n", key.c_str(), static_cast<unsigned long long>(value));
    return 0;
  } catch (const std::exception& failure) {
    // Usage errors, failed writes and file system errors all end here, with exit code 1.
    std::fprintf(stderr, "bench_station: %s\n", failure.what());
    return 1;
  }
}

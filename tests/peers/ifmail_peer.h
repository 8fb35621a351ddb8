#pragma once
// ifmail (Debian ifgate and ifmail) as a second, independent Phone BBS
// 3:3/100: iftoss turns the gateway's inbound packet into mail and news,
// which its sendmail and rnews lines hand to scripts that keep them; ifmail
// and ifnews pack mail and news for the point 3:3/105, and ifpack bundles it
// (ZIP ARCmail listed in the hold flow file). ifmail runs setuid ftn, so the
// whole directory belongs to ftn and every program runs as that user.

#include <filesystem>
#include <string>
#include <vector>

namespace tarnvel::peers {

// One message as iftoss handed it on: the headers and the body lines.
struct RfcMessage {
  std::vector<std::string> headers;  // "Subject: Club news", in order
  std::vector<std::string> body;     // LF-separated lines, no empty ones at the end
  // The value of the first header of that name, or "(none)".
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

class Ifmail {
 public:
  // `password`: the packet password of the link to 3:3/105, required
  // (paranoid) when not empty.
  explicit Ifmail(std::filesystem::path root, const std::string& password = {});
  std::filesystem::path Inbound() const { return root_ / "inb"; }
  std::filesystem::path Outbound() const { return root_ / "outb"; }

  // Tosses the packet files in inbound/ with ifunpack; returns its log lines
  // of this toss. `zone`: the TZ iftoss reads the date fields in.
  std::string Toss(const std::string& zone = "UTC");
  // Packets of inbound/ that iftoss set aside (*.bad).
  std::vector<std::string> BadPackets() const;
  // The mail iftoss gave its sendmail line, the recipients first
  // ("Envelope-To: ..." as the first header), in order.
  std::vector<RfcMessage> Mails() const;
  // The news articles iftoss gave rnews, in order.
  std::vector<RfcMessage> Articles() const;

  // ifmail: one RFC-822 mail for `recipient` ("XX2AB%XX1BBS@f105.n3.z3.fidonet.org"),
  // packed on hold for 3:3/105.
  void SendMail(const std::string& recipient, const std::string& mail);
  // ifnews: one article for an area of the Areas file, on hold for 3:3/105.
  void PostNews(const std::string& article);
  // ifpack: bundles the held packets into ARCmail, listed in 00030069.hlo.
  std::string Pack();
  std::string Log() const;
  // The moment, frozen, that every later ifmail program runs at
  // ("2026-12-24 10:00:00", UTC); empty: the machine's clock.
  void SetClock(const std::string& faketime) { faketime_ = faketime; }

 private:
  std::string Run(const std::vector<std::string>& words, const std::filesystem::path& input = {},
                  const std::string& zone = "UTC");
  void OwnAll() const;
  std::filesystem::path root_;
  std::filesystem::path config_;
  int inputs_ = 0;
  std::string faketime_;
};

}  // namespace tarnvel::peers

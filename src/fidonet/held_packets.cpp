#include "fidonet/held_packets.h"

#include <algorithm>
#include <span>
#include <utility>

#include "fidonet/bundle.h"
#include "fidonet/packet_password.h"
#include "fidonet/set_aside.h"
#include "ground/text.h"
#include "platform/dos_names.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kHoldPacketRole = files::kHoldPacket.role;
constexpr const platform::FileRole& kFlowFileRole = files::kHoldFlowFile.role;
constexpr const platform::FileRole& kListedRole = files::kListedPacket.role;
constexpr std::string_view kZipSignature = "PK\x03\x04";
// Rounds of reading on in a hold packet that grows while it is read.
constexpr int kReadOnRounds = 8;

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Whether a real path names a "qrelay." file in the station directory, in
// any case: the station's own files, those of later versions among them.
bool InStationFiles(const std::string& identity, const std::string& station_directory) {
  const std::size_t slash = identity.find_last_of('/');
  if (slash == std::string::npos || station_directory.empty()) return false;
  const std::string directory = slash == 0 ? "/" : identity.substr(0, slash);
  return directory == station_directory &&
         StartsWith(UpperCase(identity.substr(slash + 1)), "QRELAY.");
}

// Up to `count` bytes from the start of a stream.
std::string ReadStart(PacketStream& stream, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    const std::size_t more =
        stream.Read({reinterpret_cast<std::uint8_t*>(bytes.data()) + got, count - got});
    if (more == 0) break;
    got += more;
  }
  bytes.resize(got);
  return bytes;
}

FlowBytes BytesOf(platform::File& file) {
  return [&file](std::int64_t offset, std::span<std::uint8_t> buffer) {
    return file.ReadAt(offset, buffer);
  };
}

// The flow file written anew goes beside it first, then takes its place.
std::string NewFlowName(const std::string& flow_name) {
  return FirstChars(flow_name, static_cast<long>(flow_name.size()) - 1) + "$";
}

}  // namespace

PacketVerdict JudgeHeader(std::string_view header, bool known_packet, NodeAddress point,
                          std::string_view password) {
  const std::span<const std::uint8_t> bytes = BytesOf(header);
  const bool whole = bytes.size() >= kPacketHeaderSize;
  if (!known_packet) {
    if (!whole || GetWord(bytes, kPacketType) != kPacketTypeTwo) return PacketVerdict::kNotAPacket;
    if (GetWord(bytes, kDestNode) != point.node || GetWord(bytes, kDestNet) != point.net)
      return PacketVerdict::kOtherNode;
  }
  if (!whole) return PacketVerdict::kShort;
  if (!password.empty() && !CarriesPassword(bytes, password)) return PacketVerdict::kOtherPassword;
  return PacketVerdict::kOurs;
}

HeldPackets::HeldPackets(HeldPlace place, Notice notice)
    : place_(std::move(place)), notice_(std::move(notice)) {}

bool HeldPackets::Open() {
  // A claim that a stopped run left holds what that run read: it goes first.
  claim_left_ = platform::ExistsFailedLookUpFatal(place_.hold_claim, kHoldPacketRole);
  const std::string source = claim_left_ ? place_.hold_claim : place_.hold_packet;
  // Never opened, deleted or waited on: a FIFO, a directory, a device.
  if (const std::string stands = platform::NoRegularFileFailedLookUpFatal(source, kHoldPacketRole);
      !stands.empty()) {
    notice_("Hold packet is " + stands + ", left as it is: " + source, true);
    claim_left_ = false;
  } else if (platform::ExistsFailedLookUpFatal(source, kHoldPacketRole) && !OpenHold(source)) {
    return false;
  }
  if (!OpenFlow()) {
    if (hold_) hold_->Close();
    hold_.reset();
    return false;
  }
  if (claim_left_ && platform::ExistsFailedLookUpFatal(place_.hold_packet, kHoldPacketRole)) {
    notice_("Hold packet waits for the next run, the claimed one of a stopped run goes first: " +
                place_.hold_packet,
            true);
  }
  if (!hold_) return place_.hold_flow_enabled;
  PacketVerdict verdict = PacketVerdict::kShort;
  if (hold_->Length() >= static_cast<std::int64_t>(kPacketHeaderSize)) {
    // Only the password is asked of the hold packet: without one its header
    // is not read.
    verdict = place_.password.empty() ? PacketVerdict::kOurs
                                      : JudgeHeader(hold_->ReadAt(0, kPacketHeaderSize), true,
                                                    place_.point, place_.password);
  }
  hold_read_ = verdict == PacketVerdict::kOurs;
  if (verdict == PacketVerdict::kOtherPassword) {
    hold_->Close();
    const std::string aside = SetAside(source, kHoldPacketRole);
    notice_("Hold packet set aside as " + aside + " (password mismatch)", true);
    return place_.hold_flow_enabled;
  }
  if (!claim_left_ && !Claim()) {
    hold_read_ = false;
    hold_->Close();
    if (flow_) flow_->Close();
    flow_present_ = false;
    return false;
  }
  if (hold_read_) return true;
  // Shorter than a header: crashmail makes a new hold packet empty and then
  // writes it, even beside a busy flag it did not see. It goes at Remove()
  // only while it is as short as it was.
  hold_left_ = true;
  short_length_ = hold_->Length();
  return place_.hold_flow_enabled;
}

namespace {

std::string LockedWords(const std::string& name, const platform::RecordLock& lock) {
  return UpperCase(name) + " locked" +
         (lock.holder > 0 ? " by pid " + std::to_string(lock.holder) : std::string());
}

}  // namespace

bool HeldPackets::LockOrLeave(std::optional<platform::File>& file, const std::string& name) {
  const platform::RecordLock lock = file->TryLockRecords();
  if (lock.taken) return true;
  locked_ = LockedWords(name, lock);
  file->Close();
  file.reset();
  return false;
}

bool HeldPackets::OpenHold(const std::string& name) {
  hold_ = platform::File::Open(name, platform::OpenMode::kReadWriteCreate, kHoldPacketRole);
  return LockOrLeave(hold_, name);
}

bool HeldPackets::OpenFlow() {
  if (!place_.hold_flow_enabled ||
      !platform::ExistsFailedLookUpFatal(place_.hold_flow, kFlowFileRole))
    return true;
  // Open until the flow file is written anew: the lines are read from it
  // again then, never held in memory.
  flow_ = platform::File::Open(place_.hold_flow, platform::OpenMode::kReadOnly, kFlowFileRole);
  if (!LockOrLeave(flow_, place_.hold_flow)) return false;
  flow_present_ = true;
  return true;
}

bool HeldPackets::Claim() {
  // Under the point's busy flag no other program makes the claim name; one
  // that did all the same is left to the sysop.
  if (!platform::MoveToFreeName(place_.hold_packet, place_.hold_claim, kHoldPacketRole)) {
    locked_ = UpperCase(place_.hold_claim) + " appeared meanwhile";
    return false;
  }
  // On the disk before any record of this run is: the journal takes only a
  // claim that was there at the start of a run for a stopped run's.
  platform::SyncDirectoryOf(place_.hold_claim, kHoldPacketRole);
  return true;
}

void HeldPackets::Read(const Reading& reading) {
  if (hold_read_) {
    hold_reader_ = std::make_unique<PackedMessageReader>(*hold_);
    hold_reader_->Start();
    reading(HeldPart::kHold, *hold_reader_);
    if (hold_reader_->end() == PacketEnd::kDamaged) hold_damage_ = hold_reader_->damage();
  }
  // The packets the flow file lists come after the hold packet, so its
  // messages keep their numbers whatever the flow file holds.
  if (place_.hold_flow_enabled) ReadFlow(reading);
}

bool HeldPackets::HoldGrown() {
  if (hold_left_) return hold_->Length() > short_length_;
  if (hold_growing_) return true;
  if (!hold_reader_ || hold_reader_->end() != PacketEnd::kClean) return false;
  return hold_->Length() > std::max(hold_reader_->read_end(), trailing_length_);
}

void HeldPackets::ReadOn(const Reading& reading) {
  if (!hold_reader_) return;
  // Only a tosser that opened the hold packet before the claim writes to
  // it, so a few rounds find all it wrote.
  for (int round = 0; round < kReadOnRounds && HoldGrown(); ++round) {
    const std::int64_t length = hold_->Length();
    const std::int64_t end = hold_reader_->read_end();
    hold_reader_->ReadOn();
    reading(HeldPart::kHold, *hold_reader_);
    if (hold_reader_->end() == PacketEnd::kDamaged) {
      // A message cut short by the end of the file is one still being
      // written: it waits, the claim kept, for the next run.
      if (hold_reader_->ended_inside()) {
        hold_growing_ = true;
      } else {
        hold_damage_ = hold_reader_->damage();
      }
      return;
    }
    // Bytes after the closing 00 00 that hold no message.
    if (hold_reader_->read_end() == end) {
      trailing_length_ = length;
      return;
    }
  }
}

void HeldPackets::ReadFlow(const Reading& reading) {
  if (!flow_present_) return;
  if (hold_read_) read_keys_.insert(hold_->Key());
  // The flow file itself and its new copy are station files too.
  place_.station_files.push_back(place_.hold_flow);
  place_.station_files.push_back(NewFlowName(place_.hold_flow));
  station_directory_ = platform::FileIdentity(".", kFlowFileRole);
  FlowLineReader reader(BytesOf(*flow_));
  FlowLine line;
  for (std::size_t number = 0; reader.Next(line); ++number) {
    const std::string line_words = "Hold flow file line " + std::to_string(number + 1);
    if (line.action == FlowAction::kNoName) {
      notice_(line_words + " holds a control byte, passed over", true);
    } else if (line.action == FlowAction::kTooLong) {
      notice_(line_words + " is too long to name a file, passed over", true);
    }
    if (!NamesFile(line)) continue;
    if (lines_.size() == kFlowFilesPerRun) {
      notice_(line_words + " and the files after it wait for the next run", true);
      break;
    }
    lines_.push_back(std::move(line));
    numbers_.push_back(number);
    listed_.emplace_back();
    ReadListed(lines_.back(), listed_.back(), reading);
  }
}

bool HeldPackets::NamesTheHoldPacket(const std::string& path) const {
  // As the DOS names are matched: the name in any case, in the same directory.
  const auto split = [](const std::string& name) {
    const std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::pair<std::string, std::string>(".", name)
                                      : std::pair<std::string, std::string>(
                                            name.substr(0, slash + 1), name.substr(slash + 1));
  };
  const auto [directory, base] = split(path);
  const auto [hold_directory, hold_base] = split(place_.hold_packet);
  if (UpperCase(base) != UpperCase(hold_base)) return false;
  const std::optional<platform::FileKey> key = platform::KeyFailedLookUpAbsent(directory);
  return key && key == platform::KeyFailedLookUpAbsent(hold_directory);
}

void HeldPackets::ReadListed(const FlowLine& line, Listed& listed, const Reading& reading) {
  // The hold packet, read under its claim name; a new one under its own
  // name is the next run's.
  if (hold_read_ && NamesTheHoldPacket(line.path)) {
    notice_("Hold flow file names a file already read, line passed over: " + line.path, true);
    listed.done = true;
    listed.key = hold_->Key();
    return;
  }
  platform::RegularOpen opened = platform::File::OpenRegular(line.path, kListedRole);
  if (!opened.file) {
    notice_("Hold flow file names " + (opened.missing ? "no file" : opened.what) +
                ", line passed over: " + line.path,
            true);
    return;
  }
  platform::File& file = *opened.file;
  const platform::FileKey key = file.Key();
  if (IsStationFile(line, key)) {
    file.Close();
    notice_("Hold flow file names a file of the station, left as it is: " + line.path, true);
    return;
  }
  if (read_keys_.contains(key)) {
    file.Close();
    notice_("Hold flow file names a file already read, line passed over: " + line.path, true);
    listed.done = true;
    listed.key = key;
    return;
  }
  const std::string header = file.ReadAt(0, kPacketHeaderSize);
  if (StartsWith(header, kZipSignature) || HasBundleName(line.path)) {
    if (!BundleForThePoint(line, listed, file)) return;
    // Only what is read counts as read: a file left stays left however
    // often it is listed.
    read_keys_.insert(key);
    listed.key = key;
    ReadBundle(line, listed, file, reading);
    return;
  }
  // Whatever its name, only a packet for the point is read.
  const PacketVerdict verdict = JudgeHeader(header, false, place_.point, place_.password);
  if (verdict == PacketVerdict::kNotAPacket || verdict == PacketVerdict::kOtherNode) {
    file.Close();
    notice_(std::string(verdict == PacketVerdict::kOtherNode ? "Packet for another node"
                                                             : "Not a packet") +
                ", left in the hold flow file: " + line.path,
            true);
    return;
  }
  read_keys_.insert(key);
  listed.key = key;
  ReadRawPacket(line, listed, file, verdict, reading);
}

bool HeldPackets::IsStationFile(const FlowLine& line, platform::FileKey key) {
  // Looked at line by line: the import file may be made by the messages
  // of a line before.
  for (const std::string& name : place_.station_files) {
    if (platform::KeyFailedLookUpAbsent(name) == key) return true;
  }
  return InStationFiles(platform::FileIdentity(line.path, kListedRole), station_directory_);
}

void HeldPackets::SetAsideNow(const FlowLine& line, Listed& listed, platform::File& file,
                              const std::string& why) {
  file.Close();
  const std::string aside = SetAside(line.path, kListedRole);
  listed.done = true;
  listed.aside = true;
  notice_("Packet " + line.path + " set aside as " + aside + " (" + why + ")", true);
}

void HeldPackets::ReadRawPacket(const FlowLine& line, Listed& listed, platform::File& file,
                                PacketVerdict verdict, const Reading& reading) {
  if (verdict == PacketVerdict::kOtherPassword) {
    SetAsideNow(line, listed, file, "password mismatch");
    return;
  }
  flow_read_any_ = true;
  PackedMessageReader reader(file);
  reader.Start();
  reading(HeldPart::kFlow, reader);
  file.Close();
  listed.done = true;
  if (reader.end() == PacketEnd::kDamaged) listed.damage = reader.damage();
}

bool HeldPackets::BundleForThePoint(const FlowLine& line, Listed& listed, platform::File& file) {
  // A look through the bundle first: one that cannot be opened, or holds a
  // packet of another password, is set aside; one that holds anything but
  // packets for the point is no bundle for it and is left as it is.
  Bundle bundle(file);
  if (!bundle.Open()) {
    SetAsideNow(line, listed, file, "bundle " + bundle.problem());
    return false;
  }
  std::string not_ours;
  bool any_member = false;
  while (bundle.NextPacket()) {
    any_member = true;
    const PacketVerdict verdict =
        JudgeHeader(ReadStart(bundle, kPacketHeaderSize), false, place_.point, place_.password);
    if (verdict == PacketVerdict::kOtherPassword) {
      SetAsideNow(line, listed, file, "password mismatch in " + bundle.packet_name());
      return false;
    }
    if (verdict == PacketVerdict::kOurs || !not_ours.empty()) continue;
    not_ours = bundle.packet_name() +
               (verdict == PacketVerdict::kOtherNode ? " is for another node" : " is no packet");
  }
  if (!bundle.problem().empty()) {
    SetAsideNow(line, listed, file, "bundle " + bundle.problem());
    return false;
  }
  if (!any_member) not_ours = "no packet in it";
  if (not_ours.empty()) return true;
  file.Close();
  notice_("Not a bundle for the point (" + not_ours + "), left in the hold flow file: " + line.path,
          true);
  return false;
}

void HeldPackets::ReadBundle(const FlowLine& line, Listed& listed, platform::File& file,
                             const Reading& reading) {
  Bundle bundle(file);
  if (!bundle.Open()) return SetAsideNow(line, listed, file, "bundle " + bundle.problem());
  flow_read_any_ = true;
  listed.done = true;
  while (bundle.NextPacket()) {
    PackedMessageReader reader(bundle);
    reader.Start();
    reading(HeldPart::kFlow, reader);
    if (!bundle.problem().empty()) break;
    if (reader.end() == PacketEnd::kDamaged) {
      // The unread messages stay in the bundle for the sysop.
      listed.damage = bundle.packet_name() + ": " + reader.damage();
      break;
    }
  }
  if (!bundle.problem().empty()) listed.damage = bundle.problem();
  file.Close();
}

bool HeldPackets::untouched() const {
  if (hold_read_ && !platform::ExistsFailedLookUpAbsent(place_.hold_claim)) return false;
  for (const std::string& name : until_removed_) {
    if (!platform::ExistsFailedLookUpAbsent(name)) return false;
  }
  return true;
}

void HeldPackets::Remove() {
  // The flow file first: its one rename takes every listed packet out of
  // the next run at once.
  RewriteFlow();
  if (hold_damage_) {
    // The unread messages stay for the sysop.
    const std::string aside = SetAside(place_.hold_claim, kHoldPacketRole);
    notice_("Damaged hold packet set aside as " + aside + " (" + *hold_damage_ + ")", true);
  } else if ((hold_read_ || hold_left_) && HoldGrown()) {
    hold_kept_ = true;
    notice_("Hold packet grew after it was read, what came since waits for the next run: " +
                place_.hold_claim,
            true);
  } else if (hold_read_ || hold_left_) {
    platform::DeleteFile(place_.hold_claim, kHoldPacketRole);
  }
  // Its lock goes only now, once the claim is gone or set aside.
  if (hold_) hold_->Close();
  RemoveListed();
}

void HeldPackets::RewriteFlow() {
  if (!flow_present_) return;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (listed_[i].damage.empty() || !StillTheFileRead(i)) continue;
    until_removed_.push_back(lines_[i].path);
    const std::string aside = SetAside(lines_[i].path, kListedRole);
    listed_[i].aside = true;
    notice_("Damaged packet " + lines_[i].path + " set aside as " + aside + " (" +
                listed_[i].damage + ")",
            true);
  }
  RewriteFlowFile();
}

bool HeldPackets::StillTheFileRead(std::size_t i) {
  // Another file under the name since it was read is not the one read.
  if (platform::KeyFailedLookUpAbsent(lines_[i].path) == listed_[i].key) return true;
  notice_("Listed file changed since it was read, left as it is: " + lines_[i].path, true);
  return false;
}

void HeldPackets::RemoveListed() {
  if (!flow_present_) return;
  // Only now that no line names them any more: a kill before this point
  // leaves them listed and whole, a kill after it leaves them unlisted.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Listed& listed = listed_[i];
    if (!listed.done || listed.aside || !listed.key ||
        !platform::ExistsFailedLookUpFatal(lines_[i].path, kListedRole))
      continue;
    if (lines_[i].action == FlowAction::kLeave || !StillTheFileRead(i)) continue;
    if (lines_[i].action == FlowAction::kDelete) {
      platform::DeleteFile(lines_[i].path, kListedRole);
    } else if (lines_[i].action == FlowAction::kTruncate) {
      platform::File file =
          platform::File::Open(lines_[i].path, platform::OpenMode::kReadWriteCreate, kListedRole);
      file.Truncate(0);
      file.Close();
    }
  }
}

void HeldPackets::RewriteFlowFile() {
  std::vector<std::size_t> done;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (listed_[i].done) done.push_back(numbers_[i]);
  }
  const FlowBytes bytes = BytesOf(*flow_);
  const FlowRewrite remaining = WriteRemainingFlow(bytes, done, nullptr);
  const std::string new_name = NewFlowName(place_.hold_flow);
  if (!remaining.changed && remaining.size > 0) return;
  if (remaining.size == 0) {
    until_removed_.push_back(place_.hold_flow);
    platform::DeleteFile(place_.hold_flow, kFlowFileRole);
    // A new copy that a run killed before its rename left behind.
    if (platform::ExistsFailedLookUpFatal(new_name, kFlowFileRole))
      platform::DeleteFile(new_name, kFlowFileRole);
    return;
  }
  platform::File file =
      platform::File::Open(new_name, platform::OpenMode::kReadWriteCreate, kFlowFileRole);
  file.Truncate(0);
  WriteRemainingFlow(bytes, done, [&file](std::string_view piece) { file.Write(piece); });
  // On the disk before it takes the old one's place.
  file.Sync();
  file.Close();
  until_removed_.push_back(new_name);
  platform::ReplaceFile(new_name, place_.hold_flow, kFlowFileRole);
  // The rename too, before any file it no longer lists goes.
  platform::File renamed =
      platform::File::Open(place_.hold_flow, platform::OpenMode::kReadOnly, kFlowFileRole);
  renamed.SyncEntry();
  renamed.Close();
}

}  // namespace tarnvel

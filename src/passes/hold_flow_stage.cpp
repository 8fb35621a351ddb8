/*
 * Works through the packets and bundles a hold flow file lists, hands their messages to the gate,
 * then writes the flow file anew without the finished lines. The calls go Read, Rewrite,
 * RemoveRead, so that read files are deleted or emptied after their lines are gone. lines_,
 * numbers_ and listed_ grow together and share an index; the done, aside and damage marks left in
 * listed_ by reading decide what the later steps do.
 */
#include "passes/hold_flow_stage.h"

#include "fidonet/bundle.h"
#include "fidonet/packet_password.h"
#include "fidonet/packet_setup.h"
#include "fidonet/set_aside.h"
#include "ground/text.h"
#include "platform/dos_names.h"
#include "station/station_files.h"

namespace tarnvel {
namespace {

constexpr const platform::FileRole& kFlowFileRole = files::kHoldFlowFile.role;
constexpr const platform::FileRole& kListedRole = files::kListedPacket.role;
constexpr std::string_view kZipSignature = "PK\x03\x04";

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Low byte first: the bytes 34 12 give 0x34 + 256 * 0x12 = 4660. The header must reach `offset` +
// 1, so AddressedToPoint tests its size before calling this.
long WordAt(const std::string& header, std::size_t offset) {
  return static_cast<unsigned char>(header[offset]) +
         256L * static_cast<unsigned char>(header[offset + 1]);
}

bool EndsWithPacketName(const std::string& path) {
  const std::string upper = UpperCase(path);
  return upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".PKT") == 0;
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
  // The last character gives way to "$": HOLD.FLO is first written as HOLD.FL$ in the same
  // directory.
  return FirstChars(flow_name, static_cast<long>(flow_name.size()) - 1) + "$";
}

}  // namespace

HoldFlowStage::HoldFlowStage(const RunSettings& settings, const RunRecords& records)
    : settings_(settings),
      records_(records),
      flow_name_(settings.config.OUTBOUND + settings.setup.hold_flow_name) {}

void HoldFlowStage::Read(HeldMessageGate& gate) {
  if (!platform::FileThere(flow_name_, kFlowFileRole)) return;
  present_ = true;
  // Open until the flow file is written anew: the lines are read from it
  // again then, never held in memory.
  flow_ = platform::File::Open(flow_name_, platform::OpenMode::kReadOnly, kFlowFileRole);
  // The hold packet counts as read from the start, so a line that names it too does not send its
  // messages to the gate from here.
  read_paths_.insert(platform::FileIdentity(
      settings_.config.OUTBOUND + settings_.setup.hold_packet_name, files::kHoldPacket.role));
  FlowLineReader reader(BytesOf(*flow_));
  FlowLine line;
  for (std::size_t number = 0; reader.Next(line); ++number) {
    const std::string line_words = "Hold flow file line " + std::to_string(number + 1);
    if (line.action == FlowAction::kNoName) {
      ShowNote(records_, line_words + " holds a control byte, passed over");
    } else if (line.action == FlowAction::kTooLong) {
      ShowNote(records_, line_words + " is too long to name a file, passed over");
    }
    if (!NamesFile(line)) continue;
    // Lines that name no file do not use up the limit. This line is not stored, so the rewrite
    // keeps it and those after it.
    if (lines_.size() == kFlowFilesPerRun) {
      ShowNote(records_, line_words + " and the files after it wait for the next run");
      break;
    }
    lines_.push_back(std::move(line));
    numbers_.push_back(number);
    listed_.emplace_back();
    ReadListed(lines_.back(), listed_.back(), gate);
  }
}

void HoldFlowStage::ReadListed(const FlowLine& line, Listed& listed, HeldMessageGate& gate) {
  platform::RegularOpen opened = platform::File::OpenRegular(line.path, kListedRole);
  if (!opened.file) {
    // `done` stays false, so the line remains in the flow file.
    ShowNote(records_, "Hold flow file names " + (opened.missing ? "no file" : opened.what) +
                           ", line passed over: " + line.path);
    return;
  }
  platform::File& file = *opened.file;
  // Compared by FileIdentity, not by the path as written. A repeated line is marked done, so the
  // rewrite drops it without its messages being gated twice.
  if (!read_paths_.insert(platform::FileIdentity(line.path, kListedRole)).second) {
    file.Close();
    ShowNote(records_, "Hold flow file names a file already read, line passed over: " + line.path);
    listed.done = true;
    return;
  }
  const std::string header = file.ReadAt(0, kPacketHeaderSize);
  // Either the signature or the name is enough for a bundle. Below, a file without a .PKT name
  // counts as a packet only with a full type 2 header that carries the point's net and node.
  if (StartsWith(header, kZipSignature) || HasBundleName(line.path)) {
    ReadBundle(line, listed, file, gate);
  } else if (EndsWithPacketName(line.path) || AddressedToPoint(header)) {
    ReadRawPacket(line, listed, file, header, gate);
  } else {
    file.Close();
    ShowNote(records_, "Not a packet, left in the hold flow file: " + line.path);
  }
}

bool HoldFlowStage::AddressedToPoint(const std::string& header) const {
  return header.size() == kPacketHeaderSize && WordAt(header, kPacketType) == kPacketTypeTwo &&
         WordAt(header, kDestNode) == settings_.setup.point.node &&
         WordAt(header, kDestNet) == settings_.setup.point.net;
}

void HoldFlowStage::SetAsideNow(const FlowLine& line, Listed& listed, platform::File& file,
                                const std::string& why) {
  file.Close();
  const std::string aside = SetAside(line.path, kListedRole);
  // `done` takes the line out of the flow file; `aside` keeps RemoveRead from acting on the old
  // path.
  listed.done = true;
  listed.aside = true;
  ShowNote(records_, "Packet " + line.path + " set aside as " + aside + " (" + why + ")");
}

void HoldFlowStage::ReadRawPacket(const FlowLine& line, Listed& listed, platform::File& file,
                                  const std::string& header, HeldMessageGate& gate) {
  if (header.size() < kPacketHeaderSize) {
    file.Close();
    listed.done = true;  // no messages: handled as its line says
    return;
  }
  if (!settings_.config.PASSWORD.empty() &&
      !CarriesPassword(BytesOf(header), settings_.config.PASSWORD)) {
    SetAsideNow(line, listed, file, "password mismatch");
    return;
  }
  read_any_ = true;
  PackedMessageReader reader(file);
  reader.Start();
  gate.GateAll(reader);
  file.Close();
  listed.done = true;
  // The line still goes, because the messages before the damage have been gated; a damage text
  // makes Rewrite set the file aside.
  if (reader.end() == PacketEnd::kDamaged) listed.damage = reader.damage();
}

void HoldFlowStage::ReadBundle(const FlowLine& line, Listed& listed, platform::File& file,
                               HeldMessageGate& gate) {
  // A look through the bundle first: one that cannot be opened, or holds a
  // packet of another password, gives nothing.
  {
    // This pass reads only headers. With three packets and a wrong password in the third, none of
    // the three reaches the gate.
    Bundle bundle(file);
    if (!bundle.Open()) return SetAsideNow(line, listed, file, "bundle " + bundle.problem());
    while (bundle.NextPacket()) {
      const std::string header = ReadStart(bundle, kPacketHeaderSize);
      if (header.size() == kPacketHeaderSize && !settings_.config.PASSWORD.empty() &&
          !CarriesPassword(BytesOf(header), settings_.config.PASSWORD)) {
        return SetAsideNow(line, listed, file, "password mismatch in " + bundle.packet_name());
      }
    }
    if (!bundle.problem().empty())
      return SetAsideNow(line, listed, file, "bundle " + bundle.problem());
  }
  Bundle bundle(file);
  if (!bundle.Open()) return SetAsideNow(line, listed, file, "bundle " + bundle.problem());
  read_any_ = true;
  listed.done = true;
  while (bundle.NextPacket()) {
    PackedMessageReader reader(bundle);
    reader.Start();
    gate.GateAll(reader);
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

// True while the names noted in until_removed_ all exist, so also when none is noted. Names go in
// ahead of the step that removes them, so a failure before that step still reads as untouched.
bool HoldFlowStage::untouched() const {
  for (const std::string& name : until_removed_) {
    if (!platform::FileExists(name)) return false;
  }
  return true;
}

void HoldFlowStage::Rewrite() {
  if (!present_) return;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (listed_[i].damage.empty()) continue;
    until_removed_.push_back(lines_[i].path);
    const std::string aside = SetAside(lines_[i].path, kListedRole);
    listed_[i].aside = true;
    ShowNote(records_, "Damaged packet " + lines_[i].path + " set aside as " + aside + " (" +
                           listed_[i].damage + ")");
  }
  RewriteFlowFile();
}

void HoldFlowStage::RemoveRead() {
  if (!present_) return;
  // Only now that no line names them any more: a kill before this point
  // leaves them listed and whole, a kill after it leaves them unlisted.
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Listed& listed = listed_[i];
    // A file listed twice is done on both lines, so the first may already have deleted it. Actions
    // other than delete and truncate leave the file as it is.
    if (!listed.done || listed.aside || !platform::FileThere(lines_[i].path, kListedRole)) continue;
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

void HoldFlowStage::RewriteFlowFile() {
  std::vector<std::size_t> done;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (listed_[i].done) done.push_back(numbers_[i]);
  }
  const FlowBytes bytes = BytesOf(*flow_);
  // A trial run without a writer gives the size left and whether anything changes before a new
  // file is created. A size of 0 removes the flow file even if nothing changed.
  const FlowRewrite remaining = WriteRemainingFlow(bytes, done, nullptr);
  const std::string new_name = NewFlowName(flow_name_);
  if (!remaining.changed && remaining.size > 0) return;
  if (remaining.size == 0) {
    until_removed_.push_back(flow_name_);
    platform::DeleteFile(flow_name_, kFlowFileRole);
    // A new copy that a run killed before its rename left behind.
    if (platform::FileThere(new_name, kFlowFileRole)) platform::DeleteFile(new_name, kFlowFileRole);
    return;
  }
  platform::File file =
      platform::File::Open(new_name, platform::OpenMode::kReadWriteCreate, kFlowFileRole);
  // A copy left by a killed run could be longer than this one, and its tail would stay behind the
  // new lines.
  file.Truncate(0);
  WriteRemainingFlow(bytes, done, [&file](std::string_view piece) { file.Write(piece); });
  // On the disk before it takes the old one's place.
  file.Sync();
  file.Close();
  // This name exists until the rename takes it away, which is when untouched() turns false.
  until_removed_.push_back(new_name);
  platform::ReplaceFile(new_name, flow_name_, kFlowFileRole);
  // The rename too, before any file it no longer lists goes.
  platform::File renamed =
      platform::File::Open(flow_name_, platform::OpenMode::kReadOnly, kFlowFileRole);
  renamed.SyncEntry();
  renamed.Close();
}

}  // namespace tarnvel

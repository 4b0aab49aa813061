#include "simulator/recorder.h"

#include <algorithm>

namespace dervo::sim {
namespace {

constexpr uint8_t kCtypeControl = 0x00;
constexpr uint8_t kCtypeStatus = 0x01;
constexpr uint8_t kCtypeNotify = 0x03;
constexpr uint8_t kCtypeGeneralInquiry = 0x04;
constexpr uint8_t kNotImplemented = 0x08;
constexpr uint8_t kAccepted = 0x09;
constexpr uint8_t kRejected = 0x0A;
constexpr uint8_t kImplemented = 0x0C;  // also STABLE

constexpr uint8_t kDiscSubunit = 0x18;
constexpr uint8_t kUnit = 0xFF;
constexpr size_t kFrameMax = 512;

constexpr uint8_t kPowerOn = 0x70;
constexpr uint8_t kPowerOff = 0x60;
constexpr uint8_t kPowerQuery = 0x7F;
constexpr uint8_t kPartialReplace = 0x50;
constexpr uint8_t kPartialReplaceMore = 0x51;  // "send me the rest of this piece"
constexpr uint8_t kReadComplete = 0x10;
constexpr uint8_t kReadMore = 0x11;

// The status descriptor's info blocks the recorder answers for, by the
// descriptor specifier of the READ DESCRIPTOR.
const Bytes kPresenceSpecifier = {0x80, 0x01, 0x02, 0x30, 0x88, 0x00, 0x00, 0x30, 0x88, 0x04, 0x00};
const Bytes kRecordingModeSpecifier = {0x80, 0x01, 0x03, 0x30, 0x88, 0x01, 0x00, 0x30,
                                       0x88, 0x05, 0x00, 0x30, 0x88, 0x07, 0x00};
const Bytes kPlayPositionSpecifier = {0x80, 0x01, 0x04, 0x30, 0x88, 0x02, 0x00, 0x30, 0x88, 0x05,
                                      0x00, 0x30, 0x00, 0x03, 0x00, 0x30, 0x00, 0x02, 0x00};
const Bytes kOperatingStatusSpecifier = {0x80, 0x01, 0x03, 0x30, 0x88, 0x02, 0x00, 0x30,
                                         0x88, 0x05, 0x00, 0x30, 0x88, 0x06, 0x00};

// Info block types.
constexpr uint16_t kBlockTrackCount = 0x0010;
constexpr uint16_t kBlockCapacity = 0x8003;
constexpr uint16_t kBlockEncoding = 0x8007;
constexpr uint16_t kBlockDuration = 0x0001;
constexpr uint16_t kBlockText = 0x000A;
constexpr uint16_t kBlockCharacterCode = 0x0008;

uint8_t Bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

std::optional<uint32_t> FromBcd(uint8_t b) {
  if ((b >> 4) > 9 || (b & 0x0F) > 9) return std::nullopt;
  return (b >> 4) * 10u + (b & 0x0F);
}

void Put16(Bytes& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}
void Append16(Bytes& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

// A time as the recorder reports space and lengths: hours in two BCD bytes,
// then minutes, seconds and frames.
void AppendLongTime(Bytes& bytes, uint32_t frames) {
  const SplitTime t = SplitFrames(frames);
  const uint32_t hours = std::min<uint32_t>(t.seconds / 3600, 9999);
  bytes.push_back(Bcd(hours / 100));
  bytes.push_back(Bcd(hours % 100));
  bytes.push_back(Bcd(t.seconds / 60 % 60));
  bytes.push_back(Bcd(t.seconds % 60));
  bytes.push_back(Bcd(t.frames));
}

// An info block: its length, its type, the length of its fields, the fields.
//   ll ll tt tt ff ff fields...
Bytes InfoBlock(uint16_t type, const Bytes& fields) {
  Bytes block;
  Append16(block, 4 + fields.size());
  Append16(block, type);
  Append16(block, fields.size());
  block.insert(block.end(), fields.begin(), fields.end());
  return block;
}

// A time code as the host builds it from milliseconds: BCD hours, minutes,
// seconds and 12 ms frames; bit 7 of the hours marks a negative time, which
// no position on a disc has.
std::optional<uint64_t> TimeCodeMs(const uint8_t* tc) {
  if (tc[0] & 0x80) return std::nullopt;
  const auto h = FromBcd(tc[0]), m = FromBcd(tc[1]), s = FromBcd(tc[2]), f = FromBcd(tc[3]);
  if (!h || !m || !s || !f || *m > 59 || *s > 59) return std::nullopt;
  return ((uint64_t{*h} * 60 + *m) * 60 + *s) * 1000 + uint64_t{*f} * 12;
}

bool IsList(uint32_t id) { return id == 0x1000 || id == 0x1001 || id == 0x1801 || id == 0x1802 || id == 0x1803; }
bool IsTrackList(uint16_t id) { return id == 0x1001 || id == 0x1802 || id == 0x1803; }
bool IsTitleList(uint16_t id) { return id == 0x1801 || id == 0x1802 || id == 0x1803; }

// A path to an info block: a list or one of its entries, then optionally an
// info block of it.
//   nn  10 ih il | 20 ih il eh el  [30 th tl 00]
struct Path {
  uint16_t list = 0;
  bool hasEntry = false;
  uint16_t entry = 0;
  std::optional<uint16_t> block;
  size_t length = 0;  // bytes, the count byte included
};

std::optional<Path> ParsePath(const Bytes& f, size_t at) {
  if (at >= f.size()) return std::nullopt;
  const uint8_t count = f[at];
  if (count < 1 || count > 2) return std::nullopt;
  Path path;
  size_t pos = at + 1;
  for (uint8_t k = 0; k < count; ++k) {
    if (pos >= f.size()) return std::nullopt;
    const uint8_t type = f[pos];
    const size_t size = type == 0x10 ? 3 : type == 0x20 ? 5 : type == 0x30 ? 4 : 0;
    if (size == 0 || pos + size > f.size()) return std::nullopt;
    if ((k == 0) == (type == 0x30)) return std::nullopt;  // the list first, the block second
    if (type == 0x30) {
      if (f[pos + 3] != 0) return std::nullopt;  // one instance of each block
      path.block = static_cast<uint16_t>(f[pos + 1] << 8 | f[pos + 2]);
    } else {
      path.list = static_cast<uint16_t>(f[pos + 1] << 8 | f[pos + 2]);
      if (type == 0x20) {
        path.hasEntry = true;
        path.entry = static_cast<uint16_t>(f[pos + 3] << 8 | f[pos + 4]);
      }
    }
    pos += size;
  }
  path.length = pos - at;
  return path;
}

enum class BlockKind { kNone, kListImage, kTrackCount, kCapacity, kTrackEntry, kEncoding, kDuration, kText, kCharCode };

BlockKind Classify(const Path& p) {
  if (!IsList(p.list)) return BlockKind::kNone;
  if (!p.hasEntry && !p.block) return BlockKind::kListImage;
  if (!p.hasEntry) {
    if (p.list == 0x1001 && *p.block == kBlockTrackCount) return BlockKind::kTrackCount;
    if (p.list == 0x1000 && *p.block == kBlockCapacity) return BlockKind::kCapacity;
    return BlockKind::kNone;
  }
  if (!p.block) return p.list == 0x1001 ? BlockKind::kTrackEntry : BlockKind::kNone;
  if (p.list == 0x1001 && *p.block == kBlockEncoding) return BlockKind::kEncoding;
  if (p.list == 0x1001 && *p.block == kBlockDuration) return BlockKind::kDuration;
  if (IsTitleList(p.list) && *p.block == kBlockText) return BlockKind::kText;
  if (p.list == 0x1801 && *p.block == kBlockCharacterCode) return BlockKind::kCharCode;
  return BlockKind::kNone;
}

bool EntryExists(const RecorderState& s, uint16_t list, uint16_t entry) {
  if (list == 0x1801) return entry <= 1;
  if (IsTrackList(list)) return entry < s.disc.tracks.size();
  return false;
}

Bytes* TitleField(RecorderState& s, uint16_t list, uint16_t entry) {
  if (list == 0x1801) return entry == 0 ? &s.disc.halfTitle : &s.disc.fullTitle;
  Track& track = s.disc.tracks[entry];
  return list == 0x1802 ? &track.halfTitle : &track.fullTitle;
}

}  // namespace

// One command being answered.
struct Recorder::Cmd {
  const Bytes& f;
  uint8_t ctype;
  bool carryOut;  // CONTROL: do it; otherwise only say whether it would be done

  size_t n() const { return f.size() - 3; }
  uint8_t op(size_t i) const { return f[3 + i]; }
  uint16_t op16(size_t i) const { return static_cast<uint16_t>(f[3 + i] << 8 | f[4 + i]); }
  bool OperandsAre(size_t from, std::initializer_list<uint8_t> bytes) const {
    size_t i = from;
    for (uint8_t b : bytes) {
      if (i >= n() || op(i) != b) return false;
      ++i;
    }
    return true;
  }
  // The track index of a track specifier 20 10 01 th tl at operand `at`.
  std::optional<uint16_t> TrackAt(size_t at) const {
    if (at + 5 > n() || !OperandsAre(at, {0x20, 0x10, 0x01})) return std::nullopt;
    return op16(at + 3);
  }
  // The answers echo the command with the response code in front.
  Bytes Respond(uint8_t code) const {
    Bytes a = f;
    a[0] = code;
    return a;
  }
  Bytes Accepted() const { return Respond(carryOut ? kAccepted : kImplemented); }
  Bytes Rejected() const { return Respond(kRejected); }
  Bytes NotImplemented() const { return Respond(kNotImplemented); }
};

Recorder::Recorder(RecorderState state, Persist persist)
    : state_(std::move(state)), persist_(std::move(persist)), knobs_(state_.knobs) {}

bool Recorder::TakeTransferFault() {
  if (knobs_.faults.failTransfer == 0) return false;
  return --knobs_.faults.failTransfer == 0;
}

bool Recorder::TakeStaleAnswerFault() {
  const bool stale = knobs_.faults.staleAnswer;
  knobs_.faults.staleAnswer = false;
  return stale;
}

std::optional<OpenMode> Recorder::OpenState(DescriptorId id) const {
  auto it = open_.find(id);
  if (it == open_.end()) return std::nullopt;
  return it->second;
}

bool Recorder::Modify(const std::function<void(RecorderState&)>& change) {
  RecorderState next = state_;
  change(next);
  if (persist_ && !persist_(next)) return false;
  state_ = std::move(next);
  return true;
}

Bytes Recorder::Execute(const Bytes& command) {
  if (command.size() < 3) {
    Bytes answer = command;
    answer.resize(3, 0);
    answer[0] = kNotImplemented;
    return answer;
  }
  if (knobs_.faults.rejectNext) {
    knobs_.faults.rejectNext = false;
    Bytes answer = command;
    answer[0] = kRejected;
    return answer;
  }
  work_ = state_;
  dirty_ = false;
  const auto openBefore = open_;
  const uint8_t ctype = command[0];
  Bytes answer;
  if (ctype == kCtypeNotify || ctype > kCtypeGeneralInquiry) {
    answer = command;
    answer[0] = kNotImplemented;
  } else {
    answer = Dispatch(Cmd{command, ctype, ctype == kCtypeControl});
  }
  if (dirty_) {
    if (persist_ && !persist_(work_)) {
      // The change could not be kept: undo it, and say so.
      open_ = openBefore;
      answer = command;
      answer[0] = kRejected;
    } else {
      state_ = std::move(work_);
    }
  }
  if (knobs_.faults.wrongLengthNext) {
    knobs_.faults.wrongLengthNext = false;
    answer.push_back(0x00);
  }
  return answer;
}

Bytes Recorder::Dispatch(const Cmd& c) {
  using Handler = Bytes (Recorder::*)(const Cmd&);
  Handler handler = nullptr;
  const uint8_t subunit = c.f[1];
  const uint8_t opcode = c.f[2];
  if (subunit == kDiscSubunit) {
    switch (opcode) {
      case 0x06:
        handler = &Recorder::ReadInfoBlock;
        break;
      case 0x07:
        handler = &Recorder::WriteInfoBlock;
        break;
      case 0x08:
        handler = &Recorder::OpenDescriptor;
        break;
      case 0x09:
        handler = &Recorder::ReadDescriptor;
        break;
      case 0x40:
        handler = &Recorder::Delete;
        break;
      case 0x41:
        handler = &Recorder::Combine;
        break;
      case 0x42:
        handler = &Recorder::Divide;
        break;
      case 0x43:
        handler = &Recorder::Move;
        break;
      case 0x50:
        handler = &Recorder::Position;
        break;
      case 0xC1:
        handler = &Recorder::Eject;
        break;
      case 0xC2:
        handler = &Recorder::Record;
        break;
      case 0xC3:
        handler = &Recorder::Play;
        break;
      case 0xC5:
        handler = &Recorder::Stop;
        break;
      case 0xC7:
        handler = &Recorder::Rehearsal;
        break;
      case 0xD1:
        handler = &Recorder::Plug;
        break;
      default:
        break;
    }
  } else if (subunit == kUnit) {
    if (opcode == 0xB2) handler = &Recorder::Power;
    if (opcode == 0x01) handler = &Recorder::Reserve;
  }
  if (handler == nullptr) return c.NotImplemented();
  if (c.ctype == kCtypeGeneralInquiry) return c.Respond(kImplemented);
  // In standby only the unit listens.
  if (subunit == kDiscSubunit && !work_.powerOn) return c.Rejected();
  return (this->*handler)(c);
}

uint32_t Recorder::PlayedFrames() {
  const Playback& p = work_.playback;
  if (!knobs_.playClock || p.status != kModePlaying || p.track >= work_.disc.tracks.size()) {
    clocked_.reset();
    return p.frames;
  }
  const auto now = std::chrono::steady_clock::now();
  // Any change of the playback (another track, a new position) starts the clock again.
  if (clocked_ != p) {
    clocked_ = p;
    clockStart_ = now;
  }
  const auto ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - clockStart_).count());
  const uint64_t frames = p.frames + ms * 44100 / 512 / 1000;
  const uint32_t last = std::max<uint32_t>(work_.disc.tracks[p.track].frames, 1) - 1;
  return static_cast<uint32_t>(std::min<uint64_t>(frames, last));
}

bool Recorder::IsReadable(DescriptorId id) const { return !knobs_.strict || open_.count(id) != 0; }

bool Recorder::IsWritable(DescriptorId id) const {
  auto it = open_.find(id);
  return it != open_.end() && it->second == OpenMode::kWrite;
}

// The track list changes only on a loaded disc that may be written, and not
// while a recording runs.
bool Recorder::CanEdit() const {
  return work_.disc.loaded && !work_.disc.writeProtected && work_.playback.status != kModeRecording;
}

void Recorder::StopAndRewind(RecorderState& s) const {
  s.playback = Playback{0, 0, s.disc.loaded ? kModeStopped : kModeNoDisc};
}

// ---- descriptors --------------------------------------------------------------

Bytes Recorder::OpenDescriptor(const Cmd& c) {
  // 10 ih il ss 00 (a list) | 80 00 ss 00 (status) | 00 ss 00 (identifier)
  DescriptorId id;
  uint8_t subfunction;
  if (c.n() == 5 && c.op(0) == 0x10 && c.op(4) == 0x00) {
    if (!IsList(c.op16(1))) return c.NotImplemented();
    id = static_cast<DescriptorId>(c.op16(1));
    subfunction = c.op(3);
  } else if (c.n() == 4 && c.OperandsAre(0, {0x80, 0x00}) && c.op(3) == 0x00) {
    id = DescriptorId::kStatus;
    subfunction = c.op(2);
  } else if (c.n() == 3 && c.op(0) == 0x00 && c.op(2) == 0x00) {
    id = DescriptorId::kIdentifier;
    subfunction = c.op(1);
  } else {
    return c.NotImplemented();
  }
  const bool isList = IsList(static_cast<uint32_t>(id));
  if (isList && !work_.disc.loaded) return c.Rejected();
  switch (subfunction) {
    case 0x00:  // CLOSE
      if (knobs_.strict && open_.count(id) == 0) return c.Rejected();
      if (c.carryOut) open_.erase(id);
      return c.Accepted();
    case 0x01:  // READ OPEN; a list open for writing stays so
      if (c.carryOut && open_.count(id) == 0) open_[id] = OpenMode::kRead;
      return c.Accepted();
    case 0x03:  // WRITE OPEN: the title lists only, on a disc that may be written
      if (!isList || !IsTitleList(static_cast<uint16_t>(id)) || work_.disc.writeProtected) return c.Rejected();
      if (c.carryOut) open_[id] = OpenMode::kWrite;
      return c.Accepted();
    default:
      return c.Rejected();
  }
}

// The answer to a read: the request's operands with read_result_status and
// data_length filled in, then the bytes from the address on. The request ends
//   ... FF 00 nn nn aa aa   (read_result_status, reserved, data_length, address)
// and data_length 0 asks for everything from the address. An answer never
// exceeds 512 bytes; a longer read says "more to read" and the host asks again.
static Bytes ReadAnswer(const Bytes& f, const Bytes& block, bool carryOut) {
  const size_t n = f.size() - 3;
  const size_t statusAt = 3 + n - 6, lengthAt = 3 + n - 4, addressAt = 3 + n - 2;
  const size_t asked = f[lengthAt] << 8 | f[lengthAt + 1];
  const size_t address = f[addressAt] << 8 | f[addressAt + 1];
  Bytes answer = f;
  if (address > block.size()) {
    answer[0] = kRejected;
    return answer;
  }
  if (!carryOut) {
    answer[0] = kImplemented;
    return answer;
  }
  const size_t available = block.size() - address;
  const size_t wanted = asked == 0 ? available : std::min(asked, available);
  const size_t room = f.size() < kFrameMax ? kFrameMax - f.size() : 0;
  const size_t count = std::min(wanted, room);
  answer[0] = kAccepted;
  answer[statusAt] = count < wanted ? kReadMore : kReadComplete;
  Put16(answer, lengthAt, static_cast<uint32_t>(count));
  answer.insert(answer.end(), block.begin() + address, block.begin() + address + count);
  return answer;
}

Bytes Recorder::IdentifierDescriptor() const {
  // ll ll  gg 02 00 02  00 nn  (root list IDs)  00 0D  (13 bytes)  mm mm  (11 bytes)  text
  const uint16_t roots[] = {0x1000, 0x1001, 0x1801, 0x1802, 0x1803};
  Bytes d = {0x00, 0x00, 0x02, 0x02, 0x00, 0x02};
  Append16(d, std::size(roots));
  for (uint16_t id : roots) Append16(d, id);
  Append16(d, 13);
  const Bytes subunitInfo = {0x01, 0x00, 0x01, 0x10, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  d.insert(d.end(), subunitInfo.begin(), subunitInfo.end());
  Append16(d, 11 + state_.deviceText.size());
  d.insert(d.end(), 11, 0x00);
  d.insert(d.end(), state_.deviceText.begin(), state_.deviceText.end());
  Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
  return d;
}

Bytes Recorder::ReadDescriptor(const Cmd& c) {
  if (c.n() < 7) return c.NotImplemented();
  const Bytes specifier(c.f.begin() + 3, c.f.end() - 6);
  const RecorderState& s = work_;
  DescriptorId id = DescriptorId::kStatus;
  Bytes block;
  if (specifier == Bytes{0x00}) {
    id = DescriptorId::kIdentifier;
    block = IdentifierDescriptor();
  } else if (specifier == kPresenceSpecifier) {
    block = InfoBlock(0x8804, {static_cast<uint8_t>(s.disc.loaded ? 0x40 : 0x00), 0x00, 0x00});
  } else if (specifier == kRecordingModeSpecifier) {
    const RecordingMode& m = s.recordingMode;
    block = InfoBlock(0x8807, {0, 0, 0, 0, m.formatCode, m.mono, static_cast<uint8_t>(m.modeWord >> 8),
                               static_cast<uint8_t>(m.modeWord)});
  } else if (specifier == kPlayPositionSpecifier) {
    const SplitTime t = SplitFrames(PlayedFrames());
    block = InfoBlock(0x0002, {0x00, static_cast<uint8_t>(s.playback.track >> 8),
                               static_cast<uint8_t>(s.playback.track), Bcd(std::min<uint32_t>(t.seconds / 3600, 99)),
                               Bcd(t.seconds / 60 % 60), Bcd(t.seconds % 60), Bcd(t.frames)});
  } else if (specifier == kOperatingStatusSpecifier) {
    block = InfoBlock(0x8806, {s.playback.status, 0x00, 0x00});
  } else {
    return c.NotImplemented();
  }
  if (!IsReadable(id)) return c.Rejected();
  return ReadAnswer(c.f, block, c.carryOut);
}

Bytes Recorder::ReadInfoBlock(const Cmd& c) {
  const auto path = ParsePath(c.f, 3);
  if (!path || c.n() != path->length + 6) return c.NotImplemented();
  const BlockKind kind = Classify(*path);
  if (kind == BlockKind::kNone) return c.NotImplemented();
  const RecorderState& s = work_;
  if (!s.disc.loaded || !IsReadable(static_cast<DescriptorId>(path->list))) return c.Rejected();
  if (path->hasEntry && !EntryExists(s, path->list, path->entry)) return c.Rejected();

  const auto& tracks = s.disc.tracks;
  Bytes block;
  switch (kind) {
    case BlockKind::kListImage:
      if (path->list == 0x1000) {
        // 16 bytes; byte 0x0B holds the disc's flags, 0x40 write-protected.
        block = {0x00, 0x0E, 0x10, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        Put16(block, 8, static_cast<uint32_t>(tracks.size()));
        block[0x0B] = s.disc.writeProtected ? 0x40 : 0x00;
      } else {
        block = {0x00, 0x06, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
        Put16(block, 2, path->list);
        Put16(block, 6, static_cast<uint32_t>(path->list == 0x1801 ? 2 : tracks.size()));
      }
      break;
    case BlockKind::kTrackCount:
      block =
          InfoBlock(kBlockTrackCount, {static_cast<uint8_t>(tracks.size() >> 8), static_cast<uint8_t>(tracks.size())});
      break;
    case BlockKind::kCapacity: {
      uint64_t recorded = 0;
      for (const Track& t : tracks) recorded += t.frames;
      Bytes fields = {0x00, 0x00};
      AppendLongTime(fields, static_cast<uint32_t>(std::min<uint64_t>(recorded, UINT32_MAX)));
      fields.insert(fields.end(), 4, 0x00);
      AppendLongTime(fields, CapacityFramesInMode(s.disc, s.recordingMode));
      fields.insert(fields.end(), 2, 0x00);
      AppendLongTime(fields, FreeFrames(s.disc, s.recordingMode));
      block = InfoBlock(kBlockCapacity, fields);
      break;
    }
    case BlockKind::kTrackEntry: {
      // 12 bytes; byte 0x08 is the track's attribute byte.
      const Track& t = tracks[path->entry];
      block = {0x00, 0x0A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, t.attribute, t.formatCode, t.mono, 0x00};
      Put16(block, 4, path->entry);
      break;
    }
    case BlockKind::kEncoding: {
      const Track& t = tracks[path->entry];
      block = InfoBlock(kBlockEncoding, {0x00, 0x00, t.formatCode, t.mono});
      break;
    }
    case BlockKind::kDuration: {
      Bytes fields = {0x00};
      AppendLongTime(fields, tracks[path->entry].frames);
      block = InfoBlock(kBlockDuration, fields);
      break;
    }
    case BlockKind::kText:
      block = InfoBlock(kBlockText, *TitleField(work_, path->list, path->entry));
      break;
    case BlockKind::kCharCode: {
      const auto& code = path->entry == 0 ? s.disc.halfCharacterCode : s.disc.fullCharacterCode;
      block = InfoBlock(kBlockCharacterCode, {static_cast<uint8_t>(code ? 0x80 : 0x00), code.value_or(0x00)});
      break;
    }
    case BlockKind::kNone:
      break;
  }
  return ReadAnswer(c.f, block, c.carryOut);
}

Bytes Recorder::WriteInfoBlock(const Cmd& c) {
  // path  50 gg  nn nn  aa aa  oo oo  data...
  // A partial replace: at address aa (from the first byte of the field), the
  // oo old bytes give way to the nn new ones.
  const auto path = ParsePath(c.f, 3);
  if (!path) return c.NotImplemented();
  const size_t at = 3 + path->length;
  if (at + 8 > c.f.size()) return c.NotImplemented();
  const BlockKind kind = Classify(*path);
  if (kind == BlockKind::kNone || c.f[at] != kPartialReplace) return c.NotImplemented();
  if (kind != BlockKind::kText && kind != BlockKind::kCharCode) return c.Rejected();  // read-only blocks
  const size_t length = c.f[at + 2] << 8 | c.f[at + 3];
  const size_t address = c.f[at + 4] << 8 | c.f[at + 5];
  const size_t original = c.f[at + 6] << 8 | c.f[at + 7];
  const size_t dataAt = at + 8;
  if (c.f.size() - dataAt != length) return c.Rejected();
  const RecorderState& s = work_;
  if (!s.disc.loaded || s.disc.writeProtected) return c.Rejected();
  if (!IsWritable(static_cast<DescriptorId>(path->list))) return c.Rejected();
  if (!EntryExists(s, path->list, path->entry)) return c.Rejected();

  Bytes field;
  if (kind == BlockKind::kText) {
    field = *TitleField(work_, path->list, path->entry);
  } else {
    const auto& code = path->entry == 0 ? s.disc.halfCharacterCode : s.disc.fullCharacterCode;
    field = {static_cast<uint8_t>(code ? 0x80 : 0x00), code.value_or(0x00)};
  }
  if (address > field.size()) return c.Rejected();
  const size_t replaced = std::min(original, field.size() - address);
  size_t taken = length;
  bool more = false;
  if (kind == BlockKind::kText && knobs_.writeChunk > 0 && taken > knobs_.writeChunk) {
    taken = knobs_.writeChunk;
    more = true;
  }
  Bytes result(field.begin(), field.begin() + address);
  result.insert(result.end(), c.f.begin() + dataAt, c.f.begin() + dataAt + taken);
  result.insert(result.end(), field.begin() + address + replaced, field.end());
  if (kind == BlockKind::kText && result.size() > kTitleMax) return c.Rejected();
  if (kind == BlockKind::kCharCode && result.size() != 2) return c.Rejected();

  if (c.carryOut) {
    RecorderState& next = Change();
    if (kind == BlockKind::kText) {
      *TitleField(next, path->list, path->entry) = result;
    } else {
      auto& code = path->entry == 0 ? next.disc.halfCharacterCode : next.disc.fullCharacterCode;
      code = result[0] == 0x80 ? std::optional<uint8_t>(result[1]) : std::nullopt;
    }
  }
  // The answer reports what was taken and what was replaced, and carries no data.
  Bytes answer(c.f.begin(), c.f.begin() + dataAt);
  answer[0] = c.carryOut ? kAccepted : kImplemented;
  answer[at] = more ? kPartialReplaceMore : kPartialReplace;
  Put16(answer, at + 2, static_cast<uint32_t>(taken));
  Put16(answer, at + 6, static_cast<uint32_t>(replaced));
  return answer;
}

// ---- deck -----------------------------------------------------------------------

Bytes Recorder::Position(const Cmd& c) {
  // FF 01 00 00 00 00 th tl              search: to the start of track index th tl, ready to play
  // FF 10 00 00 00 00 nh nl              to the start of track number nh nl (from 1)
  // FF 00 00 00 00 00 th tl hh mm ss ff  to a time within track index th tl
  if ((c.n() != 8 && c.n() != 12) || c.op(0) != 0xFF) return c.NotImplemented();
  const uint8_t mode = c.op(1);
  if (!((mode == 0x01 || mode == 0x10) && c.n() == 8) && !(mode == 0x00 && c.n() == 12)) return c.NotImplemented();
  const RecorderState& s = work_;
  if (!s.disc.loaded || s.playback.status == kModeRecording) return c.Rejected();
  const uint16_t value = c.op16(6);
  if (mode == 0x10 && value == 0) return c.Rejected();
  const uint16_t index = mode == 0x10 ? value - 1 : value;
  if (index >= s.disc.tracks.size()) return c.Rejected();
  uint32_t frames = 0;
  if (mode == 0x00) {
    const auto ms = TimeCodeMs(&c.f[3 + 8]);
    if (!ms) return c.Rejected();
    frames = MsToFrames(*ms);
    if (frames >= s.disc.tracks[index].frames) return c.Rejected();
  }
  if (!c.carryOut) return c.Accepted();
  RecorderState& next = Change();
  next.playback.track = index;
  next.playback.frames = frames;
  if (mode == 0x01) next.playback.status = kModePaused;
  return c.Accepted();
}

Bytes Recorder::Play(const Cmd& c) {
  // FF mm 00 00 00
  if (c.n() != 5 || c.op(0) != 0xFF) return c.NotImplemented();
  const RecorderState& s = work_;
  if (!s.disc.loaded || s.disc.tracks.empty() || s.playback.status == kModeRecording) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  RecorderState& next = Change();
  if (next.playback.track >= next.disc.tracks.size()) next.playback = Playback{};
  next.playback.status = kModePlaying;
  clocked_ = next.playback;  // the clock runs from the play, not from the first read
  clockStart_ = std::chrono::steady_clock::now();
  return c.Accepted();
}

Bytes Recorder::Stop(const Cmd& c) {
  // FF 00 00 mm 00: mm 0 stops playing, 1 stops recording
  if (c.n() != 5 || c.op(0) != 0xFF) return c.NotImplemented();
  const uint8_t mode = c.op(3);
  if (mode > 1) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  const uint8_t status = work_.playback.status;
  if (mode == 0 && (status == kModePlaying || status == kModePaused)) {
    RecorderState& next = Change();
    next.playback.status = kModeStopped;
    next.playback.frames = 0;
  } else if (mode == 1 && status == kModeRecording) {
    Change().playback.status = kModeStopped;
  }
  return c.Accepted();
}

Bytes Recorder::Power(const Cmd& c) {
  // pp: 70 on, 60 off; a STATUS with 7F asks for the state
  if (c.n() != 1) return c.NotImplemented();
  const uint8_t pp = c.op(0);
  if (c.ctype == kCtypeStatus) {
    if (pp != kPowerQuery) return c.Rejected();
    Bytes answer = c.Respond(kImplemented);
    answer[3] = work_.powerOn ? kPowerOn : kPowerOff;
    return answer;
  }
  if (pp != kPowerOn && pp != kPowerOff) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  const bool on = pp == kPowerOn;
  if (on != work_.powerOn) {
    RecorderState& next = Change();
    next.powerOn = on;
    if (!on) {
      if (next.playback.status != kModeNoDisc) next.playback.status = kModeStopped;
      open_.clear();  // standby forgets every controller's descriptors
    }
  }
  return c.Accepted();
}

Bytes Recorder::Eject(const Cmd& c) {
  // FF 60 00
  if (c.n() != 3 || !c.OperandsAre(0, {0xFF, 0x60, 0x00})) return c.NotImplemented();
  if (!work_.disc.loaded || work_.playback.status == kModeRecording) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  RecorderState& next = Change();
  next.disc.loaded = false;
  StopAndRewind(next);
  std::erase_if(open_, [](const auto& entry) { return IsList(static_cast<uint32_t>(entry.first)); });
  return c.Accepted();
}

// ---- editing ------------------------------------------------------------------

Bytes Recorder::Delete(const Cmd& c) {
  // FF 01 00 20 10 01 th tl (one track) | FF 00 00 (every track)
  const bool all = c.n() == 3 && c.OperandsAre(0, {0xFF, 0x00, 0x00});
  const auto index = c.n() == 8 && c.OperandsAre(0, {0xFF, 0x01, 0x00}) ? c.TrackAt(3) : std::nullopt;
  if (!all && !index) return c.NotImplemented();
  const RecorderState& s = work_;
  if (!CanEdit()) return c.Rejected();
  if (index && *index >= s.disc.tracks.size()) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  RecorderState& next = Change();
  if (all) {
    next.disc.tracks.clear();
  } else {
    next.disc.tracks.erase(next.disc.tracks.begin() + *index);
  }
  StopAndRewind(next);
  return c.Accepted();
}

Bytes Recorder::Combine(const Cmd& c) {
  // FF 00 00 20 10 01 ah al 20 10 01 bh bl: joins track b onto track a, which must precede it
  if (c.n() != 13 || !c.OperandsAre(0, {0xFF, 0x00, 0x00})) return c.NotImplemented();
  const auto a = c.TrackAt(3), b = c.TrackAt(8);
  if (!a || !b) return c.NotImplemented();
  const RecorderState& s = work_;
  if (!CanEdit()) return c.Rejected();
  const auto& tracks = s.disc.tracks;
  if (*a >= tracks.size() || *b >= tracks.size() || *b != *a + 1) return c.Rejected();
  if (tracks[*a].formatCode != tracks[*b].formatCode || tracks[*a].mono != tracks[*b].mono) return c.Rejected();
  if (uint64_t{tracks[*a].frames} + tracks[*b].frames > UINT32_MAX) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  RecorderState& next = Change();
  next.disc.tracks[*a].frames += next.disc.tracks[*b].frames;
  next.disc.tracks.erase(next.disc.tracks.begin() + *b);
  StopAndRewind(next);
  return c.Accepted();
}

Bytes Recorder::Divide(const Cmd& c) {
  // FF 00 00 20 10 01 th tl 00 hh mm ss ff: two tracks, the first as long as the time
  if (c.n() != 13 || !c.OperandsAre(0, {0xFF, 0x00, 0x00}) || c.op(8) != 0x00) return c.NotImplemented();
  const auto index = c.TrackAt(3);
  if (!index) return c.NotImplemented();
  const RecorderState& s = work_;
  if (!CanEdit()) return c.Rejected();
  if (*index >= s.disc.tracks.size()) return c.Rejected();
  const auto ms = TimeCodeMs(&c.f[3 + 9]);
  if (!ms) return c.Rejected();
  const uint32_t at = MsToFrames(*ms);
  const Track& whole = s.disc.tracks[*index];
  if (at == 0 || at >= whole.frames) return c.Rejected();
  Track first = whole, second = whole;
  first.frames = at;
  second.frames = whole.frames - at;
  second.halfTitle.clear();
  second.fullTitle.clear();
  // The two parts take whole clusters each, which may be one more than before.
  if (UsedClusters(s.disc) - TrackClusters(whole) + TrackClusters(first) + TrackClusters(second) >
      CapacityClusters(s.disc))
    return c.Rejected();
  if (s.disc.tracks.size() >= kTrackMax) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  RecorderState& next = Change();
  next.disc.tracks[*index] = first;
  next.disc.tracks.insert(next.disc.tracks.begin() + *index + 1, second);
  StopAndRewind(next);
  return c.Accepted();
}

Bytes Recorder::Move(const Cmd& c) {
  // FF 00 00 20 10 01 fh fl 20 10 01 th tl: the track at f ends up at t
  if (c.n() != 13 || !c.OperandsAre(0, {0xFF, 0x00, 0x00})) return c.NotImplemented();
  const auto from = c.TrackAt(3), to = c.TrackAt(8);
  if (!from || !to) return c.NotImplemented();
  const RecorderState& s = work_;
  if (!CanEdit()) return c.Rejected();
  if (*from >= s.disc.tracks.size() || *to >= s.disc.tracks.size()) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  RecorderState& next = Change();
  Track moved = next.disc.tracks[*from];
  next.disc.tracks.erase(next.disc.tracks.begin() + *from);
  next.disc.tracks.insert(next.disc.tracks.begin() + *to, std::move(moved));
  StopAndRewind(next);
  return c.Accepted();
}

// ---- recording --------------------------------------------------------------

Bytes Recorder::Record(const Cmd& c) {
  // FF mo 00 01 00 FF FF; the answer names the new track's index in place of FF FF
  if (c.n() != 7 || c.op(0) != 0xFF || !c.OperandsAre(2, {0x00, 0x01, 0x00})) return c.NotImplemented();
  const RecorderState& s = work_;
  if (!CanEdit()) return c.Rejected();
  if (s.disc.tracks.size() >= kTrackMax) return c.Rejected();
  const uint32_t wanted = static_cast<uint32_t>(uint64_t{s.recordSeconds} * 44100 / 512);
  const uint32_t frames = std::min(wanted, FramesThatFit(s.disc, s.recordingMode.formatCode, s.recordingMode.mono));
  if (frames == 0) return c.Rejected();  // the disc is full
  if (!c.carryOut) return c.Accepted();
  RecorderState& next = Change();
  Track track;
  track.formatCode = next.recordingMode.formatCode;
  track.mono = next.recordingMode.mono;
  track.frames = frames;
  next.disc.tracks.push_back(track);
  const auto index = static_cast<uint16_t>(next.disc.tracks.size() - 1);
  next.playback = Playback{index, 0, kModeRecording};
  Bytes answer = c.Accepted();
  Put16(answer, 3 + 5, index);
  return answer;
}

Bytes Recorder::Rehearsal(const Cmd& c) {
  // FF mo 00 00 00, then two or four positions 00 th tl hh mm ss ff
  if ((c.n() != 19 && c.n() != 33) || c.op(0) != 0xFF || !c.OperandsAre(2, {0x00, 0x00, 0x00}))
    return c.NotImplemented();
  const RecorderState& s = work_;
  if (!s.disc.loaded) return c.Rejected();
  for (size_t at = 5; at < c.n(); at += 7) {
    if (c.op(at) != 0x00) return c.NotImplemented();
    const uint16_t index = c.op16(at + 1);
    if (index >= s.disc.tracks.size()) return c.Rejected();
    const auto ms = TimeCodeMs(&c.f[3 + at + 3]);
    if (!ms || MsToFrames(*ms) > s.disc.tracks[index].frames) return c.Rejected();
  }
  return c.Accepted();
}

Bytes Recorder::Plug(const Cmd& c) {
  // FF 01 00 00 00 88 08 x1 x2 00                          the source plug
  // FF 01 00 01 00 88 07 80 E0 01 10 fc mb wh wl           the destination plug: the recording mode
  if (c.n() == 10 && c.OperandsAre(0, {0xFF, 0x01, 0x00, 0x00, 0x00, 0x88, 0x08}) && c.op(9) == 0x00) {
    if (c.carryOut) {
      sourcePlug_[0] = c.op(7);
      sourcePlug_[1] = c.op(8);
    }
    return c.Accepted();
  }
  if (c.n() != 15 || !c.OperandsAre(0, {0xFF, 0x01, 0x00, 0x01, 0x00, 0x88, 0x07, 0x80, 0xE0, 0x01, 0x10}))
    return c.NotImplemented();
  if (!IsRecordingFormat(c.op(11)) || work_.playback.status == kModeRecording) return c.Rejected();
  if (!c.carryOut) return c.Accepted();
  Change().recordingMode = RecordingMode{c.op(11), c.op(12), c.op16(13)};
  return c.Accepted();
}

Bytes Recorder::Reserve(const Cmd& c) {
  // pp FF x 12
  if (c.n() != 13) return c.NotImplemented();
  if (c.carryOut) reservedPriority_ = c.op(0);
  return c.Accepted();
}

}  // namespace dervo::sim

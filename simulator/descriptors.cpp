// SPDX-License-Identifier: MIT
// Descriptors: OPEN DESCRIPTOR, READ DESCRIPTOR of the status and identifier
// descriptors, READ INFO BLOCK and WRITE INFO BLOCK of the lists.
#include <algorithm>

#include "simulator/recorder.h"
#include "simulator/wire.h"

namespace dervo::sim {
namespace {

constexpr uint8_t kSubfunctionClose = 0x00;
constexpr uint8_t kSubfunctionReadOpen = 0x01;
constexpr uint8_t kSubfunctionWriteOpen = 0x03;
constexpr uint8_t kPartialReplace = 0x50;
constexpr uint8_t kPartialReplaceMore = 0x51;  // "send me the rest of this piece"
constexpr uint8_t kReadComplete = 0x10;
constexpr uint8_t kReadMore = 0x11;

// The status descriptor's info blocks the recorder answers for, by the
// descriptor specifier of the READ DESCRIPTOR.
const Bytes kIdentifierSpecifier = {0x00};
const Bytes kPresenceSpecifier = {0x80, 0x01, 0x02, 0x30, 0x88, 0x00, 0x00, 0x30, 0x88, 0x04, 0x00};
const Bytes kRecordingModeSpecifier = {0x80, 0x01, 0x03, 0x30, 0x88, 0x01, 0x00, 0x30,
                                       0x88, 0x05, 0x00, 0x30, 0x88, 0x07, 0x00};
const Bytes kPlayPositionSpecifier = {0x80, 0x01, 0x04, 0x30, 0x88, 0x02, 0x00, 0x30, 0x88, 0x05,
                                      0x00, 0x30, 0x00, 0x03, 0x00, 0x30, 0x00, 0x02, 0x00};
const Bytes kOperatingStatusSpecifier = {0x80, 0x01, 0x03, 0x30, 0x88, 0x02, 0x00, 0x30,
                                         0x88, 0x05, 0x00, 0x30, 0x88, 0x06, 0x00};

// Info block types: of the status descriptor, then of the lists.
constexpr uint16_t kBlockPresence = 0x8804;
constexpr uint16_t kBlockRecordingMode = 0x8807;
constexpr uint16_t kBlockPlayPosition = 0x0002;
constexpr uint16_t kBlockOperatingStatus = 0x8806;
constexpr uint16_t kBlockTrackCount = 0x0010;
constexpr uint16_t kBlockCapacity = 0x8003;
constexpr uint16_t kBlockEncoding = 0x8007;
constexpr uint16_t kBlockDuration = 0x0001;
constexpr uint16_t kBlockText = 0x000A;
constexpr uint16_t kBlockCharacterCode = 0x0008;

// Entries of the disc-title list.
constexpr uint16_t kHalfWidthEntry = 0;
constexpr uint16_t kFullWidthEntry = 1;

// A path to an info block: a list or one of its entries, then optionally an
// info block of it.
//   nn  10 ih il | 20 ih il eh el  [30 th tl 00]
struct Path {
  DescriptorId list{};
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
      path.list = static_cast<DescriptorId>(f[pos + 1] << 8 | f[pos + 2]);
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
    if (p.list == DescriptorId::kTracks && *p.block == kBlockTrackCount) return BlockKind::kTrackCount;
    if (p.list == DescriptorId::kDiscBlocks && *p.block == kBlockCapacity) return BlockKind::kCapacity;
    return BlockKind::kNone;
  }
  if (!p.block) return p.list == DescriptorId::kTracks ? BlockKind::kTrackEntry : BlockKind::kNone;
  if (p.list == DescriptorId::kTracks && *p.block == kBlockEncoding) return BlockKind::kEncoding;
  if (p.list == DescriptorId::kTracks && *p.block == kBlockDuration) return BlockKind::kDuration;
  if (IsTitleList(p.list) && *p.block == kBlockText) return BlockKind::kText;
  if (p.list == DescriptorId::kDiscTitles && *p.block == kBlockCharacterCode) return BlockKind::kCharCode;
  return BlockKind::kNone;
}

bool EntryExists(const RecorderState& s, DescriptorId list, uint16_t entry) {
  if (list == DescriptorId::kDiscTitles) return entry <= kFullWidthEntry;
  if (IsTrackList(list)) return entry < s.disc.tracks.size();
  return false;
}

// The title an entry of a title list holds, and the disc's character codes
// (for a state and a const state alike).
template <typename State>
auto& TitleField(State& s, DescriptorId list, uint16_t entry) {
  if (list == DescriptorId::kDiscTitles) return entry == kHalfWidthEntry ? s.disc.halfTitle : s.disc.fullTitle;
  auto& track = s.disc.tracks[entry];
  return list == DescriptorId::kHalfWidthTitles ? track.halfTitle : track.fullTitle;
}

template <typename DiscT>
auto& CharacterCode(DiscT& disc, uint16_t entry) {
  return entry == kHalfWidthEntry ? disc.halfCharacterCode : disc.fullCharacterCode;
}

// The character code's field: 80 cc when one is set, 00 00 when none is.
Bytes CharacterCodeField(const std::optional<uint8_t>& code) {
  return {static_cast<uint8_t>(code ? 0x80 : 0x00), code.value_or(0x00)};
}

// The answer to a read: the request's operands with read_result_status and
// data_length filled in, then the bytes from the address on. The request ends
//   ... FF 00 nn nn aa aa   (read_result_status, reserved, data_length, address)
// and data_length 0 asks for everything from the address. An answer never
// exceeds 512 bytes; a longer read says "more to read" and the host asks again.
Bytes ReadAnswer(const Bytes& f, const Bytes& block, bool carryOut) {
  const size_t n = f.size() - 3;
  const size_t statusAt = 3 + n - 6, lengthAt = 3 + n - 4, addressAt = 3 + n - 2;
  const size_t asked = f[lengthAt] << 8 | f[lengthAt + 1];
  const size_t address = f[addressAt] << 8 | f[addressAt + 1];
  if (address > block.size()) return usb::EchoAnswer(f, kResponseRejected);
  if (!carryOut) return usb::EchoAnswer(f, kResponseImplemented);
  const size_t available = block.size() - address;
  const size_t wanted = asked == 0 ? available : std::min(asked, available);
  const size_t room = f.size() < kFrameMax ? kFrameMax - f.size() : 0;
  const size_t count = std::min(wanted, room);
  Bytes answer = usb::EchoAnswer(f, kResponseAccepted);
  answer[statusAt] = count < wanted ? kReadMore : kReadComplete;
  Put16(answer, lengthAt, static_cast<uint32_t>(count));
  answer.insert(answer.end(), block.begin() + address, block.begin() + address + count);
  return answer;
}

}  // namespace

bool Recorder::IsReadable(DescriptorId id) const { return !knobs_.strict || open_.count(id) != 0; }

bool Recorder::IsWritable(DescriptorId id) const {
  auto it = open_.find(id);
  return it != open_.end() && it->second == OpenMode::kWrite;
}

Bytes Recorder::OpenDescriptor(const Command& c) {
  // 10 ih il ss 00 (a list) | 80 00 ss 00 (status) | 00 ss 00 (identifier)
  DescriptorId id;
  uint8_t subfunction;
  if (c.n() == 5 && c.op(0) == 0x10 && c.op(4) == 0x00) {
    id = static_cast<DescriptorId>(c.op16(1));
    if (!IsList(id)) return c.NotImplemented();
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
  const bool isList = IsList(id);
  if (isList && !state_.disc.loaded) return c.Rejected();
  switch (subfunction) {
    case kSubfunctionClose:
      if (knobs_.strict && open_.count(id) == 0) return c.Rejected();
      if (c.carryOut) open_.erase(id);
      return c.Accepted();
    case kSubfunctionReadOpen:  // a list open for writing stays so
      if (c.carryOut && open_.count(id) == 0) open_[id] = OpenMode::kRead;
      return c.Accepted();
    case kSubfunctionWriteOpen:  // the title lists only, on a disc that may be written
      if (!isList || !IsTitleList(id) || state_.disc.writeProtected) return c.Rejected();
      if (c.carryOut) open_[id] = OpenMode::kWrite;
      return c.Accepted();
    default:
      return c.Rejected();
  }
}

Bytes Recorder::IdentifierDescriptor() const {
  // ll ll  gg 02 00 02  00 nn  (root list IDs)  00 0D  (13 bytes)  mm mm  (11 bytes)  text
  Bytes d = {0x00, 0x00, 0x02, 0x02, 0x00, 0x02};
  Append16(d, std::size(kLists));
  for (DescriptorId id : kLists) Append16(d, ListNumber(id));
  Append16(d, 13);
  const Bytes subunitInfo = {0x01, 0x00, 0x01, 0x10, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  d.insert(d.end(), subunitInfo.begin(), subunitInfo.end());
  Append16(d, static_cast<uint32_t>(11 + state_.deviceText.size()));
  d.insert(d.end(), 11, 0x00);
  d.insert(d.end(), state_.deviceText.begin(), state_.deviceText.end());
  Put16(d, 0, static_cast<uint32_t>(d.size() - 2));
  return d;
}

Bytes Recorder::ReadDescriptor(const Command& c) {
  if (c.n() < 7) return c.NotImplemented();
  const Bytes specifier(c.f.begin() + 3, c.f.end() - 6);
  const RecorderState& s = state_;
  DescriptorId id = DescriptorId::kStatus;
  Bytes block;
  if (specifier == kIdentifierSpecifier) {
    id = DescriptorId::kIdentifier;
    block = IdentifierDescriptor();
  } else if (specifier == kPresenceSpecifier) {
    block = InfoBlock(kBlockPresence, {static_cast<uint8_t>(s.disc.loaded ? 0x40 : 0x00), 0x00, 0x00});
  } else if (specifier == kRecordingModeSpecifier) {
    const RecordingMode& m = s.recordingMode;
    block = InfoBlock(kBlockRecordingMode, {0, 0, 0, 0, m.formatCode, m.mono, static_cast<uint8_t>(m.modeWord >> 8),
                                            static_cast<uint8_t>(m.modeWord)});
  } else if (specifier == kPlayPositionSpecifier) {
    const SplitTime t = SplitFrames(PlayedFrames());
    block = InfoBlock(
        kBlockPlayPosition,
        {0x00, static_cast<uint8_t>(s.playback.track >> 8), static_cast<uint8_t>(s.playback.track),
         Bcd(std::min<uint32_t>(t.seconds / 3600, 99)), Bcd(t.seconds / 60 % 60), Bcd(t.seconds % 60), Bcd(t.frames)});
  } else if (specifier == kOperatingStatusSpecifier) {
    block = InfoBlock(kBlockOperatingStatus, {s.playback.status, 0x00, 0x00});
  } else {
    return c.NotImplemented();
  }
  if (!IsReadable(id)) return c.Rejected();
  return ReadAnswer(c.f, block, c.carryOut);
}

Bytes Recorder::ReadInfoBlock(const Command& c) {
  const auto path = ParsePath(c.f, 3);
  if (!path || c.n() != path->length + 6) return c.NotImplemented();
  const BlockKind kind = Classify(*path);
  if (kind == BlockKind::kNone) return c.NotImplemented();
  const RecorderState& s = state_;
  if (!s.disc.loaded || !IsReadable(path->list)) return c.Rejected();
  if (path->hasEntry && !EntryExists(s, path->list, path->entry)) return c.Rejected();

  const auto& tracks = s.disc.tracks;
  Bytes block;
  switch (kind) {
    case BlockKind::kListImage:
      if (path->list == DescriptorId::kDiscBlocks) {
        // 16 bytes; byte 0x0B holds the disc's flags, 0x40 write-protected.
        block = {0x00, 0x0E, 0x10, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        Put16(block, 8, static_cast<uint32_t>(tracks.size()));
        block[0x0B] = s.disc.writeProtected ? 0x40 : 0x00;
      } else {
        block = {0x00, 0x06, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
        Put16(block, 2, ListNumber(path->list));
        Put16(block, 6, static_cast<uint32_t>(path->list == DescriptorId::kDiscTitles ? 2 : tracks.size()));
      }
      break;
    case BlockKind::kTrackCount:
      block =
          InfoBlock(kBlockTrackCount, {static_cast<uint8_t>(tracks.size() >> 8), static_cast<uint8_t>(tracks.size())});
      break;
    case BlockKind::kCapacity: {
      Bytes fields = {0x00, 0x00};
      AppendLongTime(fields, static_cast<uint32_t>(std::min<uint64_t>(totals_.frames, UINT32_MAX)));
      fields.insert(fields.end(), 4, 0x00);
      AppendLongTime(fields, CapacityFramesInMode(s.disc, s.recordingMode));
      fields.insert(fields.end(), 2, 0x00);
      AppendLongTime(fields, FreeFrames(s.disc, totals_.clusters, s.recordingMode));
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
      block = InfoBlock(kBlockText, TitleField(s, path->list, path->entry));
      break;
    case BlockKind::kCharCode:
      block = InfoBlock(kBlockCharacterCode, CharacterCodeField(CharacterCode(s.disc, path->entry)));
      break;
    case BlockKind::kNone:
      break;
  }
  return ReadAnswer(c.f, block, c.carryOut);
}

Bytes Recorder::WriteInfoBlock(const Command& c) {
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
  const RecorderState& s = state_;
  if (!s.disc.loaded || s.disc.writeProtected) return c.Rejected();
  if (!IsWritable(path->list)) return c.Rejected();
  if (!EntryExists(s, path->list, path->entry)) return c.Rejected();

  const Bytes field = kind == BlockKind::kText ? TitleField(s, path->list, path->entry)
                                               : CharacterCodeField(CharacterCode(s.disc, path->entry));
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
    if (kind == BlockKind::kCharCode) {
      undo_.Set(CharacterCode(state_.disc, path->entry),
                result[0] == 0x80 ? std::optional<uint8_t>(result[1]) : std::nullopt);
    } else if (path->list == DescriptorId::kDiscTitles) {
      undo_.Set(TitleField(state_, path->list, path->entry), std::move(result));
    } else {
      SetTrackTitle(path->entry, path->list == DescriptorId::kHalfWidthTitles ? &Track::halfTitle : &Track::fullTitle,
                    std::move(result));
    }
  }
  // The answer reports what was taken and what was replaced, and carries no data.
  Bytes answer =
      usb::EchoAnswer(Bytes(c.f.begin(), c.f.begin() + dataAt), c.carryOut ? kResponseAccepted : kResponseImplemented);
  answer[at] = more ? kPartialReplaceMore : kPartialReplace;
  Put16(answer, at + 2, static_cast<uint32_t>(taken));
  Put16(answer, at + 6, static_cast<uint32_t>(replaced));
  return answer;
}

}  // namespace dervo::sim

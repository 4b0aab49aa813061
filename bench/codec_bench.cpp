// SPDX-License-Identifier: MIT
// The title codec, over 1793-byte titles of ASCII, kana and kanji in both
// directions, beside two others:
//
//   - the same job done plainly (`table`): the codec's own mapping, character
//     by character, each looked up in a table filled beforehand by running the
//     codec on that character alone; it must give the codec's very output;
//   - a different job (`iconv_to_utf8`, `iconv_from_utf8`): glibc's iconv
//     converting the very bytes the codec reads from code page 932 (which
//     holds the recorder's private codes too) to UTF-8, and their UTF-8 back.
//     It writes another encoding, and more bytes, than the codec does: a
//     yardstick of a well-known converter, not the same work.
//
// Every rate counts the bytes the codec reads, so the rates compare as the
// times do.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "codec/title_codec.h"
#include "goals.h"
#include "instant_pipe.h"
#include "titles.h"

namespace dervo::bench {
namespace {

constexpr const char* kHostCodePage = "CP932";

enum class Direction { kToHost, kToDevice };
const char* DirectionName(Direction d) { return d == Direction::kToHost ? "to_host" : "to_device"; }

// ASCII goes to a half-width title, kana and kanji to a full-width one.
TitleWidth WidthOf(TitleKind kind) { return kind == TitleKind::kAscii ? TitleWidth::kHalf : TitleWidth::kFull; }

Bytes ToDevice(const Bytes& host, TitleKind kind, int32_t limit) {
  Bytes device(static_cast<size_t>(limit) + 1);
  const std::string text(host.begin(), host.end());
  ConvertTitleToDevice(device.data(), text.c_str(), WidthOf(kind), 0, 0, limit);
  device.resize(std::char_traits<char>::length(reinterpret_cast<const char*>(device.data())));
  return device;
}

// What the codec reads in each direction: the recorder's bytes of the title,
// or the host text they convert to, cut to what one title write takes in.
Bytes Input(TitleKind kind, Direction direction) {
  Bytes device = DeviceTitle(kind);
  if (direction == Direction::kToHost) return device;
  device.push_back(0);
  char host[kTitleHostBufferSize];
  ConvertTitleToHost(host, device.data(), static_cast<uint32_t>(kLongestTitle));
  Bytes text(host, host + std::char_traits<char>::length(host));
  while (!text.empty() && ToDevice(text, kind, static_cast<int32_t>(kLongestTitle)) != ToDevice(text, kind, 8000)) {
    text.pop_back();
  }
  return text;
}

void CodecBenchmark(benchmark::State& state, TitleKind kind, Direction direction) {
  Bytes input = Input(kind, direction);
  const size_t size = input.size();
  input.push_back(0);  // both directions read a zero behind the text
  char host[kTitleHostBufferSize];
  uint8_t device[kTitleTextMax + 1];
  if (direction == Direction::kToHost) {
    for (auto _ : state) {
      ConvertTitleToHost(host, input.data(), static_cast<uint32_t>(size));
      benchmark::DoNotOptimize(host);
    }
  } else {
    const char* text = reinterpret_cast<const char*>(input.data());
    for (auto _ : state) {
      ConvertTitleToDevice(device, text, WidthOf(kind), 0, 0, static_cast<int32_t>(kTitleTextMax));
      benchmark::DoNotOptimize(device);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["input_bytes"] = static_cast<double>(size);
}

// The codec's mapping as plain tables, filled by running the codec on one
// character at a time. Host text to device codes goes a character at a time
// (a Shift-JIS lead byte and its trail, or one byte), except that a half-width
// kana with its voicing mark is one device code, as the codec makes it.
class PlainTables {
 public:
  PlainTables() {
    for (unsigned b = 0; b < 256; ++b) {
      const auto lead = static_cast<uint8_t>(b);
      // To host: a byte the codec takes alone is copied; the same byte before
      // the recorder's first kana code then gives that code's host bytes.
      const uint8_t probe[] = {lead, 0xF9, 0x97};
      const std::string alone = Host(probe + 1, 2), both = Host(probe, 3);
      single_[b] = both.size() == 1 + alone.size() && static_cast<uint8_t>(both[0]) == lead &&
                   both.compare(1, std::string::npos, alone) == 0;
      for (unsigned t = 0; t < 256; ++t) {
        const uint8_t unit[] = {lead, static_cast<uint8_t>(t)};
        if (!single_[b]) hostOf_[b << 8 | t] = Entry(Host(unit, 2));
        if (IsLead(lead) && t != 0) deviceOf_[b << 8 | t] = Device(unit, 2, TitleWidth::kFull);
      }
      halfOf_[b] = b == 0 ? 0 : Device(&lead, 1, TitleWidth::kHalf);
      fullOf_[b] = b == 0 ? 0 : Device(&lead, 1, TitleWidth::kFull);
      for (const uint8_t mark : {0xDE, 0xDF}) {
        const uint8_t pair[] = {lead, mark};
        const uint16_t code = Device(pair, 2, TitleWidth::kFull);
        const bool one = DeviceLength(pair, 2) == 2;  // one code for the two bytes
        joined_[b][mark - 0xDE] = b != 0 && !IsLead(lead) && one ? code : 0;
      }
    }
  }

  size_t ToHost(char* dest, const uint8_t* source, size_t length) const {
    length = std::min<size_t>(length, kTitleTextMax - 1);  // as far as the codec reads
    char* out = dest;
    for (size_t pos = 0; pos < length;) {
      const uint8_t b = source[pos];
      if (single_[b]) {
        *out++ = static_cast<char>(b);
        ++pos;
        continue;
      }
      const Entry& e = hostOf_[b << 8 | (pos + 1 < length ? source[pos + 1] : 0)];
      for (uint8_t i = 0; i < e.length; ++i) *out++ = e.bytes[i];
      pos += 2;
    }
    *out = 0;
    return static_cast<size_t>(out - dest);
  }

  size_t ToDevice(uint8_t* dest, const uint8_t* source, TitleWidth width) const {
    uint8_t* out = dest;
    if (width == TitleWidth::kHalf) {
      for (; *source != 0; ++source) *out++ = static_cast<uint8_t>(halfOf_[*source]);
    } else {
      while (*source != 0) {
        const uint8_t b = source[0], t = source[1];
        uint16_t code;
        if ((t == 0xDE || t == 0xDF) && joined_[b][t - 0xDE] != 0) {
          code = joined_[b][t - 0xDE];
          source += 2;
        } else if (IsLead(b) && t != 0) {
          code = deviceOf_[b << 8 | t];
          source += 2;
        } else {
          code = fullOf_[b];
          source += 1;
        }
        *out++ = static_cast<uint8_t>(code >> 8);
        *out++ = static_cast<uint8_t>(code);
      }
    }
    *out = 0;
    return static_cast<size_t>(out - dest);
  }

 private:
  struct Entry {
    Entry() = default;
    explicit Entry(const std::string& host) : length(static_cast<uint8_t>(std::min<size_t>(host.size(), 2))) {
      std::copy_n(host.begin(), length, bytes);
    }
    char bytes[2] = {};
    uint8_t length = 0;
  };

  static bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
  static std::string Host(const uint8_t* bytes, uint32_t length) {
    char host[kTitleHostBufferSize];
    ConvertTitleToHost(host, bytes, length);
    return host;
  }
  // The device bytes of a host text of `length` bytes: the first code (or byte).
  static size_t DeviceLength(const uint8_t* bytes, size_t length) {
    uint8_t device[16] = {};
    const std::string text(bytes, bytes + length);
    ConvertTitleToDevice(device, text.c_str(), TitleWidth::kFull, 0, 0, 8);
    return std::char_traits<char>::length(reinterpret_cast<const char*>(device));
  }
  static uint16_t Device(const uint8_t* bytes, size_t length, TitleWidth width) {
    uint8_t device[16] = {};
    const std::string text(bytes, bytes + length);
    ConvertTitleToDevice(device, text.c_str(), width, 0, 0, 8);
    return width == TitleWidth::kHalf ? device[0] : static_cast<uint16_t>(device[0] << 8 | device[1]);
  }

  std::array<bool, 256> single_{};
  std::array<Entry, 65536> hostOf_{};
  std::array<uint16_t, 65536> deviceOf_{};
  std::array<uint16_t, 256> halfOf_{}, fullOf_{};
  std::array<std::array<uint16_t, 2>, 256> joined_{};
};

const PlainTables& Plain() {
  static const auto tables = std::make_unique<PlainTables>();
  return *tables;
}

void PlainBenchmark(benchmark::State& state, TitleKind kind, Direction direction) {
  Bytes input = Input(kind, direction);
  const size_t size = input.size();
  input.push_back(0);
  const PlainTables& plain = Plain();
  char host[kTitleHostBufferSize], codecHost[kTitleHostBufferSize];
  uint8_t device[2 * kTitleTextMax + 2], codecDevice[kTitleTextMax + 1];
  // The same job: the very output of the codec.
  bool same = false;
  if (direction == Direction::kToHost) {
    ConvertTitleToHost(codecHost, input.data(), static_cast<uint32_t>(size));
    plain.ToHost(host, input.data(), size);
    same = std::string(host) == codecHost;
  } else {
    ConvertTitleToDevice(codecDevice, reinterpret_cast<const char*>(input.data()), WidthOf(kind), 0, 0,
                         static_cast<int32_t>(kTitleTextMax));
    plain.ToDevice(device, input.data(), WidthOf(kind));
    same = std::string(reinterpret_cast<char*>(device)) == reinterpret_cast<char*>(codecDevice);
  }
  if (!same) {
    state.SkipWithError("the plain tables do not give the codec's output");
    return;
  }
  for (auto _ : state) {
    if (direction == Direction::kToHost) {
      benchmark::DoNotOptimize(plain.ToHost(host, input.data(), size));
      benchmark::DoNotOptimize(host);
    } else {
      benchmark::DoNotOptimize(plain.ToDevice(device, input.data(), WidthOf(kind)));
      benchmark::DoNotOptimize(device);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// One iconv conversion descriptor, closed with its scope.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // All of `in` into the `room` bytes at `out`; the count written, or
  // nothing when it stopped short.
  std::optional<size_t> Convert(const Bytes& in, uint8_t* out, size_t room) {
    char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    size_t inLeft = in.size();
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = room;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
    return room - outLeft;
  }

  // The same into a vector of just the bytes written.
  bool Convert(const Bytes& in, Bytes& out) {
    out.resize(in.size() * 4);
    const std::optional<size_t> count = Convert(in, out.data(), out.size());
    out.resize(count.value_or(0));
    return count.has_value();
  }

 private:
  iconv_t cd_;
};

// iconv over the codec's input: to UTF-8, or from its UTF-8 back.
void IconvBenchmark(benchmark::State& state, TitleKind kind, Direction direction, bool toUtf8) {
  const Bytes input = Input(kind, direction);
  Converter toUtf8Cd("UTF-8", kHostCodePage);
  Converter fromUtf8Cd(kHostCodePage, "UTF-8");
  Bytes utf8, back;
  if (!toUtf8Cd.ok() || !fromUtf8Cd.ok() || !toUtf8Cd.Convert(input, utf8) || !fromUtf8Cd.Convert(utf8, back) ||
      back != input) {
    state.SkipWithError("iconv does not take the title to UTF-8 and back");
    return;
  }
  const Bytes& source = toUtf8 ? input : utf8;
  Converter& converter = toUtf8 ? toUtf8Cd : fromUtf8Cd;
  Bytes out(input.size() * 4);
  for (auto _ : state) {
    benchmark::DoNotOptimize(converter.Convert(source, out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

std::string Name(const char* what, Direction direction, TitleKind kind) {
  return std::string("codec/") + DirectionName(direction) + "/" + TitleKindName(kind) + "/" + what;
}

void AddCodecGoal(TitleKind kind, Direction direction) {
  const std::string codec = Name("codec", direction, kind);
  const std::string table = Name("table", direction, kind);
  const std::string toUtf8 = Name("iconv_to_utf8", direction, kind);
  const std::string fromUtf8 = Name("iconv_from_utf8", direction, kind);
  const std::string figure = std::string("codec ") + DirectionName(direction) + ", " + TitleKindName(kind);
  constexpr double kMb = 1e6;
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* c = Find(results, codec);
    const Measured* t = Find(results, table);
    if (c == nullptr || t == nullptr) return std::nullopt;
    const double codecRate = c->Counter("bytes_per_second") / kMb;
    const double tableRate = t->Counter("bytes_per_second") / kMb;
    return Verdict{figure + ", the same job",
                   Format("%.0f MB/s, plain tables %.0f MB/s: x%.1f", codecRate, tableRate, codecRate / tableRate),
                   "(shown: plain tables of 330 KB, the codec's are compact)", true};
  });
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* c = Find(results, codec);
    const Measured* a = Find(results, toUtf8);
    const Measured* b = Find(results, fromUtf8);
    if (c == nullptr || a == nullptr || b == nullptr) return std::nullopt;
    const double codecRate = c->Counter("bytes_per_second") / kMb;
    const double iconvBest = std::max(a->Counter("bytes_per_second"), b->Counter("bytes_per_second")) / kMb;
    return Verdict{
        figure + ", beside iconv (a different job: CP932 <-> UTF-8)",
        Format("%.0f MB/s, iconv %.0f / %.0f MB/s: x%.1f the faster", codecRate, a->Counter("bytes_per_second") / kMb,
               b->Counter("bytes_per_second") / kMb, codecRate / iconvBest),
        "at least iconv's rate, either way", codecRate >= iconvBest};
  });
}

const bool kRegistered = [] {
  for (Direction direction : {Direction::kToHost, Direction::kToDevice}) {
    for (TitleKind kind : kTitleKinds) {
      benchmark::RegisterBenchmark(Name("codec", direction, kind).c_str(),
                                   [=](benchmark::State& state) { CodecBenchmark(state, kind, direction); });
      benchmark::RegisterBenchmark(Name("table", direction, kind).c_str(),
                                   [=](benchmark::State& state) { PlainBenchmark(state, kind, direction); });
      benchmark::RegisterBenchmark(Name("iconv_to_utf8", direction, kind).c_str(),
                                   [=](benchmark::State& state) { IconvBenchmark(state, kind, direction, true); });
      benchmark::RegisterBenchmark(Name("iconv_from_utf8", direction, kind).c_str(),
                                   [=](benchmark::State& state) { IconvBenchmark(state, kind, direction, false); });
      AddCodecGoal(kind, direction);
    }
  }
  return true;
}();

}  // namespace
}  // namespace dervo::bench

// The title codec against glibc's iconv. Both directions of the codec run over
// 1793-byte titles of ASCII, kana and kanji; iconv converts the very bytes the
// codec reads (code page 932, which holds the recorder's private codes too)
// to UTF-8, and their UTF-8 back. Every rate counts the bytes the codec reads,
// so the rates compare as the times do.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <optional>
#include <string>

#include "goals.h"
#include "instant_pipe.h"
#include "titles.h"
#include "titles/title_codec.h"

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
  const std::string toUtf8 = Name("iconv_to_utf8", direction, kind);
  const std::string fromUtf8 = Name("iconv_from_utf8", direction, kind);
  const std::string figure = std::string("codec ") + DirectionName(direction) + ", " + TitleKindName(kind);
  AddGoal([=](const Results& results) -> std::optional<Verdict> {
    const Measured* c = Find(results, codec);
    const Measured* a = Find(results, toUtf8);
    const Measured* b = Find(results, fromUtf8);
    if (c == nullptr || a == nullptr || b == nullptr) return std::nullopt;
    const double mb = 1e6;
    const double codecRate = c->Counter("bytes_per_second") / mb;
    const double iconvBest = std::max(a->Counter("bytes_per_second"), b->Counter("bytes_per_second")) / mb;
    return Verdict{
        figure,
        Format("%.0f MB/s, iconv %.0f / %.0f MB/s: x%.1f the faster", codecRate, a->Counter("bytes_per_second") / mb,
               b->Counter("bytes_per_second") / mb, codecRate / iconvBest),
        "at least iconv's rate, either way", codecRate >= iconvBest};
  });
}

const bool kRegistered = [] {
  for (Direction direction : {Direction::kToHost, Direction::kToDevice}) {
    for (TitleKind kind : kTitleKinds) {
      benchmark::RegisterBenchmark(Name("codec", direction, kind).c_str(),
                                   [=](benchmark::State& state) { CodecBenchmark(state, kind, direction); });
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

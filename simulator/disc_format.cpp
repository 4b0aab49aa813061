// SPDX-License-Identifier: MIT
#include "simulator/disc_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "simulator/device_text.h"

namespace dervo::sim {
namespace {

using Json = nlohmann::ordered_json;

// DiscToJson writes this name and Read requires it. The error text in Read spells it out by hand,
// so the two change together.
constexpr const char* kFormatName = "dervo-disc";
// The product before the division is 3,810,240,000, which still fits in 32 bits; two days would
// not. The result is 7,441,875 frames.
constexpr uint32_t kCapacityMax = 24u * 3600u * 44100u / 512u;  // a day of full-rate stereo

// Pads to at least `digits` hex digits: 0x93 gives "0x93", and 0 with four digits gives "0x0000".
// The buffer holds "0x", five digits and the terminator, and snprintf cuts off anything longer.
// Reader::Number reads these strings back.
std::string ByteText(uint32_t value, int digits = 2) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

// "hex" is written for every text, "text" only when each byte has a rendering. Both come from the
// same bytes, so the comparison in Reader::Text holds when the file is loaded again.
Json TextJson(const Bytes& bytes) {
  Json j = Json::object();
  if (auto text = RenderDeviceText(bytes)) j["text"] = *text;
  j["hex"] = ToHex(bytes);
  return j;
}

// Null means that no code is set, which differs from a code of 0x00. Reader::Code keeps the two
// apart.
Json CodeJson(const std::optional<uint8_t>& code) { return code ? Json(ByteText(*code)) : Json(nullptr); }

// The words must be those Read accepts for knobs.vcom. Any mode without a case of its own is
// written as "echo".
const char* VcomName(VcomMode mode) {
  switch (mode) {
    case VcomMode::kSilent:
      return "silent";
    case VcomMode::kFail:
      return "fail";
    default:
      return "echo";
  }
}

// Each name here must also stand in the allowed lists Read passes for "knobs" and "faults";
// otherwise a file just saved would be refused as having an unknown field when next opened.
Json KnobsJson(const Knobs& k) {
  return Json{{"strict", k.strict},
              {"latencyPolls", k.latencyPolls},
              {"latencyMs", k.latencyMs},
              {"interimAnswers", k.interimAnswers},
              {"writeChunk", k.writeChunk},
              {"playClock", k.playClock},
              {"unplugged", k.unplugged},
              {"vcom", VcomName(k.vcom)},
              {"faults",
               {{"failTransfer", k.faults.failTransfer},
                {"rejectNext", k.faults.rejectNext},
                {"wrongLengthNext", k.faults.wrongLengthNext},
                {"staleAnswer", k.faults.staleAnswer}}}};
}

// The deepest a disc file nests (disc.tracks[i].title.half is six levels),
// with room for a mistake one or two levels down to be named for what it is.
constexpr size_t kNestingMax = 8;

// The shape of the text, checked as it is read: JSON nesting no deeper than
// the format needs, and no field given twice. Iterative, as the parser is, so
// that no input can reach the host's stack.
class Shape : public nlohmann::json_sax<Json> {
 public:
  // The fault and the place where it was found; empty when the shape is sound.
  const std::string& Fault() const { return fault_; }
  const std::string& Where() const { return where_; }

  // A plain value cannot break the shape, so these callbacks only count it through Value().
  // Returning false from any callback is what makes the parser stop.
  bool null() override { return Value(); }
  bool boolean(bool /*value*/) override { return Value(); }
  bool number_integer(number_integer_t /*value*/) override { return Value(); }
  bool number_unsigned(number_unsigned_t /*value*/) override { return Value(); }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override { return Value(); }
  bool string(string_t& /*value*/) override { return Value(); }
  bool binary(binary_t& /*value*/) override { return Value(); }
  bool start_object(std::size_t /*size*/) override { return Open(true); }
  bool start_array(std::size_t /*size*/) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  // The parser reports a key only inside an open object, so there is a last level to look at. A
  // second "title" inside "disc" is refused at "disc.title"; a second "disc" at the top has an
  // empty place and is named by itself.
  bool key(string_t& name) override {
    Level& level = levels_.back();
    if (!level.Add(name)) {
      const std::string place = Place();
      return Refuse(place.empty() ? name : place + "." + name, "given twice");
    }
    return true;
  }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& e) override {
    // Not only parse errors: a number too large for JSON ("21E715") is out_of_range.
    const std::string what = e.what();
    // The library starts its messages with a bracketed tag such as
    // "[json.exception.parse_error.101] ". The cut drops it, and a message without one is kept
    // whole.
    const size_t cut = what.find("] ");
    return Refuse("", "not JSON: " + (cut == std::string::npos ? what : what.substr(cut + 2)));
  }

 private:
  // One object or array that is open at this point of the parse. Objects use the names and `key`,
  // arrays use `index`.
  struct Level {
    bool object;
    // The names given so far: a disc file's objects have a few, searched in
    // place; an object of many (no disc file's) gets a set.
    std::vector<std::string> keys;
    std::set<std::string> manyKeys;
    // The name accepted last, which is the field whose value is being read now.
    std::string key;
    // The number of elements already finished, and so the index of the one being read.
    size_t index = 0;

    // False when `name` was given before.
    bool Add(const std::string& name) {
      // The first 16 names are searched one by one. The 17th copies them into the set, and from
      // then on the set alone decides, while `keys` stays at 16 entries. This keeps an object with
      // a huge number of names from costing a full search for each.
      constexpr size_t kFew = 16;
      if (keys.size() < kFew) {
        if (std::find(keys.begin(), keys.end(), name) != keys.end()) return false;
        keys.push_back(name);
      } else {
        if (manyKeys.empty()) manyKeys.insert(keys.begin(), keys.end());
        if (!manyKeys.insert(name).second) return false;
      }
      key = name;
      return true;
    }
  };

  // Returns false every time, so that a callback can return the call itself and stop the parse
  // with the fault recorded.
  bool Refuse(std::string where, std::string fault) {
    where_ = std::move(where);
    fault_ = std::move(fault);
    return false;
  }
  // Where the next value goes, as the loader names places: disc.tracks[2].title.
  std::string Place() const {
    std::string place;
    for (const Level& level : levels_) {
      // The innermost level is left out because its key or index names something inside it, not
      // the level itself. With the title object of the third track just opened, the outer levels
      // give "disc", ".tracks", "[2]" and ".title".
      if (&level == &levels_.back()) break;
      place += level.object ? (place.empty() ? "" : ".") + level.key : "[" + std::to_string(level.index) + "]";
    }
    return place;
  }
  // Called once a value is complete. In an array the next element moves up by one; in an object
  // the next key names the place, and the document's outermost value has no parent to count it.
  bool Value() {
    if (!levels_.empty() && !levels_.back().object) ++levels_.back().index;
    return true;
  }
  bool Open(bool object) {
    // Pushed before the depth check, since Place() skips the last level and so names the value
    // being opened. The parent's index has not moved yet either; Close() moves it. Eight levels
    // pass and the ninth is refused.
    levels_.push_back(Level{object, {}, {}, {}, 0});
    if (levels_.size() > kNestingMax) {
      // The place of the value that opens the level too many.
      const std::string place = Place();
      return Refuse(place, "nested deeper than " + std::to_string(kNestingMax) + " levels (a disc file needs 6)");
    }
    return true;
  }
  bool Close() {
    // The level goes first, so that Value() counts the closed object or array as an element of its
    // parent and not of itself.
    levels_.pop_back();
    return Value();
  }

  // Outermost level first; empty before the document's first bracket and after its last.
  std::vector<Level> levels_;
  std::string fault_;
  std::string where_;
};

// The document, built in the same pass as its shape is checked: a level too
// deep or a field given twice stops the parse before anything is built of it.
class ShapedDocument {
 public:
  // The false turns off exceptions in the library's builder, so a syntax error ends the parse with
  // a false result instead of a throw. The builder fills `root` directly, so `root` must outlive
  // this object.
  explicit ShapedDocument(Json& root) : dom_(root, false) {}
  const Shape& Checked() const { return shape_; }

  // sax_parse calls the handler by these method names and signatures, without a common base class.
  // In each pair the shape check has to come first, because && then keeps a refused value from the
  // builder.
  bool null() { return shape_.null() && dom_.null(); }
  bool boolean(bool value) { return shape_.boolean(value) && dom_.boolean(value); }
  bool number_integer(Json::number_integer_t value) {
    return shape_.number_integer(value) && dom_.number_integer(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return shape_.number_unsigned(value) && dom_.number_unsigned(value);
  }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return shape_.number_float(value, text) && dom_.number_float(value, text);
  }
  bool string(Json::string_t& value) { return shape_.string(value) && dom_.string(value); }
  bool binary(Json::binary_t& value) { return shape_.binary(value) && dom_.binary(value); }
  bool start_object(std::size_t size) { return shape_.start_object(size) && dom_.start_object(size); }
  bool start_array(std::size_t size) { return shape_.start_array(size) && dom_.start_array(size); }
  bool end_object() { return shape_.end_object() && dom_.end_object(); }
  bool end_array() { return shape_.end_array() && dom_.end_array(); }
  // The builder would take a repeated name for the field already there and let the later value
  // replace the earlier one without a word, so the repeat must be caught before it gets that far.
  bool key(Json::string_t& name) { return shape_.key(name) && dom_.key(name); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    // Called for its record of the message; its result is not needed, as the builder also answers
    // false. A refusal by the shape itself stops the parse without coming through here, so its
    // fault is not overwritten.
    shape_.parse_error(position, token, e);
    return dom_.parse_error(position, token, e);
  }

 private:
  Shape shape_;
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
};

// Reads one disc file, naming the place of every fault it finds.
class Reader {
 public:
  explicit Reader(const std::string& file) : file_(file) {}

  // Throws on every call, which is why the methods below go on to use a value right after checking
  // it. DiscFile::Open catches this error type and hands the text on as its reason.
  [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
    throw DiscFileError("disc file " + file_ + ": " + (where.empty() ? "" : where + ": ") + what);
  }

  const Json& Object(const Json& parent, const char* key, const std::string& where,
                     std::initializer_list<const char*> allowed) const {
    // Stands in for a section that is missing, so that every optional field in it takes its
    // fallback. It is static because the caller receives a reference. A section given as null is
    // not missing and fails the object check.
    static const Json kEmpty = Json::object();
    if (!parent.contains(key)) return kEmpty;
    const Json& j = parent.at(key);
    CheckObject(j, where, allowed);
    return j;
  }

  void CheckObject(const Json& j, const std::string& where, std::initializer_list<const char*> allowed) const {
    if (!j.is_object()) Fail(where, "expected an object");
    // A misspelt field is reported instead of quietly taking its default. An ignored one would
    // also be lost at the next save, since DiscToJson writes only what the state holds.
    for (const auto& item : j.items()) {
      bool known = false;
      for (const char* name : allowed) known = known || item.key() == name;
      if (!known) Fail(where.empty() ? item.key() : where + "." + item.key(), "unknown field");
    }
  }

  bool Bool(const Json& j, const char* key, const std::string& where, bool fallback) const {
    if (!j.contains(key)) return fallback;
    // There is no conversion: 1 or "true" in quotes is refused.
    if (!j.at(key).is_boolean()) Fail(Join(where, key), "expected true or false");
    return j.at(key).get<bool>();
  }

  // Accepts a non-negative JSON integer or a "0x" string, both limits included. Without a fallback
  // the field is required; a fallback is returned without a range check.
  uint32_t Number(const Json& j, const char* key, const std::string& where, uint64_t min, uint64_t max,
                  std::optional<uint32_t> fallback) const {
    if (!j.contains(key)) {
      if (!fallback) Fail(Join(where, key), "missing");
      return *fallback;
    }
    const Json& v = j.at(key);
    uint64_t value = 0;
    std::string shown;  // the value as the message gives it
    if (v.is_number_unsigned()) {
      value = v.get<uint64_t>();
      // Kept as text so that the range message can show a hex value just as it was typed.
      shown = std::to_string(value);
    } else if (v.is_number_integer()) {
      // The parser stores integers without a minus sign as unsigned, so a signed one here was
      // written with a minus. Fractions fall through to "expected a number".
      Fail(Join(where, key), "must not be negative");
    } else if (v.is_string() && v.get<std::string>().rfind("0x", 0) == 0 && v.get<std::string>().size() > 2) {
      shown = v.get<std::string>();
      // Hex digits and nothing else: no sign, no space, as strtoull would allow.
      for (size_t i = 2; i < shown.size(); ++i) {
        const int digit = HexDigit(shown[i]);
        if (digit < 0) Fail(Join(where, key), "\"" + shown + "\" is not a hex number");
        // Sticks at the largest value once another digit would not fit. "0x10000000000000000"
        // would otherwise wrap to 0 and pass as valid; this way it fails the range check.
        value = value > (UINT64_MAX >> 4) ? UINT64_MAX : value << 4 | static_cast<uint64_t>(digit);
      }
    } else {
      Fail(Join(where, key), "expected a number");
    }
    if (value < min || value > max)
      Fail(Join(where, key), shown + " is out of range (" + std::to_string(min) + " to " + std::to_string(max) + ")");
    // Loses nothing as long as `max` fits in 32 bits, which holds for every caller here.
    return static_cast<uint32_t>(value);
  }

  uint8_t Byte(const Json& j, const char* key, const std::string& where, uint8_t fallback) const {
    return static_cast<uint8_t>(Number(j, key, where, 0, 0xFF, fallback));
  }

  std::optional<uint8_t> Code(const Json& j, const char* key, const std::string& where) const {
    if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
    // The key is known to be there, so the fallback of 0 is never used.
    return Byte(j, key, where, 0);
  }

  // A text the recorder holds: "hex" is authoritative, "text" its rendering.
  Bytes Text(const Json& parent, const char* key, const std::string& where, TitleWidth width, size_t max) const {
    const std::string here = Join(where, key);
    // A missing entry comes back as an empty object and ends as an empty text, not as an error.
    const Json& j = Object(parent, key, here, {"text", "hex"});
    std::optional<Bytes> bytes;
    if (j.contains("hex")) {
      if (!j.at("hex").is_string()) Fail(here + ".hex", "expected a string of hex pairs");
      bytes = ParseHex(j.at("hex").get<std::string>());
      if (!bytes) Fail(here + ".hex", "not hex pairs: \"" + j.at("hex").get<std::string>() + "\"");
    }
    if (j.contains("text")) {
      if (!j.at("text").is_string()) Fail(here + ".text", "expected a string");
      const std::string text = j.at("text").get<std::string>();
      if (bytes) {
        const auto rendered = RenderDeviceText(*bytes);
        // After editing one of the two by hand, a person has to delete the other, or the file is
        // refused. Bytes that have no rendering cannot stand beside any "text".
        if (!rendered || *rendered != text)
          Fail(here, "\"text\" and \"hex\" disagree (hex reads \"" + rendered.value_or("?") +
                         "\"); change one of them and remove the other");
      } else {
        // The width picks the codes: "A" becomes the single byte 41 in a half-width title and the
        // pair F8 61 in a full-width one.
        bytes = EncodeDeviceText(text, width);
        if (!bytes) Fail(here + ".text", "\"" + text + "\" has characters the recorder cannot store");
      }
    }
    if (!bytes) bytes = Bytes{};
    // The limit counts bytes, not characters, so double-byte text reaches it at half as many
    // characters.
    if (bytes->size() > max)
      Fail(here,
           std::to_string(bytes->size()) + " bytes, more than the " + std::to_string(max) + " the recorder holds");
    return *bytes;
  }

  static std::string Join(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
  }

 private:
  const std::string& file_;
};

// Builds the state in a local and throws at the first fault, so the caller gets a complete state
// or none. The disc is read before the playback position, whose limits depend on it.
RecorderState Read(const Json& root, const Reader& r) {
  r.CheckObject(root, "", {"format", "version", "recorder", "knobs", "disc"});
  // Comparing JSON of another type with a string is simply unequal, so a number here gives the
  // same message.
  if (!root.contains("format") || root.at("format") != kFormatName)
    r.Fail("", "not a disc file (\"format\" must be \"dervo-disc\")");
  if (!root.contains("version") || !root.at("version").is_number_integer())
    r.Fail("version", "missing or not a number");
  const auto version = root.at("version").get<int64_t>();
  if (version != kDiscFileVersion)
    r.Fail("version", "unknown version " + std::to_string(version) + " (this recorder reads version " +
                          std::to_string(kDiscFileVersion) + ")");

  RecorderState s;
  const Json& rec =
      r.Object(root, "recorder", "recorder", {"power", "recordingMode", "playback", "recordSeconds", "deviceText"});
  // When absent, the power keeps the value a new RecorderState has.
  if (rec.contains("power")) {
    const Json& p = rec.at("power");
    if (p != "on" && p != "off") r.Fail("recorder.power", "expected \"on\" or \"off\"");
    s.powerOn = p == "on";
  }
  const Json& mode = r.Object(rec, "recordingMode", "recorder.recordingMode", {"formatCode", "mono", "modeWord"});
  s.recordingMode.formatCode = r.Byte(mode, "formatCode", "recorder.recordingMode", kFormatFullRate);
  s.recordingMode.mono = r.Byte(mode, "mono", "recorder.recordingMode", 0);
  s.recordingMode.modeWord = static_cast<uint16_t>(r.Number(mode, "modeWord", "recorder.recordingMode", 0, 0xFFFF, 0));
  // Fitting in a byte is not enough; the code must also be one of the known formats. Tracks get
  // the same check below.
  if (!IsRecordingFormat(s.recordingMode.formatCode))
    r.Fail("recorder.recordingMode.formatCode",
           ByteText(s.recordingMode.formatCode) + " is not a recording format (0x90, 0x92 or 0x93)");
  s.recordSeconds = r.Number(rec, "recordSeconds", "recorder", 1, 86400, 180);
  s.deviceText = r.Text(rec, "deviceText", "recorder", TitleWidth::kHalf, kDeviceTextMax);

  // A file without "knobs" gets the fallbacks below. "faults" is then looked up in the shared
  // empty object and falls back as well.
  const Json& k = r.Object(root, "knobs", "knobs",
                           {"strict", "latencyPolls", "latencyMs", "interimAnswers", "writeChunk", "playClock",
                            "unplugged", "vcom", "faults"});
  s.knobs.strict = r.Bool(k, "strict", "knobs", false);
  s.knobs.latencyPolls = r.Number(k, "latencyPolls", "knobs", 0, 100000, 0);
  s.knobs.latencyMs = r.Number(k, "latencyMs", "knobs", 0, 60000, 0);
  s.knobs.interimAnswers = r.Number(k, "interimAnswers", "knobs", 0, 1000, 0);
  s.knobs.writeChunk = r.Number(k, "writeChunk", "knobs", 0, 0xFFFF, 0);
  s.knobs.playClock = r.Bool(k, "playClock", "knobs", false);
  s.knobs.unplugged = r.Bool(k, "unplugged", "knobs", false);
  if (k.contains("vcom")) {
    const Json& v = k.at("vcom");
    if (v == "echo")
      s.knobs.vcom = VcomMode::kEcho;
    else if (v == "silent")
      s.knobs.vcom = VcomMode::kSilent;
    else if (v == "fail")
      s.knobs.vcom = VcomMode::kFail;
    else
      r.Fail("knobs.vcom", "expected \"echo\", \"silent\" or \"fail\"");
  }
  const Json& f =
      r.Object(k, "faults", "knobs.faults", {"failTransfer", "rejectNext", "wrongLengthNext", "staleAnswer"});
  s.knobs.faults.failTransfer = r.Number(f, "failTransfer", "knobs.faults", 0, UINT32_MAX, 0);
  s.knobs.faults.rejectNext = r.Bool(f, "rejectNext", "knobs.faults", false);
  s.knobs.faults.wrongLengthNext = r.Bool(f, "wrongLengthNext", "knobs.faults", false);
  s.knobs.faults.staleAnswer = r.Bool(f, "staleAnswer", "knobs.faults", false);

  // Unlike "recorder" and "knobs", the disc is required. Object() would take a missing one for an
  // empty object and load a blank disc.
  if (!root.contains("disc")) r.Fail("disc", "missing");
  const Json& d = r.Object(root, "disc", "disc",
                           {"loaded", "writeProtected", "capacityFrames", "title", "characterCode", "tracks"});
  s.disc.loaded = r.Bool(d, "loaded", "disc", true);
  s.disc.writeProtected = r.Bool(d, "writeProtected", "disc", false);
  s.disc.capacityFrames = r.Number(d, "capacityFrames", "disc", 1, kCapacityMax, kDisc80Minutes);
  const Json& title = r.Object(d, "title", "disc.title", {"half", "full"});
  s.disc.halfTitle = r.Text(title, "half", "disc.title", TitleWidth::kHalf, kTitleMax);
  s.disc.fullTitle = r.Text(title, "full", "disc.title", TitleWidth::kFull, kTitleMax);
  const Json& codes = r.Object(d, "characterCode", "disc.characterCode", {"half", "full"});
  s.disc.halfCharacterCode = r.Code(codes, "half", "disc.characterCode");
  s.disc.fullCharacterCode = r.Code(codes, "full", "disc.characterCode");

  if (d.contains("tracks")) {
    const Json& tracks = d.at("tracks");
    if (!tracks.is_array()) r.Fail("disc.tracks", "expected a list of tracks");
    // Checked before the loop, so an overlong list is refused without reading its tracks.
    if (tracks.size() > kTrackMax) r.Fail("disc.tracks", "more than " + std::to_string(kTrackMax) + " tracks");
    for (size_t i = 0; i < tracks.size(); ++i) {
      // Gives both the index in the file and the number a person counts by: the first track's
      // length is named "disc.tracks[0] (track 1).frames".
      const std::string where = "disc.tracks[" + std::to_string(i) + "] (track " + std::to_string(i + 1) + ")";
      r.CheckObject(tracks[i], where, {"formatCode", "mono", "frames", "attribute", "title"});
      Track t;
      t.formatCode = r.Byte(tracks[i], "formatCode", where, kFormatFullRate);
      if (!IsRecordingFormat(t.formatCode))
        r.Fail(where + ".formatCode", ByteText(t.formatCode) + " is not a recording format (0x90, 0x92 or 0x93)");
      t.mono = r.Byte(tracks[i], "mono", where, 0);
      // The one track field without a fallback. The minimum of 1 also makes sure that each track
      // has a last frame for the playback check below.
      t.frames = r.Number(tracks[i], "frames", where, 1, UINT32_MAX, std::nullopt);
      t.attribute = r.Byte(tracks[i], "attribute", where, 0);
      const Json& tt = r.Object(tracks[i], "title", where + ".title", {"half", "full"});
      t.halfTitle = r.Text(tt, "half", where + ".title", TitleWidth::kHalf, kTitleMax);
      t.fullTitle = r.Text(tt, "full", where + ".title", TitleWidth::kFull, kTitleMax);
      s.disc.tracks.push_back(std::move(t));
    }
  }
  // Each track's length was checked only by itself, so the total can be compared only once all are
  // read.
  if (UsedClusters(s.disc) > CapacityClusters(s.disc))
    r.Fail("disc.tracks", "the tracks need " + std::to_string(UsedClusters(s.disc)) + " clusters, more than the " +
                              std::to_string(CapacityClusters(s.disc)) + " the disc holds");

  // Read after the tracks, because the limits for the position and the default status come from
  // the disc.
  const Json& play = r.Object(rec, "playback", "recorder.playback", {"track", "frames", "status"});
  const uint32_t count = static_cast<uint32_t>(s.disc.tracks.size());
  // The file counts tracks from 1, the state from 0: with five tracks, 1 to 5 are accepted and 3
  // is stored as 2. An empty disc accepts 0 or 1, and both are stored as 0.
  const uint32_t track = r.Number(play, "track", "recorder.playback", 0, std::max<uint32_t>(count, 1), 1);
  if (count > 0 && track == 0) r.Fail("recorder.playback.track", "tracks count from 1");
  s.playback.track = static_cast<uint16_t>(track == 0 ? 0 : track - 1);
  const uint32_t length = count > 0 ? s.disc.tracks[s.playback.track].frames : 0;
  // The position must lie inside the track: 100 frames allow 0 to 99. With no tracks only 0 is
  // allowed, and the test for zero keeps length - 1 from wrapping round to the largest number.
  s.playback.frames = r.Number(play, "frames", "recorder.playback", 0, length == 0 ? 0 : length - 1, 0);
  s.playback.status = r.Byte(play, "status", "recorder.playback", s.disc.loaded ? kModeStopped : kModeNoDisc);
  return s;
}

}  // namespace

// The counterpart of Read: a field added to one must be added to the other, along with its list of
// allowed names. The ordered JSON type keeps the fields in the order written here.
std::string DiscToJson(const RecorderState& s) {
  // Made an array explicitly, so that a disc without tracks is saved as an empty list. A default
  // Json would be null, which Read refuses.
  Json tracks = Json::array();
  for (const Track& t : s.disc.tracks) {
    tracks.push_back({{"formatCode", ByteText(t.formatCode)},
                      {"mono", t.mono},
                      {"frames", t.frames},
                      {"attribute", ByteText(t.attribute)},
                      {"title", {{"half", TextJson(t.halfTitle)}, {"full", TextJson(t.fullTitle)}}}});
  }
  // The library turns a braced list made up of name and value pairs into an object. The playback
  // track is written one higher than it is stored, as Read subtracts one, and an empty disc gets
  // track 1.
  Json root = {
      {"format", kFormatName},
      {"version", kDiscFileVersion},
      {"recorder",
       {{"power", s.powerOn ? "on" : "off"},
        {"recordingMode",
         {{"formatCode", ByteText(s.recordingMode.formatCode)},
          {"mono", s.recordingMode.mono},
          {"modeWord", ByteText(s.recordingMode.modeWord, 4)}}},
        {"playback",
         {{"track", s.disc.tracks.empty() ? 1 : s.playback.track + 1},
          {"frames", s.playback.frames},
          {"status", ByteText(s.playback.status)}}},
        {"recordSeconds", s.recordSeconds},
        {"deviceText", TextJson(s.deviceText)}}},
      {"knobs", KnobsJson(s.knobs)},
      {"disc",
       {{"loaded", s.disc.loaded},
        {"writeProtected", s.disc.writeProtected},
        {"capacityFrames", s.disc.capacityFrames},
        {"title", {{"half", TextJson(s.disc.halfTitle)}, {"full", TextJson(s.disc.fullTitle)}}},
        {"characterCode", {{"half", CodeJson(s.disc.halfCharacterCode)}, {"full", CodeJson(s.disc.fullCharacterCode)}}},
        {"tracks", tracks}}}};
  return root.dump(2) + "\n";
}

RecorderState DiscFromJson(std::string_view text, const std::string& file) {
  Reader reader(file);
  // Declared before the document that fills it, so that it also outlives it.
  Json root;
  ShapedDocument document(root);
  // A false result covers both bad syntax and a refused shape; either way Shape holds the message.
  // Fail throws, so a half-built root is never read.
  if (!Json::sax_parse(text, &document)) reader.Fail(document.Checked().Where(), document.Checked().Fault());
  try {
    return Read(root, reader);
  } catch (const Json::exception& e) {
    // DiscFile::Open handles DiscFileError and not the library's exceptions, so one that escapes
    // from Read is passed on in that form.
    reader.Fail("", e.what());
  }
}

}  // namespace dervo::sim

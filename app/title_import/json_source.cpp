// SPDX-License-Identifier: MIT
// The disc document that `dervo --json info` and `titles export --format
// json` write: the disc's "title" and "fullWidthTitle", and "tracks", each
// with its "number" and both titles. Everything else in it is left alone.
#include <nlohmann/json.hpp>

#include "app/json_nesting.h"
#include "app/title_import/parsers.h"

namespace dervo::app::title_import {
namespace {

using nlohmann::json;

// Copies the document's two titles into `entry`; a member that is there but
// no string is a problem.
bool TakeTitles(const json& object, const std::string& where, SourceEntry& entry, std::vector<Problem>& problems) {
  static const std::pair<const char*, const char*> kMembers[] = {{"title", kHalfTitle}, {"fullWidthTitle", kFullTitle}};
  bool valid = true;
  for (const auto& [member, field] : kMembers) {
    const auto it = object.find(member);
    if (it == object.end()) continue;
    if (!it->is_string()) {
      problems.push_back({where, entry.track, "", std::string("\"") + member + "\" is not a string"});
      valid = false;
      continue;
    }
    entry.fields[field] = it->get<std::string>();
  }
  return valid;
}

size_t LineOfByte(std::string_view text, size_t byte) {
  size_t line = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

// Where the parser gives up on a text and why, in words of our own: a number
// too large for a double is no parse error to it but an exception of another
// kind, and neither says the line.
class Refusal : public nlohmann::json_sax<json> {
 public:
  size_t byte = 0;  // the parser's position: just past what it refused
  std::string why = "the text is not JSON";

  bool parse_error(size_t position, const std::string& token, const nlohmann::detail::exception& error) override {
    byte = position;
    // 406: a number that overflows; its token holds digits, signs, '.' and 'e' alone.
    if (error.id == 406 && token.size() <= 64) why = "the number " + token + " is out of range";
    return false;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(size_t) override { return true; }
  bool end_array() override { return true; }
};

// The deepest nesting a document is read with; the disc document has three.
// A limit of what is taken, not a guard of the stack (json_nesting.h).
constexpr size_t kDepthMax = 64;

}  // namespace

TitleSource ParseJson(std::string_view text) {
  TitleSource source;
  source.format = SourceFormat::kJson;
  text = WithoutBom(text);
  if (JsonNesting(text) > kDepthMax) {
    source.problems.push_back({"", 0, "", "the document nests deeper than " + std::to_string(kDepthMax) + " levels"});
    return source;
  }
  // Read first without building anything, so that every refusal is one of ours.
  Refusal refusal;
  if (!json::sax_parse(text.begin(), text.end(), &refusal)) {
    source.problems.push_back(
        {LineName(LineOfByte(text, refusal.byte == 0 ? 0 : refusal.byte - 1)), 0, "", refusal.why});
    return source;
  }
  const json document = json::parse(text.begin(), text.end());
  if (!document.is_object()) {
    source.problems.push_back({"", 0, "", "the document is not a JSON object with \"tracks\""});
    return source;
  }
  SourceEntry disc{0, "the disc's titles", {}};
  if (TakeTitles(document, disc.where, disc, source.problems) && !disc.fields.empty()) source.disc = std::move(disc);

  const auto tracks = document.find("tracks");
  if (tracks == document.end()) return source;
  if (!tracks->is_array()) {
    source.problems.push_back({"", 0, "", "\"tracks\" is not an array"});
    return source;
  }
  for (size_t i = 0; i < tracks->size(); ++i) {
    const json& item = (*tracks)[i];
    const std::string where = "tracks[" + std::to_string(i) + "]";
    if (!item.is_object()) {
      source.problems.push_back({where, 0, "", "the entry is not an object"});
      continue;
    }
    SourceEntry entry{static_cast<uint32_t>(i + 1), where, {}};
    if (const auto number = item.find("number"); number != item.end()) {
      if (!number->is_number_unsigned() || number->get<uint64_t>() < 1 || number->get<uint64_t>() > kTrackMax) {
        source.problems.push_back({where, 0, "", "\"number\" is no track number (" + TrackRange() + ")"});
        continue;
      }
      entry.track = number->get<uint32_t>();
    }
    if (TakeTitles(item, where, entry, source.problems) && !entry.fields.empty()) {
      source.tracks.push_back(std::move(entry));
    }
  }
  FinishTracks(source);
  return source;
}

}  // namespace dervo::app::title_import

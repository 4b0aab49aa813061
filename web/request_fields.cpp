// SPDX-License-Identifier: MIT
#include "web/request_fields.h"

#include <algorithm>
#include <cstring>

#include "app/time_text.h"
#include "app/track_limit.h"

namespace dervo::web {
namespace {

// Reads typed values out of a request's JSON body and turns bad input into failures of kind
// kUsage, whose messages name the member and, for a wrong value, show it. The constructor first
// refuses unknown members; the getters then look members up through Find, and the required forms,
// Track and Text, build on the optional ones. Nothing is converted between JSON types: a value of
// the wrong type throws.
std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

// A value from the request as the message shows it: its JSON, cut short at a
// character's start so that a huge value does not make a huge message.
std::string Shown(const nlohmann::json& value) {
  constexpr size_t kMost = 40;
  std::string text = value.dump();
  if (text.size() <= kMost) return text;
  // The byte at `cut` is the first one dropped. If a two-byte character fills bytes 39 and 40,
  // byte 40 is a continuation byte, so the cut moves back to 39 and the whole character goes.
  size_t cut = kMost;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "...";
}

}  // namespace

app::Failure BadInput(const std::string& message) { return app::Failure(message, app::FailureKind::kUsage); }

RequestFields::RequestFields(const nlohmann::json& body, std::initializer_list<const char*> known) : body_(body) {
  for (const auto& item : body.items()) {
    const std::string& key = item.key();
    const bool taken = std::any_of(known.begin(), known.end(), [&](const char* name) { return key == name; });
    if (!taken) throw BadInput("this request takes no member " + Shown(nlohmann::json(key)));
  }
}

const nlohmann::json* RequestFields::Find(const char* name) const {
  const auto found = body_.find(name);
  // An explicit null counts as absent, so {"name": null} reads like {}.
  return found == body_.end() || found->is_null() ? nullptr : &*found;
}

std::optional<uint32_t> RequestFields::OptionalTrack(const char* name) const {
  const nlohmann::json* value = Find(name);
  if (!value) return std::nullopt;
  // The range is checked at 64 bits, before the narrowing: 4294967297 is refused here, where a
  // cast first would make it 1. Negative numbers, 1.0 and "1" fail the type test.
  if (value->is_number_unsigned() && value->get<uint64_t>() >= 1 && value->get<uint64_t>() <= app::kTrackMax) {
    return static_cast<uint32_t>(value->get<uint64_t>());
  }
  throw BadInput(Quoted(name) + " must be a track number from " + app::TrackRange() + ", not " + Shown(*value));
}

uint32_t RequestFields::Track(const char* name) const {
  const auto track = OptionalTrack(name);
  if (!track) throw BadInput(Quoted(name) + " is missing: the number of a track");
  return *track;
}

std::optional<std::string> RequestFields::OptionalText(const char* name) const {
  const nlohmann::json* value = Find(name);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw BadInput(Quoted(name) + " must be a string, not " + Shown(*value));
  return value->get<std::string>();
}

std::string RequestFields::Text(const char* name) const {
  auto text = OptionalText(name);
  // Only an absent or null member fails here; an empty string is returned as it is.
  if (!text) throw BadInput(Quoted(name) + " is missing");
  return *text;
}

std::optional<int32_t> RequestFields::OptionalTime(const char* name) const {
  const auto text = OptionalText(name);
  if (!text) return std::nullopt;
  const auto ms = app::ParseTime(*text);
  if (!ms) throw BadInput(Quoted(name) + " must be " + app::kTimeForms + ", not " + Shown(nlohmann::json(*text)));
  return ms;
}

bool RequestFields::Flag(const char* name) const {
  const nlohmann::json* value = Find(name);
  if (!value) return false;
  if (!value->is_boolean()) throw BadInput(Quoted(name) + " must be true or false, not " + Shown(*value));
  return value->get<bool>();
}

}  // namespace dervo::web

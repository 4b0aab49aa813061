// The members of a request's JSON body, each checked before anything is sent
// to the recorder; a body with a member no route takes is refused, so that a
// misspelt name does not pass for a missing one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace dervo::web {

// Bad input: answered with 400 and this message, nothing changed.
class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RequestFields {
 public:
  // Throws BadRequest when `body` has a member not in `known`.
  RequestFields(const nlohmann::json& body, std::initializer_list<const char*> known);

  // A track number from 1 to app::kTrackMax; required unless optional.
  uint32_t Track(const char* name) const;
  std::optional<uint32_t> OptionalTrack(const char* name) const;
  // A string; required unless optional.
  std::string Text(const char* name) const;
  std::optional<std::string> OptionalText(const char* name) const;
  // A time written m:ss.mmm or h:mm:ss.mmm, in milliseconds.
  std::optional<int32_t> OptionalTime(const char* name) const;
  // true or false; false when absent.
  bool Flag(const char* name) const;

 private:
  const nlohmann::json* Find(const char* name) const;
  const nlohmann::json& body_;
};

}  // namespace dervo::web

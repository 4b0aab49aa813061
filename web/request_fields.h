/* SPDX-License-Identifier: MIT */
// The members of a request's JSON body, each checked before anything is sent
// to the recorder; a body with a member no route takes is refused, so that a
// misspelt name does not pass for a missing one.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/failure.h"

namespace dervo::web {

// A request that asks for something impossible, answered with 400 and this
// message, nothing sent: a Failure of kind kUsage.
app::Failure BadInput(const std::string& message);

class RequestFields {
 public:
  // Throws BadInput when `body` has a member not in `known`; each reader
  // below throws BadInput for a member of the wrong shape.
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

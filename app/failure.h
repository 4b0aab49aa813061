// Failures as `dervo` reports them: one line for standard error and the exit
// status that goes with it.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/json.h"

namespace dervo::app {

inline constexpr int kExitFailure = 1;  // the recorder or the device failed
inline constexpr int kExitUsage = 2;    // the command line asked for something impossible

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, int exitCode = kExitFailure,
                   std::optional<uint32_t> libraryCode = std::nullopt)
      : std::runtime_error(message), exitCode_(exitCode), libraryCode_(libraryCode) {}
  int exitCode() const { return exitCode_; }
  // The library's last-error code, when an export's failure is the cause.
  std::optional<uint32_t> libraryCode() const { return libraryCode_; }

 private:
  int exitCode_;
  std::optional<uint32_t> libraryCode_;
};

// A Failure of the library: FailureMessage's words, and the code kept.
Failure LibraryFailure(const std::string& what, uint32_t code);

// The document a failure is given as in JSON (dervo --json, the page's API):
//   {"schemaVersion": 2, "error": {"code": 536870913, "name": "rejected",
//    "message": "...", "exitStatus": 1}}
// code and name are the library's (DervoAPI.h's table) when an export failed;
// otherwise code is null and name "usage" (a request for the impossible) or
// "failure".
Json FailureJson(const std::string& message, int exitStatus, std::optional<uint32_t> libraryCode);
inline Json FailureJson(const Failure& failure) {
  return FailureJson(failure.what(), failure.exitCode(), failure.libraryCode());
}

// What a last-error code of the library means, in words: the message of
// DervoAPI.h's table ("the recorder rejected it"); the code itself is added by
// FailureMessage.
std::string DescribeLastError(uint32_t code);

// "<what>: <why> (error 0x20000001)".
std::string FailureMessage(const std::string& what, uint32_t code);

}  // namespace dervo::app

/* SPDX-License-Identifier: MIT */
// Failures as `dervo` and its page report them: one message, the kind of
// failure (which the tool gives as an exit status and the page's server as an
// HTTP status) and, when an export of the library failed, its code.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/json.h"

namespace dervo::app {

enum class FailureKind {
  kUsage,    // bad input: a command line or a request that asks for something impossible; nothing was sent
  kRefused,  // the recorder, its device or the library refused or failed what was asked, or the state of the
             // recorder and its disc does not allow it
  kOther,    // anything else: no recorder, a file that cannot be written, a process that cannot start
};

inline constexpr int kExitFailure = 1;  // the recorder or the device failed
inline constexpr int kExitUsage = 2;    // the command line asked for something impossible

// The exit status of `dervo` for a failure of `kind`; the failure document
// carries it, whichever program gives it.
constexpr int ExitStatus(FailureKind kind) { return kind == FailureKind::kUsage ? kExitUsage : kExitFailure; }

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, FailureKind kind = FailureKind::kOther,
                   std::optional<uint32_t> libraryCode = std::nullopt)
      : std::runtime_error(message), kind_(kind), libraryCode_(libraryCode) {}
  FailureKind kind() const { return kind_; }
  // The library's last-error code, when an export's failure is the cause.
  std::optional<uint32_t> libraryCode() const { return libraryCode_; }

 private:
  FailureKind kind_;
  std::optional<uint32_t> libraryCode_;
};

// A Failure of the library: FailureMessage's words, and the code kept.
Failure LibraryFailure(const std::string& what, uint32_t code);

// A file or folder named on the command line that cannot be read, `error`
// an errno value: "cannot read "<path>": <why>", of kind kUsage in every
// command.
Failure ReadFailure(const std::string& path, int error);

// The document a failure is given as in JSON, the one of dervo --json and of
// every error the page's API answers:
//   {"schemaVersion": 2, "error": {"code": 536870913, "name": "rejected",
//    "message": "...", "exitStatus": 1}}
// code and name are the library's (DervoAPI.h's table) when an export failed;
// otherwise code is null and name "usage" (bad input) or "failure". exitStatus
// is ExitStatus of the failure's kind.
Json FailureJson(const Failure& failure);

// What a last-error code of the library means, in words: the message of
// DervoAPI.h's table ("the recorder rejected it"); the code itself is added by
// FailureMessage.
std::string DescribeLastError(uint32_t code);

// "<what>: <why> (error 0x20000001)".
std::string FailureMessage(const std::string& what, uint32_t code);

}  // namespace dervo::app

// Failures as `dervo` reports them: one line for standard error and the exit
// status that goes with it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace dervo::app {

inline constexpr int kExitFailure = 1;  // the recorder or the device failed
inline constexpr int kExitUsage = 2;    // the command line asked for something impossible

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message, int exitCode = kExitFailure)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// What a last-error code of the library means, in words: the message of
// DervoAPI.h's table ("the recorder rejected it"); the code itself is added by
// FailureMessage.
std::string DescribeLastError(uint32_t code);

// "<what>: <why> (error 0x20000001)".
std::string FailureMessage(const std::string& what, uint32_t code);

}  // namespace dervo::app

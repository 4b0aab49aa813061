/* SPDX-License-Identifier: MIT */
// Table-driven tests of exports that send one command each: every case is
// run against every kind of answer the recorder may give, each in a pipe of
// its own, so a case shows its arguments, the exact frame, and the result and
// last error for each answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DervoAPI.h"
#include "scripted_pipe.h"

namespace dervo::test {

struct CommandCase {
  // Every field but `outputs` must be given, so a row cannot lose one silently.
  CommandCase(const char* call_, std::function<int64_t()> run_, const char* frame_, int64_t success_, int64_t failure_,
              std::function<void(bool)> outputs_ = nullptr)
      : call(call_),
        run(std::move(run_)),
        frame(frame_),
        success(success_),
        failure(failure_),
        outputs(std::move(outputs_)) {}

  const char* call;  // the call as written, for the failure message
  std::function<int64_t()> run;
  const char* frame;  // what the recorder must see
  int64_t success;
  int64_t failure;
  // Checks the export's outputs; `passed` tells whether the answer passed.
  std::function<void(bool passed)> outputs;
};

// The call as text and as a function, for the first two fields of a case.
#define DERVO_CALL_CASE(expr) #expr, [&] { return static_cast<int64_t>(expr); }

// An answer made from the frame the command sent.
struct AnswerKind {
  const char* name;
  std::function<std::vector<uint8_t>(std::vector<uint8_t>)> make;
  bool passes;
  uint32_t error;
};

inline std::vector<uint8_t> WithCode(std::vector<uint8_t> frame, uint8_t code) {
  frame[0] = code;
  return frame;
}

// The recorder's yes: ACCEPTED to a command it carries out, IMPLEMENTED to a
// SPECIFIC INQUIRY.
inline std::vector<uint8_t> Yes(std::vector<uint8_t> frame) { return WithCode(frame, frame[0] == 0x02 ? 0x0C : 0x09); }

inline const std::vector<AnswerKind>& EveryAnswer() {
  static const std::vector<AnswerKind> kinds = {
      {"accepted or implemented", Yes, true, DERVO_ERROR_NONE},
      {"changed", [](auto f) { return WithCode(f, 0x0D); }, true, DERVO_ERROR_NONE},
      {"in transition", [](auto f) { return WithCode(f, 0x0B); }, true, DERVO_ERROR_NONE},
      {"rejected", [](auto f) { return WithCode(f, 0x0A); }, false, DERVO_ERROR_REJECTED},
      {"not implemented", [](auto f) { return WithCode(f, 0x08); }, false, DERVO_ERROR_NOT_IMPLEMENTED},
      {"one byte long",
       [](auto f) {
         f = Yes(f);
         f.push_back(0x00);
         return f;
       },
       false, DERVO_ERROR_NONE},
      {"one byte short",
       [](auto f) {
         f = Yes(f);
         f.pop_back();
         return f;
       },
       false, DERVO_ERROR_NONE},
      {"wrong opcode",
       [](auto f) {
         f = Yes(f);
         ++f[2];
         return f;
       },
       false, DERVO_ERROR_NONE},
  };
  return kinds;
}

inline const std::vector<AnswerKind>& YesOnly() {
  static const std::vector<AnswerKind> kinds = {EveryAnswer().front()};
  return kinds;
}

inline void RunCases(const std::vector<CommandCase>& cases, const std::vector<AnswerKind>& kinds = EveryAnswer()) {
  for (const CommandCase& c : cases) {
    for (const AnswerKind& kind : kinds) {
      const std::string answer = Hex(kind.make(Bytes(c.frame)));
      SCOPED_TRACE(std::string(c.call) + ", answered " + kind.name + ": " + answer);
      ScriptedPipe pipe;  // stands in for the fixture's until the case ends, and checks every step happened
      pipe.Command(c.frame, answer);
      EXPECT_EQ(c.run(), kind.passes ? c.success : c.failure);
      EXPECT_EQ(DervoGetLastError(), kind.error);
      if (c.outputs) c.outputs(kind.passes);
    }
  }
}

}  // namespace dervo::test

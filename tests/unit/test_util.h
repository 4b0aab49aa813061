/* SPDX-License-Identifier: MIT */
// Small helpers shared by the unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DervoAPI.h"
#include "platform/platform.h"
#include "scripted_pipe.h"

namespace dervo::test {

// Whether the busy gate is free now, without waiting (and leaving it as it was).
inline bool GateIsFree() {
  if (!platform::TakeGate(0)) return false;
  platform::GiveGate();
  return true;
}

// Each test starts with a free gate and a clean last error.
class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::GiveGate();
    platform::SetLastErrorValue(DERVO_ERROR_NONE);
  }
  void TearDown() override {
    EXPECT_TRUE(GateIsFree()) << "the busy gate was left taken";
    EXPECT_FALSE(platform::ApiLockHeldByThisThread()) << "ApiLock was left held";
    platform::GiveGate();
  }
  ScriptedPipe pipe;
};

}  // namespace dervo::test

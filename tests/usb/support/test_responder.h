/* SPDX-License-Identifier: MIT */
// A small recorder for the virtual USB device: it speaks the recorder's
// control pipe and answers AV/C commands from a table the test fills in.
//
//   0x80 out  an AV/C command; its answer (after any INTERIM ones) waits
//   0x01 in   the status record of usb/recorder_pipe.h
//   0x81 in   the waiting answer, at most the length asked for
//   0xFF      Vcom, a loopback: what is sent comes back in order
//
// A command with no answer in the table is answered NOT IMPLEMENTED (its
// frame with response code 0x08). Any other request, or an answer read while
// nothing waits, is refused (a stall on the wire).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "usb/backend.h"
#include "usb/recorder_pipe.h"

namespace dervo::test {

class TestResponder : public usb::Device {
 public:
  // The answer to one command, given after `interim` INTERIM answers.
  TestResponder& OnCommand(std::string_view commandHex, std::string_view answerHex, int interim = 0);
  // After each command, this many status reads say nothing is ready yet.
  TestResponder& SetLatency(int statusReads);
  // The command frames received, in hex, in order.
  std::vector<std::string> Commands() const;

  bool ControlSend(uint32_t request, const uint8_t* buffer, uint32_t length) override;
  bool ControlReceive(uint32_t request, uint8_t* buffer, uint32_t length, uint32_t& received) override;

 private:
  struct Rule {
    std::vector<uint8_t> answer;
    int interim = 0;
  };
  // Calls come on umockdev's thread while the test reads the log.
  mutable std::mutex mutex_;
  std::map<std::vector<uint8_t>, Rule> rules_;
  usb::PendingAnswers waiting_;
  int latency_ = 0;
  int notReadyLeft_ = 0;
  std::deque<uint8_t> vcom_;
  std::vector<std::string> commands_;
};

}  // namespace dervo::test

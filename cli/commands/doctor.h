/* SPDX-License-Identifier: MIT */
// The command that says why a recorder does not work: doctor.
#pragma once

#include "app/doctor.h"
#include "cli/commands/command.h"

namespace dervo::cli {

struct DoctorCommand : Action {
  static std::unique_ptr<Action> Define(CLI::App& command);
  Reply Run(const Context& context) override;
  void Check() override;
  std::string probe;  // the recorder to send the status inquiry, when asked
  std::string setup;  // VENDOR:PRODUCT to set this system up for
  std::string root = "/";
  uint16_t vendor = 0;
  uint16_t product = 0;
};

// The report people read, from the facts and the advice; every text from
// outside made visible.
std::string DoctorText(const app::DoctorFacts& facts, const std::vector<app::DoctorAdvice>& advice);

}  // namespace dervo::cli

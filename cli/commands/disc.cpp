// SPDX-License-Identifier: MIT
#include "cli/commands/disc.h"

#include <cstring>

#include "app/devices.h"
#include "app/disc_report.h"
#include "cli/disc_listing.h"
#include "cli/text_layout.h"

namespace dervo::cli {

std::unique_ptr<Action> DevicesCommand::Define(CLI::App&) { return std::make_unique<DevicesCommand>(); }

Reply DevicesCommand::Run(const Context&) {
  const std::vector<std::string> names = app::ListDevices();
  Reply reply;
  for (const std::string& name : names) reply.text += VisibleText(name) + "\n";
  reply.json = app::DevicesJson(names);
  if (names.empty()) {
    reply.hint =
        std::string("no recorder found; ") + app::kNoRecorderHint + "; DERVO_SIM=sim:FILE lists a simulated one";
  }
  return reply;
}

std::unique_ptr<Action> InfoCommand::Define(CLI::App&) { return std::make_unique<InfoCommand>(); }

Reply InfoCommand::RunOn(const app::Recorder& recorder, const Context& context) {
  const app::DiscReport report = app::ReadDisc(recorder);
  Reply reply;
  reply.text = RenderDisc(report, context.terminal, context.columns, context.ambiguousWide);
  reply.json = app::DiscJson(report);
  return reply;
}

}  // namespace dervo::cli

#include "cli/commands/disc.h"

#include <cstring>

#include "DervoAPI.h"
#include "app/disc_report.h"
#include "cli/disc_listing.h"
#include "cli/text_layout.h"

namespace dervo::cli {

std::unique_ptr<Action> DevicesCommand::Define(CLI::App&) { return std::make_unique<DevicesCommand>(); }

Reply DevicesCommand::Run(const Context&) {
  Reply reply;
  const int32_t count = DervoEnumerateDevice();
  app::Json names = app::Json::Array();
  for (int32_t i = 0; i < count; ++i) {
    char name[DERVO_DEVICE_NAME_MAX] = {};
    if (!DervoGetDeviceName(static_cast<uint32_t>(i), name)) continue;  // gone since the count
    const std::string text(name, strnlen(name, sizeof name));
    reply.text += VisibleText(text) + "\n";
    names.Push(text);
  }
  reply.json.Set("devices", std::move(names));
  if (count < 1) {
    reply.hint = "no recorder found; try the simulated one with 'dervo --sim info', or DERVO_SIM=sim:FILE to list one";
  }
  return reply;
}

std::unique_ptr<Action> InfoCommand::Define(CLI::App&) { return std::make_unique<InfoCommand>(); }

Reply InfoCommand::RunOn(const app::Recorder& recorder, const Context& context) {
  const app::DiscReport report = app::ReadDisc(recorder);
  Reply reply;
  reply.text = RenderDisc(report, context.terminal, context.columns);
  reply.json = app::DiscJson(report);
  return reply;
}

}  // namespace dervo::cli

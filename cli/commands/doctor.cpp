#include "cli/commands/doctor.h"

#include <cstdio>

#include "app/exchange.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

std::string StateText(const app::DoctorIdsPlace& place) {
  switch (place.state) {
    case app::DoctorIdsPlace::State::kUnset:
      return "not set";
    case app::DoctorIdsPlace::State::kAbsent:
      return "no such file";
    case app::DoctorIdsPlace::State::kUnreadable:
      return "cannot be read: " + VisibleText(place.why);
    case app::DoctorIdsPlace::State::kRead:
      break;
  }
  std::string ids;
  for (const std::string& id : place.ids) ids += (ids.empty() ? "" : " ") + id;
  return (ids.empty() ? std::string("holds no ID") : ids) +
         (place.inForce ? "  (in force)" : "  (not read: an earlier place is in force)");
}

std::string Address(const app::DoctorUsbDevice& device) {
  char text[16];
  std::snprintf(text, sizeof text, "%03u:%03u", static_cast<unsigned>(device.bus),
                static_cast<unsigned>(device.address));
  return text;
}

std::string Id(const app::DoctorUsbDevice& device) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", device.vendor, device.product);
  return text;
}

}  // namespace

std::unique_ptr<Action> DoctorCommand::Define(CLI::App& command) {
  auto action = std::make_unique<DoctorCommand>();
  command
      .add_option("--probe", action->probe,
                  "Open recorder NAME and send it the status inquiry a session starts with (01 FF B2 7F)")
      ->option_text("NAME");
  return action;
}

std::string DoctorText(const app::DoctorFacts& facts, const std::vector<app::DoctorAdvice>& advice) {
  std::string text = "dervo " + facts.toolVersion + " on " + VisibleText(facts.platform) + "\n";
  for (const app::DoctorLibrary& library : facts.libraries) {
    text +=
        "  " + library.name + " " +
        (library.path.empty() ? std::string("not loaded")
                              : (library.version.empty() ? std::string("(no version)") : VisibleText(library.version)) +
                                    "  " + VisibleText(library.path)) +
        "\n";
  }
  std::string options;
  for (const std::string& option : facts.buildOptions) options += (options.empty() ? "" : ", ") + option;
  text += "  built: " + options + "\n";

  text += "\nRecorder IDs, in the order they are looked for:\n";
  for (const app::DoctorIdsPlace& place : facts.idsPlaces) {
    text += "  " + VisibleText(place.place) + ": " + StateText(place) + "\n";
  }

  text += "\nUSB devices (* the IDs select):\n";
  if (!facts.usbListed) text += "  " + VisibleText(facts.usbWhy) + "\n";
  if (facts.usbListed && facts.devices.empty()) text += "  none\n";
  for (const app::DoctorUsbDevice& device : facts.devices) {
    std::string names = VisibleText(device.manufacturer);
    if (!device.productName.empty()) names += (names.empty() ? "" : " ") + VisibleText(device.productName);
    text += std::string(device.selected ? "* " : "  ") + Address(device) + "  " + Id(device) +
            (names.empty() ? "" : "  " + names) + "\n";
    if (!device.selected) continue;
    const std::string node = app::UsbNodePath("/dev/bus/usb", device.bus, device.address);
    text += "      " + node + ": " +
            (device.mayOpen ? std::string("you may open it")
                            : "you may not open it (" + VisibleText(device.openWhy) + ")") +
            "\n";
    std::string rules;
    for (const std::string& rule : device.udevRules) rules += (rules.empty() ? "" : ", ") + VisibleText(rule);
    text += "      udev rule: " + (rules.empty() ? std::string("none names it") : rules) + "\n";
    for (const app::DoctorHolder& holder : device.holders) {
      text += "      held by process " + std::to_string(holder.pid) + " (" + VisibleText(holder.command) + ")\n";
    }
  }

  text += "\nRecorders the transport lists:\n";
  if (facts.recorders.empty()) text += "  none\n";
  for (const app::DoctorRecorder& recorder : facts.recorders) {
    text += "  " + VisibleText(recorder.name) + "  " +
            (recorder.opened ? std::string("opens") : "does not open: " + VisibleText(recorder.why)) + "\n";
  }

  if (facts.probe) {
    const app::DoctorProbe& probe = *facts.probe;
    text += "\nStatus inquiry to " + VisibleText(probe.name) + "\n  sent    " + app::DoctorHex(probe.sent) + "\n";
    if (probe.answered) {
      text += "  answer  " + (probe.answer.empty() ? std::string("empty") : app::DoctorHex(probe.answer)) +
              (probe.answer.empty() ? "" : std::string(" (") + app::ResponseName(probe.answer[0]) + ")") +
              (probe.meaning.empty() ? "" : ": " + probe.meaning) + "\n";
    } else {
      text += "  no answer: " + VisibleText(probe.why) + "\n";
    }
  }

  text += "\nWhat to do:\n";
  if (advice.empty()) text += "  nothing: every recorder listed opens\n";
  for (const app::DoctorAdvice& item : advice) {
    text += "  - " + VisibleText(item.problem) + "\n    " + VisibleText(item.remedy) + "\n";
  }
  return text;
}

Reply DoctorCommand::Run(const Context& context) {
  app::DoctorFacts facts = app::GatherDoctorFacts(context.options.device);
  if (!probe.empty()) facts.probe = app::ProbeRecorder(probe);
  const std::vector<app::DoctorAdvice> advice = app::DoctorAdviceFor(facts);
  Reply reply;
  reply.text = DoctorText(facts, advice);
  reply.json = app::DoctorJson(facts, advice);
  return reply;
}

}  // namespace dervo::cli

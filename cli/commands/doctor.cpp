// SPDX-License-Identifier: MIT
#include "cli/commands/doctor.h"

#include <unistd.h>

#include <cstdio>

#include "app/exchange.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

// Answers the doctor command in one of two ways: a report on why a recorder does not work, or the
// setup of this system for a recorder given by its USB IDs. Check() turns --setup into the two
// numbers that Run() hands to the planner, so it has to come first. For the report, Run() gathers
// facts, adds the probe's result when one was asked for, derives the advice and gives both to the
// text and the JSON. Setup takes the other branch and never touches the facts. Text that comes
// from outside goes through VisibleText before it is printed.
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
  // The separator depends on what has been gathered so far, so two IDs come out as "a b" with no
  // blank at either end.
  for (const std::string& id : place.ids) ids += (ids.empty() ? "" : " ") + id;
  // A file that was read but lists nothing still says whether it is in force, because an empty
  // file in force hides the later places just as a full one does.
  return (ids.empty() ? std::string("holds no ID") : ids) +
         (place.inForce ? "  (in force)" : "  (not read: an earlier place is in force)");
}

std::string Address(const app::DoctorUsbDevice& device) {
  char text[16];
  // Zero-padded to three digits like the names under /dev/bus/usb: bus 1, address 7 gives
  // "001:007".
  std::snprintf(text, sizeof text, "%03u:%03u", static_cast<unsigned>(device.bus),
                static_cast<unsigned>(device.address));
  return text;
}

std::string Id(const app::DoctorUsbDevice& device) {
  char text[16];
  // Four hex digits each with leading zeros, the form --setup takes: 0x54c and 0xabc give
  // "054c:0abc".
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
  command
      .add_option("--setup", action->setup,
                  "Set this system up for the recorder VENDOR:PRODUCT: the IDs file and a udev rule (as root; "
                  "otherwise prints the commands)")
      ->option_text("VENDOR:PRODUCT");
  command
      .add_option("--root", action->root,
                  "Write --setup's files under DIR instead of / (an image or a package's tree), without reloading "
                  "udev")
      ->option_text("DIR");
  return action;
}

// Refuses combinations that Run() would otherwise pass over in silence, and fills vendor and
// product, which stay 0 without --setup.
void DoctorCommand::Check() {
  if (setup.empty()) {
    // The default "/" is the sign that --root was not given, so an explicit "--root /" passes here
    // too.
    if (root != "/") throw app::Failure("--root goes with --setup", app::FailureKind::kUsage);
    return;
  }
  const auto id = app::ParseSetupId(setup);
  if (!id)
    throw app::Failure("--setup takes VENDOR:PRODUCT in hex, as lsusb shows it (054c:0abc)", app::FailureKind::kUsage);
  // Run() returns from the setup branch before it looks at probe, so a probe given as well would
  // be dropped without a word.
  if (!probe.empty()) throw app::Failure("--setup and --probe go apart", app::FailureKind::kUsage);
  // The empty test comes first because front() on an empty string is undefined.
  if (root.empty() || root.front() != '/')
    throw app::Failure("--root takes an absolute folder", app::FailureKind::kUsage);
  vendor = id->first;
  product = id->second;
}

namespace {

// Gives one of three texts: nothing to write, the commands to run as root, or what was written.
// The JSON has the ID, files, commands and check in all three cases; the udev fields are added
// only after a write.
Reply SetupReply(const app::DoctorSetup& plan, bool write, bool reload) {
  const std::string check =
      "unplug the recorder and plug it in again, then run 'dervo doctor' as yourself: "
      "the recorder " +
      plan.id + " is marked * and its node says \"you may open it\"";
  Reply reply;
  app::Json files = app::Json::Array();
  for (const app::DoctorSetupFile& file : plan.files) {
    app::Json item = app::Json::Object();
    item.Set("path", file.path).Set("changed", file.changed).Set("text", file.text);
    files.Push(std::move(item));
  }
  app::Json commands = app::Json::Array();
  for (const std::string& command : plan.commands) commands.Push(command);
  app::Json json = app::Json::Object();
  json.Set("id", plan.id).Set("written", write);
  json.Set("files", std::move(files));
  json.Set("commands", std::move(commands));
  // Without the right to write, an empty command list means that the files already say what is
  // wanted, so root is not asked for.
  if (!write && plan.commands.empty()) {
    reply.text = "The IDs file and the udev rule name " + plan.id + " already: nothing to write.\n";
    reply.text += "To check: " + check + ".\n";
  } else if (!write) {
    reply.text = "Writing the IDs file and the udev rule needs root. Run 'sudo dervo doctor --setup " + plan.id +
                 "', or these commands:\n";
    for (const std::string& command : plan.commands) reply.text += "  " + VisibleText(command) + "\n";
    reply.text += "Then " + check + ".\n";
  } else {
    // Writing comes before the text, so a failure thrown here leaves no reply that claims success.
    // The plan is const and keeps the "changed" marks made beforehand, which is what the lines
    // below report.
    app::WriteSetup(plan);
    for (const app::DoctorSetupFile& file : plan.files) {
      reply.text += (file.changed ? "wrote " : "already set: ") + VisibleText(file.path) + "\n";
    }
    std::string why;
    if (reload) why = app::ReloadUdev();
    // Three answers: an empty value when no reload was wanted, true when it worked, and false when
    // it failed, with the reason added as udevWhy below.
    json.Set("udevReloaded", reload ? app::Json(why.empty()) : app::Json());
    if (!reload) {
      reply.text += "udev was not reloaded (the files are under --root)\n";
    } else if (!why.empty()) {
      // A failed reload is reported but is not a failure of the command: the files are in place,
      // and the user gets the command to run by hand.
      reply.text += "udev was not reloaded: " + VisibleText(why) + "; run '" + plan.reload + "'\n";
      json.Set("udevWhy", why);
    } else {
      reply.text += "udev reloaded its rules\n";
    }
    reply.text += "To check: " + check + ".\n";
  }
  json.Set("check", check);
  reply.json.Set("setup", std::move(json));
  return reply;
}

}  // namespace

// Builds the report from the facts alone and asks the system nothing, so the same facts and advice
// give the same text.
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
  // A list that could not be read shows its reason, and "none" is kept for a list that was read
  // and is empty.
  if (!facts.usbListed) text += "  " + VisibleText(facts.usbWhy) + "\n";
  if (facts.usbListed && facts.devices.empty()) text += "  none\n";
  for (const app::DoctorUsbDevice& device : facts.devices) {
    std::string names = VisibleText(device.manufacturer);
    // Either name may be missing; the blank goes in only between two names.
    if (!device.productName.empty()) names += (names.empty() ? "" : " ") + VisibleText(device.productName);
    text += std::string(device.selected ? "* " : "  ") + Address(device) + "  " + Id(device) +
            (names.empty() ? "" : "  " + names) + "\n";
    // Devices the IDs do not select get their one line. Node, udev rule and holders are shown just
    // for the selected ones.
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
      // An answer can arrive and still hold no bytes. Each use of answer[0] stands behind the
      // empty() test, so such an answer prints "empty" and no response name.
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
  if (!setup.empty()) {
    const app::DoctorSetup plan = app::PlanSetup(vendor, product, root);
    // Writes as root, or as anyone when the files go under another folder; reloads udev only for
    // "/". An ordinary user with "--root /tmp/image" therefore gets write true and reload false,
    // and without --root gets the commands to run.
    return SetupReply(plan, ::geteuid() == 0 || root != "/", root == "/");
  }
  app::DoctorFacts facts = app::GatherDoctorFacts(context.options.device);
  // The probe's result has to be in the facts before the advice is worked out from them.
  if (!probe.empty()) facts.probe = app::ProbeRecorder(probe);
  const std::vector<app::DoctorAdvice> advice = app::DoctorAdviceFor(facts);
  Reply reply;
  reply.text = DoctorText(facts, advice);
  reply.json = app::DoctorJson(facts, advice);
  return reply;
}

}  // namespace dervo::cli

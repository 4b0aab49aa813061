// SPDX-License-Identifier: MIT
#include "cli/commands/sim.h"

#include "simulator/disc_file.h"
#include "simulator/plug_and_tray.h"

namespace dervo::cli {

// Acts on a simulated recorder from outside, through its disc file. Each subcommand stores its
// name in the action, and Run() branches on that name. Plugging is a mark kept for the file,
// whoever holds it. Eject and insert change the saved state directly when the file can be opened,
// and otherwise leave a request for the program that holds it.
std::unique_ptr<Action> SimCommand::Define(CLI::App& command) {
  auto action = std::make_unique<SimCommand>();
  struct Row {
    const char* name;
    const char* help;
  };
  for (const Row& row :
       {Row{"plug", "Plug the simulated recorder of FILE in again"},
        Row{"unplug", "Unplug the recorder of FILE: it is not listed, and a program that holds it finds it gone"},
        Row{"eject", "Take the disc out of the recorder of FILE (the recorder keeps it)"},
        Row{"insert", "Put a disc into the recorder of FILE: the one it keeps, or the disc of the disc file DISC"}}) {
    CLI::App* sub = command.add_subcommand(row.name, row.help);
    sub->add_option("FILE", action->file, "The recorder's disc file (sim:FILE)")->required();
    // Wrapped in a string because comparing the two char pointers would compare addresses.
    if (std::string(row.name) == "insert") {
      sub->add_option("DISC", action->disc, "A disc file whose disc goes in, in place of the one kept");
    }
    // The name is copied into the callback because row is gone once the loop ends. The raw pointer
    // requires the action to outlive parsing.
    sub->callback([name = row.name, self = action.get()] { self->action = name; });
  }
  command.require_subcommand(1);
  return action;
}

Reply SimCommand::Run(const Context&) {
  Reply reply;
  reply.json.Set("device", "sim:" + file);
  std::string why;
  if (action == "plug" || action == "unplug") {
    const bool plugged = action == "plug";
    if (!sim::SetPlugged(file, plugged, why)) throw app::Failure("cannot " + action + " sim:" + file + ": " + why);
    reply.json.Set("plugged", plugged);
    reply.note = "sim:" + file + (plugged ? " is plugged in" : " is unplugged (" + sim::UnpluggedMarker(file) + ")");
    return reply;
  }
  // For eject, disc is empty, as that subcommand has no DISC argument.
  const sim::TrayRequest request{action == "insert", disc};
  // The disc to insert is read now, so that a request never fails unseen.
  sim::RecorderState scratch;
  // Tried on a throwaway state first, so a disc file that cannot be read is reported here and not
  // later by the running recorder, where this user would not see it.
  if (!sim::ApplyTrayRequest(scratch, request, why)) throw app::Failure("cannot insert the disc: " + why);
  bool inUse = false;
  // inUse separates a file held by another program, which can still take a request, from one that
  // cannot be opened at all.
  auto held = sim::DiscFile::Open(file, why, &inUse);
  reply.json.Set("loaded", request.insert);
  if (held != nullptr) {
    sim::RecorderState state = held->Loaded();
    // Two steps can fail here: applying the request fills why, while a failed save leaves it empty
    // and the reason comes from LastError().
    if (!sim::ApplyTrayRequest(state, request, why) || !held->Save(state)) {
      throw app::Failure("cannot " + action + " the disc of sim:" + file + ": " +
                         (why.empty() ? held->LastError() : why));
    }
    reply.json.Set("taken", "now");
    reply.note = request.insert ? "the disc of sim:" + file + " is in" : "the disc of sim:" + file + " is out";
    return reply;
  }
  if (!inUse) throw app::Failure("cannot " + action + " the disc of sim:" + file + ": " + why);
  // The change has not happened yet when this succeeds, hence "at the next command" in the reply.
  if (!sim::LeaveTrayRequest(file, request, why)) throw app::Failure("cannot " + action + " the disc: " + why);
  reply.json.Set("taken", "at the next command");
  reply.note = "sim:" + file + " is held by a running recorder, which takes the request (" +
               sim::TrayRequestFile(file) + ") at its next command";
  return reply;
}

}  // namespace dervo::cli

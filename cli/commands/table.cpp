// SPDX-License-Identifier: MIT
// The command table of `dervo`: a command is a row here (with whether it
// changes the recorder or its disc) and its action in the file of its family.
#include "cli/commands/capture.h"
#include "cli/commands/deck.h"
#include "cli/commands/disc.h"
#include "cli/commands/doctor.h"
#include "cli/commands/edit.h"
#include "cli/commands/raw.h"
#include "cli/commands/record.h"
#include "cli/commands/serve.h"
#include "cli/commands/sim.h"
#include "cli/commands/title_batch.h"
#include "cli/commands/titles.h"
#include "cli/commands/watch.h"

namespace dervo::cli {

// Lists the commands of the program in one table, each row with a name, a help line and the
// function that defines its arguments and makes its action. Rows with Effect::kChanges are marked
// as changing the recorder or its disc, and the others leave that field to the default in Command.
// The mark describes the command as a whole; for a single run, some actions answer through
// OnlyAsks(), as divide does with --dry-run. Nothing is parsed or run here: the table holds only
// the addresses of the Define functions.
const std::vector<Command>& Commands() {
  // Built on the first call and kept until the program ends, so callers may hold the reference or
  // pointers to rows. Being const, it cannot be changed at run time: a new command needs a row
  // here and the header of its family included above. The fields are given by position, so the
  // effect has to stay last, after the Define function.
  static const std::vector<Command> kCommands = {
      {"devices", "List the recorders found and their names", &DevicesCommand::Define},
      {"info", "Show the disc: titles, format, free space, protection and the tracks", &InfoCommand::Define},
      {"title", "Show the disc title, or set it to NEW", &TitleCommand::Define, Effect::kChanges},
      {"rename", "Set the title of track N (a leading \"LP:\" is kept)", &RenameCommand::Define, Effect::kChanges},
      {"titles", "Export the disc's titles to a file, or import them from one (text, CSV, JSON, CUE, tags)",
       &TitlesCommand::Define},
      {"charcode", "Show the disc title's character code, or set it to CODE", &CharcodeCommand::Define,
       Effect::kChanges},
      {"delete", "Delete track N", &DeleteCommand::Define, Effect::kChanges},
      {"erase", "Delete every track (asks for --yes)", &EraseCommand::Define, Effect::kChanges},
      {"move", "Move track FROM to position TO", &MoveCommand::Define, Effect::kChanges},
      {"divide", "Divide track N in two at TIME", &DivideCommand::Define, Effect::kChanges},
      {"combine", "Combine tracks A and B into one", &CombineCommand::Define, Effect::kChanges},
      {"play", "Play, or find track N and play it", &PlayCommand::Define},
      {"stop", "Stop playing", &StopCommand::Define},
      {"seek", "Go to track N, or to TIME within it", &SeekCommand::Define},
      {"status", "Show the current track, the position in it and what the deck does", &StatusCommand::Define},
      {"power", "Switch the recorder on or off, or toggle", &PowerCommand::Define, Effect::kChanges},
      {"eject", "Eject the disc", &EjectCommand::Define, Effect::kChanges},
      {"load", "Load the disc again after an eject (the simulated recorder keeps it)", &LoadCommand::Define,
       Effect::kChanges},
      {"record", "Set the recording format, then start recording a new track", &RecordCommand::Define,
       Effect::kChanges},
      {"size", "How many bytes a file of SIZE (10MB), or FILE, takes on the recorder", &SizeCommand::Define},
      {"raw", "Send one AV/C frame and print the answer in hex", &RawCommand::Define, Effect::kChanges},
      {"doctor", "Say why a recorder does not work, and what to do: a report to paste into a bug report",
       &DoctorCommand::Define},
      {"capture", "Print a capture of a session (--record FILE): 'dervo capture show FILE'", &CaptureCommand::Define},
      {"serve", "Show the disc in a web page on this machine, until Ctrl-C", &ServeCommand::Define},
      {"watch", "Print each recorder that arrives or leaves, and each change of its disc and deck, until Ctrl-C",
       &WatchCommand::Define},
      {"sim", "Plug a simulated recorder (sim:FILE) in or out, eject its disc or insert one", &SimCommand::Define},
  };
  // Hands out the one shared table, not a copy.
  return kCommands;
}

}  // namespace dervo::cli

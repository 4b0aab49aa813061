// SPDX-License-Identifier: MIT
#include "cli/commands/title_batch.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

#include "app/disc_report.h"
#include "app/disc_titles.h"
#include "app/saved_file.h"
#include "app/title_import/apply.h"
#include "app/title_import/export.h"
#include "app/title_import/plan.h"
#include "app/title_import/source.h"
#include "cli/text_layout.h"

namespace dervo::cli {
namespace {

namespace ti = app::title_import;

// Set by Ctrl-C while titles are written; the import stops after the title
// in hand. A second Ctrl-C ends dervo at once, as without the handler.
std::atomic<bool> interrupted{false};

// Runs inside a signal handler, where little is allowed: storing a lock-free atomic and calling
// signal() both are. The import itself notices the flag between titles.
void OnInterrupt(int) {
  interrupted.store(true);
  signal(SIGINT, SIG_DFL);
}

// Catches Ctrl-C for as long as it lives.
class InterruptCatcher {
 public:
  InterruptCatcher() {
    // Cleared before the handler is in place; the other way round, a Ctrl-C caught in between
    // would be wiped out.
    interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    // sa_flags stays zero, so SA_RESTART is off and a system call that is waiting when Ctrl-C
    // arrives may end early with EINTR.
    sigaction(SIGINT, &action, &previous_);
  }
  // Puts back whatever was set before, also when a first Ctrl-C has already switched SIGINT to its
  // default.
  ~InterruptCatcher() { sigaction(SIGINT, &previous_, nullptr); }
  // A copy would restore the old handler a second time, possibly while another catcher is at work.
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

 private:
  struct sigaction previous_ {};
};

// The format --format names, else the one FILE's extension names; export
// and import refuse alike a FILE whose extension names none.
ti::SourceFormat FormatOf(const std::string& name, const std::string& path, bool exporting) {
  // An export writes each format under its first word, and no folder of tags.
  const std::string formats = exporting ? app::WordList(ti::kFormatWords, {.aliases = false},
                                                        [](ti::SourceFormat f) { return f != ti::SourceFormat::kTags; })
                                        : app::WordList(ti::kFormatWords);
  if (!name.empty()) {
    const auto format = ti::ParseFormat(name);
    // Tags are a valid format name, but they mean a folder of audio files, which can be read from
    // and not written to.
    if (!format || (exporting && *format == ti::SourceFormat::kTags)) {
      throw app::Failure("--format must be " + formats + ", not \"" + name + "\"", app::FailureKind::kUsage);
    }
    return *format;
  }
  // Export may go without FILE and then writes to standard output, where no extension can tell the
  // format.
  if (path.empty()) return ti::SourceFormat::kText;
  const auto guessed = ti::GuessFormat(path);
  // With no guess at all this comparison is false, and the case falls through to the last message.
  if (exporting && guessed == ti::SourceFormat::kTags) {
    throw app::Failure("\"" + path + "\" is a folder: name the file to write the titles to", app::FailureKind::kUsage);
  }
  if (guessed) return *guessed;
  throw app::Failure("name the format of \"" + path + "\" with --format (" + formats + ")", app::FailureKind::kUsage);
}

std::string WidthCell(const ti::PlannedTitle& title) { return app::WidthAdjective(title.rules.width); }

// Track number 0 stands for the disc title throughout the import.
std::string OwnerCell(const ti::PlannedTitle& title) { return title.track == 0 ? "disc" : std::to_string(title.track); }

// The problems, one line each: where, which track, why (which quotes the
// character).
std::vector<std::string> ProblemLines(const std::vector<ti::Problem>& problems) {
  std::vector<std::string> lines;
  for (const ti::Problem& problem : problems) {
    std::string line;
    // Place and track are each left out when a problem has none, so a problem of the whole source
    // is just its reason.
    if (!problem.where.empty()) line += problem.where + ": ";
    if (problem.track != 0) line += "track " + std::to_string(problem.track) + ": ";
    lines.push_back(line + problem.why);
  }
  return lines;
}

// old -> new for each title that changes.
std::string ChangeTable(const ti::Plan& plan, const Context& context) {
  std::vector<std::vector<std::string>> rows;
  for (const ti::PlannedTitle& title : plan.titles) {
    if (!title.Changes()) continue;
    rows.push_back({OwnerCell(title), WidthCell(title), VisibleText(title.old), "->", VisibleText(title.stored)});
  }
  // With no changes there is no table at all, not a lone heading.
  if (rows.empty()) return "";
  // On a terminal the two titles give way to fit the line; into a pipe nothing is cut.
  return FormatTable({{"#", Align::kRight}, {"Title"}, {"Now", Align::kLeft, true}, {""}, {"New", Align::kLeft, true}},
                     rows, context.terminal ? context.columns : 0, context.ambiguousWide);
}

// A bar on standard error, redrawn in place, while titles are written.
class ProgressBar {
 public:
  explicit ProgressBar(bool shown) : shown_(shown) {}
  void Show(const ti::Progress& progress) {
    // A total of 0 would divide by zero below.
    if (!shown_ || progress.total == 0) return;
    constexpr size_t kWidth = 30;
    // Whole-number division rounds down: 7 of 20 titles give 7 * 30 / 20 = 10 marks, and the bar
    // is full only when done equals total.
    const size_t filled = progress.done * kWidth / progress.total;
    std::string line = "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " +
                       std::to_string(progress.done) + "/" + std::to_string(progress.total);
    if (progress.next) {
      line +=
          " " + std::string(progress.next->track == 0 ? "disc title" : "track " + std::to_string(progress.next->track));
    }
    // The carriage return starts over on the same line, and the escape sequence clears what a
    // longer earlier text left behind, as when "track 10" follows "disc title".
    std::cerr << line << "\x1B[K" << std::flush;
    // No next title means the writing is over: the bar is wiped so that the closing message starts
    // on an empty line.
    if (!progress.next) std::cerr << "\r\x1B[K" << std::flush;
  }

 private:
  bool shown_;
};

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string WrittenList(const ti::ApplyReport& outcome) {
  std::string list;
  for (const ti::PlannedTitle* title : outcome.written) {
    if (!list.empty()) list += ", ";
    list += (title->track == 0 ? std::string("disc") : std::to_string(title->track)) + " (" +
            ti::WidthWord(title->rules.width) + ")";
  }
  return list;
}

}  // namespace

std::unique_ptr<Action> TitlesCommand::Define(CLI::App& command) {
  auto action = std::make_unique<TitlesCommand>();
  command.require_subcommand(1, 1);
  CLI::App* exporting =
      command.add_subcommand("export", "Write the disc's titles, both widths, to FILE or standard output");
  // Export and import bind the same two fields. That works because exactly one subcommand is
  // accepted, so the other never writes to them.
  exporting->add_option("--format", action->formatName,
                        "text, csv, json or cue (default: from FILE's extension, else text)");
  exporting->add_option("FILE", action->path, "Where to write (default: standard output)");
  CLI::App* importing = command.add_subcommand("import", "Set the disc's titles from FILE, every title checked first");
  importing->add_option("FILE", action->path, "A text, CSV/TSV, JSON or CUE file, or a folder of audio files")
      ->required();
  importing->add_option("--format", action->formatName,
                        "text, csv, tsv, json, cue or tags (default: from FILE's extension; a folder: tags)");
  AddDryRunFlag(*importing, action->dryRun);
  importing->add_flag("--partial", action->partial, "Let in a source with other tracks than the disc's");
  auto* half = importing->add_flag("--half", action->half, "Plain titles go to the half-width titles");
  auto* full = importing->add_flag("--full", action->full, "Plain titles go to the full-width titles");
  auto* both = importing->add_flag("--both", action->both, "Plain titles go to both titles");
  // With the next line, each pair of the three flags is ruled out, so at most one is set and the
  // order in which RunOn() tests them does not matter.
  half->excludes(full)->excludes(both);
  full->excludes(both);
  importing->add_option("--template", action->titleTemplate,
                        "Form each track's title from the source's fields, such as \"{performer} - {title}\"");
  // Which subcommand was chosen is known only after parsing, so the pointers are kept for Check()
  // to ask.
  action->exportCommand = exporting;
  action->importCommand = importing;
  return action;
}

// Finds out which subcommand was given and refuses a bad format or template before the recorder is
// used.
void TitlesCommand::Check() {
  importing = importCommand->parsed();
  // Called for its refusals alone, and after importing is set, since the rules differ; RunOn()
  // works out the format again.
  FormatOf(formatName, path, !importing);
  if (!titleTemplate.empty()) ti::CheckTemplate(titleTemplate);
  exportCommand = importCommand = nullptr;  // the command line's objects end with it
}

Reply TitlesCommand::RunOn(const app::Recorder& recorder, const Context& context) {
  Reply reply;
  const ti::SourceFormat format = FormatOf(formatName, path, !importing);
  if (!importing) {
    // The whole text is made before any file is touched, so a failed read leaves an existing FILE
    // as it was.
    const std::string text = ti::ExportTitles(app::ReadDisc(recorder), format);
    // The reply is the titles and nothing else, without a note, so the output can be piped into a
    // file.
    if (path.empty() && !context.options.json) {
      reply.text = text;
      return reply;
    }
    if (!path.empty()) app::SaveFileWhole(path, text);
    reply.json.Set("format", ti::FormatWord(format)).Set("file", path.empty() ? app::Json() : app::Json(path));
    if (path.empty()) reply.json.Set("export", text);
    reply.note = "Titles written to \"" + path + "\".";
    return reply;
  }

  // The source is read before the recorder's titles, so a file that cannot be read ends the import
  // early.
  const ti::TitleSource source = ti::ReadSource(path, format);
  ti::PlanOptions options;
  options.width = both   ? ti::WidthChoice::kBoth
                  : half ? ti::WidthChoice::kHalf
                  : full ? ti::WidthChoice::kFull
                         : ti::WidthChoice::kAuto;
  options.titleTemplate = titleTemplate;
  options.partial = partial;
  const ti::Plan plan = ti::MakePlan(source, ti::ReadAllTitles(recorder), options);
  reply.json.Set("source", path)
      .Set("format", ti::FormatWord(format))
      .Set("dryRun", dryRun)
      .Set("plan", ti::PlanJson(plan));

  // One problem stops the whole import: titles are never written from a plan with faults. The plan
  // is already in the JSON, and the detail lists every problem, so they can be mended in one go.
  if (!plan.problems.empty()) {
    reply.json.Set("outcome", app::Json());
    reply.failure = app::Failure("\"" + path + "\" cannot be imported as it is (" +
                                     Plural(plan.problems.size(), "problem", "problems") + "); nothing was written",
                                 app::FailureKind::kUsage);
    reply.failureDetail = ProblemLines(plan.problems);
    return reply;
  }
  const size_t changes = plan.Changes();
  // Protection is asked for only when something would be written, so importing titles that the
  // disc already has succeeds on a protected disc. It comes before the dry-run exit, so a dry run
  // reports the refusal too.
  if (changes > 0) {
    if (const std::string protection = recorder.Protection(); !protection.empty()) {
      reply.json.Set("outcome", app::Json());
      reply.failure = app::Failure("cannot import \"" + path + "\": " + protection + "; nothing was written",
                                   app::FailureKind::kRefused);
      return reply;
    }
  }
  reply.text = ChangeTable(plan, context);
  // Reads "3 of 12 titles change": the verb follows the number of changes, the noun the total.
  std::string summary = std::to_string(changes) + " of " + Plural(plan.titles.size(), "title", "titles") +
                        (changes == 1 ? " changes" : " change");
  if (!plan.leftOut.empty())
    summary += "; " + Plural(plan.leftOut.size(), "track", "tracks") + " of the source left out";
  // Last exit before writing. A dry run with changes says that nothing was written; a plan without
  // changes just ends its summary.
  if (dryRun || changes == 0) {
    reply.json.Set("outcome", app::Json());
    reply.note = summary + (dryRun && changes > 0 ? " (--dry-run: nothing was written)." : ".");
    return reply;
  }

  // The table stands before the first write, and the progress after it.
  if (!context.options.json) {
    context.printNow(reply.text);
    // Emptied because it has been printed already; left in the reply, the table would appear
    // twice. With --json it stays in the reply.
    reply.text.clear();
  }
  // Lives from here to the return, also when the import throws. Before this point Ctrl-C ends the
  // program at once, which is harmless as no title has been written.
  InterruptCatcher catcher;
  // Drawn only when standard error is a terminal, since the control sequences would clutter a log,
  // and not with --json or --quiet.
  ProgressBar bar(isatty(STDERR_FILENO) == 1 && !context.options.json && !context.options.quiet);
  const ti::ApplyReport outcome = ti::ApplyPlan(
      recorder, plan, [&](const ti::Progress& p) { bar.Show(p); }, interrupted);
  reply.json.Set("outcome", ti::ApplyReportJson(outcome));
  // Both tests are needed: an interrupted import has no failure but is not complete.
  if (outcome.Complete() && !outcome.failure) {
    reply.note = summary + "; " + std::to_string(outcome.written.size()) + " written and read back.";
    return reply;
  }
  const std::string written = outcome.written.empty() ? "none was written"
                                                      : Plural(outcome.written.size(), "title was", "titles were") +
                                                            " written: " + WrittenList(outcome);
  // With 12 titles to write and 5 written, 7 are left.
  const std::string rest = "; " + std::to_string(outcome.total - outcome.written.size()) +
                           " left (running the same import again writes only what still differs)";
  if (outcome.failure) {
    // Keeps the kind of the original failure, and adds to its message what was written and what is
    // left.
    reply.failure = app::Failure(std::string(outcome.failure->what()) + "; " + written + rest, outcome.failure->kind());
  } else {
    // Not complete and yet without a failure: the import stopped because the interrupt flag was
    // set.
    reply.failure = app::Failure("interrupted; " + written + rest);
  }
  return reply;
}

}  // namespace dervo::cli

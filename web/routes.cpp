// SPDX-License-Identifier: MIT
// The API's route table. A route is a row in Routes, and its request
// decoding is the function the row names; what a request does to the pages'
// news (its Effect) is in the row, as the tool's table says which command
// changes the disc.
#include "web/routes.h"

#include <atomic>
#include <optional>

#include "app/deck.h"
#include "app/devices.h"
#include "app/disc_edits.h"
#include "app/disc_report.h"
#include "app/disc_titles.h"
#include "app/failure.h"
#include "app/title_import/apply.h"
#include "app/title_import/plan.h"
#include "app/title_import/source.h"
#include "app/words.h"
#include "web/request_fields.h"

namespace dervo::web {
namespace {

namespace ti = app::title_import;
using Handler = std::function<ApiAnswer(const ApiRequest&)>;

ApiAnswer Document(const app::Json& json) { return {200, json.Dump(), "", {}, {}}; }

// "width": "half", "full" or "both", or none: the title goes where dervo
// rename without a width would put it.
app::TitleChange ChangeOf(const RequestFields& fields) {
  app::TitleChange change;
  change.kana = fields.Flag("kana");
  if (const auto width = fields.OptionalText("width")) {
    const auto named = [](app::WidthChoice choice) { return choice != app::WidthChoice::kAuto; };
    const auto choice = app::ValueOf(app::kWidthChoiceWords, *width);
    if (!choice || !named(*choice)) {
      throw BadInput("\"width\" must be " + app::WordList(app::kWidthChoiceWords, {.quoted = true}, named));
    }
    change = app::TitleChange::Of(*choice, change.kana);
  }
  return change;
}

// An uploaded source and its options, checked and parsed. The parse needs no
// recorder: it runs before the recorder is taken, so that a large source
// stalls no other request.
struct Upload {
  ti::TitleSource source;
  ti::PlanOptions options;
};

Upload UploadOf(const nlohmann::json& body, const Session::SourceParser& parse) {
  const RequestFields fields(body, {"text", "format", "partial", "width", "template"});
  const std::string text = fields.Text("text");
  if (text.size() > ti::kSourceBytesMax) throw BadInput("the source is too large");
  const std::string formatName = fields.Text("format");
  const auto format = ti::ParseFormat(formatName);
  const auto byPage = [](ti::SourceFormat f) { return f != ti::SourceFormat::kTags; };
  if (!format) throw BadInput("\"format\" must be " + app::WordList(ti::kFormatWords, {.quoted = true}, byPage));
  if (*format == ti::SourceFormat::kTags) {
    throw BadInput("a folder of audio files is read by dervo titles import, not by the page");
  }
  ti::PlanOptions options;
  options.partial = fields.Flag("partial");
  options.titleTemplate = fields.OptionalText("template").value_or("");
  const auto width = app::ValueOf(app::kWidthChoiceWords, fields.OptionalText("width").value_or("auto"));
  if (!width) throw BadInput("\"width\" must be " + app::WordList(app::kWidthChoiceWords, {.quoted = true}));
  options.width = *width;
  return {parse(text, *format), options};
}

// The upload set against the disc as it is now. The client sends the file's
// text, never a plan: every apply plans again.
ti::Plan PlanOf(const app::Recorder& recorder, const Upload& upload) {
  return ti::MakePlan(upload.source, ti::ReadAllTitles(recorder), upload.options);
}

// The ways a row runs on the session.

// A read: the document `read` gives.
template <typename Read>
Handler Reads(Session& session, Read read) {
  return [&session, read](const ApiRequest& request) {
    return session.Run(request, Effect::kNone, [&](Turn& turn) { return Document(read(turn)); });
  };
}

// A change: the Outcome's document; a dry run (of a divide or a combine) has
// no effect.
template <typename Change>
Handler Changes(Session& session, Effect effect, Change change) {
  return [&session, effect, change](const ApiRequest& request) {
    const bool dryRun = request.body.contains("dryRun") && request.body["dryRun"] == true;
    return session.Run(request, dryRun ? Effect::kNone : effect,
                       [&](Turn& turn) { return Document(change(turn).json); });
  };
}

// A request with an uploaded source, checked and parsed before the recorder
// is taken: a bad one is answered as Run would answer it.
template <typename Use>
Handler Uploads(Session& session, Effect effect, Use use) {
  return [&session, effect, use](const ApiRequest& request) {
    std::optional<Upload> upload;
    try {
      upload = UploadOf(request.body, session.Parser());
    } catch (const app::Failure& failure) {
      return FailureAnswer(failure);
    }
    return session.Run(request, effect, [&](Turn& turn) { return Document(use(turn, *upload)); });
  };
}

// Each route's decoding, in the table's order.

app::Json Status(Turn& turn) { return app::StatusJson(app::ReadStatus(turn.recorder)); }

// The words dervo would refuse a title with, or none; nothing is sent.
app::Json CheckTitle(Turn& turn) {
  const RequestFields fields(turn.body, {"command", "track", "title", "width", "kana"});
  const std::string command = fields.Text("command");
  const std::string title = fields.Text("title");
  const app::TitleChange change = ChangeOf(fields);
  app::TitleCheck check;
  if (command == "title") {
    check = app::CheckDiscTitle(title, change);
  } else if (command == "rename") {
    check = app::CheckTrackTitle(fields.Track("track"), title, change);
  } else {
    throw BadInput("\"command\" must be \"title\" or \"rename\"");
  }
  // Where the title would go, so that the page can say it while it is typed.
  const char* width =
      change.both ? app::WordOf(app::kWidthChoiceWords, app::WidthChoice::kBoth) : app::WidthWord(check.width);
  return app::Json::Object()
      .Set("ok", check.problem.empty())
      .Set("problem", check.problem)
      .Set("width", width)
      .Set("kana", check.kana);
}

app::Outcome SetTitle(Turn& turn) {
  const RequestFields fields(turn.body, {"title", "width", "kana"});
  return {app::TitleSetJson(app::SetDiscTitle(turn.recorder, fields.Text("title"), ChangeOf(fields))), ""};
}

app::Outcome Rename(Turn& turn) {
  const RequestFields fields(turn.body, {"track", "title", "width", "kana"});
  const uint32_t track = fields.Track("track");
  app::Json json = app::TitleSetJson(app::RenameTrack(turn.recorder, track, fields.Text("title"), ChangeOf(fields)));
  json.Set("track", track);
  return {std::move(json), ""};
}

app::Outcome Delete(Turn& turn) {
  const uint32_t track = RequestFields(turn.body, {"track"}).Track("track");
  app::Outcome outcome = app::DeleteTrack(turn.recorder, track);
  turn.trackIds.Deleted(track);
  return outcome;
}

app::Outcome Erase(Turn& turn) {
  if (!RequestFields(turn.body, {"yes"}).Flag("yes")) {
    throw BadInput("erase deletes every track on the disc; to go ahead, send \"yes\": true");
  }
  app::Outcome outcome = app::EraseDisc(turn.recorder);
  turn.trackIds.Erased();
  return outcome;
}

app::Outcome Move(Turn& turn) {
  const RequestFields fields(turn.body, {"from", "to"});
  const uint32_t from = fields.Track("from");
  const uint32_t to = fields.Track("to");
  app::Outcome outcome = app::MoveTrack(turn.recorder, from, to);
  turn.trackIds.Moved(from, to);
  return outcome;
}

app::Outcome Divide(Turn& turn) {
  const RequestFields fields(turn.body, {"track", "at", "dryRun"});
  const auto at = fields.OptionalTime("at");
  if (!at) throw BadInput("\"at\" is missing: where the second part begins, m:ss.mmm");
  const uint32_t track = fields.Track("track");
  app::Outcome outcome = app::DivideTrack(turn.recorder, track, *at, fields.Flag("dryRun"));
  if (!fields.Flag("dryRun")) turn.trackIds.Divided(track);
  return outcome;
}

app::Outcome Combine(Turn& turn) {
  const RequestFields fields(turn.body, {"first", "second", "dryRun"});
  const uint32_t first = fields.Track("first");
  const uint32_t second = fields.Track("second");
  app::Outcome outcome = app::CombineTracks(turn.recorder, first, second, fields.Flag("dryRun"));
  if (!fields.Flag("dryRun")) turn.trackIds.Combined(first, second);
  return outcome;
}

app::Outcome Play(Turn& turn) {
  return app::Play(turn.recorder, RequestFields(turn.body, {"track"}).OptionalTrack("track").value_or(0));
}

app::Outcome Stop(Turn& turn) {
  return app::Stop(turn.recorder, RequestFields(turn.body, {"recording"}).Flag("recording"));
}

app::Outcome Seek(Turn& turn) {
  const RequestFields fields(turn.body, {"track", "at"});
  return app::Seek(turn.recorder, fields.Track("track"), fields.OptionalTime("at"));
}

app::Outcome Power(Turn& turn) {
  const auto power = app::ValueOf(app::kPowerWords, RequestFields(turn.body, {"power"}).Text("power"));
  if (power) return app::SetPower(turn.recorder, *power);
  throw BadInput("\"power\" must be " + app::WordList(app::kPowerWords, {.quoted = true}));
}

// Another disc may be put in: where the tracks stand is read anew.
app::Outcome Eject(Turn& turn) {
  RequestFields(turn.body, {});
  app::Outcome outcome = app::Eject(turn.recorder);
  turn.trackIds.Forget();
  return outcome;
}

app::Json PlanImport(Turn& turn, const Upload& upload) { return ti::PlanJson(PlanOf(turn.recorder, upload)); }

// The plan made again here, and written, with progress as "import" events.
app::Json ApplyImport(Turn& turn, const Upload& upload) {
  const ti::Plan plan = PlanOf(turn.recorder, upload);
  if (!plan.problems.empty()) {
    const ti::Problem& first = plan.problems.front();
    throw BadInput("the source has " + std::to_string(plan.problems.size()) +
                   " problem(s); nothing was written: " + (first.where.empty() ? "" : first.where + ": ") + first.why);
  }
  const std::atomic<bool> stop = false;
  const ti::ApplyReport outcome = ti::ApplyPlan(
      turn.recorder, plan,
      [&turn](const ti::Progress& progress) {
        nlohmann::json next = nullptr;
        if (progress.next) {
          next = {{"owner", ti::TitleOwner(*progress.next)},
                  {"width", ti::WidthWord(progress.next->rules.width)},
                  {"new", progress.next->stored}};
        }
        turn.events.Publish("import",
                            nlohmann::json{{"done", progress.done}, {"total", progress.total}, {"next", next}}.dump());
      },
      stop);
  return app::Json::Object().Set("plan", ti::PlanJson(plan)).Set("outcome", ti::ApplyReportJson(outcome));
}

}  // namespace

std::vector<Route> Routes(Session& session) {
  return {
      {"GET", "/api/disc", [&session](const ApiRequest& request) { return session.Disc(request); },
       [&session](const ApiRequest& request) { return session.CurrentDisc(request); }},
      {"GET", "/api/status", Reads(session, Status)},
      // The recorders and the one held, even while none is.
      {"GET", "/api/devices", [&session](const ApiRequest& request) { return session.Devices(request); },
       [&session](const ApiRequest&) { return session.CurrentDevices(); }},
      {"POST", "/api/device",
       [&session](const ApiRequest& request) {
         try {
           return session.SwitchDevice(RequestFields(request.body, {"name"}).Text("name"));
         } catch (const app::Failure& failure) {
           return FailureAnswer(failure);
         }
       }},
      {"POST", "/api/check-title", Reads(session, CheckTitle)},
      {"POST", "/api/title", Changes(session, Effect::kTitles, SetTitle)},
      {"POST", "/api/rename", Changes(session, Effect::kTitles, Rename)},
      {"POST", "/api/delete", Changes(session, Effect::kPlaces, Delete)},
      {"POST", "/api/erase", Changes(session, Effect::kPlaces, Erase)},
      {"POST", "/api/move", Changes(session, Effect::kPlaces, Move)},
      {"POST", "/api/divide", Changes(session, Effect::kPlaces, Divide)},
      {"POST", "/api/combine", Changes(session, Effect::kPlaces, Combine)},
      {"POST", "/api/play", Changes(session, Effect::kDeck, Play)},
      {"POST", "/api/stop", Changes(session, Effect::kDeck, Stop)},
      {"POST", "/api/seek", Changes(session, Effect::kDeck, Seek)},
      {"POST", "/api/power", Changes(session, Effect::kView, Power)},
      {"POST", "/api/eject", Changes(session, Effect::kPlaces, Eject)},
      // The batch title import: the plan of an uploaded source, old and new, and its apply.
      {"POST", "/api/import/plan", Uploads(session, Effect::kNone, PlanImport)},
      {"POST", "/api/import/apply", Uploads(session, Effect::kTitles, ApplyImport)},
  };
}

}  // namespace dervo::web

#include "web/session.h"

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
#include "web/request_fields.h"

namespace dervo::web {
namespace {

// A change the recorder refused or failed is a conflict with the disc's
// state, not bad input: the request itself was well-formed.
constexpr int kRecorderFailed = 409;

ApiAnswer Document(const app::Json& json) { return {200, json.Dump(), "", {}}; }

// "width": "half", "full" or "both", or none: the title goes where dervo
// rename without a width would put it.
app::TitleChange ChangeOf(const RequestFields& fields) {
  app::TitleChange change;
  change.kana = fields.Flag("kana");
  if (const auto width = fields.OptionalText("width")) {
    const auto named = [](app::WidthChoice choice) { return choice != app::WidthChoice::kAuto; };
    const auto choice = app::ValueOf(app::kWidthChoiceWords, *width);
    if (!choice || !named(*choice)) {
      throw BadRequest("\"width\" must be " + app::WordList(app::kWidthChoiceWords, {.quoted = true}, named));
    }
    change = app::TitleChange::Of(*choice, change.kana);
  }
  return change;
}

// An uploaded source and its options, checked and parsed. The parse needs no
// recorder: it runs before the recorder's lock is taken, so that a large
// source stalls no other request.
struct Upload {
  app::title_import::TitleSource source;
  app::title_import::PlanOptions options;
};

Upload UploadOf(const nlohmann::json& body, const Session::SourceParser& parse) {
  namespace ti = app::title_import;
  const RequestFields fields(body, {"text", "format", "partial", "width", "template"});
  const std::string text = fields.Text("text");
  if (text.size() > ti::kSourceBytesMax) throw BadRequest("the source is too large");
  const std::string formatName = fields.Text("format");
  const auto format = ti::ParseFormat(formatName);
  const auto byPage = [](ti::SourceFormat f) { return f != ti::SourceFormat::kTags; };
  if (!format) throw BadRequest("\"format\" must be " + app::WordList(ti::kFormatWords, {.quoted = true}, byPage));
  if (*format == ti::SourceFormat::kTags) {
    throw BadRequest("a folder of audio files is read by dervo import, not by the page");
  }
  ti::PlanOptions options;
  options.partial = fields.Flag("partial");
  options.titleTemplate = fields.OptionalText("template").value_or("");
  const auto width = app::ValueOf(app::kWidthChoiceWords, fields.OptionalText("width").value_or("auto"));
  if (!width) throw BadRequest("\"width\" must be " + app::WordList(app::kWidthChoiceWords, {.quoted = true}));
  options.width = *width;
  return {parse(text, *format), options};
}

// The upload set against the disc as it is now. The client sends the file's
// text, never a plan: every apply plans again.
app::title_import::Plan PlanOf(const app::Recorder& recorder, const Upload& upload) {
  return app::title_import::MakePlan(upload.source, app::title_import::ReadAllTitles(recorder), upload.options);
}

// A route's request, checked and parsed outside the lock: a bad one is
// answered as Locked would answer it.
template <typename Run>
ApiAnswer WithUpload(const ApiRequest& request, const Session::SourceParser& parse, Run run) {
  std::optional<Upload> upload;
  try {
    upload = UploadOf(request.body, parse);
  } catch (const BadRequest& bad) {
    return ErrorAnswer(400, bad.what());
  } catch (const app::Failure& failure) {
    return ErrorAnswer(400, failure.what());
  }
  return run(*upload);
}

}  // namespace

Session::SourceParser Session::DefaultParser() { return app::title_import::ParseSource; }

Session::Session(const std::string& device, bool traced, EventHub& events, SourceParser parse)
    : events_(events),
      traced_(traced),
      parse_(std::move(parse)),
      recorder_(std::make_unique<app::Recorder>(app::ChooseDevice(device), traced)) {
  Publish(Effect::kView);
}

Session::~Session() {
  {
    std::lock_guard lock(pollMutex_);
    stopping_ = true;
  }
  pollWake_.notify_all();
  if (poller_.joinable()) poller_.join();
}

template <typename Run>
ApiAnswer Session::Locked(const ApiRequest& request, Effect effect, Run run) {
  std::lock_guard lock(mutex_);
  try {
    if (!recorder_) return ErrorAnswer(503, "the recorder is closed");
    if (request.ifMatch && !EtagMatches(*request.ifMatch, Etag())) {
      return ErrorAnswer(412, "the disc changed since this page last read it; nothing was written");
    }
    ApiAnswer answer = run(*recorder_);
    Publish(effect);
    return answer;
  } catch (const BadRequest& bad) {
    return ErrorAnswer(400, bad.what());
  } catch (const app::Failure& failure) {
    if (failure.exitCode() == app::kExitUsage) return ErrorAnswer(400, failure.what());
    // A recorder may have done part of a change it failed: every page reads
    // the disc again, and where the tracks stand is read anew.
    if (effect == Effect::kPlaces) trackIds_.Forget();
    Publish(effect);
    return ErrorAnswer(kRecorderFailed, failure.what());
  }
}

void Session::Publish(Effect effect) {
  if (effect == Effect::kNone) return;
  if (effect == Effect::kTitles || effect == Effect::kPlaces) ++version_;
  if (effect != Effect::kDeck) {
    ++view_;
    // The version a page compares its own with, and whether to read again.
    events_.Publish("disc", nlohmann::json{{"version", version_}, {"view", view_}}.dump());
  }
  PublishStatus();
}

ApiAnswer Session::DiscDocument(const ApiRequest& request) {
  return Locked(request, Effect::kNone, [this](const app::Recorder& recorder) {
    // Pages that read the disc between two changes share one read.
    if (cachedView_ != view_) {
      const app::DiscReport report = app::ReadDisc(recorder);
      auto document = nlohmann::ordered_json::parse(app::DiscJson(report).Dump());
      const std::vector<uint64_t>& ids = trackIds_.Of(report.tracks.size());
      for (size_t i = 0; i < ids.size(); ++i) document["tracks"][i]["id"] = ids[i];
      cachedDisc_ = document.dump(2) + "\n";
      cachedView_ = view_;
    }
    // The news a page has seen once it holds this document.
    return ApiAnswer{200, cachedDisc_, Etag(), {{"X-Disc-View", std::to_string(view_)}}};
  });
}

void Session::PublishStatus() {
  if (!recorder_) return;
  try {
    const std::string status = app::StatusJson(app::ReadStatus(*recorder_)).Dump();
    if (status == lastStatus_) return;
    lastStatus_ = status;
    events_.Publish("status", status);
  } catch (const app::Failure&) {
    // A recorder without a disc has no position; the next poll asks again.
  }
}

ApiAnswer Session::SwitchDevice(const std::string& name) {
  // Only a recorder the transport lists (or the one the server began with):
  // a request names no disc file of its own choosing.
  const std::vector<std::string> listed = app::ListDevices();
  if (name != recorder_->name() && std::find(listed.begin(), listed.end(), name) == listed.end()) {
    throw BadRequest("there is no recorder " + nlohmann::json(name).dump() + " among those listed");
  }
  if (name == recorder_->name()) return Document(app::Json::Object().Set("device", name));
  auto next = std::make_unique<app::Recorder>(name, traced_);
  note_.reset();
  recorder_->Close();
  recorder_ = std::move(next);
  lastStatus_.clear();
  trackIds_.Forget();
  if (!pageAddress_.empty()) note_ = std::make_unique<app::ServeNote>(name, pageAddress_);
  return Document(app::Json::Object().Set("device", name));
}

std::vector<Route> Session::Routes() {
  using R = const app::Recorder&;
  using J = const nlohmann::json&;
  // A route whose `run` gives an Outcome, with the effect it has; a dry run
  // (of a divide or a combine) has none.
  const auto change = [this](Effect effect, auto run) {
    return [this, effect, run](const ApiRequest& request) {
      const bool dryRun = request.body.contains("dryRun") && request.body["dryRun"] == true;
      return Locked(request, dryRun ? Effect::kNone : effect,
                    [&](R recorder) { return Document(run(recorder, request.body).json); });
    };
  };
  const auto reads = [this](auto run) {
    return [this, run](const ApiRequest& request) {
      return Locked(request, Effect::kNone, [&](R recorder) { return Document(run(recorder, request.body)); });
    };
  };
  return {
      {"GET", "/api/disc", [this](const ApiRequest& request) { return DiscDocument(request); }},
      {"GET", "/api/status", reads([](R recorder, J) { return app::StatusJson(app::ReadStatus(recorder)); })},
      {"GET", "/api/devices", reads([](R, J) { return app::DevicesJson(app::ListDevices()); })},
      {"POST", "/api/device",
       [this](const ApiRequest& request) {
         return Locked(request, Effect::kPlaces,
                       [&](R) { return SwitchDevice(RequestFields(request.body, {"name"}).Text("name")); });
       }},
      // The words dervo would refuse a title with, or none; nothing is sent.
      {"POST", "/api/check-title", reads([](R, J body) {
         const RequestFields fields(body, {"command", "track", "title", "width", "kana"});
         const std::string command = fields.Text("command");
         const std::string title = fields.Text("title");
         const app::TitleChange change = ChangeOf(fields);
         app::TitleCheck check;
         if (command == "title") {
           check = app::CheckDiscTitle(title, change);
         } else if (command == "rename") {
           check = app::CheckTrackTitle(fields.Track("track"), title, change);
         } else {
           throw BadRequest("\"command\" must be \"title\" or \"rename\"");
         }
         // Where the title would go, so that the page can say it while it is typed.
         const char* width =
             change.both ? app::WordOf(app::kWidthChoiceWords, app::WidthChoice::kBoth) : app::WidthWord(check.width);
         return app::Json::Object()
             .Set("ok", check.problem.empty())
             .Set("problem", check.problem)
             .Set("width", width)
             .Set("kana", check.kana);
       })},
      {"POST", "/api/title",
       change(
           Effect::kTitles,
           [](R r, J body) {
             const RequestFields fields(body, {"title", "width", "kana"});
             return app::Outcome{app::TitleSetJson(app::SetDiscTitle(r, fields.Text("title"), ChangeOf(fields))), ""};
           })},
      {"POST", "/api/rename",
       change(Effect::kTitles,
              [](R r, J body) {
                const RequestFields fields(body, {"track", "title", "width", "kana"});
                const uint32_t track = fields.Track("track");
                app::Json json = app::TitleSetJson(app::RenameTrack(r, track, fields.Text("title"), ChangeOf(fields)));
                json.Set("track", track);
                return app::Outcome{std::move(json), ""};
              })},
      {"POST", "/api/delete",
       change(Effect::kPlaces,
              [this](R r, J body) {
                const uint32_t track = RequestFields(body, {"track"}).Track("track");
                app::Outcome outcome = app::DeleteTrack(r, track);
                trackIds_.Deleted(track);
                return outcome;
              })},
      {"POST", "/api/erase",
       change(Effect::kPlaces,
              [this](R r, J body) {
                if (!RequestFields(body, {"yes"}).Flag("yes")) {
                  throw BadRequest("erase deletes every track on the disc; to go ahead, send \"yes\": true");
                }
                app::Outcome outcome = app::EraseDisc(r);
                trackIds_.Erased();
                return outcome;
              })},
      {"POST", "/api/move",
       change(Effect::kPlaces,
              [this](R r, J body) {
                const RequestFields fields(body, {"from", "to"});
                const uint32_t from = fields.Track("from");
                const uint32_t to = fields.Track("to");
                app::Outcome outcome = app::MoveTrack(r, from, to);
                trackIds_.Moved(from, to);
                return outcome;
              })},
      {"POST", "/api/divide",
       change(Effect::kPlaces,
              [this](R r, J body) {
                const RequestFields fields(body, {"track", "at", "dryRun"});
                const auto at = fields.OptionalTime("at");
                if (!at) throw BadRequest("\"at\" is missing: where the second part begins, m:ss.mmm");
                const uint32_t track = fields.Track("track");
                app::Outcome outcome = app::DivideTrack(r, track, *at, fields.Flag("dryRun"));
                if (!fields.Flag("dryRun")) trackIds_.Divided(track);
                return outcome;
              })},
      {"POST", "/api/combine",
       change(Effect::kPlaces,
              [this](R r, J body) {
                const RequestFields fields(body, {"first", "second", "dryRun"});
                const uint32_t first = fields.Track("first");
                const uint32_t second = fields.Track("second");
                app::Outcome outcome = app::CombineTracks(r, first, second, fields.Flag("dryRun"));
                if (!fields.Flag("dryRun")) trackIds_.Combined(first, second);
                return outcome;
              })},
      {"POST", "/api/play",
       change(Effect::kDeck,
              [](R r, J body) {
                return app::Play(r, RequestFields(body, {"track"}).OptionalTrack("track").value_or(0));
              })},
      {"POST", "/api/stop",
       change(Effect::kDeck,
              [](R r, J body) { return app::Stop(r, RequestFields(body, {"recording"}).Flag("recording")); })},
      {"POST", "/api/seek",
       change(Effect::kDeck,
              [](R r, J body) {
                const RequestFields fields(body, {"track", "at"});
                return app::Seek(r, fields.Track("track"), fields.OptionalTime("at"));
              })},
      {"POST", "/api/power",
       change(Effect::kView,
              [](R r, J body) {
                const auto power = app::ValueOf(app::kPowerWords, RequestFields(body, {"power"}).Text("power"));
                if (power) return app::SetPower(r, *power);
                throw BadRequest("\"power\" must be " + app::WordList(app::kPowerWords, {.quoted = true}));
              })},
      // Another disc may be put in: where the tracks stand is read anew.
      {"POST", "/api/eject",
       change(Effect::kPlaces,
              [this](R r, J body) {
                RequestFields(body, {});
                app::Outcome outcome = app::Eject(r);
                trackIds_.Forget();
                return outcome;
              })},
      // The batch title import: the plan of an uploaded source, old and new,
      // and its apply, planned again here, with progress as "import" events.
      {"POST", "/api/import/plan",
       [this](const ApiRequest& request) {
         return WithUpload(request, parse_, [&](const Upload& upload) {
           return Locked(request, Effect::kNone,
                         [&](R recorder) { return Document(app::title_import::PlanJson(PlanOf(recorder, upload))); });
         });
       }},
      {"POST", "/api/import/apply",
       [this](const ApiRequest& request) {
         return WithUpload(request, parse_, [&](const Upload& upload) {
           return Locked(request, Effect::kTitles, [&](R recorder) {
             namespace ti = app::title_import;
             const ti::Plan plan = PlanOf(recorder, upload);
             if (!plan.problems.empty()) {
               const ti::Problem& first = plan.problems.front();
               throw BadRequest("the source has " + std::to_string(plan.problems.size()) +
                                " problem(s); nothing was written: " + (first.where.empty() ? "" : first.where + ": ") +
                                first.why);
             }
             const std::atomic<bool> stop = false;
             const ti::ApplyReport outcome = ti::ApplyPlan(
                 recorder, plan,
                 [this](const ti::Progress& progress) {
                   nlohmann::json next = nullptr;
                   if (progress.next) {
                     next = {{"owner", ti::TitleOwner(*progress.next)},
                             {"width", ti::WidthWord(progress.next->rules.width)},
                             {"new", progress.next->stored}};
                   }
                   events_.Publish(
                       "import",
                       nlohmann::json{{"done", progress.done}, {"total", progress.total}, {"next", next}}.dump());
                 },
                 stop);
             return Document(
                 app::Json::Object().Set("plan", ti::PlanJson(plan)).Set("outcome", ti::ApplyReportJson(outcome)));
           });
         });
       }},
  };
}

void Session::SetPageAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  pageAddress_ = address;
  note_ = std::make_unique<app::ServeNote>(recorder_->name(), address);
}

void Session::StartStatusPoll(std::chrono::milliseconds interval) {
  poller_ = std::thread([this, interval] {
    std::unique_lock wait(pollMutex_);
    while (!stopping_) {
      wait.unlock();
      if (events_.WaitForStreams(std::chrono::milliseconds(500))) {
        std::lock_guard lock(mutex_);
        PublishStatus();
      }
      wait.lock();
      pollWake_.wait_for(wait, interval, [this] { return stopping_; });
    }
  });
}

void Session::Close() {
  {
    std::lock_guard lock(pollMutex_);
    stopping_ = true;
  }
  pollWake_.notify_all();
  if (poller_.joinable()) poller_.join();
  std::lock_guard lock(mutex_);
  note_.reset();
  if (recorder_) {
    std::unique_ptr<app::Recorder> recorder = std::move(recorder_);
    recorder->Close();
  }
}

}  // namespace dervo::web

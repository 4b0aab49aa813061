#include "web/session.h"

#include <atomic>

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

ApiAnswer Document(const app::Json& json) { return {200, json.Dump(), ""}; }

// "width": "half" or "full", or none: the title goes where dervo would put it.
app::TitleChange ChangeOf(const RequestFields& fields) {
  app::TitleChange change;
  change.kana = fields.Flag("kana");
  if (const auto width = fields.OptionalText("width")) {
    if (*width == "half") {
      change.width = app::TitleWidth::kHalf;
    } else if (*width == "full") {
      change.width = app::TitleWidth::kFull;
    } else {
      throw BadRequest("\"width\" must be \"half\" or \"full\"");
    }
  }
  return change;
}

// An uploaded source and its options, checked, set against the disc as it is
// now. The client sends the file's text, never a plan: every apply plans again.
app::title_import::Plan PlanOf(const app::Recorder& recorder, const nlohmann::json& body) {
  namespace ti = app::title_import;
  const RequestFields fields(body, {"text", "format", "partial", "width", "template"});
  const std::string text = fields.Text("text");
  if (text.size() > ti::kSourceBytesMax) throw BadRequest("the source is too large");
  const std::string formatName = fields.Text("format");
  const auto format = ti::ParseFormat(formatName);
  if (!format) throw BadRequest("\"format\" must be \"text\", \"csv\", \"tsv\", \"json\" or \"cue\"");
  if (*format == ti::SourceFormat::kTags) {
    throw BadRequest("a folder of audio files is read by dervo import, not by the page");
  }
  ti::PlanOptions options;
  options.partial = fields.Flag("partial");
  options.titleTemplate = fields.OptionalText("template").value_or("");
  const std::string width = fields.OptionalText("width").value_or("auto");
  if (width == "auto") {
    options.width = ti::WidthChoice::kAuto;
  } else if (width == "half") {
    options.width = ti::WidthChoice::kHalf;
  } else if (width == "full") {
    options.width = ti::WidthChoice::kFull;
  } else if (width == "both") {
    options.width = ti::WidthChoice::kBoth;
  } else {
    throw BadRequest("\"width\" must be \"auto\", \"half\", \"full\" or \"both\"");
  }
  return ti::MakePlan(ti::ParseSource(text, *format), ti::ReadDiscTitles(recorder), options);
}

}  // namespace

Session::Session(const std::string& device, bool traced, EventHub& events)
    : events_(events), traced_(traced), recorder_(std::make_unique<app::Recorder>(app::ChooseDevice(device), traced)) {
  events_.Publish("disc", nlohmann::json{{"version", version_}}.dump());
}

Session::~Session() {
  {
    std::lock_guard lock(pollMutex_);
    stopping_ = true;
  }
  pollWake_.notify_all();
  if (poller_.joinable()) poller_.join();
}

// Runs `run` on the recorder, alone; a change makes every page read the disc
// again, even one that failed, since a recorder may have done part of it.
template <typename Run>
ApiAnswer Session::Locked(bool changes, Run run) {
  std::lock_guard lock(mutex_);
  try {
    if (!recorder_) return ErrorAnswer(503, "the recorder is closed");
    ApiAnswer answer = run(*recorder_);
    if (changes) {
      ++version_;
      events_.Publish("disc", nlohmann::json{{"version", version_}}.dump());
      PublishStatus();
    }
    return answer;
  } catch (const BadRequest& bad) {
    return ErrorAnswer(400, bad.what());
  } catch (const app::Failure& failure) {
    if (failure.exitCode() == app::kExitUsage) return ErrorAnswer(400, failure.what());
    if (changes) {
      ++version_;
      events_.Publish("disc", nlohmann::json{{"version", version_}}.dump());
    }
    return ErrorAnswer(kRecorderFailed, failure.what());
  }
}

ApiAnswer Session::DiscDocument() {
  return Locked(false, [this](const app::Recorder& recorder) {
    // Pages that ask for the same version share one read of the disc.
    if (cachedVersion_ != version_) {
      cachedDisc_ = app::DiscJson(app::ReadDisc(recorder)).Dump();
      cachedVersion_ = version_;
    }
    // The version the page compares with the one each "disc" event names.
    return ApiAnswer{200, cachedDisc_, "\"" + std::to_string(version_) + "\""};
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
  if (!pageAddress_.empty()) note_ = std::make_unique<app::ServeNote>(name, pageAddress_);
  return Document(app::Json::Object().Set("device", name));
}

std::vector<Route> Session::Routes() {
  using R = const app::Recorder&;
  const auto change = [this](auto run) {
    return [this, run](const ApiRequest& request) {
      return Locked(true, [&](R recorder) { return Document(run(recorder, request.body).json); });
    };
  };
  return {
      {"GET", "/api/disc", [this](const ApiRequest&) { return DiscDocument(); }},
      {"GET", "/api/status",
       [this](const ApiRequest&) {
         return Locked(false, [](R recorder) { return Document(app::StatusJson(app::ReadStatus(recorder))); });
       }},
      {"GET", "/api/devices",
       [this](const ApiRequest&) {
         return Locked(false, [](R) { return Document(app::DevicesJson(app::ListDevices())); });
       }},
      {"POST", "/api/device",
       [this](const ApiRequest& request) {
         return Locked(true, [&](R) { return SwitchDevice(RequestFields(request.body, {"name"}).Text("name")); });
       }},
      // The words dervo would refuse a title with, or none; nothing is sent.
      {"POST", "/api/check-title",
       [this](const ApiRequest& request) {
         return Locked(false, [&](R) {
           const RequestFields fields(request.body, {"command", "track", "title", "width", "kana"});
           const std::string command = fields.Text("command");
           const std::string title = fields.Text("title");
           std::string problem;
           if (command == "title") {
             problem = app::CheckDiscTitle(title, ChangeOf(fields)).problem;
           } else if (command == "rename") {
             problem = app::CheckTrackTitle(fields.Track("track"), title, ChangeOf(fields)).problem;
           } else {
             throw BadRequest("\"command\" must be \"title\" or \"rename\"");
           }
           return Document(app::Json::Object().Set("ok", problem.empty()).Set("problem", problem));
         });
       }},
      {"POST", "/api/title", change([](R r, const nlohmann::json& body) {
         const RequestFields fields(body, {"title", "width", "kana"});
         return app::Outcome{app::TitleSetJson(app::SetDiscTitle(r, fields.Text("title"), ChangeOf(fields))), ""};
       })},
      {"POST", "/api/rename", change([](R r, const nlohmann::json& body) {
         const RequestFields fields(body, {"track", "title", "width", "kana"});
         const uint32_t track = fields.Track("track");
         app::Json json = app::TitleSetJson(app::RenameTrack(r, track, fields.Text("title"), ChangeOf(fields)));
         json.Set("track", track);
         return app::Outcome{std::move(json), ""};
       })},
      {"POST", "/api/delete", change([](R r, const nlohmann::json& body) {
         return app::DeleteTrack(r, RequestFields(body, {"track"}).Track("track"));
       })},
      {"POST", "/api/erase", change([](R r, const nlohmann::json& body) {
         if (!RequestFields(body, {"yes"}).Flag("yes")) {
           throw BadRequest("erase deletes every track on the disc; to go ahead, send \"yes\": true");
         }
         return app::EraseDisc(r);
       })},
      {"POST", "/api/move", change([](R r, const nlohmann::json& body) {
         const RequestFields fields(body, {"from", "to"});
         return app::MoveTrack(r, fields.Track("from"), fields.Track("to"));
       })},
      {"POST", "/api/divide", change([](R r, const nlohmann::json& body) {
         const RequestFields fields(body, {"track", "at", "dryRun"});
         const auto at = fields.OptionalTime("at");
         if (!at) throw BadRequest("\"at\" is missing: where the second part begins, m:ss.mmm");
         return app::DivideTrack(r, fields.Track("track"), *at, fields.Flag("dryRun"));
       })},
      {"POST", "/api/combine", change([](R r, const nlohmann::json& body) {
         const RequestFields fields(body, {"first", "second", "dryRun"});
         return app::CombineTracks(r, fields.Track("first"), fields.Track("second"), fields.Flag("dryRun"));
       })},
      {"POST", "/api/play", change([](R r, const nlohmann::json& body) {
         return app::Play(r, RequestFields(body, {"track"}).OptionalTrack("track").value_or(0));
       })},
      {"POST", "/api/stop", change([](R r, const nlohmann::json& body) {
         return app::Stop(r, RequestFields(body, {"recording"}).Flag("recording"));
       })},
      {"POST", "/api/seek", change([](R r, const nlohmann::json& body) {
         const RequestFields fields(body, {"track", "at"});
         return app::Seek(r, fields.Track("track"), fields.OptionalTime("at"));
       })},
      {"POST", "/api/power", change([](R r, const nlohmann::json& body) {
         const std::string power = RequestFields(body, {"power"}).Text("power");
         if (power == "on") return app::SetPower(r, app::PowerChange::kOn);
         if (power == "off") return app::SetPower(r, app::PowerChange::kOff);
         if (power == "toggle") return app::SetPower(r, app::PowerChange::kToggle);
         throw BadRequest("\"power\" must be \"on\", \"off\" or \"toggle\"");
       })},
      {"POST", "/api/eject", change([](R r, const nlohmann::json& body) {
         RequestFields(body, {});
         return app::Eject(r);
       })},
      // The batch title import: the plan of an uploaded source, old and new,
      // and its apply, planned again here, with progress as "import" events.
      {"POST", "/api/import/plan",
       [this](const ApiRequest& request) {
         return Locked(
             false, [&](R recorder) { return Document(app::title_import::PlanJson(PlanOf(recorder, request.body))); });
       }},
      {"POST", "/api/import/apply",
       [this](const ApiRequest& request) {
         return Locked(true, [&](R recorder) {
           namespace ti = app::title_import;
           const ti::Plan plan = PlanOf(recorder, request.body);
           if (!plan.problems.empty()) {
             const ti::Problem& first = plan.problems.front();
             throw BadRequest("the source has " + std::to_string(plan.problems.size()) +
                              " problem(s); nothing was written: " + (first.where.empty() ? "" : first.where + ": ") +
                              first.why);
           }
           const std::atomic<bool> stop = false;
           const ti::Outcome outcome = ti::ApplyPlan(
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
               app::Json::Object().Set("plan", ti::PlanJson(plan)).Set("outcome", ti::OutcomeJson(outcome)));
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

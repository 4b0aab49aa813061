// SPDX-License-Identifier: MIT
#include "web/session.h"

#include <malloc.h>

#include <algorithm>
#include <optional>

#include "app/deck.h"
#include "app/devices.h"
#include "app/disc_report.h"
#include "app/failure.h"
#include "web/request_fields.h"

namespace dervo::web {
namespace {

// A read of the whole disc and a change's save of the disc file pass through
// memory several times the disc's size. The threads that run them each
// allocate from a heap of their own, which would keep that high-water mark
// once for every thread: what they freed goes back to the system instead.
void ReturnFreedMemory() { malloc_trim(0); }

}  // namespace

Session::SourceParser Session::DefaultParser() { return app::title_import::ParseSource; }

Session::Session(const std::string& device, bool traced, EventHub& events, SourceParser parse)
    : events_(events),
      traced_(traced),
      parse_(std::move(parse)),
      recorder_(std::make_unique<app::Recorder>(app::ChooseDevice(device), traced)),
      device_(recorder_->name()) {
  Publish(Effect::kView);
  PublishDevices();
}

// The recorder, when Close did not close it, closes with its own destructor.
Session::~Session() { StopPoll(); }

ApiAnswer Session::Run(const ApiRequest& request, Effect effect, const std::function<ApiAnswer(Turn&)>& run) {
  std::lock_guard lock(mutex_);
  if (gone_) {
    return FailureAnswer(503, app::Failure("the recorder " + device_ +
                                           " is gone (unplugged or switched off); the page opens it again when it "
                                           "comes back"));
  }
  if (!recorder_) return FailureAnswer(503, app::Failure("the recorder is closed"));
  if (request.ifMatch && !EtagMatches(*request.ifMatch, Etag())) {
    return FailureAnswer(412, app::Failure("the disc changed since this page last read it; nothing was written",
                                           app::FailureKind::kRefused));
  }
  std::optional<ApiAnswer> answer;
  try {
    Turn turn{*recorder_, request.body, trackIds_, events_};
    answer = run(turn);
  } catch (const app::Failure& failure) {
    // Bad input was refused before anything was sent.
    if (failure.kind() == app::FailureKind::kUsage) return FailureAnswer(failure);
    // Every page reads the disc again, and where the tracks stand is read anew.
    if (effect == Effect::kPlaces) trackIds_.Forget();
    answer = FailureAnswer(failure);
  }
  Publish(effect);
  if (effect == Effect::kTitles || effect == Effect::kPlaces) ReturnFreedMemory();
  return *answer;
}

void Session::Publish(Effect effect) {
  if (effect == Effect::kNone) return;
  // A change of the page's own may take the disc out: the next poll looks afresh.
  if (effect == Effect::kPlaces || effect == Effect::kView) loaded_.reset();
  if (effect == Effect::kTitles || effect == Effect::kPlaces) {
    std::lock_guard cache(cacheMutex_);
    ++version_;
  }
  if (effect != Effect::kDeck) PublishDisc();
  PublishStatus();
}

void Session::PublishDisc() {
  // Under the cache's lock too, so that a document answered from the cache
  // and the number of the last news it carries agree.
  std::lock_guard cache(cacheMutex_);
  ++view_;
  // The version a page compares its own with, and whether to read again.
  events_.Publish("disc", nlohmann::json{{"version", version_}, {"view", view_}}.dump());
}

ApiAnswer Session::Disc(const ApiRequest& request) {
  return Run(request, Effect::kNone, [this](Turn& turn) {
    if (cachedView_ != view_) {
      const app::DiscReport report = app::ReadDisc(turn.recorder);
      auto text = std::make_shared<const std::string>(app::DiscJson(report, trackIds_.Of(report.tracks.size())).Dump());
      {
        std::lock_guard cache(cacheMutex_);
        cachedDisc_ = std::move(text);
        cachedView_ = view_;
      }
      ReturnFreedMemory();
    }
    std::lock_guard cache(cacheMutex_);
    return DiscAnswer();
  });
}

std::optional<ApiAnswer> Session::CurrentDisc(const ApiRequest& request) {
  if (request.ifMatch) return std::nullopt;
  std::lock_guard cache(cacheMutex_);
  if (!open_ || cachedView_ != view_ || !cachedDisc_) return std::nullopt;
  return DiscAnswer();
}

ApiAnswer Session::DiscAnswer() const {
  // The news a page has seen once it holds this document, and the number it
  // starts its stream after, so that none published since is lost.
  return ApiAnswer{200,
                   "",
                   Etag(),
                   {{"X-Disc-View", std::to_string(view_)}, {"X-Event-Id", std::to_string(events_.LastId())}},
                   cachedDisc_};
}

ApiAnswer Session::Devices(const ApiRequest&) {
  std::lock_guard lock(mutex_);
  {
    std::lock_guard cache(cacheMutex_);
    if (DevicesCurrent()) return DevicesAnswer();  // listed while this request waited
  }
  ListedNow(app::ListDevices());
  std::lock_guard cache(cacheMutex_);
  return DevicesAnswer();
}

std::optional<ApiAnswer> Session::CurrentDevices() {
  std::lock_guard cache(cacheMutex_);
  if (!open_ || !DevicesCurrent()) return std::nullopt;
  return DevicesAnswer();
}

bool Session::DevicesCurrent() const {
  return devicesDocument_ && devicesListed_ && std::chrono::steady_clock::now() - *devicesListed_ < kDeviceListLifetime;
}

ApiAnswer Session::DevicesAnswer() const {
  return {200, "", "", {{"X-Event-Id", std::to_string(devicesEventId_)}}, devicesDocument_};
}

void Session::ListedNow(const std::vector<std::string>& names) {
  auto document = std::make_shared<const std::string>(DevicesJsonLocked(names).Dump());
  std::lock_guard cache(cacheMutex_);
  devicesDocument_ = std::move(document);
  // The news already out when the list was taken: a page that reads it
  // misses none published since.
  devicesEventId_ = events_.LastId();
  devicesListed_ = std::chrono::steady_clock::now();
}

void Session::PublishStatus() {
  if (!recorder_) return;
  try {
    // A disc taken out or put in, by hand or by another program: every page reads the disc again.
    const bool loaded = app::DiscLoaded(*recorder_);
    if (loaded_ && *loaded_ != loaded) {
      {
        std::lock_guard cache(cacheMutex_);
        ++version_;
      }
      trackIds_.Forget();
      PublishDisc();
    }
    loaded_ = loaded;
    const std::string status = app::StatusJson(app::ReadStatus(*recorder_)).Dump();
    if (status == lastStatus_) return;
    lastStatus_ = status;
    events_.Publish("status", status);
  } catch (const app::Failure&) {
    // A recorder without a disc has no position; the next poll asks again.
  }
}

app::Json Session::DevicesJsonLocked(const std::vector<std::string>& listed) const {
  app::Json devices = app::Json::Array();
  for (const std::string& name : listed) devices.Push(app::DeviceJson(name));
  app::Json json = app::Json::Object();
  json.Set("devices", std::move(devices));
  json.Set("device", recorder_ ? app::Json(device_) : app::Json())
      .Set("gone", gone_ ? app::Json(device_) : app::Json())
      .Set("problem", problem_.empty() ? app::Json() : app::Json(problem_));
  return json;
}

void Session::PublishDevices() { PublishDevices(app::ListDevices()); }

void Session::PublishDevices(const std::vector<std::string>& listed) {
  ListedNow(listed);
  std::shared_ptr<const std::string> document;
  {
    std::lock_guard cache(cacheMutex_);
    document = devicesDocument_;
  }
  events_.Publish("devices", *document);
}

bool Session::OpenLocked(const std::string& name) {
  std::unique_ptr<app::Recorder> next;
  try {
    next = std::make_unique<app::Recorder>(name, traced_);
  } catch (const app::Failure& failure) {
    problem_ = failure.what();
    return false;
  }
  note_.reset();
  std::string refused;
  try {
    if (recorder_) recorder_->Close();
  } catch (const app::Failure& failure) {
    refused = failure.what();  // the one held is let go all the same
  }
  recorder_ = std::move(next);
  device_ = name;
  gone_ = false;
  problem_ = refused;
  lastStatus_.clear();
  trackIds_.Forget();
  if (!pageAddress_.empty()) note_ = std::make_unique<app::ServeNote>(name, pageAddress_);
  return true;
}

ApiAnswer Session::SwitchDevice(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (recorder_ && name == device_) return {200, app::Json::Object().Set("device", name).Dump(), "", {}, {}};
  // Only a recorder the transport lists: a request names no disc file of its
  // own choosing.
  std::vector<std::string> listed = app::ListDevices();
  if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
    ListedNow(listed);
    return FailureAnswer(BadInput("there is no recorder " + nlohmann::json(name).dump() + " among those listed"));
  }
  const bool opened = OpenLocked(name);
  PublishDevices(listed);
  if (!opened) return FailureAnswer(app::Failure(problem_));
  Publish(Effect::kPlaces);
  return {200, app::Json::Object().Set("device", name).Dump(), "", {}, {}};
}

void Session::LoseLocked() {
  note_.reset();
  try {
    recorder_->Close();
  } catch (const app::Failure&) {
    // A recorder that is gone refuses its close; the handle is let go all the same.
  }
  recorder_.reset();
  gone_ = true;
  loaded_.reset();
  {
    // No page is answered the disc of a recorder that is gone.
    std::lock_guard cache(cacheMutex_);
    cachedDisc_.reset();
  }
  lastStatus_.clear();
  trackIds_.Forget();
}

void Session::Follow(const app::DeviceChange& change) {
  std::lock_guard lock(mutex_);
  const std::vector<std::string> listed = app::ListDevices();
  const auto isListed = [&](const std::string& name) {
    return std::find(listed.begin(), listed.end(), name) != listed.end();
  };
  if (recorder_ && !isListed(device_)) LoseLocked();
  bool opened = false;
  if (!recorder_ && change.kind != app::DeviceChange::Kind::kLeft) {
    // The one that left, when it is back; else, when none is held, the one that arrived.
    if (gone_ && isListed(device_)) {
      opened = OpenLocked(device_);
    } else if (change.kind == app::DeviceChange::Kind::kArrived && isListed(change.name)) {
      opened = OpenLocked(change.name);
    }
  }
  PublishDevices(listed);
  // Every page reads the disc of the recorder opened.
  if (opened) Publish(Effect::kPlaces);
}

void Session::SetPageAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  pageAddress_ = address;
  if (recorder_) note_ = std::make_unique<app::ServeNote>(device_, address);
}

void Session::StartStatusPoll(std::chrono::milliseconds interval) {
  poller_ = std::thread([this, interval] {
    {
      // The list the page asks for as it opens, enumerated while it opens.
      std::lock_guard lock(mutex_);
      try {
        ListedNow(app::ListDevices());
      } catch (const std::exception&) {
        // The page's own request lists them then.
      }
    }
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

void Session::StopPoll() {
  {
    std::lock_guard lock(pollMutex_);
    stopping_ = true;
  }
  pollWake_.notify_all();
  if (poller_.joinable()) poller_.join();
}

void Session::Close() {
  StopPoll();
  std::lock_guard lock(mutex_);
  {
    std::lock_guard cache(cacheMutex_);
    open_ = false;
  }
  note_.reset();
  if (recorder_) {
    std::unique_ptr<app::Recorder> recorder = std::move(recorder_);
    recorder->Close();
  }
}

}  // namespace dervo::web

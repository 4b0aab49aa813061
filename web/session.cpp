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
      recorder_(std::make_unique<app::Recorder>(app::ChooseDevice(device), traced)) {
  Publish(Effect::kView);
}

// The recorder, when Close did not close it, closes with its own destructor.
Session::~Session() { StopPoll(); }

ApiAnswer Session::Run(const ApiRequest& request, Effect effect, const std::function<ApiAnswer(Turn&)>& run) {
  std::lock_guard lock(mutex_);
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
  std::unique_lock cache(cacheMutex_);
  if (effect == Effect::kTitles || effect == Effect::kPlaces) ++version_;
  if (effect == Effect::kDeck) {
    cache.unlock();
  } else {
    ++view_;
    cache.unlock();
    // The version a page compares its own with, and whether to read again.
    events_.Publish("disc", nlohmann::json{{"version", version_}, {"view", view_}}.dump());
  }
  PublishStatus();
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
  // The news a page has seen once it holds this document.
  return ApiAnswer{200, "", Etag(), {{"X-Disc-View", std::to_string(view_)}}, cachedDisc_};
}

ApiAnswer Session::Devices(const ApiRequest& request) {
  return Run(request, Effect::kNone, [this](Turn&) {
    {
      std::lock_guard cache(cacheMutex_);
      if (DevicesCurrent()) return DevicesAnswer();  // listed while this request waited
    }
    ListedNow(app::ListDevices());
    std::lock_guard cache(cacheMutex_);
    return DevicesAnswer();
  });
}

std::optional<ApiAnswer> Session::CurrentDevices() {
  std::lock_guard cache(cacheMutex_);
  if (!open_ || !DevicesCurrent()) return std::nullopt;
  return DevicesAnswer();
}

bool Session::DevicesCurrent() const {
  return devicesListed_ && std::chrono::steady_clock::now() - *devicesListed_ < kDeviceListLifetime;
}

ApiAnswer Session::DevicesAnswer() const { return {200, app::DevicesJson(devices_).Dump(), "", {}, {}}; }

void Session::ListedNow(std::vector<std::string> names) {
  std::lock_guard cache(cacheMutex_);
  devices_ = std::move(names);
  devicesListed_ = std::chrono::steady_clock::now();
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

void Session::SwitchDevice(const std::string& name) {
  if (name == recorder_->name()) return;
  // Only a recorder the transport lists: a request names no disc file of its
  // own choosing.
  std::vector<std::string> listed = app::ListDevices();
  const bool found = std::find(listed.begin(), listed.end(), name) != listed.end();
  ListedNow(std::move(listed));
  if (!found) {
    throw BadInput("there is no recorder " + nlohmann::json(name).dump() + " among those listed");
  }
  auto next = std::make_unique<app::Recorder>(name, traced_);
  note_.reset();
  recorder_->Close();
  recorder_ = std::move(next);
  lastStatus_.clear();
  trackIds_.Forget();
  if (!pageAddress_.empty()) note_ = std::make_unique<app::ServeNote>(name, pageAddress_);
}

void Session::SetPageAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  pageAddress_ = address;
  note_ = std::make_unique<app::ServeNote>(recorder_->name(), address);
}

void Session::StartStatusPoll(std::chrono::milliseconds interval) {
  poller_ = std::thread([this, interval] {
    {
      // The list the page asks for as it opens, enumerated while it opens.
      std::lock_guard lock(mutex_);
      try {
        if (recorder_) ListedNow(app::ListDevices());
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

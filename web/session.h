/* SPDX-License-Identifier: MIT */
// The one recorder session of `dervo serve`: the recorder held open while the
// server runs, every request run on it one at a time, and the news for the
// pages (the disc changed; the play position or status moved; the recorders
// listed, and whether the one held is still there). A recorder that leaves
// (unplugged, switched off) is closed, and opened again when it comes back;
// when none is held, the next that arrives is opened. What each route asks of
// it is in web/routes.cpp.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/device_watch.h"
#include "app/recorder.h"
#include "app/serve_note.h"
#include "app/title_import/source.h"
#include "web/event_hub.h"
#include "web/http_server.h"
#include "web/track_ids.h"

namespace dervo::web {

// What a request does to what the pages show.
enum class Effect {
  kNone,    // a read, a check, a plan, a dry run
  kDeck,    // play, stop, seek: the status moves, the disc stays
  kView,    // power: what a read of the disc gives may change, the disc does not
  kTitles,  // titles written: a new version of the disc
  kPlaces,  // tracks moved, deleted, divided, combined, another disc: a new
            // version, and after a failure the places are not known
};

// What a request runs with once it holds the recorder alone.
struct Turn {
  const app::Recorder& recorder;
  const nlohmann::json& body;
  TrackIds& trackIds;  // where each track stands, for a change to follow
  EventHub& events;    // for news while the request runs (an import's progress)
};

class Session {
 public:
  // How an uploaded title source is read: app::title_import::ParseSource.
  using SourceParser = std::function<app::title_import::TitleSource(std::string_view, app::title_import::SourceFormat)>;

  // Opens `device` (empty: the first recorder listed); throws an app::Failure
  // as dervo reports it when it cannot. Uploads are read with `parse`.
  Session(const std::string& device, bool traced, EventHub& events, SourceParser parse = DefaultParser());
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& Device() const { return device_; }
  const SourceParser& Parser() const { return parse_; }
  // Leaves the note that tells another dervo the page at `address` has the
  // recorder (and moves it along when the page picks another).
  void SetPageAddress(const std::string& address);

  // Runs `run` on the recorder, alone, unless the recorder is closed or the
  // request was made against a version of the disc that is no longer current;
  // then publishes the news of `effect`, after a failure as well (a recorder
  // may have done part of a change it failed; not after bad input, refused
  // before anything was sent). A failure is answered as FailureAnswer gives it.
  ApiAnswer Run(const ApiRequest& request, Effect effect, const std::function<ApiAnswer(Turn&)>& run);
  // The disc document with its version, one read shared by the pages that ask
  // between two changes.
  ApiAnswer Disc(const ApiRequest& request);
  // The same while the document read last is current, at once, without
  // waiting for the recorder (a change at work has not changed the disc that
  // was reported yet); none when the disc must be read, or the request names
  // a version, which Disc judges.
  std::optional<ApiAnswer> CurrentDisc(const ApiRequest& request);
  // {"devices": [{"name", "where", ...}], "device": the one held or null,
  // "gone": the one that left or null, "problem": why an arrival could not be
  // opened, or why the one it replaced refused its close, or null}: what the
  // "devices" news carries, even while no recorder is held. From a list at
  // most kDeviceListLifetime old, or enumerated anew (which holds the library
  // for its fixed wait).
  ApiAnswer Devices(const ApiRequest& request);
  // The same while the list is young enough; none when it must be enumerated.
  std::optional<ApiAnswer> CurrentDevices();
  static constexpr std::chrono::seconds kDeviceListLifetime{3};
  // The recorder `name` (one the transport lists, or the one held) takes the
  // held one's place, or is opened when none is held.
  ApiAnswer SwitchDevice(const std::string& name);
  // The transport's news of the recorder list, from the thread that waits for it.
  void Follow(const app::DeviceChange& change);

  // Lists the recorders (for the first page), then reads the play position
  // and status every `interval` while a page listens.
  void StartStatusPoll(std::chrono::milliseconds interval);
  // Stops the poll and closes the recorder, reporting a refused close.
  void Close();

 private:
  void StopPoll();
  void Publish(Effect effect);  // with mutex_ held
  void PublishDisc();           // with mutex_ held
  void PublishStatus();         // with mutex_ held
  void PublishDevices();        // with mutex_ held
  void PublishDevices(const std::vector<std::string>& listed);
  app::Json DevicesJsonLocked(const std::vector<std::string>& listed) const;
  // Opens `name` in the held one's place; false with the reason in problem_.
  // The caller publishes the news.
  bool OpenLocked(const std::string& name);
  void LoseLocked();  // the held recorder left
  std::string Etag() const { return "\"" + std::to_string(version_) + "\""; }
  ApiAnswer DiscAnswer() const;                           // with cacheMutex_ held
  ApiAnswer DevicesAnswer() const;                        // with cacheMutex_ held
  bool DevicesCurrent() const;                            // with cacheMutex_ held
  void ListedNow(const std::vector<std::string>& names);  // with mutex_ held

  static SourceParser DefaultParser();

  EventHub& events_;
  bool traced_;
  SourceParser parse_;
  std::mutex mutex_;  // one request on the recorder at a time
  std::unique_ptr<app::Recorder> recorder_;
  std::string device_;          // the name of the one held, or of the one that left
  bool gone_ = false;           // device_ left, and nothing else is held
  std::string problem_;         // why the last arrival could not be opened, or a refused close
  std::optional<bool> loaded_;  // whether a disc was in at the last poll
  TrackIds trackIds_;
  std::string lastStatus_;
  std::string pageAddress_;
  std::unique_ptr<app::ServeNote> note_;

  // What a page reads without the recorder. Changed with mutex_ held as
  // well, so that either lock reads it.
  mutable std::mutex cacheMutex_;  // guards what follows
  bool open_ = true;
  uint64_t version_ = 1;  // of the disc: counts the changes sent to it
  uint64_t view_ = 1;     // counts whatever may change what a read of the disc gives
  uint64_t cachedView_ = 0;
  std::shared_ptr<const std::string> cachedDisc_;                       // the disc document of cachedView_
  std::shared_ptr<const std::string> devicesDocument_;                  // the "devices" document of the list below
  uint64_t devicesEventId_ = 0;                                         // the last news when it was made
  std::optional<std::chrono::steady_clock::time_point> devicesListed_;  // when the list was enumerated

  std::mutex pollMutex_;
  std::condition_variable pollWake_;
  bool stopping_ = false;
  std::thread poller_;
};

}  // namespace dervo::web

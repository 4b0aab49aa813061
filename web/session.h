// The one recorder session of `dervo serve`: the recorder held open while the
// server runs, every request run on it one at a time, and the news for the
// pages (the disc changed; the play position or status moved).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/recorder.h"
#include "app/serve_note.h"
#include "web/event_hub.h"
#include "web/http_server.h"

namespace dervo::web {

class Session {
 public:
  // Opens `device` (empty: the first recorder listed); throws an app::Failure
  // as dervo reports it when it cannot.
  Session(const std::string& device, bool traced, EventHub& events);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The API's routes, each run on this session.
  std::vector<Route> Routes();
  const std::string& Device() const { return recorder_->name(); }
  // Leaves the note that tells another dervo the page at `address` has the
  // recorder (and moves it along when the page picks another).
  void SetPageAddress(const std::string& address);

  // Reads the play position and status every `interval` while a page listens.
  void StartStatusPoll(std::chrono::milliseconds interval);
  // Stops the poll and closes the recorder, reporting a refused close.
  void Close();

 private:
  template <typename Run>
  ApiAnswer Locked(bool changes, Run run);
  ApiAnswer DiscDocument();
  void PublishStatus();  // with mutex_ held
  ApiAnswer SwitchDevice(const std::string& name);

  EventHub& events_;
  bool traced_;
  std::mutex mutex_;  // one request on the recorder at a time
  std::unique_ptr<app::Recorder> recorder_;
  uint64_t version_ = 1;  // of the disc: counts the changes sent
  uint64_t cachedVersion_ = 0;
  std::string cachedDisc_;  // the disc document of cachedVersion_
  std::string lastStatus_;
  std::string pageAddress_;
  std::unique_ptr<app::ServeNote> note_;

  std::mutex pollMutex_;
  std::condition_variable pollWake_;
  bool stopping_ = false;
  std::thread poller_;
};

}  // namespace dervo::web

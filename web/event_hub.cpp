// SPDX-License-Identifier: MIT
#include "web/event_hub.h"

#include <algorithm>
#include <chrono>

namespace dervo::web {

// Numbers each piece of news and hands it to streams that read at their own pace. Publish stores
// the news by kind and in a short log, then wakes readers in two ways: the condition variable for
// threads blocked in Next, and the wake callbacks for streams read through Poll. Both readers end
// in TakeLocked, which compares the stream's seen_ with version_ to choose between a replay, a
// snapshot and nothing. mutex_ guards the hub and the streams' positions.
uint64_t EventHub::IdsFromNow() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

void EventHub::Publish(const std::string& kind, const std::string& data) {
  {
    std::lock_guard lock(mutex_);
    News news{++version_, kind, data};
    // An event's data is one line; a newline in JSON is only ever whitespace.
    for (char& c : news.data) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    // Copied here first, because the next line moves the news into the log.
    latest_[kind] = news;
    log_.push_back(std::move(news));
    if (log_.size() > kReplayLog) log_.pop_front();
  }
  changed_.notify_all();
  WakeAll();
}

std::shared_ptr<EventHub::Stream> EventHub::Subscribe(std::function<void()> wake, std::optional<uint64_t> after) {
  std::lock_guard lock(mutex_);
  if (closed_ || streams_ >= maxStreams_) return nullptr;
  ++streams_;
  changed_.notify_all();  // a poller may be waiting for its first stream
  auto stream = std::make_shared<Stream>(*this);
  stream->after_ = after;
  if (wake) {
    stream->wake_ = std::make_shared<std::function<void()>>(std::move(wake));
    // A stream without a wake stays out of open_, so Nudge does not reach it; it is read with
    // Next, which has its own timeout.
    open_.push_back(stream.get());
  }
  return stream;
}

EventHub::Stream::~Stream() {
  // Takes the hub's lock, so the last reference to a stream must not be dropped while that lock is
  // held, and the hub must outlive its streams.
  std::lock_guard lock(hub_.mutex_);
  --hub_.streams_;
  hub_.open_.erase(std::remove(hub_.open_.begin(), hub_.open_.end(), this), hub_.open_.end());
}

uint64_t EventHub::LastId() const {
  std::lock_guard lock(mutex_);
  return version_;
}

bool EventHub::UnseenLocked(Stream& stream) { return stream.seen_ != version_; }

bool EventHub::ReplayableLocked(uint64_t id) const {
  // With version_ at 1070 the log holds 1007 to 1070: 1006 can be replayed, 1005 cannot. A number
  // above version_ fails the second test before id + 1 is computed, so the largest uint64_t does
  // not wrap.
  return id == version_ || (id < version_ && !log_.empty() && log_.front().id <= id + 1);
}

namespace {
std::string EventText(uint64_t id, const std::string& kind, const std::string& data) {
  return "id: " + std::to_string(id) + "\nevent: " + kind + "\ndata: " + data + "\n\n";
}
}  // namespace

void EventHub::SnapshotLocked(Stream& stream, std::string& text) const {
  std::vector<const News*> news;
  for (const auto& [kind, latest] : latest_) news.push_back(&latest);
  // The map is ordered by kind. The page's last event id must end up as the highest one sent, or a
  // reconnect would ask for news it already has.
  std::sort(news.begin(), news.end(), [](const News* a, const News* b) { return a->id < b->id; });
  for (const News* one : news) text += EventText(one->id, one->kind, one->data);
  stream.seen_ = version_;
}

std::optional<std::string> EventHub::TakeLocked(Stream& stream, bool comment) {
  if (closed_) return std::nullopt;
  // The page reconnects after a second when its stream breaks.
  std::string text = stream.first_ ? "retry: 1000\n\n" : "";
  bool resync = false;
  if (stream.first_) {
    stream.first_ = false;
    if (!stream.after_) {
      SnapshotLocked(stream, text);
    } else if (ReplayableLocked(*stream.after_)) {
      stream.seen_ = *stream.after_;  // the news after it follows
    } else {
      resync = true;
    }
  }
  if (resync || stream.seen_ != version_) {
    if (resync || !ReplayableLocked(stream.seen_)) {
      // The resync event has no id line, so it leaves the page's Last-Event-ID alone; the snapshot
      // after it sets that.
      text += "event: resync\ndata: {\"id\": " + std::to_string(version_) + "}\n\n";
      SnapshotLocked(stream, text);
    } else {
      // What it missed, the latest of each kind, in the order it came.
      std::map<std::string, const News*> missed;
      for (const News& news : log_) {
        // The log runs oldest first, so a later entry replaces an earlier one of its kind: after
        // 10, status 11, disc 12 and status 13 go out as disc 12, status 13.
        if (news.id > stream.seen_) missed[news.kind] = &news;
      }
      std::vector<const News*> order;
      for (const auto& [kind, news] : missed) order.push_back(news);
      std::sort(order.begin(), order.end(), [](const News* a, const News* b) { return a->id < b->id; });
      for (const News* news : order) text += EventText(news->id, news->kind, news->data);
      stream.seen_ = version_;
    }
  }
  if (text.empty() && comment) text = ": nothing new\n\n";
  // Cleared whatever was sent, since any text tests the connection as well as a comment does.
  stream.nudged_ = false;
  return text;
}

std::optional<std::string> EventHub::Next(Stream& stream, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // A new stream answers at once, so that the page knows it is connected.
  changed_.wait_for(lock, wait, [&] { return closed_ || stream.first_ || UnseenLocked(stream); });
  return TakeLocked(stream, true);
}

std::optional<std::string> EventHub::Poll(Stream& stream) {
  std::lock_guard lock(mutex_);
  return TakeLocked(stream, stream.nudged_);
}

void EventHub::WakeAll() {
  std::vector<std::shared_ptr<std::function<void()>>> wakes;
  {
    std::lock_guard lock(mutex_);
    // The shared pointer keeps the callback alive if its stream is destroyed before the loop below
    // reaches it, so a wake can run after its stream is gone.
    for (Stream* stream : open_) wakes.push_back(stream->wake_);
  }
  // Called without the lock: the HTTP server's wake takes its stream's mutex, and its reader holds
  // that mutex while calling Poll, so holding both here could deadlock.
  for (const auto& wake : wakes) (*wake)();
}

void EventHub::Nudge() {
  {
    std::lock_guard lock(mutex_);
    for (Stream* stream : open_) stream->nudged_ = true;
  }
  WakeAll();
}

void EventHub::Close() {
  {
    std::lock_guard lock(mutex_);
    // Not reset anywhere, so later Subscribe calls get nullptr and every later read gets nullopt.
    closed_ = true;
  }
  changed_.notify_all();
  WakeAll();
}

size_t EventHub::Streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

bool EventHub::WaitForStreams(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return closed_ || streams_ > 0; });
  return !closed_ && streams_ > 0;
}

}  // namespace dervo::web

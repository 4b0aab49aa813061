// SPDX-License-Identifier: MIT
#include "web/event_hub.h"

#include <algorithm>

namespace dervo::web {

void EventHub::Publish(const std::string& kind, const std::string& data) {
  {
    std::lock_guard lock(mutex_);
    Latest& latest = latest_[kind];
    latest.version = ++version_;
    latest.data = data;
    // An event's data is one line; a newline in JSON is only ever whitespace.
    for (char& c : latest.data) {
      if (c == '\n' || c == '\r') c = ' ';
    }
  }
  changed_.notify_all();
  WakeAll();
}

std::shared_ptr<EventHub::Stream> EventHub::Subscribe(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  if (closed_ || streams_ >= maxStreams_) return nullptr;
  ++streams_;
  changed_.notify_all();  // a poller may be waiting for its first stream
  auto stream = std::make_shared<Stream>(*this);
  if (wake) {
    stream->wake_ = std::make_shared<std::function<void()>>(std::move(wake));
    open_.push_back(stream.get());
  }
  return stream;
}

EventHub::Stream::~Stream() {
  std::lock_guard lock(hub_.mutex_);
  --hub_.streams_;
  hub_.open_.erase(std::remove(hub_.open_.begin(), hub_.open_.end(), this), hub_.open_.end());
}

bool EventHub::UnseenLocked(Stream& stream) {
  for (const auto& [kind, latest] : latest_) {
    if (stream.seen_[kind] != latest.version) return true;
  }
  return false;
}

std::optional<std::string> EventHub::TakeLocked(Stream& stream, bool comment) {
  if (closed_) return std::nullopt;
  // The page reconnects after a second when its stream breaks.
  std::string text = stream.first_ ? "retry: 1000\n\n" : "";
  stream.first_ = false;
  for (const auto& [kind, latest] : latest_) {
    uint64_t& seen = stream.seen_[kind];
    if (seen == latest.version) continue;
    seen = latest.version;
    text += "event: " + kind + "\ndata: " + latest.data + "\n\n";
  }
  if (text.empty() && comment) text = ": nothing new\n\n";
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
    for (Stream* stream : open_) wakes.push_back(stream->wake_);
  }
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

#include "web/event_hub.h"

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
}

std::shared_ptr<EventHub::Stream> EventHub::Subscribe() {
  std::lock_guard lock(mutex_);
  if (closed_ || streams_ >= maxStreams_) return nullptr;
  ++streams_;
  changed_.notify_all();  // a poller may be waiting for its first stream
  return std::make_shared<Stream>(*this);
}

EventHub::Stream::~Stream() {
  std::lock_guard lock(hub_.mutex_);
  --hub_.streams_;
}

std::optional<std::string> EventHub::Next(Stream& stream, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  const auto unseen = [&] {
    for (const auto& [kind, latest] : latest_) {
      if (stream.seen_[kind] != latest.version) return true;
    }
    return false;
  };
  // A new stream answers at once, so that the page knows it is connected.
  changed_.wait_for(lock, wait, [&] { return closed_ || stream.first_ || unseen(); });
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
  return text.empty() ? ": nothing new\n\n" : text;
}

void EventHub::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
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

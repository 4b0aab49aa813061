// Live updates for every open page: the latest document of each kind of news
// ("disc", "status"), and the server-sent-event streams that wait for them.
// A stream gets the latest of each kind when it starts and whatever changes
// after; news published faster than a stream reads it is folded into the
// latest, so a slow page never holds the others back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dervo::web {

class EventHub {
 public:
  class Stream;

  // `maxStreams` bounds the streams open at once: each holds a server thread.
  explicit EventHub(size_t maxStreams) : maxStreams_(maxStreams) {}

  // Replaces the latest `kind` with `data` (one line of JSON) and wakes every stream.
  void Publish(const std::string& kind, const std::string& data);
  // A new stream, or nullptr when `maxStreams` are open or the hub is closed.
  std::shared_ptr<Stream> Subscribe();
  // The next text to send on `stream`: the events it has not seen, or a
  // comment after `wait` with nothing new (which finds closed connections);
  // nothing once the hub is closed.
  std::optional<std::string> Next(Stream& stream, std::chrono::milliseconds wait);
  // Ends every stream, now and from now on.
  void Close();

  size_t Streams() const;
  // Blocks until a stream is open or the hub closes, or `wait` has passed;
  // true when a stream is open.
  bool WaitForStreams(std::chrono::milliseconds wait);

 private:
  struct Latest {
    uint64_t version = 0;
    std::string data;
  };

  const size_t maxStreams_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Latest> latest_;
  uint64_t version_ = 0;
  size_t streams_ = 0;
  bool closed_ = false;

  friend class Stream;
};

class EventHub::Stream {
 public:
  explicit Stream(EventHub& hub) : hub_(hub) {}
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

 private:
  friend class EventHub;
  EventHub& hub_;
  std::map<std::string, uint64_t> seen_;
  bool first_ = true;
};

}  // namespace dervo::web

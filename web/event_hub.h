/* SPDX-License-Identifier: MIT */
// Live updates for every open page: the latest document of each kind of news
// ("disc": the disc's version; "status": the play position and what the deck
// does; "import": an import's progress), and the server-sent-event streams
// that wait for them. A stream gets the latest of each kind when it starts
// and whatever changes after; news published faster than a stream reads it is
// folded into the latest, so a slow page never holds the others back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dervo::web {

class EventHub {
 public:
  class Stream;

  // `maxStreams` bounds the streams open at once (each holds a connection).
  explicit EventHub(size_t maxStreams) : maxStreams_(maxStreams) {}

  // Replaces the latest `kind` with `data` (one line of JSON) and wakes every stream.
  void Publish(const std::string& kind, const std::string& data);
  // A new stream, or nullptr when `maxStreams` are open or the hub is closed.
  // `wake`, when given, is called (without the hub's lock held, from the
  // thread that publishes, nudges or closes) whenever Poll has something new.
  std::shared_ptr<Stream> Subscribe(std::function<void()> wake = {});
  // The next text to send on `stream`: the events it has not seen, or a
  // comment after `wait` with nothing new (which finds closed connections);
  // nothing once the hub is closed.
  std::optional<std::string> Next(Stream& stream, std::chrono::milliseconds wait);
  // Next without waiting: "" when there is nothing to send yet; a comment
  // when the stream was nudged since it last sent.
  std::optional<std::string> Poll(Stream& stream);
  // Asks every stream for a comment, which finds closed connections, and wakes them.
  void Nudge();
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
  std::vector<Stream*> open_;  // the streams that have a wake
  bool closed_ = false;

  friend class Stream;
  std::optional<std::string> TakeLocked(Stream& stream, bool comment);
  bool UnseenLocked(Stream& stream);
  // Calls every stream's wake, out of the lock.
  void WakeAll();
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
  bool nudged_ = false;
  std::shared_ptr<std::function<void()>> wake_;
};

}  // namespace dervo::web

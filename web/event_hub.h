/* SPDX-License-Identifier: MIT */
// Live updates for every open page: the latest document of each kind of news
// ("disc": the disc's version; "status": the play position and what the deck
// does; "import": an import's progress; "devices": the recorders listed and
// the one held), and the server-sent-event streams that wait for them. Each
// piece of news is numbered (the event's id). A stream gets the latest of each
// kind when it starts and whatever changes after; news published faster than
// a stream reads it is folded into the latest of its kind, so a slow page
// never holds the others back.
//
// A stream that starts after a number it was given (the Last-Event-ID of a
// page that reconnects, or the number a page's first read carried) gets what
// came after it, from a short log of the latest news; when that log no longer
// reaches back to it, or the number is none this server gave, a "resync"
// event tells the page to read everything again, and the latest of each kind
// follows.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

  // How many pieces of news the log keeps for streams that start after a number.
  static constexpr size_t kReplayLog = 64;

  // `maxStreams` bounds the streams open at once (each holds a connection).
  // News is numbered from `lastId` + 1: by default from the time the server
  // started, in milliseconds, so that a page that comes back to a server
  // started again never finds its last number among the new ones.
  explicit EventHub(size_t maxStreams, uint64_t lastId = IdsFromNow()) : maxStreams_(maxStreams), version_(lastId) {}
  static uint64_t IdsFromNow();

  // Replaces the latest `kind` with `data` (one line of JSON) and wakes every stream.
  void Publish(const std::string& kind, const std::string& data);
  // A new stream, or nullptr when `maxStreams` are open or the hub is closed.
  // `wake`, when given, is called (without the hub's lock held, from the
  // thread that publishes, nudges or closes) whenever Poll has something new.
  // `after`, when given, is the number of the last news the page has.
  std::shared_ptr<Stream> Subscribe(std::function<void()> wake = {}, std::optional<uint64_t> after = std::nullopt);
  // The number of the latest news: a read answered now holds everything up to it.
  uint64_t LastId() const;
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
  struct News {
    uint64_t id = 0;
    std::string kind;
    std::string data;
  };

  const size_t maxStreams_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, News> latest_;
  std::deque<News> log_;  // the latest kReplayLog, oldest first
  uint64_t version_;      // the number of the latest news
  size_t streams_ = 0;
  std::vector<Stream*> open_;  // the streams that have a wake
  bool closed_ = false;

  friend class Stream;
  std::optional<std::string> TakeLocked(Stream& stream, bool comment);
  bool UnseenLocked(Stream& stream);
  // Whether the log holds everything after `id`.
  bool ReplayableLocked(uint64_t id) const;
  // The latest of each kind, in the order it came.
  void SnapshotLocked(Stream& stream, std::string& text) const;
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
  std::optional<uint64_t> after_;  // where a stream that starts after a number starts
  uint64_t seen_ = 0;              // the number of the last news sent
  bool first_ = true;
  bool nudged_ = false;
  std::shared_ptr<std::function<void()>> wake_;
};

}  // namespace dervo::web

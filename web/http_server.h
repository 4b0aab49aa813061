/* SPDX-License-Identifier: MIT */
// The page's HTTP server: the security rules before every route, the page's
// assets, the JSON routes of the API and the stream of live updates. Every
// peer is bounded: its head (lines, bytes, time), its body, its connections;
// a few threads poll every socket, so a slow or idle peer holds none of them,
// and the routes that may wait run on workers apart, so a request that waits
// for the recorder holds no other connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/failure.h"
#include "web/event_hub.h"
#include "web/security.h"
#include "web/worker_pool.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace dervo::web {

// A call of a JSON route: the groups its pattern captured, and for a POST the
// body, checked to be a JSON object.
struct ApiRequest {
  std::vector<std::string> params;
  nlohmann::json body = nlohmann::json::object();
  // The If-Match header: the version of the document the change was made
  // against; none for a change that holds whatever the version.
  std::optional<std::string> ifMatch;
};

// Whether an If-Match value ("*", or entity tags separated by commas) names
// `etag`; a weak tag never does.
bool EtagMatches(std::string_view ifMatch, std::string_view etag);

// A route's answer: the status and the JSON document, and for a document
// that has versions, its version as the ETag.
struct ApiAnswer {
  int status = 200;
  std::string json;
  std::string etag;
  std::vector<std::pair<std::string, std::string>> headers;  // any others
  // A document kept by its route (a cached disc), sent in place of `json`
  // without a copy of its own for every page that reads it.
  std::shared_ptr<const std::string> shared;

  const std::string& Body() const { return shared ? *shared : json; }
};

// The HTTP status of a failure of `kind`: 400 for bad input (nothing was
// sent), 409 for a change the recorder refused or failed (a conflict with the
// disc's state: the request itself was well-formed), 500 for any other.
int HttpStatus(app::FailureKind kind);
// A failure's answer: HttpStatus of its kind, and the failure document
// (app::FailureJson), the one dervo --json gives.
ApiAnswer FailureAnswer(const app::Failure& failure);
// The same document with a status of the server's own, which no kind gives:
// 404, 412, 413, 431, 503 and the security rules' refusals.
ApiAnswer FailureAnswer(int status, const app::Failure& failure);

struct Route {
  std::string method;   // "GET" or "POST"
  std::string pattern;  // a regular expression over the whole path
  // Runs on one of the server's workers: it may wait for the recorder.
  std::function<ApiAnswer(const ApiRequest&)> handler;
  // When given: the answer at hand without waiting for anything (a cached
  // document), given at once, or none, and then the handler runs.
  std::function<std::optional<ApiAnswer>(const ApiRequest&)> ready = {};
};

struct ServerOptions {
  std::string address = "127.0.0.1";  // loopback unless an address is given
  uint16_t port = 0;                  // 0: a free port the system picks
  size_t maxBodyBytes = 1 << 20;
  size_t maxStreams = 16;  // pages with live updates at once
  size_t threads = 4;      // each polls its share of the connections
  size_t workers = 4;      // run the routes that may wait (for the recorder)
  size_t maxConnections = 256;
  size_t maxConnectionsPerPeer = 64;  // from one address
  size_t maxHeaders = 100;            // header lines in a request's head (431 beyond)
  size_t maxHeadBytes = 16 << 10;     // bytes of a request's head (431 beyond)
  // From the connection's start or its last answer to the end of the next head,
  // and from there to the end of the body; a connection over either is closed.
  std::chrono::milliseconds headDeadline{5000};
  std::chrono::milliseconds bodyDeadline{30000};
  unsigned idleSeconds = 60;  // a connection with no traffic at all is closed
  // How often an open stream sends a comment, which finds pages gone away.
  std::chrono::milliseconds streamHeartbeat{15000};
  // Connections the system holds before the server takes them: enough for
  // every reader of a burst (the connection limit), and at least this.
  static constexpr size_t kListenBacklogAtLeast = 64;
};

class HttpServer {
 public:
  HttpServer(ServerOptions options, std::vector<Route> routes, EventHub& events);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; throws std::runtime_error saying why not.
  void Bind();
  // The address to open, with the access token; valid after Bind.
  std::string Url() const;
  uint16_t Port() const;
  // Serves until Stop; after Bind.
  void Run();
  // From any thread: ends every live stream and stops serving.
  void Stop();

  // A connection and a request, as the server keeps them.
  struct Peer;
  struct Call;

 private:
  struct Compiled {
    const Route* route;
    std::regex pattern;
  };

  friend struct ServerCallbacks;

  // What the callbacks of the HTTP library call: MHD_YES or MHD_NO.
  int Handle(MHD_Connection* connection, const std::string& path, const std::string& method, const char* upload,
             size_t* uploadSize, void** callState);
  void Start(MHD_Connection* connection, Call& call, const std::string& path, const std::string& method);
  int Answer(MHD_Connection* connection, Call& call, const std::string& path, const std::string& method);
  int OpenStream(MHD_Connection* connection, const Call& call);
  // Runs `route` on a worker, the connection suspended until its answer is in `call`.
  int Defer(MHD_Connection* connection, Call& call, const Route& route, ApiRequest request);
  void Sweep(std::chrono::steady_clock::time_point now);

  ServerOptions options_;
  std::vector<Route> routes_;
  std::vector<Compiled> compiled_;
  EventHub& events_;
  std::unique_ptr<Guard> guard_;
  int listener_ = -1;
  MHD_Daemon* daemon_ = nullptr;
  std::unique_ptr<WorkerPool> workers_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable stopping_;
  bool stop_ = false;
  std::set<Peer*> peers_;  // every open connection, for its deadlines
};

}  // namespace dervo::web

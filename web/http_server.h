// The page's HTTP server: the security rules before every route, the page's
// assets, the JSON routes of the API and the stream of live updates.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/event_hub.h"
#include "web/security.h"

namespace httplib {
class Server;
}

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
};

// {"error": message} with `status`.
ApiAnswer ErrorAnswer(int status, const std::string& message);

struct Route {
  std::string method;   // "GET" or "POST"
  std::string pattern;  // a regular expression over the whole path
  std::function<ApiAnswer(const ApiRequest&)> handler;
};

struct ServerOptions {
  std::string address = "127.0.0.1";  // loopback unless an address is given
  uint16_t port = 0;                  // 0: a free port the system picks
  size_t maxBodyBytes = 1 << 20;
  size_t maxStreams = 16;  // pages with live updates at once
  size_t threads = 32;     // a stream holds one; requests share the rest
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

 private:
  void Install();

  ServerOptions options_;
  std::vector<Route> routes_;
  EventHub& events_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<Guard> guard_;
};

}  // namespace dervo::web

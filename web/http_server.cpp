// SPDX-License-Identifier: MIT
#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "web/assets.h"

namespace dervo::web {
namespace {

using Clock = std::chrono::steady_clock;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The response headers of every answer: scripts, styles and connections from
// the page's own origin only, never in a frame, no address in a Referer (the
// first one carries the token), nothing kept in caches.
const Headers kDefaultHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
     "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

constexpr const char* kJson = "application/json; charset=utf-8";

// A connection's pool in the HTTP library: its head, its read buffer and its
// answer's head. Heads up to maxHeadBytes fit, so that the 431 for those over
// it is ours; a head far over it is refused by the library with 431 as well.
constexpr size_t kConnectionMemory = 64 << 10;

// A body over the limit is read (and dropped) up to this many times the limit,
// so that the client, which sends it all before it reads, gets the 413.
constexpr size_t kDrainFactor = 8;

// What a person sees who opens the page without its token (a bookmark, the
// address typed by hand, a server started again): how to get in, not JSON.
std::string NoTokenPage(const std::string& host) {
  return "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\"><title>dervo: open the address "
         "with its token</title></head>\n<body>\n<h1>This page needs its access token</h1>\n"
         "<p>dervo serve takes requests only from the address it printed when it started, which carries a token: "
         "<code>http://" +
         host +
         "/?token=&hellip;</code>. Open that address (it stands in the terminal where dervo serve runs, under "
         "&ldquo;Serving &hellip; at&rdquo;); the page remembers the token from then on.</p>\n"
         "<p>Each run of dervo serve has a token of its own: after the server was started again, an address from "
         "the run before no longer opens the page. To print the address again, stop the server with Ctrl-C and "
         "start <code>dervo serve</code> again.</p>\n</body>\n</html>\n";
}

// The page served on an address other computers reach says what that costs.
std::string NetworkWarning(const std::string& address) {
  return "<p class=\"error\" role=\"alert\">This page is served at " + address +
         ", which other computers can reach, over plain HTTP: its access token and the disc travel the network "
         "unencrypted, for anyone on the way to read and to use. Serve it on 127.0.0.1 (the default) unless that "
         "is what you want.</p>\n";
}

using app::Failure;
using Kind = app::FailureKind;

std::string TooLarge(size_t maxBodyBytes) {
  return "the request is larger than the " + std::to_string(maxBodyBytes) + " bytes taken";
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// One connection, for its deadlines: since when it is in which part of a request.
struct HttpServer::Peer {
  enum class Phase { kHead, kBody, kAnswer };
  int fd = -1;
  Phase phase = Phase::kHead;
  Clock::time_point since = Clock::now();
  bool cut = false;
};

// One request, from its head to its answer.
struct HttpServer::Call {
  std::optional<ApiAnswer> refusal;  // decided from the head: sent once the body is read
  std::string contentType = kJson;   // of the refusal
  std::string body;
  bool tooLarge = false;
  bool setCookie = false;
  std::optional<std::string> ifMatch;
  // A route's answer from a worker, sent once the connection is resumed; or
  // the worker ran out of memory, and the connection ends.
  std::optional<ApiAnswer> answered;
  bool outOfMemory = false;
};

namespace {

struct Reply {
  int status;
  std::string_view body;
  const char* type;
  const Headers* extra = nullptr;
  bool setCookie = false;
};

// One stream of live updates, between the hub that wakes it and the
// library's thread that reads it; suspended while it has nothing to send, so
// that an open page holds no thread.
struct StreamState {
  std::mutex mutex;  // guards what follows
  MHD_Connection* connection = nullptr;
  bool suspended = false;
  bool open = true;
  std::shared_ptr<EventHub::Stream> stream;
  std::string pending;
  EventHub* hub = nullptr;
};

void Wake(StreamState& state) {
  std::lock_guard lock(state.mutex);
  if (state.suspended && state.open) {
    state.suspended = false;
    MHD_resume_connection(state.connection);
  }
}

ssize_t ReadStream(void* cls, uint64_t, char* buffer, size_t max) {
  StreamState& state = **static_cast<std::shared_ptr<StreamState>*>(cls);
  try {
    std::lock_guard lock(state.mutex);
    if (state.pending.empty()) {
      std::optional<std::string> text = state.hub->Poll(*state.stream);
      if (!text) return MHD_CONTENT_READER_END_OF_STREAM;  // the server is stopping
      state.pending = std::move(*text);
      if (state.pending.empty()) {
        state.suspended = true;
        MHD_suspend_connection(state.connection);
        return 0;
      }
    }
    const size_t n = std::min(max, state.pending.size());
    std::memcpy(buffer, state.pending.data(), n);
    state.pending.erase(0, n);
    return static_cast<ssize_t>(n);
  } catch (const std::bad_alloc&) {
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
}

void FreeStream(void* cls) {
  auto* holder = static_cast<std::shared_ptr<StreamState>*>(cls);
  {
    std::lock_guard lock((*holder)->mutex);
    (*holder)->open = false;
    (*holder)->stream.reset();
  }
  delete holder;
}

void AddHeaders(MHD_Response* response, const Headers& headers) {
  for (const auto& [name, value] : headers) MHD_add_response_header(response, name.c_str(), value.c_str());
}

MHD_Result Queue(MHD_Connection* connection, int status, MHD_Response* response, const Reply* reply,
                 const std::string& cookie) {
  if (!response) return MHD_NO;
  AddHeaders(response, kDefaultHeaders);
  if (reply) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply->type);
    if (reply->extra) AddHeaders(response, *reply->extra);
  }
  if (!cookie.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_SET_COOKIE, cookie.c_str());
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result Send(MHD_Connection* connection, const Reply& reply, const std::string& cookie) {
  MHD_Response* response =
      MHD_create_response_from_buffer(reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
  return Queue(connection, reply.status, response, &reply, cookie);
}

MHD_Result SendJson(MHD_Connection* connection, int status, const std::string& json, const Headers* extra = nullptr,
                    const std::string& cookie = "") {
  return Send(connection, {status, json, kJson, extra}, cookie);
}

void ReleaseShared(void* cls) { delete static_cast<std::shared_ptr<const std::string>*>(cls); }

// A route's answer; a document its route keeps goes out from where it is kept,
// held until the library has sent it.
MHD_Result SendAnswer(MHD_Connection* connection, const ApiAnswer& answer, const std::string& cookie) {
  Headers extra = answer.headers;
  if (!answer.etag.empty()) extra.emplace_back("ETag", answer.etag);
  if (!answer.shared) return SendJson(connection, answer.status, answer.json, &extra, cookie);
  auto holder = std::make_unique<std::shared_ptr<const std::string>>(answer.shared);
  const MHD_IoVec body{answer.shared->data(), answer.shared->size()};
  MHD_Response* response = MHD_create_response_from_iovec(&body, 1, &ReleaseShared, holder.get());
  if (response) holder.release();  // the response releases it
  const Reply reply{answer.status, "", kJson, &extra};
  return Queue(connection, answer.status, response, &reply, cookie);
}

HttpServer::Peer* PeerOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<HttpServer::Peer*>(info->socket_context) : nullptr;
}

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* name, const char* value) {
  static_cast<Headers*>(cls)->emplace_back(name, value ? value : "");
  return MHD_YES;
}

}  // namespace

// The library's C callbacks, which reach the server's private parts.
struct ServerCallbacks {
  static MHD_Result OnRequest(void* self, MHD_Connection* connection, const char* url, const char* method, const char*,
                              const char* upload, size_t* uploadSize, void** callState) {
    auto& server = *static_cast<HttpServer*>(self);
    try {
      return static_cast<MHD_Result>(server.Handle(connection, url, method, upload, uploadSize, callState));
    } catch (const std::bad_alloc&) {
      return MHD_NO;  // the connection ends; every other goes on
    } catch (const std::exception& e) {
      try {
        return SendJson(connection, 500, FailureAnswer(Failure(std::string("the server failed: ") + e.what())).json);
      } catch (...) {
        return MHD_NO;
      }
    }
  }

  static void OnCompleted(void* self, MHD_Connection* connection, void** callState, MHD_RequestTerminationCode) {
    delete static_cast<HttpServer::Call*>(*callState);
    *callState = nullptr;
    auto& server = *static_cast<HttpServer*>(self);
    if (HttpServer::Peer* peer = PeerOf(connection)) {
      std::lock_guard lock(server.mutex_);
      peer->phase = HttpServer::Peer::Phase::kHead;
      peer->since = Clock::now();
    }
  }

  static void OnConnection(void* self, MHD_Connection* connection, void** socketContext,
                           MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<HttpServer*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      auto* peer = new (std::nothrow) HttpServer::Peer;
      if (!peer || !info) {
        delete peer;
        if (info) shutdown(info->connect_fd, SHUT_RDWR);  // no deadline to keep: no connection
        return;
      }
      peer->fd = info->connect_fd;
      // Each answer goes out in one write, and at once: no answer waits for
      // the peer's acknowledgement of the one before (Nagle's algorithm).
      int yes = 1;
      setsockopt(peer->fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      try {
        std::lock_guard lock(server.mutex_);
        server.peers_.insert(peer);
        *socketContext = peer;
      } catch (const std::bad_alloc&) {
        shutdown(peer->fd, SHUT_RDWR);
        delete peer;
      }
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED && *socketContext) {
      auto* peer = static_cast<HttpServer::Peer*>(*socketContext);
      {
        std::lock_guard lock(server.mutex_);
        server.peers_.erase(peer);
      }
      delete peer;
      *socketContext = nullptr;
    }
  }
};

bool EtagMatches(std::string_view ifMatch, std::string_view etag) {
  while (!ifMatch.empty()) {
    const size_t comma = ifMatch.find(',');
    std::string_view tag = ifMatch.substr(0, comma);
    ifMatch = comma == std::string_view::npos ? std::string_view() : ifMatch.substr(comma + 1);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

int HttpStatus(app::FailureKind kind) {
  switch (kind) {
    case app::FailureKind::kUsage:
      return 400;
    case app::FailureKind::kRefused:
      return 409;
    case app::FailureKind::kOther:
      break;
  }
  return 500;
}

ApiAnswer FailureAnswer(const app::Failure& failure) { return FailureAnswer(HttpStatus(failure.kind()), failure); }

ApiAnswer FailureAnswer(int status, const app::Failure& failure) {
  return {status, app::FailureJson(failure).Dump(), "", {}, {}};
}

HttpServer::HttpServer(ServerOptions options, std::vector<Route> routes, EventHub& events)
    : options_(std::move(options)), routes_(std::move(routes)), events_(events) {
  for (const Route& route : routes_) compiled_.push_back({&route, std::regex(route.pattern)});
}

HttpServer::~HttpServer() {
  if (daemon_) MHD_stop_daemon(daemon_);
  if (listener_ >= 0) close(listener_);
}

void HttpServer::Bind() {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, options_.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(options_.port);
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, options_.address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(options_.port);
    length = sizeof *v6;
  }
  const std::string refused = "cannot listen on " + options_.address +
                              (options_.port ? " port " + std::to_string(options_.port) : std::string()) +
                              " (the port is in use, or the address is not one of this machine's)";
  if (length == 0) throw std::runtime_error(refused);
  const int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(refused + ": " + std::strerror(errno));
  // SO_REUSEADDR to listen again at once after a stop, but not SO_REUSEPORT,
  // under which a second server would share the port.
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, static_cast<int>(std::max(options_.maxConnections, ServerOptions::kListenBacklogAtLeast))) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error(refused);
  }
  listener_ = fd;
  const uint16_t port = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  guard_ = std::make_unique<Guard>(HostRule(options_.address, port), NewToken());
}

std::string HttpServer::Url() const { return "http://" + guard_->hosts().UrlHost() + "/?token=" + guard_->token(); }

uint16_t HttpServer::Port() const { return guard_->hosts().port(); }

void HttpServer::Run() {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
  }
  workers_ = std::make_unique<WorkerPool>(std::max<size_t>(1, options_.workers));
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
  if (options_.address.find(':') != std::string::npos) flags |= MHD_USE_IPv6;
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &ServerCallbacks::OnRequest, this, MHD_OPTION_LISTEN_SOCKET,
                             listener_, MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(options_.threads),
                             MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(options_.maxConnections),
                             MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<unsigned>(options_.maxConnectionsPerPeer),
                             MHD_OPTION_CONNECTION_TIMEOUT, options_.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                             std::max(kConnectionMemory, 2 * options_.maxHeadBytes), MHD_OPTION_NOTIFY_CONNECTION,
                             &ServerCallbacks::OnConnection, this, MHD_OPTION_NOTIFY_COMPLETED,
                             &ServerCallbacks::OnCompleted, this, MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
  if (!daemon_) throw std::runtime_error("the server could not start serving on " + options_.address);
  // The deadlines and the streams' comments, until Stop.
  Clock::time_point heartbeat = Clock::now() + options_.streamHeartbeat;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    stopping_.wait_for(lock, std::chrono::milliseconds(100));
    const Clock::time_point now = Clock::now();
    Sweep(now);
    if (now >= heartbeat) {
      heartbeat = now + options_.streamHeartbeat;
      lock.unlock();
      events_.Nudge();
      lock.lock();
    }
  }
  lock.unlock();
  // Every stream ends (and is resumed to say so) and every route at work
  // answers before the library stops.
  events_.Close();
  workers_->Close();
  const int listener = MHD_quiesce_daemon(daemon_);
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  if (listener >= 0) close(listener);
  listener_ = -1;
}

void HttpServer::Stop() {
  events_.Close();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stopping_.notify_all();
}

void HttpServer::Sweep(Clock::time_point now) {
  for (Peer* peer : peers_) {
    if (peer->cut) continue;
    const auto held = now - peer->since;
    if ((peer->phase == Peer::Phase::kHead && held > options_.headDeadline) ||
        (peer->phase == Peer::Phase::kBody && held > options_.bodyDeadline)) {
      // The library sees the end of the connection and closes it.
      shutdown(peer->fd, SHUT_RDWR);
      peer->cut = true;
    }
  }
}

int HttpServer::Handle(MHD_Connection* connection, const std::string& path, const std::string& method,
                       const char* upload, size_t* uploadSize, void** callState) {
  auto* call = static_cast<Call*>(*callState);
  if (!call) {
    auto owned = std::make_unique<Call>();
    Start(connection, *owned, path, method);
    call = owned.release();
    *callState = call;  // deleted when the request completes
    // A body far over the limit is not read at all: the answer goes now and the connection closes.
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (length && std::strtoull(length, nullptr, 10) > kDrainFactor * options_.maxBodyBytes) {
      call->tooLarge = true;
      if (!call->refusal) {
        call->refusal = FailureAnswer(413, Failure(TooLarge(options_.maxBodyBytes), Kind::kUsage));
      }
      return Send(connection, {call->refusal->status, call->refusal->json, call->contentType.c_str()}, "");
    }
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    if (!call->refusal && !call->tooLarge) {
      if (call->body.size() + *uploadSize > options_.maxBodyBytes) {
        call->tooLarge = true;
        std::string().swap(call->body);
      } else {
        call->body.append(upload, *uploadSize);
      }
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  if (Peer* peer = PeerOf(connection)) {
    std::lock_guard lock(mutex_);
    peer->phase = Peer::Phase::kAnswer;
  }
  if (call->refusal) {
    return Send(connection, {call->refusal->status, call->refusal->json, call->contentType.c_str()}, "");
  }
  if (call->tooLarge) {
    return SendJson(connection, 413, FailureAnswer(413, Failure(TooLarge(options_.maxBodyBytes), Kind::kUsage)).json);
  }
  return Answer(connection, *call, path, method);
}

void HttpServer::Start(MHD_Connection* connection, Call& call, const std::string& path, const std::string& method) {
  if (Peer* peer = PeerOf(connection)) {
    std::lock_guard lock(mutex_);
    peer->phase = Peer::Phase::kBody;
  }
  Headers headers;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &headers);
  const MHD_ConnectionInfo* size = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
  if (headers.size() > options_.maxHeaders) {
    call.refusal =
        FailureAnswer(431, Failure("the request has " + std::to_string(headers.size()) +
                                       " header lines; the server takes at most " + std::to_string(options_.maxHeaders),
                                   Kind::kUsage));
    return;
  }
  if (size && size->header_size > options_.maxHeadBytes) {
    call.refusal =
        FailureAnswer(431, Failure("the request's head is " + std::to_string(size->header_size) +
                                       " bytes long; the server takes at most " + std::to_string(options_.maxHeadBytes),
                                   Kind::kUsage));
    return;
  }
  RequestFacts facts;
  facts.method = method;
  size_t hosts = 0;
  for (const auto& [name, value] : headers) {
    if (strcasecmp(name.c_str(), MHD_HTTP_HEADER_HOST) == 0 && hosts++ == 0) facts.host = value;
    if (strcasecmp(name.c_str(), MHD_HTTP_HEADER_ORIGIN) == 0 && !facts.origin) facts.origin = value;
    if (strcasecmp(name.c_str(), MHD_HTTP_HEADER_CONTENT_TYPE) == 0 && facts.contentType.empty()) {
      facts.contentType = value;
    }
    if (strcasecmp(name.c_str(), MHD_HTTP_HEADER_IF_MATCH) == 0 && !call.ifMatch) call.ifMatch = value;
    // Every Cookie header counts: the guard looks for its cookie among them all.
    if (strcasecmp(name.c_str(), MHD_HTTP_HEADER_COOKIE) == 0) {
      facts.cookies += (facts.cookies.empty() ? "" : "; ") + value;
    }
  }
  if (hosts > 1) {
    call.refusal = FailureAnswer(Failure("the request has more than one Host header", Kind::kUsage));
    return;
  }
  const char* token = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "token");
  if (token) facts.token = token;
  const Verdict verdict = guard_->Check(facts);
  // A person's visit gets a page; the API and the page's files keep their JSON answers.
  const bool visit = method == "GET" && !StartsWith(path, "/api/") && !StartsWith(path, "/assets/");
  if (verdict.noToken && visit) {
    call.refusal = ApiAnswer{verdict.status, NoTokenPage(guard_->hosts().UrlHost()), "", {}, {}};
    call.contentType = "text/html; charset=utf-8";
  } else if (verdict.status != 0) {
    call.refusal = FailureAnswer(verdict.status, Failure(verdict.message, Kind::kUsage));
  }
  call.setCookie = verdict.setCookie;
}

int HttpServer::Answer(MHD_Connection* connection, Call& call, const std::string& path, const std::string& method) {
  if (call.outOfMemory) return MHD_NO;  // the connection ends; every other goes on
  const std::string cookie = call.setCookie ? guard_->SetCookie() : "";
  if (call.answered) return SendAnswer(connection, *call.answered, cookie);
  const bool get = method == "GET" || method == "HEAD";
  const auto serveAsset = [&](std::string_view name) {
    const Asset* asset = FindAsset(name);
    if (!asset)
      return SendJson(connection, 404,
                      FailureAnswer(404, Failure("no such file: " + std::string(name), Kind::kUsage)).json, nullptr,
                      cookie);
    const std::string type(asset->contentType);
    if (name == "index.html" && !IsLoopback(options_.address)) {
      std::string page(asset->body);
      const size_t body = page.find("<body>\n");
      page.insert(body == std::string::npos ? 0 : body + 7, NetworkWarning(options_.address));
      return Send(connection, {200, page, type.c_str()}, cookie);
    }
    return Send(connection, {200, asset->body, type.c_str()}, cookie);
  };
  if (get && path == "/") return serveAsset("index.html");
  static const std::regex kAsset("/assets/([A-Za-z0-9_.-]+)");
  std::smatch match;
  if (get && std::regex_match(path, match, kAsset)) return serveAsset(match[1].str());
  if (get && path == "/api/events") return OpenStream(connection, call);

  for (const Compiled& compiled : compiled_) {
    const bool post = compiled.route->method == "POST";
    if ((post ? method != "POST" : !get) || !std::regex_match(path, match, compiled.pattern)) continue;
    ApiRequest request;
    for (size_t i = 1; i < match.size(); ++i) request.params.push_back(match[i]);
    request.ifMatch = call.ifMatch;
    if (post) {
      JsonBody body = CheckJsonBody(call.body);
      if (!body.error.empty())
        return SendJson(connection, 400, FailureAnswer(Failure(body.error, Kind::kUsage)).json, nullptr, cookie);
      request.body = std::move(body.body);
    }
    if (compiled.route->ready) {
      if (const std::optional<ApiAnswer> ready = compiled.route->ready(request)) {
        return SendAnswer(connection, *ready, cookie);
      }
    }
    return Defer(connection, call, *compiled.route, std::move(request));
  }
  return SendJson(connection, 404, FailureAnswer(404, Failure("there is nothing at this address", Kind::kUsage)).json,
                  nullptr, cookie);
}

int HttpServer::Defer(MHD_Connection* connection, Call& call, const Route& route, ApiRequest request) {
  // The library calls Handle again once the connection is resumed: Answer then sends call.answered.
  MHD_suspend_connection(connection);
  const bool posted = workers_->Post([connection, &call, &route, request = std::move(request)] {
    try {
      try {
        call.answered = route.handler(request);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception& e) {
        call.answered = FailureAnswer(500, Failure(std::string("the server failed: ") + e.what()));
      }
    } catch (const std::bad_alloc&) {
      call.answered.reset();
      call.outOfMemory = true;
    }
    MHD_resume_connection(connection);
  });
  if (!posted) {
    MHD_resume_connection(connection);
    call.answered = FailureAnswer(503, Failure("the server is stopping"));
  }
  return MHD_YES;
}
namespace {
// The number of the last news a page has: the Last-Event-ID of a stream that
// reconnects by itself, else ?after=N (a page's first read gave N). A number
// that is none (too long, not digits) is one this server never gave.
std::optional<uint64_t> StartsAfter(MHD_Connection* connection) {
  const char* given = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Last-Event-ID");
  if (given == nullptr) given = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "after");
  if (given == nullptr) return std::nullopt;
  const std::string text(given);
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::numeric_limits<uint64_t>::max();
  }
  return std::stoull(text);
}
}  // namespace

int HttpServer::OpenStream(MHD_Connection* connection, const Call& call) {
  const std::string cookie = call.setCookie ? guard_->SetCookie() : "";
  auto state = std::make_shared<StreamState>();
  state->connection = connection;
  state->hub = &events_;
  std::weak_ptr<StreamState> weak = state;
  state->stream = events_.Subscribe(
      [weak] {
        if (const std::shared_ptr<StreamState> woken = weak.lock()) Wake(*woken);
      },
      StartsAfter(connection));
  if (!state->stream) {
    return SendJson(connection, 503, FailureAnswer(503, Failure("too many pages are open with live updates")).json,
                    nullptr, cookie);
  }
  auto holder = std::make_unique<std::shared_ptr<StreamState>>(state);
  MHD_Response* response =
      MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &ReadStream, holder.get(), &FreeStream);
  if (!response) return MHD_NO;
  holder.release();  // the response frees it
  const Reply reply{200, "", "text/event-stream"};
  return Queue(connection, 200, response, &reply, cookie);
}

}  // namespace dervo::web

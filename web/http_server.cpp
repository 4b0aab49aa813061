#include "web/http_server.h"

#include <httplib.h>

#include <stdexcept>

#include "web/assets.h"

namespace dervo::web {
namespace {

// Deeper JSON than any route takes is refused before it is parsed.
constexpr int kMaxJsonDepth = 16;

// The response headers of every answer: scripts, styles and connections from
// the page's own origin only, never in a frame, no address in a Referer (the
// first one carries the token), nothing kept in caches.
const httplib::Headers kDefaultHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
     "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

void SendJson(httplib::Response& res, int status, const std::string& json) {
  res.status = status;
  res.set_content(json, "application/json; charset=utf-8");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  SendJson(res, status, ErrorAnswer(status, message).json);
}

int JsonDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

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

}  // namespace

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

ApiAnswer ErrorAnswer(int status, const std::string& message) {
  return {status, nlohmann::json{{"error", message}}.dump(), "", {}};
}

HttpServer::HttpServer(ServerOptions options, std::vector<Route> routes, EventHub& events)
    : options_(std::move(options)),
      routes_(std::move(routes)),
      events_(events),
      server_(std::make_unique<httplib::Server>()) {}

HttpServer::~HttpServer() = default;

void HttpServer::Bind() {
  const size_t threads = options_.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_payload_max_length(options_.maxBodyBytes);
  server_->set_default_headers(kDefaultHeaders);
  // SO_REUSEADDR to listen again at once after a stop, but not the library's
  // default SO_REUSEPORT, under which a second server would share the port.
  server_->set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int port = options_.port;
  if (port == 0) {
    port = server_->bind_to_any_port(options_.address);
  } else if (!server_->bind_to_port(options_.address, port)) {
    port = -1;
  }
  if (port <= 0) {
    throw std::runtime_error("cannot listen on " + options_.address +
                             (options_.port ? " port " + std::to_string(options_.port) : std::string()) +
                             " (the port is in use, or the address is not one of this machine's)");
  }
  guard_ = std::make_unique<Guard>(HostRule(options_.address, static_cast<uint16_t>(port)), NewToken());
  Install();
}

std::string HttpServer::Url() const { return "http://" + guard_->hosts().UrlHost() + "/?token=" + guard_->token(); }

uint16_t HttpServer::Port() const { return guard_->hosts().port(); }

void HttpServer::Run() {
  if (!server_->listen_after_bind()) throw std::runtime_error("the server stopped listening");
}

void HttpServer::Stop() {
  events_.Close();
  server_->stop();
}

void HttpServer::Install() {
  httplib::Server& s = *server_;
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RequestFacts facts;
    facts.method = req.method;
    facts.host = req.get_header_value("Host");
    if (req.has_header("Origin")) facts.origin = req.get_header_value("Origin");
    facts.contentType = req.get_header_value("Content-Type");
    facts.cookies = req.get_header_value("Cookie");
    facts.token = req.get_param_value("token");
    const Verdict verdict = guard_->Check(facts);
    // A person's visit gets a page; the API and the page's files keep their JSON answers.
    const bool visit = req.method == "GET" && req.path.rfind("/api/", 0) != 0 && req.path.rfind("/assets/", 0) != 0;
    if (verdict.noToken && visit) {
      res.status = verdict.status;
      res.set_content(NoTokenPage(guard_->hosts().UrlHost()), "text/html; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (verdict.status != 0) {
      SendError(res, verdict.status, verdict.message);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (verdict.setCookie) res.set_header("Set-Cookie", guard_->SetCookie());
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const size_t maxBody = options_.maxBodyBytes;
  s.set_error_handler([maxBody](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string message = "the request was refused (HTTP " + std::to_string(res.status) + ")";
    if (res.status == 404) message = "there is nothing at this address";
    if (res.status == 413) message = "the request is larger than the " + std::to_string(maxBody) + " bytes taken";
    if (res.status == 400) message = "the request is not well-formed HTTP";
    SendError(res, res.status, message);
  });
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr& error) {
    std::string message = "the server failed";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      message += std::string(": ") + e.what();
    } catch (...) {
    }
    SendError(res, 500, message);
  });

  const auto serveAsset = [](const std::string& name, httplib::Response& res) {
    const Asset* asset = FindAsset(name);
    if (!asset) {
      SendError(res, 404, "no such file: " + name);
      return;
    }
    res.set_content(asset->body.data(), asset->body.size(), std::string(asset->contentType).c_str());
  };
  s.Get("/", [serveAsset](const httplib::Request&, httplib::Response& res) { serveAsset("index.html", res); });
  s.Get(R"(/assets/([A-Za-z0-9_.-]+))",
        [serveAsset](const httplib::Request& req, httplib::Response& res) { serveAsset(req.matches[1], res); });

  s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    std::shared_ptr<EventHub::Stream> stream = events_.Subscribe();
    if (!stream) {
      SendError(res, 503, "too many pages are open with live updates");
      return;
    }
    res.set_chunked_content_provider("text/event-stream", [this, stream](size_t, httplib::DataSink& sink) {
      const std::optional<std::string> text = events_.Next(*stream, std::chrono::seconds(15));
      if (!text) return false;  // the server is stopping
      return sink.write(text->data(), text->size());
    });
  });

  for (const Route& route : routes_) {
    const auto handler = route.handler;
    const bool post = route.method == "POST";
    const auto run = [handler, post](const httplib::Request& req, httplib::Response& res) {
      ApiRequest call;
      for (size_t i = 1; i < req.matches.size(); ++i) call.params.push_back(req.matches[i]);
      if (req.has_header("If-Match")) call.ifMatch = req.get_header_value("If-Match");
      if (post) {
        if (JsonDepth(req.body) > kMaxJsonDepth) {
          SendError(res, 400, "the request body nests deeper than any request does");
          return;
        }
        call.body = nlohmann::json::parse(req.body, nullptr, false);
        if (!call.body.is_object()) {
          SendError(res, 400, "the request body is not a JSON object");
          return;
        }
      }
      const ApiAnswer answer = handler(call);
      if (!answer.etag.empty()) res.set_header("ETag", answer.etag);
      for (const auto& [name, value] : answer.headers) res.set_header(name, value);
      SendJson(res, answer.status, answer.json);
    };
    if (post) {
      s.Post(route.pattern, run);
    } else {
      s.Get(route.pattern, run);
    }
  }
}

}  // namespace dervo::web

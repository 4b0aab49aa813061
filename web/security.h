/* SPDX-License-Identifier: MIT */
// The rules every request to the page's server passes before any route sees
// it. A local server that edits a disc can be reached by every web page the
// user visits, so: only the server's own names (no DNS rebinding), the access
// token on every request, and changes only from the page itself.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dervo::web {

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(std::string_view address);
// True for 0.0.0.0 and ::, which listen on every interface.
bool IsWildcard(std::string_view address);

// The Host values the server answers to when it listens on `address`: the
// loopback names with the port, the address itself when it was given, and
// with a wildcard address any IP literal (which no DNS answer can rebind).
class HostRule {
 public:
  HostRule(std::string address, uint16_t port);
  bool Allows(std::string_view host) const;
  // "http://HOST:PORT" as the browser names the server on this host.
  std::string OriginOf(std::string_view host) const { return "http://" + std::string(host); }
  // The address to print: the given one, or 127.0.0.1 for a wildcard.
  std::string UrlHost() const;
  uint16_t port() const { return port_; }

 private:
  std::string address_;
  uint16_t port_;
  std::vector<std::string> names_;  // lower case, with ":port"
};

// What a request brings that the rules look at.
struct RequestFacts {
  std::string method;
  std::string host;                   // the Host header
  std::optional<std::string> origin;  // the Origin header, when sent
  std::string contentType;
  std::string cookies;  // the Cookie headers, joined with "; "
  std::string token;    // the "token" query parameter
};

// The rules' answer: `status` 0 lets the request through; otherwise the
// status and the message to answer with. `setCookie` asks for the token's
// cookie to be set (a valid token came in the URL).
struct Verdict {
  int status = 0;
  std::string message;
  bool setCookie = false;
  bool noToken = false;  // refused for want of the token alone
};

class Guard {
 public:
  Guard(HostRule hosts, std::string token);
  Verdict Check(const RequestFacts& request) const;

  const std::string& token() const { return token_; }
  // The cookie is named after the port: cookies are shared by every port of
  // a host, and two servers must not overwrite each other's.
  std::string CookieName() const;
  // The Set-Cookie value that carries the token from the first visit on.
  std::string SetCookie() const;
  const HostRule& hosts() const { return hosts_; }

 private:
  HostRule hosts_;
  std::string token_;
};

// 32 random bytes from the system, as 64 hex digits.
std::string NewToken();

// Compares in time independent of where the two differ.
bool SameSecret(std::string_view a, std::string_view b);

// The value of cookie `name` in a Cookie header, if present.
std::optional<std::string> CookieValue(std::string_view header, std::string_view name);
// Every value of cookie `name` in a Cookie header: another page of this host
// (another port) can set one of the same name that the browser sends first.
std::vector<std::string> CookieValues(std::string_view header, std::string_view name);

// The body of a change, checked: a JSON object nested no deeper than any
// request is. `error` says why not, and then `body` is null.
struct JsonBody {
  nlohmann::json body;
  std::string error;
};
JsonBody CheckJsonBody(std::string_view text);

}  // namespace dervo::web

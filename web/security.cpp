// SPDX-License-Identifier: MIT
#include "web/security.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "app/json_nesting.h"

namespace dervo::web {
namespace {

// Decides whether a request may go on to a route, and makes and reads what that decision needs.
// Guard::Check first asks HostRule about the Host header, then looks for the token in the cookies
// or the URL, and for a change goes on to the method, Origin and content type; the first rule that
// fails gives the answer. HostRule builds its list of names once, in lower case, so Allows lowers
// the header before comparing. CheckJsonBody is separate from Guard::Check, which sees no body.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// inet_pton reads up to a terminating null, which a string_view need not have, hence the copy.
bool IsIpv4(std::string_view text) {
  in_addr address{};
  return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

bool IsIpv6(std::string_view text) {
  in6_addr address{};
  return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// "[v6]" for an IPv6 address, as it stands in a URL or a Host header.
std::string UrlForm(const std::string& address) { return IsIpv6(address) ? "[" + address + "]" : address; }

// Host and port of a Host header; nothing for one with no port or another form.
std::optional<std::pair<std::string, std::string>> SplitHost(std::string_view host) {
  size_t colon = 0;
  std::string name;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    // The length is tested before host[close + 1] is read. "[::1]:8080" has its bracket at 4,
    // giving "::1" and "8080".
    if (close == std::string_view::npos || close + 1 >= host.size() || host[close + 1] != ':') return std::nullopt;
    name = std::string(host.substr(1, close - 1));
    colon = close + 1;
  } else {
    // The last colon splits, so a bare "::1:80" gives "::1" and "80"; Allows then refuses it for
    // its missing brackets.
    colon = host.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    name = std::string(host.substr(0, colon));
  }
  return std::make_pair(name, std::string(host.substr(colon + 1)));
}

// Any method but these two counts as a change, so an unknown one meets the stricter rules.
bool ChangesState(const std::string& method) { return method != "GET" && method != "HEAD"; }

// Deeper JSON than any route takes is refused before it is parsed.
constexpr size_t kMaxJsonDepth = 16;

}  // namespace

bool IsLoopback(std::string_view address) {
  if (Lower(address) == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, std::string(address).c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, std::string(address).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool IsWildcard(std::string_view address) {
  in_addr v4{};
  if (inet_pton(AF_INET, std::string(address).c_str(), &v4) == 1) return v4.s_addr == INADDR_ANY;
  in6_addr v6{};
  return inet_pton(AF_INET6, std::string(address).c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6);
}

HostRule::HostRule(std::string address, uint16_t port) : address_(std::move(address)), port_(port) {
  const std::string suffix = ":" + std::to_string(port);
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) names_.push_back(name + suffix);
  // A wildcard is no address to visit, so it adds no name; Allows takes IP literals for it
  // instead.
  if (!IsWildcard(address_)) names_.push_back(Lower(UrlForm(address_)) + suffix);
}

bool HostRule::Allows(std::string_view host) const {
  const std::string lower = Lower(host);
  if (std::find(names_.begin(), names_.end(), lower) != names_.end()) return true;
  if (!IsWildcard(address_)) return false;
  const auto parts = SplitHost(lower);
  // The port is compared as text. Brackets must go with IPv6 and only with it; front() is reached
  // only once a split succeeded, so host is not empty.
  return parts && parts->second == std::to_string(port_) && (IsIpv4(parts->first) || IsIpv6(parts->first)) &&
         (host.front() == '[') == IsIpv6(parts->first);
}

std::string HostRule::UrlHost() const {
  return (IsWildcard(address_) ? std::string("127.0.0.1") : UrlForm(address_)) + ":" + std::to_string(port_);
}

Guard::Guard(HostRule hosts, std::string token) : hosts_(std::move(hosts)), token_(std::move(token)) {}

std::string Guard::CookieName() const { return "dervo-token-" + std::to_string(hosts_.port()); }

// HttpOnly keeps the token from page scripts, and SameSite=Strict keeps the browser from sending
// it with requests other sites start.
std::string Guard::SetCookie() const { return CookieName() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict"; }

Verdict Guard::Check(const RequestFacts& request) const {
  if (!hosts_.Allows(request.host)) {
    return {403, "this server answers only at http://" + hosts_.UrlHost() + "/", false};
  }
  // Any cookie of the name may be the page's: each is compared whole.
  bool cookieOk = false;
  // The loop does not stop at a match, and a wrong cookie of the same name cannot hide the right
  // one.
  for (const std::string& cookie : CookieValues(request.cookies, CookieName())) cookieOk |= SameSecret(cookie, token_);
  // The token in the URL is taken on a plain visit only: a change always
  // comes from a page that already holds the cookie.
  const bool urlOk =
      !cookieOk && !ChangesState(request.method) && !request.token.empty() && SameSecret(request.token, token_);
  if (!cookieOk && !urlOk) {
    return {403, "open the page at the address dervo serve printed, with its token", false, true};
  }
  if (ChangesState(request.method)) {
    if (request.method != "POST") return {405, "changes are sent with POST", false};
    // A missing Origin is refused too. The Host has already passed Allows, so the expected origin
    // is built from one of the server's own names; a page opened as localhost cannot post to
    // 127.0.0.1.
    if (!request.origin || *request.origin != hosts_.OriginOf(request.host)) {
      return {403, "changes are taken only from the page itself (Origin " + hosts_.OriginOf(request.host) + ")", false};
    }
    // Parameters are cut off first: "application/json; charset=utf-8" passes. With no semicolon,
    // find gives npos and substr keeps the whole.
    const std::string type = Lower(request.contentType.substr(0, request.contentType.find(';')));
    if (type != "application/json") return {415, "changes are sent as application/json", false};
  }
  // True only when no cookie matched, so the cookie is not set again on later visits.
  return {0, "", urlOk};
}

std::string NewToken() {
  unsigned char bytes[32];
  size_t got = 0;
  // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // until all 32 are filled.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the system gave no random bytes for the access token");
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: byte 0xA7 becomes "a7".
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool SameSecret(std::string_view a, std::string_view b) {
  // The length is no secret (a token is always 64 digits); the digits are.
  if (a.size() != b.size() || b.empty()) return false;
  // Gathers the differing bits of every position, with no early exit; it stays 0 only when all
  // bytes match.
  unsigned char differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

std::vector<std::string> CookieValues(std::string_view header, std::string_view name) {
  std::vector<std::string> values;
  while (!header.empty()) {
    const size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    // An empty rest ends the loop after the last pair.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The first "=" splits, so a value may itself contain "="; a pair without one is skipped.
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name)
      values.emplace_back(pair.substr(equals + 1));
  }
  return values;
}

std::optional<std::string> CookieValue(std::string_view header, std::string_view name) {
  std::vector<std::string> values = CookieValues(header, name);
  if (values.empty()) return std::nullopt;
  return std::move(values.front());
}

JsonBody CheckJsonBody(std::string_view text) {
  if (app::JsonNesting(text) > kMaxJsonDepth) return {nullptr, "the request body nests deeper than any request does"};
  // With exceptions off, malformed text gives a discarded value, which is no object and so is
  // refused just below, as an array or an empty body is.
  nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  if (!body.is_object()) return {nullptr, "the request body is not a JSON object"};
  return {std::move(body), ""};
}

}  // namespace dervo::web

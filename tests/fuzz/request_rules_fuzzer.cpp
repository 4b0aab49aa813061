// SPDX-License-Identifier: MIT
// The rules every request to the page's server passes (Host, token, cookie,
// Origin, method, content type) and the guard of a change's JSON body, over
// requests of any bytes. What lets a request through is held to the rules:
//   a request let through names one of the server's hosts and carries the
//   token, in a cookie of the server's name or, for a visit (GET, HEAD) only,
//   in the URL; a change is a POST from the page's own Origin as JSON; the
//   cookie is set only for a token that came in the URL; a refusal is 403,
//   405 or 415 with a message. A body is taken only as a JSON object.
//
// Input: an address byte (which the server listens on), then the method,
// Host, Origin (absent when empty), Content-Type, Cookie, token and body,
// separated by zero bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "web/security.h"

namespace {

using dervo::web::CheckJsonBody;
using dervo::web::CookieValues;
using dervo::web::Guard;
using dervo::web::HostRule;
using dervo::web::RequestFacts;
using dervo::web::Verdict;

const std::string kToken(64, 'a');
constexpr uint16_t kPort = 8123;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "\n*** request rule broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kAddresses[] = {"127.0.0.1", "0.0.0.0", "::1", "192.168.1.5"};
  const std::string address = kAddresses[data[0] % 4];
  std::vector<std::string> fields(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0 && fields.size() < 7) {
      fields.emplace_back();
    } else {
      fields.back() += static_cast<char>(data[i]);
    }
  }
  fields.resize(7);
  RequestFacts facts;
  facts.method = fields[0];
  facts.host = fields[1];
  if (!fields[2].empty()) facts.origin = fields[2];
  facts.contentType = fields[3];
  facts.cookies = fields[4];
  facts.token = fields[5];

  const HostRule hosts(address, kPort);
  const Guard guard(hosts, kToken);
  const Verdict verdict = guard.Check(facts);
  const std::vector<std::string> cookies = CookieValues(facts.cookies, guard.CookieName());
  const bool cookieHolds = std::find(cookies.begin(), cookies.end(), kToken) != cookies.end();
  const bool visit = facts.method == "GET" || facts.method == "HEAD";

  Require(verdict.status == 0 || verdict.status == 403 || verdict.status == 405 || verdict.status == 415,
          "a refusal is 403, 405 or 415");
  Require((verdict.status == 0) == verdict.message.empty(), "a refusal says why, and only a refusal");
  Require(!verdict.noToken || verdict.status == 403, "a request without the token gets 403");
  if (verdict.status == 0) {
    Require(hosts.Allows(facts.host), "a request let through names one of the server's hosts");
    Require(cookieHolds || (visit && facts.token == kToken), "a request let through carries the token");
    if (!visit) {
      Require(facts.method == "POST", "a change is a POST");
      Require(cookieHolds, "a change carries the token in its cookie");
      Require(facts.origin && *facts.origin == "http://" + facts.host, "a change comes from the page's own Origin");
      Require(Lower(facts.contentType.substr(0, facts.contentType.find(';'))) == "application/json",
              "a change is sent as JSON");
    }
  }
  Require(!verdict.setCookie || (verdict.status == 0 && facts.token == kToken && !cookieHolds),
          "the cookie is set for a token that came in the URL");
  // The page's own cookie among tossed ones lets a visit through.
  if (hosts.Allows(facts.host) && visit) {
    RequestFacts withCookie = facts;
    withCookie.cookies += "; " + guard.CookieName() + "=" + kToken;
    Require(guard.Check(withCookie).status == 0, "the page's own cookie lets a visit through beside others");
  }

  const dervo::web::JsonBody body = CheckJsonBody(fields[6]);
  Require(body.error.empty() == body.body.is_object(), "a body is taken exactly when it is a JSON object");
  return 0;
}

// SPDX-License-Identifier: MIT
// The rules before every route, case by case.
#include "web/security.h"

#include <gtest/gtest.h>

namespace dervo::web {
namespace {

// Checks the decisions made before a request reaches a route, without starting a server. HostRule
// judges the Host header by the listening address and port; Guard joins such a rule with the token
// and turns the facts of a request into a status, where 0 lets it through. The helpers below them,
// for tokens, cookies and JSON bodies, are tested on their own. Most tests are tables of cases,
// each failure naming its case.
TEST(HostRule, AnswersOnlyToItsOwnNamesAndPort) {
  struct Case {
    const char* address;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1:8123", true},
      {"127.0.0.1", "localhost:8123", true},
      {"127.0.0.1", "LOCALHOST:8123", true},
      {"127.0.0.1", "[::1]:8123", true},
      {"127.0.0.1", "127.0.0.1:8124", false},     // another port
      {"127.0.0.1", "127.0.0.1", false},          // no port
      {"127.0.0.1", "evil.example:8123", false},  // a rebound name
      {"127.0.0.1", "localhost.evil.example:8123", false},
      {"127.0.0.1", "192.168.1.5:8123", false},
      {"127.0.0.1", "", false},
      {"192.168.1.5", "192.168.1.5:8123", true},  // the address given
      {"192.168.1.5", "10.0.0.1:8123", false},
      {"::1", "[::1]:8123", true},
      {"0.0.0.0", "192.168.1.5:8123", true},  // any literal: no DNS answer rebinds it
      {"0.0.0.0", "[fe80::1]:8123", true},
      {"0.0.0.0", "fe80::1:8123", false},  // IPv6 without brackets
      {"0.0.0.0", "myhost:8123", false},
      {"0.0.0.0", "192.168.1.5:80", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostRule(c.address, 8123).Allows(c.host), c.allowed) << c.address << " / " << c.host;
  }
}

TEST(HostRule, PrintsAnAddressABrowserOpens) {
  EXPECT_EQ(HostRule("127.0.0.1", 80).UrlHost(), "127.0.0.1:80");
  // A wildcard is for listening, not for visiting, so the URL names the loopback instead.
  EXPECT_EQ(HostRule("0.0.0.0", 80).UrlHost(), "127.0.0.1:80");
  // The brackets keep the address's own colons apart from the one before the port.
  EXPECT_EQ(HostRule("::1", 80).UrlHost(), "[::1]:80");
}

TEST(Addresses, LoopbackAndWildcard) {
  EXPECT_TRUE(IsLoopback("127.0.0.1"));
  EXPECT_TRUE(IsLoopback("127.8.9.10"));
  EXPECT_TRUE(IsLoopback("::1"));
  EXPECT_TRUE(IsLoopback("localhost"));
  EXPECT_FALSE(IsLoopback("128.0.0.1"));
  EXPECT_FALSE(IsLoopback("0.0.0.0"));
  EXPECT_TRUE(IsWildcard("0.0.0.0"));
  EXPECT_TRUE(IsWildcard("::"));
  EXPECT_FALSE(IsWildcard("127.0.0.1"));
}

class GuardTest : public testing::Test {
 protected:
  // Must stay above guard and cookie: members are initialized in the order they are declared, and
  // both are built from the token.
  const std::string token = std::string(64, 'a');
  const Guard guard{HostRule("127.0.0.1", 8123), token};
  // The port is part of the name because browsers do not keep the cookies of one host's ports
  // apart.
  const std::string cookie = "dervo-token-8123=" + token;

  // A POST that meets every rule, for cases to compare with. The fields are the method, Host,
  // Origin, content type, Cookie header and the token from the URL.
  RequestFacts Change() const {
    return {"POST", "127.0.0.1:8123", "http://127.0.0.1:8123", "application/json", cookie, ""};
  }
};

TEST_F(GuardTest, EachRuleRefusesWithItsStatus) {
  struct Case {
    const char* what;
    RequestFacts request;
    int status;
  };
  const std::string other = "dervo-token-8123=" + std::string(64, 'b');
  // Most refused cases break one rule, so the status shows which rule spoke. A GET may bring the
  // token in the cookie or the URL; a POST needs the cookie, its own Origin and a JSON content
  // type. The preflight has a foreign Origin too, yet gets 405 and not 403: the method is judged
  // before the Origin. With several cookies of the same name, one right value is enough, wherever
  // it stands.
  const Case cases[] = {
      {"a visit with the cookie", {"GET", "127.0.0.1:8123", {}, "", cookie, ""}, 0},
      {"a visit with the token in the URL", {"GET", "localhost:8123", {}, "", "", token}, 0},
      {"a visit without a token", {"GET", "127.0.0.1:8123", {}, "", "", ""}, 403},
      {"a visit with a wrong token", {"GET", "127.0.0.1:8123", {}, "", "", std::string(64, 'b')}, 403},
      {"a wrong cookie", {"GET", "127.0.0.1:8123", {}, "", other, ""}, 403},
      {"another server's cookie", {"GET", "127.0.0.1:8123", {}, "", "dervo-token-9000=" + token, ""}, 403},
      {"a rebound name", {"GET", "evil.example:8123", {}, "", cookie, ""}, 403},
      {"a change from the page", Change(), 0},
      {"a change with a charset",
       {"POST", "127.0.0.1:8123", "http://127.0.0.1:8123", "application/json; charset=utf-8", cookie, ""},
       0},
      {"a change with the token in the URL only",
       {"POST", "127.0.0.1:8123", "http://127.0.0.1:8123", "application/json", "", token},
       403},
      {"a change without Origin", {"POST", "127.0.0.1:8123", {}, "application/json", cookie, ""}, 403},
      {"a change from another site",
       {"POST", "127.0.0.1:8123", "http://evil.example", "application/json", cookie, ""},
       403},
      {"a change from another port",
       {"POST", "127.0.0.1:8123", "http://127.0.0.1:9000", "application/json", cookie, ""},
       403},
      {"a change with Origin null", {"POST", "127.0.0.1:8123", "null", "application/json", cookie, ""}, 403},
      {"a change from a form",
       {"POST", "127.0.0.1:8123", "http://127.0.0.1:8123", "application/x-www-form-urlencoded", cookie, ""},
       415},
      {"a change as text", {"POST", "127.0.0.1:8123", "http://127.0.0.1:8123", "text/plain", cookie, ""}, 415},
      {"a preflight", {"OPTIONS", "127.0.0.1:8123", "http://evil.example", "", cookie, ""}, 405},
      {"a PUT", {"PUT", "127.0.0.1:8123", "http://127.0.0.1:8123", "application/json", cookie, ""}, 405},
      // Another page of this host (another port) can set a cookie of the same
      // name, which the browser sends before the page's own.
      {"a tossed cookie before the page's", {"GET", "127.0.0.1:8123", {}, "", "dervo-token-8123=x; " + cookie, ""}, 0},
      {"a tossed cookie after the page's", {"GET", "127.0.0.1:8123", {}, "", cookie + "; dervo-token-8123=", ""}, 0},
      {"a change with a tossed cookie",
       {"POST", "127.0.0.1:8123", "http://127.0.0.1:8123", "application/json", other + "; " + cookie, ""},
       0},
      {"only tossed cookies", {"GET", "127.0.0.1:8123", {}, "", "dervo-token-8123=x; " + other, ""}, 403},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guard.Check(c.request).status, c.status) << c.what;
  }
}

TEST_F(GuardTest, TheTokenInTheUrlSetsAStrictHttpOnlyCookie) {
  const Verdict first = guard.Check({"GET", "127.0.0.1:8123", {}, "", "", token});
  // The cookie is set when the token came in the URL, so that later requests can do without it
  // there. A visit that already has the cookie, as below, does not get it again.
  EXPECT_TRUE(first.setCookie);
  EXPECT_EQ(guard.SetCookie(), cookie + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_FALSE(guard.Check({"GET", "127.0.0.1:8123", {}, "", cookie, ""}).setCookie);
}

TEST(Token, IsRandomHex) {
  const std::string a = NewToken(), b = NewToken();
  // 64 hex digits carry 32 bytes, or 256 bits, so two equal tokens would mean broken randomness
  // and not chance.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(Secrets, CompareWholeAndNeverEmpty) {
  EXPECT_TRUE(SameSecret("abc", "abc"));
  EXPECT_FALSE(SameSecret("abd", "abc"));
  EXPECT_FALSE(SameSecret("ab", "abc"));
  EXPECT_FALSE(SameSecret("abcd", "abc"));
  // Two empty texts are equal but do not count as a match; otherwise an empty secret would admit a
  // request that brought none.
  EXPECT_FALSE(SameSecret("", ""));
}

TEST(Cookies, FindsTheNamedOne) {
  EXPECT_EQ(CookieValue("a=1; dervo-token-1=xyz; b=2", "dervo-token-1"), "xyz");
  EXPECT_EQ(CookieValue("dervo-token-1=xyz", "dervo-token-1"), "xyz");
  // The name must start where a cookie starts; finding it inside a longer name is not enough.
  EXPECT_EQ(CookieValue("xdervo-token-1=xyz", "dervo-token-1"), std::nullopt);
  EXPECT_EQ(CookieValue("", "dervo-token-1"), std::nullopt);
  // By the whole name: the server on port 808 takes neither port 8080's
  // cookie nor one whose name only begins with its own.
  EXPECT_EQ(CookieValue("dervo-token-8080=xyz", "dervo-token-808"), std::nullopt);
  EXPECT_EQ(CookieValue("dervo-token-808x=xyz; dervo-token-808-=abc", "dervo-token-808"), std::nullopt);
  EXPECT_EQ(CookieValue("dervo-token-8080=xyz; dervo-token-808=abc", "dervo-token-808"), "abc");
}

TEST(Cookies, FindsEveryOneOfTheName) {
  using Values = std::vector<std::string>;
  EXPECT_EQ(CookieValues("a=1; dervo-token-1=x; dervo-token-1=yz; dervo-token-10=w", "dervo-token-1"),
            (Values{"x", "yz"}));
  // A cookie with an empty value is still found, as one empty text, unlike the missing cookie
  // below, which gives an empty list.
  EXPECT_EQ(CookieValues("dervo-token-1=", "dervo-token-1"), (Values{""}));
  EXPECT_EQ(CookieValues("a=1", "dervo-token-1"), Values{});
}

TEST(JsonBodies, AnObjectNoDeeperThanAnyRequest) {
  struct Case {
    std::string text;
    std::string error;  // empty: taken
  };
  // The limit is 16 levels. An object around 15 arrays makes 16 and is taken; 17 arrays are
  // refused, and for their depth, although an array is no object either. Brackets inside a string
  // add no level.
  const Case cases[] = {
      {R"({"track": 1, "title": "x"})", ""},
      {"{}", ""},
      {R"({"a": "[[[[[[[[[[[[[[[[[[[[[[[[[[\""})", ""},  // brackets in a string, past an escaped quote
      {"[1, 2]", "not a JSON object"},
      {"{title", "not a JSON object"},
      {"", "not a JSON object"},
      {"\"text\"", "not a JSON object"},
      {R"({"t": "\u00ff"})", ""},
      {"{\"t\": \"\xff\"}", "not a JSON object"},  // not UTF-8
      {std::string(17, '[') + std::string(17, ']'), "nests deeper"},
      {"{\"a\":" + std::string(15, '[') + std::string(15, ']') + "}", ""},
  };
  for (const Case& c : cases) {
    const JsonBody body = CheckJsonBody(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(body.error, "") << c.text;
      EXPECT_TRUE(body.body.is_object()) << c.text;
    } else {
      // Only part of the message is compared, so its wording around the phrase may change.
      EXPECT_NE(body.error.find(c.error), std::string::npos) << c.text << ": " << body.error;
      // A refused text leaves the body null, so nothing half parsed can be used by mistake.
      EXPECT_TRUE(body.body.is_null()) << c.text;
    }
  }
}

}  // namespace
}  // namespace dervo::web

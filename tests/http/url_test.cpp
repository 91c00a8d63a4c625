/*
 * Checks the URL helpers behind downloads and uploads: telling a URL from a path or a Base64
 * document, splitting it into parts, and building one from parts. Splitting fills in what the text
 * leaves out, and building rejects a server or port that would not come through unchanged.
 */
#include "util/url.h"

#include <gtest/gtest.h>

namespace kvq::util {
namespace {

TEST(Url, WhatCountsAsAUrl) {
  struct Case {
    const char* text;
    bool url;
  } cases[] = {
      {"http://example.com/a.pdf", true},
      {"https://10.1.2.3:8443/doc?id=1", true},
      {"ftp://files.example.com/x.doc", true},
      {"http://host/文档.pdf", true},  // GBK bytes in the path
      {"http://[::1]:8080/x", true},
      {"C:\\Users\\Public\\TestTemp0.pdf", false},
      {"/tmp/a.pdf", false},
      {"file:///tmp/a.pdf", false},  // no server name
      {"example.com/a.pdf", false},  // no scheme
      {"http://", false},
      {"http://host/a b.pdf", false},
      {"foo://host/x", false},
      {"", false},
      {"JVBERi0xLjQKJcfsj6IKNSAwIG9iago8PC9MZW5ndGggNiAwIFI+", false},  // Base64 document
  };
  for (const Case& c : cases) EXPECT_EQ(IsUrl(c.text), c.url) << c.text;
  EXPECT_FALSE(IsUrl(std::string_view("http://host/a\0b", 15)));
}

TEST(Url, PartsForTheUpload) {
  std::optional<UrlParts> p = ParseUrl("http://example.com/up/load.aspx?a=1&b=2");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->scheme, "http");
  EXPECT_EQ(p->server, "example.com");
  EXPECT_EQ(p->port, 80);
  EXPECT_EQ(p->object, "/up/load.aspx?a=1&b=2");

  // The scheme comes back in lower case, and a missing path becomes "/".
  p = ParseUrl("HTTPS://example.com:8443");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->scheme, "https");
  EXPECT_EQ(p->port, 8443);
  EXPECT_EQ(p->object, "/");

  EXPECT_FALSE(ParseUrl("not a url").has_value());
  // A URL naming port 0 gives no parts (MakeUrl would read 0 as the default).
  EXPECT_FALSE(ParseUrl("http://[::1]:0/up").has_value());
}

TEST(Url, MakeUrlKeepsTheServerItWasGiven) {
  EXPECT_EQ(MakeUrl("http", "127.0.0.1", 8080, "/a?b=1"), "http://127.0.0.1:8080/a?b=1");
  // Port 0 stands for the scheme's default and is left out, and an object without a leading slash
  // gets one.
  EXPECT_EQ(MakeUrl("http", "host", 0, "up.aspx"), "http://host/up.aspx");
  for (const char* server : {"", "evil.com/x", "a@b", "host:99", "a b", "host#x"}) {
    EXPECT_FALSE(MakeUrl("http", server, 80, "/").has_value()) << server;
  }
  // Ports end at 65535.
  EXPECT_FALSE(MakeUrl("http", "host", 70000, "/").has_value());
  EXPECT_FALSE(MakeUrl("http", "host", -1, "/").has_value());
}

}  // namespace
}  // namespace kvq::util

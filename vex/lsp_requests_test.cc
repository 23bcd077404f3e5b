/*
 * Tests lsp_root_path and lsp_root_uri over a table of roots and URIs, checking that each accepted
 * path comes back unchanged through the client's spelling of the root. Also tests lsp_name_range
 * on plain and multibyte lines in both encodings, and on a line that no longer holds the name.
 */
#include "vex/lsp_requests.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LspRequests, RootPaths) {
  struct Case {
    const char* root;
    const char* spelled;
    const char* uri;
    const char* want;  // nullptr: not a file under the root
  };
  // The /data/r and /home/r cases accept a path under either spelling of the root, and "a%20b.c"
  // comes back decoded as "a b.c".
  const Case kCases[] = {
      {"/r", "/r", "file:///r/a.c", "a.c"},
      {"/r", "/r", "file:///r/sub/./x/../b.c", "sub/b.c"},
      {"/data/r", "/home/r", "file:///home/r/a%20b.c", "a b.c"},
      {"/data/r", "/home/r", "file:///data/r/a.c", "a.c"},
      {"/r", "/r", "file:///r", nullptr},
      {"/r", "/r", "file:///r/", nullptr},
      {"/r", "/r", "file:///rx/a.c", nullptr},
      {"/r", "/r", "file:///r/../etc/passwd", nullptr},
      {"/r", "/r", "untitled:a.c", nullptr},
      {"/", "/", "file:///a.c", "a.c"},
  };
  for (const Case& c : kCases) {
    lsp_workspace w;
    w.root = c.root;
    w.spelled = c.spelled;
    std::string rel;
    const bool ok = lsp_root_path(w, c.uri, &rel);
    if (c.want == nullptr) {
      EXPECT_FALSE(ok) << c.uri;
    } else {
      EXPECT_TRUE(ok) << c.uri;
      EXPECT_EQ(c.want, rel) << c.uri;
      // And back, as the client spells the root.
      std::string again;
      // lsp_root_uri spells the root as the client does, so this also covers a system root that
      // differs from the client's.
      EXPECT_TRUE(lsp_root_path(w, lsp_root_uri(w, rel), &again)) << c.uri;
      EXPECT_EQ(rel, again) << c.uri;
    }
  }
  lsp_workspace w;
  w.root = w.spelled = "/";
  EXPECT_EQ("file:///a%20b.c", lsp_root_uri(w, "a b.c"));
}

TEST(LspRequests, NameRange) {
  struct Case {
    const char* text;
    const char* name;
    lsp_encoding enc;
    const char* want;  // line:start-end, lines from 0
  };
  const Case kCases[] = {
      {"int f(void)", "f", LSP_UTF16, "4:4-5"},
      {"/* \xc3\xa9 */ g();", "g", LSP_UTF16, "4:8-9"},
      {"/* \xc3\xa9 */ g();", "g", LSP_UTF8, "4:9-10"},
      {"moved away", "f", LSP_UTF16, "4:0-0"},
  };
  for (const Case& c : kCases) {
    lsp_workspace w;
    w.enc = c.enc;
    int column = -1;
    const lsp_json r = lsp_name_range(w, c.text, c.name, 5, &column);
    const std::string got = std::to_string(r["start"]["line"].get<int>()) + ":" +
                            std::to_string(r["start"]["character"].get<int>()) + "-" +
                            std::to_string(r["end"]["character"].get<int>());
    EXPECT_EQ(c.want, got) << c.text;
    // The column output must equal the range's start.
    EXPECT_EQ(r["start"]["character"].get<int>(), column) << c.text;
  }
}

}  // namespace

/*
 * Checks the URI, column, line, name and document functions against fixed cases. Each failure
 * reports the input it came from.
 */
#include "vex/lsp_doc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LspDoc, UriPath) {
  struct Case {
    const char* uri;
    const char* want;  // nullptr: refused
  };
  // Accepted cases cover escapes, a localhost host, an upper-case scheme, the single-slash form,
  // and a cut query or fragment. Refused cases cover other hosts, other schemes, bad or NUL
  // escapes, a relative path and a bare authority.
  const Case kCases[] = {
      {"file:///a/b%20c.c", "/a/b c.c"},
      {"file://localhost/x/y.c", "/x/y.c"},
      {"FILE:///X", "/X"},
      {"file:/x", "/x"},
      {"file:///a%C3%A9/%ff.c", "/a\xc3\xa9/\xff.c"},
      {"file:///a.c#L3", "/a.c"},
      {"file:///a.c?x", "/a.c"},
      {"file://host/x", nullptr},
      {"file://localhostx/x", nullptr},
      {"http://x/y", nullptr},
      {"untitled:Untitled-1", nullptr},
      {"file:///a%2", nullptr},
      {"file:///a%zz", nullptr},
      {"file:///a%00b", nullptr},
      {"file:relative", nullptr},
      {"file://", nullptr},
  };
  for (const Case& c : kCases) {
    std::string path;
    const bool ok = lsp_uri_path(c.uri, &path);
    if (c.want == nullptr) {
      EXPECT_FALSE(ok) << c.uri;
    } else {
      EXPECT_TRUE(ok) << c.uri;
      EXPECT_EQ(c.want, path) << c.uri;
    }
  }
}

TEST(LspDoc, PathUriIsAsciiAndGoesBack) {
  // A space, '#', bytes that are not UTF-8 and a literal '%' must all be escaped for the trip back
  // to give the same path.
  const std::string paths[] = {"/a b/c#d.c", "/x/\xff\xfe.c", "/\xc3\xa9t\xc3\xa9/%41.h", "/"};
  for (const std::string& p : paths) {
    const std::string uri = lsp_path_uri(p);
    for (char c : uri) EXPECT_TRUE(c > ' ' && c < 127) << uri;
    std::string back;
    EXPECT_TRUE(lsp_uri_path(uri, &back)) << uri;
    EXPECT_EQ(p, back) << uri;
  }
  EXPECT_EQ("file:///a%20b/%FF.c", lsp_path_uri("/a b/\xff.c"));
}

TEST(LspDoc, Columns) {
  // a, e acute (2 bytes, 1 unit), G clef (4 bytes, 2 units), a stray byte, b
  const std::string line =
      "a\xc3\xa9\xf0\x9d\x84\x9e\xff"
      "b";
  struct Case {
    size_t byte;
    int utf16;
  };
  // Bytes to UTF-16 units: "é" ends at byte 3 with 2 units and the clef at byte 7 with 4. The
  // stray byte adds one unit, and 100 is clamped to the length 9, giving 6.
  const Case kCases[] = {{0, 0}, {1, 1}, {3, 2}, {7, 4}, {8, 5}, {9, 6}, {100, 6}};
  for (const Case& c : kCases) {
    EXPECT_EQ(c.utf16, lsp_units(line, c.byte, LSP_UTF16)) << c.byte;
    EXPECT_EQ(static_cast<int>(std::min(c.byte, line.size())), lsp_units(line, c.byte, LSP_UTF8));
    // Only offsets within the line map back exactly, since lsp_byte never returns more than the
    // line's length.
    if (c.byte <= line.size()) {
      EXPECT_EQ(c.byte, lsp_byte(line, c.utf16, LSP_UTF16)) << c.byte;
    }
  }
  EXPECT_EQ(3u, lsp_byte(line, 3, LSP_UTF16));  // inside the pair: the character's start
  EXPECT_EQ(line.size(), lsp_byte(line, 99, LSP_UTF16));
  EXPECT_EQ(0u, lsp_byte(line, -1, LSP_UTF16));
  EXPECT_EQ(5u, lsp_byte(line, 5, LSP_UTF8));
  // An overlong form and a surrogate are bytes, one unit each.
  EXPECT_EQ(2, lsp_units("\xc0\xaf", 2, LSP_UTF16));
  EXPECT_EQ(3, lsp_units("\xed\xa0\x80", 3, LSP_UTF16));
}

TEST(LspDoc, Lines) {
  // Line starts are 0, 3, 6 and 7, and the CR belongs to no line.
  const std::string text = "a\r\nbc\n\nd";
  const lsp_lines lines(text);
  ASSERT_EQ(4, lines.count());
  EXPECT_EQ("a", lines.line(0));
  EXPECT_EQ("bc", lines.line(1));
  EXPECT_EQ("", lines.line(2));
  EXPECT_EQ("d", lines.line(3));
  EXPECT_EQ("", lines.line(4));
  size_t at = 0;
  EXPECT_TRUE(lines.offset(1, 1, LSP_UTF16, &at));
  EXPECT_EQ(4u, at);
  EXPECT_TRUE(lines.offset(0, 5, LSP_UTF16, &at));
  EXPECT_EQ(1u, at);  // past the line's end: its end, before the CR
  EXPECT_TRUE(lines.offset(9, 0, LSP_UTF16, &at));
  EXPECT_EQ(text.size(), at);
  EXPECT_FALSE(lines.offset(-1, 0, LSP_UTF16, &at));
  EXPECT_EQ(2, lsp_lines("x\n").count());
}

TEST(LspDoc, NameAt) {
  struct Case {
    const char* line;
    size_t at;
    const char* want;
  };
  const Case kCases[] = {
      {"foo(bar)", 0, "foo"}, {"foo(bar)", 2, "foo"}, {"foo(bar)", 3, "foo"},
      {"foo(bar)", 4, "bar"}, {"foo(bar)", 8, ""},    {"a + b", 2, ""},
      {"x 123", 3, ""},       {"$x_1 ", 2, "$x_1"},   {"", 0, ""},
      {"ab", 9, ""},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, lsp_name_at(c.line, c.at)) << c.line << " @" << c.at;
  size_t start = 0;
  // The cursor inside "bar" gives its start, byte 4.
  EXPECT_EQ("bar", lsp_name_at("foo(bar)", 6, &start));
  EXPECT_EQ(4u, start);
}

TEST(LspDoc, FindName) {
  struct Case {
    const char* line;
    const char* name;
    size_t want;
  };
  // "buffer" is found only as a whole name; in "buffer_t" and "buffer_new" it is part of a longer
  // name.
  const Case kCases[] = {
      {"buffer_t *buffer_new(x)", "buffer", std::string_view::npos},
      {"buffer_t *buffer", "buffer", 10},
      {"abuf buf", "buf", 5},
      {"buf", "buf", 0},
      {"xx", "buf", std::string_view::npos},
      {"a", "", std::string_view::npos},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, lsp_find_name(c.line, c.name)) << c.line;
}

// One ranged change as a didChange sends it, with lines and columns counted from 0.
lsp_json change(int sl, int sc, int el, int ec, const char* text) {
  return lsp_json::array({{{"range",
                            {{"start", {{"line", sl}, {"character", sc}}},
                             {"end", {{"line", el}, {"character", ec}}}}},
                           {"text", text}}});
}

TEST(LspDoc, Changes) {
  lsp_documents docs;
  docs.open("u", "hello\nworld\n", 1);
  ASSERT_TRUE(docs.change("u", change(1, 0, 1, 5, "there"), 2, LSP_UTF16));
  EXPECT_EQ("hello\nthere\n", docs.find("u")->text);
  EXPECT_EQ(2, docs.find("u")->version);
  ASSERT_TRUE(docs.change("u", change(2, 0, 2, 0, "x\xf0\x9d\x84\x9ey\n"), 3, LSP_UTF16));
  // Units 1 to 3 of the new line are the G clef.
  ASSERT_TRUE(docs.change("u", change(2, 1, 2, 3, "-"), 4, LSP_UTF16));
  EXPECT_EQ("hello\nthere\nx-y\n", docs.find("u")->text);
  ASSERT_TRUE(docs.change("u", lsp_json::array({{{"text", "all new"}}}), 5, LSP_UTF16));
  EXPECT_EQ("all new", docs.find("u")->text);
  EXPECT_FALSE(docs.change("u", change(0, 3, 0, 1, "x"), 6, LSP_UTF16));  // end before start
  EXPECT_FALSE(docs.change("u", lsp_json::array({{{"range", 1}}}), 6, LSP_UTF16));
  // A document that was never opened takes no change.
  EXPECT_FALSE(docs.change("other", change(0, 0, 0, 0, "x"), 1, LSP_UTF16));
  docs.close("u");
  EXPECT_EQ(nullptr, docs.find("u"));
}

}  // namespace

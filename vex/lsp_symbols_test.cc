/*
 * Tests the language server's symbol helpers against tables of expected results: name ranking for
 * a workspace search, the case prefixes used to search the index, the symbol and completion kinds
 * of each kind letter, and file outlines. The outline cases run the scanner on in-memory text
 * through lsp_scan_buffer, then flatten the DocumentSymbol tree with render into one comparable
 * line. The last test shows that a buffer the scanner gives up on loses only its own outline, and
 * that the next scan in the same process still works.
 */
#include "vex/lsp_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "scanner/options.h"
#include "scanner/tag_record.h"
#include "vex/scan.h"

namespace {

// Rank 4 needs the query's letters in order, without regard to case, starting at the name's first
// character: "kmca" finds k, m, c, a in "kmem_cache_alloc", while "akmalloc" fails because its
// first character is not 'k'.
TEST(LspSymbols, MatchRank) {
  struct Case {
    const char* name;
    const char* query;
    int want;
  };
  const Case kCases[] = {
      {"kmalloc", "kmalloc", 0},
      {"KMALLOC", "kmalloc", 1},
      {"kmalloc_node", "kmalloc", 2},
      {"Kmalloc_node", "kmAlloc", 3},
      {"kmem_cache_alloc", "kmca", 4},
      {"KMEM_CACHE", "kmc", 4},
      {"kzalloc", "kmalloc", -1},
      {"akmalloc", "kmalloc", -1},
      {"kmalloc", "kmallocx", -1},
      {"x", "", -1},
      {"", "x", -1},
      {"buffer_free", "bfr", 4},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.want, lsp_match_rank(c.name, c.query)) << c.name << " / " << c.query;
}

TEST(LspSymbols, CasePrefixes) {
  struct Case {
    const char* query;
    const char* want;  // sorted, ';' after each
  };
  // Only letters take two cases, so "kmalloc" gives 2*2*2 = 8 prefixes, but "k_1x" gives only two
  // because '_' and '1' have one form each; the empty query gives one empty prefix, written as
  // ";".
  const Case kCases[] = {
      {"kmalloc", "KMA;KMa;KmA;Kma;kMA;kMa;kmA;kma;"},
      {"k_1x", "K_1;k_1;"},
      {"_", "_;"},
      {"", ";"},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> ps = lsp_case_prefixes(c.query);
    std::sort(ps.begin(), ps.end());
    std::string got;
    for (const std::string& p : ps) got += p + ";";
    EXPECT_EQ(c.want, got) << c.query;
  }
}

TEST(LspSymbols, Kinds) {
  struct Case {
    char kind, outer;
    bool same;
    int symbol, completion;
  };
  // The numbers are the protocol's kind values: a function is 12 at file level and in a namespace,
  // 6 (method) inside a class or interface, and 9 (constructor) when it has its class's name.
  const Case kCases[] = {
      {TAG_FUNCTION, 0, false, 12, 3},
      {TAG_FUNCTION, TAG_CLASS, false, 6, 3},
      {TAG_FUNCTION, TAG_CLASS, true, 9, 3},
      {TAG_FUNCTION, TAG_INTERFACE, false, 6, 3},
      {TAG_FUNCTION, TAG_NAMESPACE, false, 12, 3},
      {TAG_MACRO, 0, false, 14, 21},
      {TAG_STRUCT, 0, false, 23, 22},
      {TAG_ENUMERATOR, TAG_ENUM, false, 22, 20},
      {TAG_TYPEDEF, 0, false, 26, 25},
      {TAG_VARIABLE, 0, false, 13, 6},
      {TAG_MEMBER, TAG_CLASS, false, 8, 5},
      {TAG_NAMESPACE, 0, false, 3, 9},
      {TAG_INTERFACE, 0, false, 11, 8},
      {TAG_CLASS, 0, false, 5, 7},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.symbol, lsp_symbol_kind(c.kind, c.outer, c.same)) << c.kind << c.outer;
    EXPECT_EQ(c.completion, lsp_completion_kind(c.kind)) << c.kind;
  }
}

// The outline as one line: name:kind[first-last line from 0]@selection
// column, children in braces.
std::string render(const lsp_json& syms) {
  std::string out;
  for (const lsp_json& s : syms) {
    if (!out.empty())
      out += " ";
    out += s["name"].get<std::string>() + ":" + std::to_string(s["kind"].get<int>()) + "[" +
           std::to_string(s["range"]["start"]["line"].get<int>()) + "-" +
           std::to_string(s["range"]["end"]["line"].get<int>()) + "]@" +
           std::to_string(s["selectionRange"]["start"]["character"].get<int>());
    // Children are rendered recursively inside braces, so nesting shows in the flat string.
    if (s.contains("children"))
      out += "{" + render(s["children"]) + "}";
  }
  return out;
}

std::string outline(const char* path, const std::string& text, lsp_encoding enc = LSP_UTF16) {
  // The scanner and the language map are set up again before every scan, so each case maps its
  // path's extension to a language afresh.
  scan_setup(true);
  EXPECT_TRUE(langmap_parse(DEFAULT_LANGMAP));
  file_record rec;
  // A path with no language and a scan that did not finish both return "(no scan)", so a case can
  // expect either outcome.
  if (!lsp_scan_buffer(path, text, &rec))
    return "(no scan)";
  return render(lsp_outline(rec, text, enc));
}

TEST(LspSymbols, OutlineOfABuffer) {
  struct Case {
    const char* path;
    std::string text;
    const char* want;
  };
  const Case kCases[] = {
      {"a.cc", "class K {\n public:\n  K() {}\n  int f() { return 1; }\n};\nint g(void)\n{\n}\n",
       "K:5[0-4]@6{K:9[2-2]@2 f:6[3-3]@6} g:12[5-7]@4"},
      {"a.c", "struct s {\n  int a;\n};\n#define M(x) (x)\n", "s:23[0-2]@7 M:14[3-3]@8"},
      {"J.java", "class J {\n  int n;\n  void m() {}\n}\n", "J:5[0-3]@6{m:6[2-2]@7}"},
      // Columns count UTF-16 units of the line: the e acute before is one.
      {"u.c", "/*\xc3\xa9*/ int f(void) {}\n", "f:12[0-0]@10"},
      {"notes.txt", "int f(void) {}\n", "(no scan)"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, outline(c.path, c.text)) << c.text;
  // The same line in UTF-8 counts the two bytes of the e acute, so the name starts at column 11
  // instead of 10.
  EXPECT_EQ("f:12[0-0]@11", outline("u.c", "/*\xc3\xa9*/ int f(void) {}\n", LSP_UTF8));
}

TEST(LspSymbols, ABufferTheScannerStopsOnCostsOnlyItsOutline) {
  // Nested conditionals past the scanner's limit end a scan; here they end
  // the child that scans, and this process goes on.
  std::string deep;
  for (int i = 0; i < 150; ++i) deep += "#if X\n";
  EXPECT_EQ("(no scan)", outline("deep.c", deep + "int f(void) {}\n"));
  // A normal buffer scanned right after the failed one still gives its outline, so the failure did
  // not end this process.
  EXPECT_EQ("f:12[0-0]@4", outline("ok.c", "int f(void) {}\n"));
}

}  // namespace

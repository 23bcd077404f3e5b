/*
 * Tests the option helpers: which language maps langmap_parse accepts, and that a failed parse
 * keeps the earlier map and a good one keeps its own copy of the text; notfunction_load and
 * notfunction_lookup on odd lines, an empty file and many names, and the exit when the file cannot
 * be opened; scan_target's precedence; and jobs_parse's range and CPU default. The tests write the
 * global option state, so ScanTarget puts opt_reference, opt_symbol and opt_all back to zero
 * before it ends.
 */
#include "scanner/options.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil/testutil.h"

namespace {

// The parsed map as "lang=suffixes" joined by blanks, or "error".
std::string parsed(const char* map) {
  // On failure langmap_parse frees only its own pairs and leaves langmap_pairs and langmap_count
  // as they were.
  if (!langmap_parse(map))
    return "error";
  std::string r;
  for (int i = 0; i < langmap_count; ++i) {
    if (i)
      r += ' ';
    r += std::string(langmap_pairs[i].lang) + "=" + langmap_pairs[i].suffixes;
  }
  return r;
}

// A separator in the wrong state stops the scan early: in "c:.c:.h" the second ':' comes while
// suffixes are being read. A trailing comma leaves the parser in the name state, so both of these
// fail.
TEST(Options, LangmapParse) {
  const struct {
    const char* map;
    const char* want;
  } kCases[] = {
      {DEFAULT_LANGMAP, "c=.c.h yacc=.y asm=.s.S java=.java cpp=.c++.cc.cpp.cxx.hxx.C.H"},
      {"c:", "c="},
      {"c:.c", "c=.c"},
      {":.c", "=.c"},
      {"c:,y:", "c= y="},
      {"cpp:.cc,c:.c", "cpp=.cc c=.c"},
      {"c:.c,c:.h", "c=.c c=.h"},
      {"c", "error"},
      {"", "error"},
      {"c:.c,", "error"},
      {",c:.c", "error"},
      {"c:.c:.h", "error"},
      {"c::", "error"},
      {"c:.c,,y:.y", "error"},
      {"c:.c,y", "error"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, parsed(c.map)) << c.map;
}

TEST(Options, LangmapErrorKeepsEarlierMap) {
  ASSERT_EQ("a=.a", parsed("a:.a"));
  EXPECT_EQ("error", parsed("b:.b,"));
  ASSERT_EQ(1, langmap_count);
  EXPECT_STREQ("a", langmap_pairs[0].lang);
  EXPECT_STREQ(".a", langmap_pairs[0].suffixes);
}

// langmap_parse cuts a textbuf copy of the text, so the pairs do not point into the caller's
// array.
TEST(Options, LangmapKeepsItsOwnCopy) {
  char map[] = "c:.c";
  ASSERT_TRUE(langmap_parse(map));
  map[0] = 'x';
  EXPECT_STREQ("c", langmap_pairs[0].lang);
}

TEST(Options, NotfunctionLookup) {
  temp_dir tmp;
  write_file(".notfunction",
             "foo\n"
             "bar \n"       // the blank is part of the name
             "\n"           // an empty name
             "crlf\r\n"     // the line end goes, CR included
             "\xe9t\xe9\n"  // bytes above 127 sort after ASCII
             "Zeta\n"
             "foo\n"   // duplicates are harmless
             "last");  // no final newline
  notfunction_load(".notfunction");
  const struct {
    const char* name;
    int want;
  } kCases[] = {
      {"foo", 1},    {"bar ", 1}, {"bar", 0},  {"", 1},          {"crlf", 1},
      {"crlf\r", 0}, {"Zeta", 1}, {"zeta", 0}, {"\xe9t\xe9", 1}, {"last", 1},
      {"fo", 0},     {"fooo", 0}, {"\xe9", 0}, {"~", 0},         {" foo", 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.want, notfunction_lookup(c.name)) << '"' << c.name << '"';
}

TEST(Options, NotfunctionEmptyAndLarge) {
  temp_dir tmp;
  write_file("empty", "");
  notfunction_load("empty");
  const char* kProbes[] = {"", "foo", "a"};
  for (const char* p : kProbes) EXPECT_EQ(0, notfunction_lookup(p)) << p;

  // Many names in reverse order: each is found after sorting, and names in
  // between are not.
  std::string text;
  // This writes 5000 even names from n9998 down to n0, which bsearch only finds once qsort has
  // sorted them. The odd numbers probe the gaps between them.
  for (int i = 4999; i >= 0; --i) text += "n" + std::to_string(i * 2) + "\n";
  write_file("many", text);
  notfunction_load("many");
  for (int i = 0; i < 10000; ++i) {
    std::string name = "n" + std::to_string(i);
    ASSERT_EQ(i % 2 == 0, notfunction_lookup(name.c_str()) == 1) << name;
  }
}

// When fopen fails, fatal is expected to exit with code 1 and write exactly this one line to
// stderr.
TEST(OptionsDeathTest, NotfunctionCannotRead) {
  temp_dir tmp;
  EXPECT_EXIT(notfunction_load(".notfunction"), testing::ExitedWithCode(1),
              "^vexscan: '\\.notfunction' cannot read\\.\n$");
}

TEST(Options, ScanTarget) {
  const struct {
    int reference, symbol, want;
  } kCases[] = {{0, 0, SCAN_DEFS},
                {1, 0, SCAN_REFS},
                {0, 1, SCAN_SYMS},
                {2, 0, SCAN_REFS},
                {1, 1, SCAN_SYMS}};
  for (const auto& c : kCases) {
    opt_reference = c.reference;
    opt_symbol = c.symbol;
    EXPECT_EQ(c.want, scan_target()) << c.reference << " " << c.symbol;
    opt_all = 1;  // the index's scan, whatever -r and -s say
    EXPECT_EQ(SCAN_ALL, scan_target()) << c.reference << " " << c.symbol;
    opt_all = 0;
  }
  // This leaves scan_target at SCAN_DEFS for the tests that follow.
  opt_reference = opt_symbol = 0;
}

TEST(Options, JobsParse) {
  const int cpus = jobs_parse(nullptr);  // no number: one per online CPU
  ASSERT_GE(cpus, 1);
  const struct {
    const char* text;
    int want;
  } kCases[] = {
      {"1", 1},     {"8", 8},
      {"08", 8},    {"1024", JOBS_MAX},
      {"0", cpus},  {"000", cpus},
      {"1025", -1}, {"", -1},
      {"-1", -1},   {"+2", -1},
      {"2x", -1},   {" 2", -1},
      {"x", -1},    {"99999999999999999999", -1},
  };
  // "0" and "000" leave n at 0, so they fall through to the CPU count, as nullptr does. The long
  // number fails at its fourth digit, where n = 9999 > JOBS_MAX, before a long can overflow.
  for (const auto& c : kCases) EXPECT_EQ(c.want, jobs_parse(c.text)) << c.text;
}

}  // namespace

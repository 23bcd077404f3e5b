/*
 * Tests cond_track against a per-file record of its own. track() resets that record, scans source
 * with tok_next, counts braces, collects the words left over and hands each directive code to
 * cond_track, as a parser would. It then returns the level, the open depth, the words and the
 * captured error text. The cases cover never-compiled blocks, uneven branches, a surplus #endif,
 * the debug trace and the limit of 99 open conditionals.
 */
#include "scanner/cond_track.h"

#include <gtest/gtest.h>

#include <string>

#include "scanner/front.h"
#include "scanner/reserved.h"
#include "testutil/scan.h"

namespace {

// A per-file record of its own, counted by the test's loop: the tracking
// works on the level and conditionals of the record it is given.
front_state test_state;

// Only the language, level and depth are reset; cond_open fills in each frame it opens, and
// stack[0] is never written, so it stays the zero of a global.
void reset_state(const front_lang& lang) {
  test_state.lang = &lang;
  test_state.level = 0;
  test_state.cond.depth = 0;
}

struct outcome {
  int level;
  int depth;
  std::string words;  // the words the owner still sees, blank-separated
  std::string err;
};

// Counts braces and hands every directive to cond_track, as a parser does.
outcome track(const std::string& src, bool warnings) {
  reset_state(kFrontCpp);
  std::string words;
  captured r = scan_source("a.cc", src, warnings ? "w" : "", [&] {
    tok_sharp_mode = true;
    tok_newline_mode = true;
    // Only '{' and '}' are asked for as punctuation, so the loop sees braces, words, directive
    // codes and end of file.
    for (int t; (t = tok_next(tok_punct("{}"), cpp_reserved)) != TOK_EOF;) {
      if (t == '{')
        ++test_state.level;
      if (t == '}')
        --test_state.level;
      if (t == TOK_SYMBOL)
        words += std::string(words.empty() ? "" : " ") + tok_token;
      if (cond_is_directive(t))
        cond_track(test_state, t);
    }
  });
  return {test_state.level, test_state.cond.depth, words, r.err};
}

TEST(CondTrack, LevelAfterConditionals) {
  struct Case {
    const char* src;
    int level;
    int depth;
    const char* err;  // with -w
  };
  const char* kUneven = "Warning: uneven level. [+4 a.cc]\n";
  const Case kCases[] = {
      // Two heads, one body: the level is that of a single head.
      {"#ifdef X\nint f(int a) {\n#else\nint f(a) {\n#endif\n", 1, 0, ""},
      {"#ifdef X\n{\n#endif\n", 1, 0, ""},
      {"#if 0\n{\n#endif\n", 0, 0, ""},
      {"#if   0x1\n{\n#endif\n", 0, 0, ""},
      {"#ifndef notdef\n{\n#endif\n", 0, 0, ""},
      {"#if (0)\n{\n#endif\n", 1, 0, ""},
      {"#if 0\n#ifdef Y\n{\n#endif\n#endif\n", 0, 0, ""},
      // A never-compiled first branch still counts once an #else follows.
      {"#if 0\n{\n#else\n#endif\n", 1, 0, kUneven},
      {"#if X\n{\n#else\n{\n{\n#endif\n", 1, 0, "Warning: uneven level. [+6 a.cc]\n"},
      {"#if A\n#elif B\n#else\n#endif\n", 0, 0, ""},
      // Only the last branch is compared with the first at the #endif.
      {"#if A\n{\n#elif B\n{\n#else\n}\n#endif\n", 1, 0, "Warning: uneven level. [+7 a.cc]\n"},
      {"{\n#else\n", 0, 0, "Warning: uneven level. [+2 a.cc]\n"},
      {"#else\n", 0, 0, ""},
      {"{\n#endif\n", 1, 0, "Warning: #if block unmatched. reseted. [+2 a.cc]\n"},
      {"#if A\n#if B\n", 0, 2, ""},
      {"#ifdef\n{\n#endif\n", 1, 0, ""},
      {"#undef X\n{\n", 1, 0, ""},
  };
  for (const auto& c : kCases) {
    // Every case runs with -w, so uneven-level warnings show in err.
    outcome o = track(c.src, true);
    EXPECT_EQ(c.level, o.level) << c.src;
    EXPECT_EQ(c.depth, o.depth) << c.src;
    EXPECT_EQ(c.err, o.err) << c.src;
  }
}

TEST(CondTrack, NotdefIsConsumed) {
  // The word notdef is swallowed by cond_open; a longer word such as notdefs is pushed back and
  // reaches the loop.
  EXPECT_EQ("", track("#ifdef notdef\n#endif\n", false).words);
  EXPECT_EQ("notdefs", track("#ifdef notdefs\n#endif\n", false).words);
  EXPECT_EQ("X", track("#if X\n#endif\n", false).words);
}

TEST(CondTrack, WarningsNeedTheSwitchExceptUnmatchedEndif) {
  // Without -w the uneven warning is silent, but a surplus #endif is still reported.
  EXPECT_EQ("", track("#if X\n{\n#else\n#endif\n", false).err);
  EXPECT_EQ("Warning: #if block unmatched. reseted. [+1 a.cc]\n", track("#endif\n", false).err);
}

TEST(CondTrack, DebugTrace) {
  reset_state(kFrontCpp);
  captured r = scan_source("a.cc", "#if A\n#if B\n#else\n#endif\n#endif\n#endif\n", "D", [] {
    tok_sharp_mode = true;
    for (int t; (t = tok_next(tok_punct("{}"), cpp_reserved)) != TOK_EOF;) {
      if (cond_is_directive(t))
        cond_track(test_state, t);
    }
  });
  // The #else is traced at depth - 1 so it lines up with its #if. The third #endif finds no frame,
  // so it is traced at 0 and warns even though only D is given.
  EXPECT_EQ(
      "[0001]#if\n[0002]    #if\n[0003]    #else\n[0004]    #endif\n[0005]#endif\n[0006]#endif\n"
      "Warning: #if block unmatched. reseted. [+6 a.cc]\n",
      r.err);
}

std::string nested_ifs(int n) {
  std::string src;
  for (int i = 0; i < n; ++i) src += "#if A\n";
  return src;
}

// Depth 99 is the most cond_open accepts, since frame 0 is the sentinel.
TEST(CondTrack, NinetyNineOpenAreAccepted) { EXPECT_EQ(99, track(nested_ifs(99), false).depth); }

TEST(CondTrack, TheHundredthEndsTheRun) {
  struct Case {
    const front_lang& lang;
    const char* message;
  };
  const Case kCases[] = {
      {kFrontCpp, "^vexscan: #if pifstack over flow. \\[a.c\\]"},
      {kFrontC, "^vexscan: #if stack over flow. \\[a.c\\]"},
  };
  temp_dir dir;
  write_file("a.c", nested_ifs(100));
  // Both languages overflow on the same file; only the wording of the fatal message differs.
  for (const auto& c : kCases) {
    auto run = [&c] {
      tok_open("a.c");
      tok_sharp_mode = true;
      reset_state(c.lang);
      for (int t; (t = tok_next(tok_punct("{}"), c.lang.words)) != TOK_EOF;) {
        if (cond_is_directive(t))
          cond_track(test_state, t);
      }
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), c.message) << c.message;
  }
}

TEST(CondTrack, OnlyConditionalCodesAreDirectives) {
  // PP_UNDEF counts as a directive here although cond_track ignores it.
  const int kYes[] = {PP_IF, PP_IFDEF, PP_IFNDEF, PP_ELIF, PP_ELSE, PP_ENDIF, PP_UNDEF};
  const int kNo[] = {PP_DEFINE, PP_INCLUDE, PP_PRAGMA, PP_PASTE, TOK_SYMBOL, '#', CKW_IF};
  for (int c : kYes) EXPECT_TRUE(cond_is_directive(c)) << c;
  for (int c : kNo) EXPECT_FALSE(cond_is_directive(c)) << c;
}

}  // namespace

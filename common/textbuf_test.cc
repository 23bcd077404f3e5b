#include "common/textbuf.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A stream holding exactly these bytes, NULs included.
FILE* stream_of(const std::string& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// Every result of textbuf_fgets until null, each as "[bytes]" (the length
// taken from textbuf_getlen, so bytes after a NUL show), joined by blanks.
std::string read_all(const std::string& input, int flags) {
  FILE* f = stream_of(input);
  textbuf_ptr sb(textbuf_open(0));
  std::string r;
  while (char* line = textbuf_fgets(sb.get(), f, flags)) {
    if (!r.empty())
      r += ' ';
    r += "[" + std::string(line, textbuf_getlen(sb.get())) + "]";
  }
  std::fclose(f);
  return r.empty() ? "null" : r;
}

TEST(Textbuf, OpenCapacity) {
  const struct { int asked, want; } kCases[] = {{0, 80}, {-5, 80}, {1, 1}, {1024, 1024}};
  for (const auto& c : kCases) {
    textbuf_ptr sb(textbuf_open(c.asked));
    EXPECT_EQ(c.want, sb->size) << c.asked;
    EXPECT_EQ(sb->start + c.want, sb->end) << c.asked;
    EXPECT_EQ(0, textbuf_getlen(sb.get())) << c.asked;
    EXPECT_STREQ("", textbuf_value(sb.get())) << c.asked;
  }
}

TEST(Textbuf, Growth) {
  const struct {
    const char* what;
    int capacity;
    int prefill;  // bytes appended one by one first
    int append;   // then a string of this many bytes (0: one more putc)
    int want_capacity;
  } kCases[] = {
      {"putc on a full 80", 80, 80, 0, 160},
      {"putc with room", 80, 79, 0, 80},
      {"puts 200 with 10 free grows by the length", 80, 70, 200, 280},
      {"puts 20 with 10 free grows by 80", 80, 70, 20, 160},
      {"puts that just fits", 80, 70, 10, 80},
      {"linear just below 64 KiB", 65535, 65535, 0, 65615},
      {"doubling from 64 KiB", 65536, 65536, 0, 131072},
      {"a long puts past 64 KiB takes its length", 65536, 65536, 100000, 165536},
  };
  for (const auto& c : kCases) {
    textbuf_ptr sb(textbuf_open(c.capacity));
    for (int i = 0; i < c.prefill; ++i) textbuf_putc(sb.get(), 'a' + i % 26);
    std::string tail = c.append ? std::string(c.append, 'z') : "z";
    textbuf_puts(sb.get(), tail.c_str());
    EXPECT_EQ(c.want_capacity, sb->size) << c.what;
    EXPECT_EQ(sb->start + sb->size, sb->end) << c.what;
    ASSERT_EQ(c.prefill + static_cast<int>(tail.size()), textbuf_getlen(sb.get())) << c.what;
    // The text survived the move: first and last bytes in place.
    EXPECT_EQ(c.prefill ? 'a' : 'z', sb->start[0]) << c.what;
    EXPECT_EQ('z', textbuf_value(sb.get())[textbuf_getlen(sb.get()) - 1]) << c.what;
  }
}

TEST(Textbuf, ResetKeepsStorage) {
  textbuf_ptr sb(textbuf_open(0));
  textbuf_puts(sb.get(), std::string(300, 'x').c_str());
  int grown = sb->size;
  textbuf_reset(sb.get());
  EXPECT_EQ(grown, sb->size);
  EXPECT_EQ(0, textbuf_getlen(sb.get()));
  textbuf_putn(sb.get(), -120);
  textbuf_putn(sb.get(), 0);
  textbuf_putn(sb.get(), -2147483647 - 1);
  EXPECT_STREQ("-1200-2147483648", textbuf_value(sb.get()));
}

TEST(Textbuf, UnputcAndTrim) {
  textbuf_ptr sb(textbuf_open(0));
  EXPECT_EQ(0, textbuf_unputc(sb.get(), '/'));
  textbuf_puts(sb.get(), "a/");
  EXPECT_EQ(1, textbuf_unputc(sb.get(), '/'));
  EXPECT_STREQ("a", textbuf_value(sb.get()));
  EXPECT_EQ(0, textbuf_unputc(sb.get(), '/'));
  EXPECT_STREQ("a", textbuf_value(sb.get()));
  textbuf_putc(sb.get(), 0xff);
  EXPECT_EQ(1, textbuf_unputc(sb.get(), 0xff));  // a byte above 127 compares as itself

  textbuf_reset(sb.get());
  textbuf_puts(sb.get(), "x y \t \t");
  textbuf_trim(sb.get());
  EXPECT_STREQ("x y", textbuf_value(sb.get()));
  textbuf_reset(sb.get());
  textbuf_puts(sb.get(), " \t");
  textbuf_trim(sb.get());
  EXPECT_EQ(0, textbuf_getlen(sb.get()));
}

TEST(Textbuf, FgetsLines) {
  const struct {
    std::string input;
    int flags;
    std::string want;
  } kCases[] = {
      {"abc\r\n", TEXTBUF_STRIPEOL, "[abc]"},
      {"abc\n", TEXTBUF_STRIPEOL, "[abc]"},
      {"\r\n", TEXTBUF_STRIPEOL, "[]"},
      {"\n\n", TEXTBUF_STRIPEOL, "[] []"},
      {"", TEXTBUF_STRIPEOL, "null"},
      {"xyz", TEXTBUF_STRIPEOL, "[xyz]"},
      {"a\nxyz\r", TEXTBUF_STRIPEOL, "[a] [xyz\r]"},  // last line: nothing stripped
      {"a\r\r\n", TEXTBUF_STRIPEOL, "[a\r]"},         // one carriage return only
      {"abc\r\n", 0, "[abc\r\n]"},
      {"a\rb\n", TEXTBUF_STRIPEOL, "[a\rb]"},
      // A NUL byte no longer merges a line with the next one.
      {std::string("a\0b\ncd\n", 7), TEXTBUF_STRIPEOL, std::string("[a\0b] [cd]", 10)},
      {std::string("\0\n\0", 3), TEXTBUF_STRIPEOL, std::string("[\0] [\0]", 7)},
      {"\xff\x80\n", TEXTBUF_STRIPEOL, "[\xff\x80]"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, read_all(c.input, c.flags)) << c.input;
}

TEST(Textbuf, FgetsLongLineGrowsInSteps) {
  FILE* f = stream_of(std::string(1000, 'q') + "\nshort\n");
  textbuf_ptr sb(textbuf_open(0));
  ASSERT_NE(nullptr, textbuf_fgets(sb.get(), f, TEXTBUF_STRIPEOL));
  EXPECT_EQ(std::string(1000, 'q'), sb->start);
  EXPECT_EQ(13 * 80, sb->size);  // twelve steps of 80
  ASSERT_NE(nullptr, textbuf_fgets(sb.get(), f, TEXTBUF_STRIPEOL));
  EXPECT_STREQ("short", sb->start);
  EXPECT_EQ(13 * 80, sb->size);
  EXPECT_EQ(nullptr, textbuf_fgets(sb.get(), f, TEXTBUF_STRIPEOL));
  std::fclose(f);
}

TEST(Textbuf, FgetsHugeLineDoublesPast64K) {
  // 80-byte steps up to 65600 (the first step at or past 64 KiB), then
  // doubling: 131200, 262400, 524800, 1049600. Linear growth alone would stop
  // at 1000080 after about 12500 reallocations.
  const int kLen = 1000000;
  FILE* f = stream_of(std::string(kLen, 'w') + "\nend");
  textbuf_ptr sb(textbuf_open(0));
  ASSERT_NE(nullptr, textbuf_fgets(sb.get(), f, TEXTBUF_STRIPEOL));
  EXPECT_EQ(kLen, textbuf_getlen(sb.get()));
  EXPECT_EQ(1049600, sb->size);
  EXPECT_EQ('w', sb->start[kLen - 1]);
  EXPECT_STREQ("end", textbuf_fgets(sb.get(), f, TEXTBUF_STRIPEOL));
  std::fclose(f);
}

TEST(Textbuf, FgetsAppend) {
  const struct {
    const char* what;
    const char* present;
    const char* input;
    const char* want;  // nullptr: the call returns null
  } kCases[] = {
      {"line after the text", "ab", "cd\n", "abcd"},
      {"end of input keeps the text", "ab", "", "ab"},
      {"end of input strips a newline already there", "ab\n", "", "ab"},
      {"end of input on empty text", "", "", nullptr},
  };
  for (const auto& c : kCases) {
    FILE* f = stream_of(c.input);
    textbuf_ptr sb(textbuf_open(0));
    textbuf_puts(sb.get(), c.present);
    const char* got = textbuf_fgets(sb.get(), f, TEXTBUF_APPEND | TEXTBUF_STRIPEOL);
    if (c.want == nullptr) {
      EXPECT_EQ(nullptr, got) << c.what;
    } else {
      ASSERT_NE(nullptr, got) << c.what;
      EXPECT_STREQ(c.want, got) << c.what;
    }
    std::fclose(f);
  }
}

TEST(Textbuf, FgetsWithoutAppendResets) {
  FILE* f = stream_of("one\n");
  textbuf_ptr sb(textbuf_open(0));
  textbuf_puts(sb.get(), "old text");
  EXPECT_STREQ("one", textbuf_fgets(sb.get(), f, TEXTBUF_STRIPEOL));
  EXPECT_EQ(nullptr, textbuf_fgets(sb.get(), f, TEXTBUF_STRIPEOL));
  std::fclose(f);
}

// Under AddressSanitizer a failed allocation is the sanitizer's own report,
// not a null pointer for the hook.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif
#else
constexpr bool kAsan = false;
#endif

TEST(TextbufDeathTest, OutOfMemoryEndsTheRun) {
  // A request the allocator cannot meet goes through the hook to fatal. The
  // address space is capped first, so the request fails without the test
  // ever holding gigabytes.
  if (kAsan)
    GTEST_SKIP() << "allocation failures are the sanitizer's";
  EXPECT_EXIT(
      {
        textbuf_ptr sb(textbuf_open(0));
        struct rlimit lim;
        lim.rlim_cur = lim.rlim_max = 512L << 20;
        setrlimit(RLIMIT_AS, &lim);
        textbuf_grow(sb.get(), 1 << 30);
        std::fprintf(stderr, "survived\n");
      },
      testing::ExitedWithCode(1), "^vextest: short of memory\\.\n$");
}

TEST(TextbufDeathTest, CapacityLimitEndsTheRun) {
  // Sizes are ints: a buffer at the largest capacity cannot grow, and says so
  // through the hook. The state is set up by hand, so nothing is allocated.
  EXPECT_EXIT(
      {
        textbuf full = {};
        full.size = INT_MAX;
        textbuf_grow(&full, 1);
        std::fprintf(stderr, "survived\n");
      },
      testing::ExitedWithCode(1), "^vextest: short of memory\\.\n$");
}

}  // namespace

/*
 * Checks the file-record codec end to end. A hand-built record is encoded, then decoded whole or
 * for chosen names only, cut short, padded, corrupted byte by byte and turned into postings. The
 * posting codec is also round-tripped on its own. render() flattens a record into one string, so
 * that two records compare by content.
 */
#include "vex/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/tag_record.h"

namespace {

// A record with definitions, uses of two names and two includes; its names
// point into its own bytes.
file_record sample() {
  // "S", "f", "M" and "x" name the four definitions. "a" and "printf" (from 5, six bytes) are the
  // used names, and "stdio.h" and "a/b.h" are the includes. The tail from 23, "int f(void) {", is
  // the function's image.
  file_record f;
  *f.bytes = "SfMxaprintfstdio.ha/b.hint f(void) {";
  const std::string_view b = *f.bytes;
  f.defs = {{b.substr(0, 1), TAG_STRUCT, 0, 3, 9, -1, {}},
            {b.substr(1, 1), TAG_FUNCTION, TAG_CLASSIC, 10, 20, -1, b.substr(23)},
            {b.substr(2, 1), TAG_MACRO, TAG_CLASSIC | TAG_PARAMS, 22, 23, -1, {}},
            {b.substr(3, 1), TAG_VARIABLE, 0, 25, 25, -1, {}}};
  // The first name takes three uses from index 0 and the second takes one from index 3. A use's
  // scope is the index of its enclosing definition (1 is f), or -1 for none. One use sits on a
  // line far past the others.
  f.uses = {{11, 1, false}, {11, 1, true}, {300000, -1, false}, {12, 1, true}};
  f.names = {{b.substr(4, 1), 0, 3}, {b.substr(5, 6), 3, 1}};
  f.includes = {{b.substr(11, 7), 1, true}, {b.substr(18, 5), 2, false}};
  return f;
}

std::string render(const file_record& f) {
  std::string s;
  for (const file_def& d : f.defs)
    s += std::string(1, d.kind) + " " + std::string(d.name) + " " + std::to_string(d.line) + "-" +
         std::to_string(d.end) + " s" + std::to_string(d.scope) + " f" + std::to_string(d.flags) +
         " [" + std::string(d.image) + "]; ";
  for (const file_name& n : f.names) {
    s += std::string(n.name) + ":";
    // uses_of yields only the uses of this name, so each name lists its own; "c" marks a call.
    for (const file_use& u : f.uses_of(n))
      s += " " + std::to_string(u.line) + (u.call ? "c" : "") + "@" + std::to_string(u.scope);
    s += "; ";
  }
  for (const file_include& i : f.includes)
    s += "#" + std::string(i.path) + (i.system ? "<>" : "") + std::to_string(i.line) + "; ";
  return s;
}

TEST(Codec, FileRecordRoundTrip) {
  const file_record f = sample();
  file_record back;
  ASSERT_TRUE(codec_file_decode(codec_file_encode(f), &back));
  EXPECT_EQ(render(f), render(back));
  EXPECT_EQ(
      "s S 3-9 s-1 f0 []; f f 10-20 s-1 f1 [int f(void) {]; d M 22-23 s-1 f5 []; "
      "v x 25-25 s-1 f0 []; "
      "a: 11@1 11c@1 300000@-1; printf: 12c@1; #stdio.h<>1; #a/b.h2; ",
      render(back));
  // Moved, the views still hold.
  file_record moved = std::move(back);
  EXPECT_EQ(render(f), render(moved));
}

TEST(Codec, EveryCutOrWrongByteOfAFileRecordIsRefusedOrHarmless) {
  const std::string good = codec_file_encode(sample());
  file_record back;
  // Every proper prefix, the empty one included, must be refused, and so must one extra byte at
  // the end.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(codec_file_decode(good.substr(0, n), &back)) << "cut at " << n;
  EXPECT_FALSE(codec_file_decode(good + "x", &back));
  // A byte changed either fails or decodes to something; it never reads
  // outside the record (the sanitized build checks that).
  for (size_t i = 0; i < good.size(); ++i) {
    for (int b : {0x00, 0x7f, 0x80, 0xff}) {
      std::string bad = good;
      bad[i] = static_cast<char>(b);
      codec_file_decode(bad, &back);
      codec_file_decode_names(bad, std::vector<std::string>{"a", "b"}, &back);
    }
  }
  // A use cannot name a definition the file does not have.
  file_record f = sample();
  // sample() has four definitions, so scope 9 points past them; the encoder still writes it and
  // the decoder must refuse it.
  f.uses[0].scope = 9;
  EXPECT_FALSE(codec_file_decode(codec_file_encode(f), &back));
}

TEST(Codec, DecodingSomeNamesIsTheWholeDecodingWithOnlyThoseNamesAndNoIncludes) {
  const std::string good = codec_file_encode(sample());
  file_record whole;
  ASSERT_TRUE(codec_file_decode(good, &whole));
  struct Case {
    std::vector<std::string> wanted;
    const char* names;  // what render() shows of them
  };
  const Case kCases[] = {
      {{}, ""},
      {{"a"}, "a: 11@1 11c@1 300000@-1; "},
      {{"printf"}, "printf: 12c@1; "},
      {{"a", "printf"}, "a: 11@1 11c@1 300000@-1; printf: 12c@1; "},
      {{"0", "a", "b"}, "a: 11@1 11c@1 300000@-1; "},
      {{"M", "f", "zz"}, ""},  // defined, not used
  };
  // One record decoded into, again and again: its buffers are reused.
  file_record some;
  for (const Case& c : kCases) {
    ASSERT_TRUE(codec_file_decode_names(good, c.wanted, &some)) << c.names;
    std::string want = render(whole);  // no includes, the names wanted
    // Everything from the first name on (the names, then the includes) is swapped for the wanted
    // names' text. Definitions stay whole, includes go, and names not wanted or never used vanish,
    // as "0", "b", "zz" and the unused "M" and "f" show.
    want.replace(want.find("a: "), std::string::npos, c.names);
    EXPECT_EQ(want, render(some)) << c.names;
  }
  // The names-only decoder refuses cut input too, at every length.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(codec_file_decode_names(good.substr(0, n), kCases[3].wanted, &some)) << n;
}

TEST(Codec, PostingsOfAFileMergeDefinitionsAndUsesByName) {
  std::string got;
  // One call per name in byte order, so capitals come first. "used" means the name has a use and
  // "called" means one of its uses is a call. Each definition appears by kind and its index in
  // defs.
  codec_file_postings(sample(), 7, [&](std::string_view name, const post_file& p) {
    got += std::string(name) + (p.used ? " used" : "") + (p.called ? " called" : "");
    for (const post_def& d : p.defs) got += " " + std::string(1, d.kind) + std::to_string(d.id);
    got += "; ";
  });
  EXPECT_EQ("M d2; S s0; a used called; f f1; printf used called; x v3; ", got);
}

TEST(Codec, PostingRoundTripAndOrder) {
  std::vector<post_file> files(3);
  files[0].file = 0;
  files[0].used = true;
  files[1].file = 5;
  files[1].defs = {{TAG_FUNCTION, TAG_CLASSIC, 7, 12, 2}, {TAG_PROTOTYPE, 0, 1, 1, 0}};
  files[2].file = 63;
  files[2].used = files[2].called = true;
  std::vector<post_file> back;
  ASSERT_TRUE(codec_post_decode(codec_post_encode(files), &back));
  ASSERT_EQ(3u, back.size());
  EXPECT_EQ(63, back[2].file);
  EXPECT_TRUE(back[2].called);
  ASSERT_EQ(2u, back[1].defs.size());
  EXPECT_EQ(12, back[1].defs[0].end);
  EXPECT_EQ(TAG_PROTOTYPE, back[1].defs[1].kind);
  // Numbers that do not ascend are not a posting.
  std::string bad;
  codec_put(&bad, 4);
  codec_put(&bad, 1);
  codec_put(&bad, 0);
  codec_put(&bad, 1);
  EXPECT_FALSE(codec_post_decode(bad, &back));
}

}  // namespace

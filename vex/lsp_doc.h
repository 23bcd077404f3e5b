// The language server's view of files: URIs and paths, positions in a line
// as the client counts them, the documents the editor holds open (their
// text as it is in the editor, saved or not), and the names in a line.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vex/lsp_rpc.h"

// ---- URIs ----

// The absolute path of a "file:" URI (percent escapes decoded, a host of
// "localhost" or none). False for another scheme, a relative path, a path
// holding a NUL or a malformed escape.
bool lsp_uri_path(std::string_view uri, std::string* path);
// The "file://" URI of an absolute path: every byte but letters, digits,
// "-._~/" percent-encoded, so that any path, UTF-8 or not, makes a URI
// that is plain ASCII.
std::string lsp_path_uri(std::string_view path);

// ---- positions ----

// How the client counts the characters of a line: UTF-16 code units (the
// protocol's default) or bytes (UTF-8, when both sides agree). A byte that
// is not part of a UTF-8 sequence counts as one unit.
enum lsp_encoding { LSP_UTF16, LSP_UTF8 };

// The units of `line` before byte `byte` (at most its length).
int lsp_units(std::string_view line, size_t byte, lsp_encoding enc);
// The byte at which `units` units of `line` end; the line's length when it
// has fewer. A unit count that falls inside a character gives its start.
size_t lsp_byte(std::string_view line, int64_t units, lsp_encoding enc);

// The lines of a text: where each begins. A line ends before its LF, a CR
// before the LF is not part of it.
class lsp_lines {
 public:
  explicit lsp_lines(std::string_view text);
  int count() const { return static_cast<int>(starts_.size()); }
  // Line `i` from 0, without its line end; "" past the last.
  std::string_view line(int i) const;
  // The offset in the text of a position (line from 0, units); false when
  // the line is past the end.
  bool offset(int64_t line, int64_t units, lsp_encoding enc, size_t* out) const;

 private:
  std::string_view text_;
  std::vector<size_t> starts_;
};

// ---- names in a line ----

// Whether `c` can be part of a name: letters, digits, '_' and '$'.
bool lsp_name_char(unsigned char c);
// The name at byte `at` of `line`, or the one that ends there (the cursor
// just after a word); "" when there is none. Sets `start` to its first byte.
std::string_view lsp_name_at(std::string_view line, size_t at, size_t* start = nullptr);
// The first byte of the first whole-name occurrence of `name` in `line`,
// or npos.
size_t lsp_find_name(std::string_view line, std::string_view name);

// ---- open documents ----

struct lsp_document {
  std::string text;
  int64_t version = 0;
};

// The documents the client has opened, by URI.
class lsp_documents {
 public:
  void open(const std::string& uri, std::string text, int64_t version);
  void close(const std::string& uri);
  // Applies the changes of a didChange (whole texts or ranges); false when
  // one is malformed or the document is not open (it is then left as the
  // changes before the bad one made it).
  bool change(const std::string& uri, const lsp_json& changes, int64_t version, lsp_encoding enc);
  // The open document, or nullptr; lives until the next call that changes
  // the set.
  const lsp_document* find(const std::string& uri) const;

 private:
  std::map<std::string, lsp_document> docs_;
};

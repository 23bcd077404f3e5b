/*
 * Turns scanner records into Language Server Protocol data. Tag kinds are mapped to SymbolKind and
 * CompletionItemKind numbers, and an editor buffer is scanned in a forked child whose encoded
 * record comes back over a pipe. A record's definitions become a nested DocumentSymbol tree. Names
 * are ranked against a query, and case variants of a query's first letters are listed. The pieces
 * share no state: each takes its input whole and returns a value.
 */
#include "vex/lsp_symbols.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "common/fdread.h"
#include "scanner/tag_record.h"
#include "vex/scan.h"

namespace {

// SymbolKind and CompletionItemKind numbers of the protocol.
enum : int {
  SK_NAMESPACE = 3,
  SK_CLASS = 5,
  SK_METHOD = 6,
  SK_FIELD = 8,
  SK_CONSTRUCTOR = 9,
  SK_ENUM = 10,
  SK_INTERFACE = 11,
  SK_FUNCTION = 12,
  SK_VARIABLE = 13,
  SK_CONSTANT = 14,
  SK_ENUM_MEMBER = 22,
  SK_STRUCT = 23,
  SK_TYPE_PARAMETER = 26,
};
enum : int {
  CK_METHOD = 2,
  CK_FUNCTION = 3,
  CK_CONSTRUCTOR = 4,
  CK_FIELD = 5,
  CK_VARIABLE = 6,
  CK_CLASS = 7,
  CK_INTERFACE = 8,
  CK_MODULE = 9,
  CK_ENUM = 13,
  CK_ENUM_MEMBER = 20,
  CK_CONSTANT = 21,
  CK_STRUCT = 22,
  CK_TYPE_PARAMETER = 25,
};

// Folds ASCII letters only; bytes at or above 128 stay as they are, so matching ignores case only
// for ASCII.
unsigned char lower(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? u + 32 : u;
}

// The kinds whose nested functions count as methods or constructors.
bool is_type_body(char kind) {
  return kind == TAG_CLASS || kind == TAG_STRUCT || kind == TAG_UNION || kind == TAG_INTERFACE;
}

// The range of the name on its line, or the line's start when the name is
// not found there.
lsp_json name_range(std::string_view line, std::string_view name, int lineno, lsp_encoding enc) {
  // When the name is absent both columns are 0, an empty range at the line's start.
  const size_t at = lsp_find_name(line, name);
  const int b = at == std::string_view::npos ? 0 : lsp_units(line, at, enc);
  const int e = at == std::string_view::npos ? 0 : lsp_units(line, at + name.size(), enc);
  return {{"start", {{"line", lineno}, {"character", b}}},
          {"end", {{"line", lineno}, {"character", e}}}};
}

// Strips leading spaces and tabs and trailing spaces, tabs and open braces: "  int f(void) {"
// becomes "int f(void)".
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '{')) s.remove_suffix(1);
  return s;
}

// The child's end whichever way it goes: nothing of the server's exit
// handlers runs there.
void child_exit(int status, void*) { _exit(status); }

}  // namespace

// A function whose scope is a type body is a method, or a constructor when it bears the scope's
// name. For example, function "point" inside struct "point" gives 9.
int lsp_symbol_kind(char kind, char outer, bool same_name) {
  switch (kind) {
  case TAG_FUNCTION:
    if (is_type_body(outer))
      return same_name ? SK_CONSTRUCTOR : SK_METHOD;
    return SK_FUNCTION;
  case TAG_PROTOTYPE:
  case TAG_LABEL:
    return SK_FUNCTION;
  case TAG_MACRO:
    return SK_CONSTANT;
  case TAG_STRUCT:
  case TAG_UNION:
    return SK_STRUCT;
  case TAG_ENUM:
    return SK_ENUM;
  case TAG_ENUMERATOR:
    return SK_ENUM_MEMBER;
  case TAG_TYPEDEF:
    return SK_TYPE_PARAMETER;
  case TAG_CLASS:
    return SK_CLASS;
  case TAG_MEMBER:
    return SK_FIELD;
  case TAG_NAMESPACE:
    return SK_NAMESPACE;
  case TAG_INTERFACE:
    return SK_INTERFACE;
  default:
    return SK_VARIABLE;
  }
}

// Unlike lsp_symbol_kind, no scope is given, so a function is never a method or a constructor
// here.
int lsp_completion_kind(char kind) {
  switch (kind) {
  case TAG_FUNCTION:
  case TAG_PROTOTYPE:
  case TAG_LABEL:
    return CK_FUNCTION;
  case TAG_MACRO:
    return CK_CONSTANT;
  case TAG_STRUCT:
  case TAG_UNION:
    return CK_STRUCT;
  case TAG_ENUM:
    return CK_ENUM;
  case TAG_ENUMERATOR:
    return CK_ENUM_MEMBER;
  case TAG_TYPEDEF:
    return CK_TYPE_PARAMETER;
  case TAG_CLASS:
    return CK_CLASS;
  case TAG_MEMBER:
    return CK_FIELD;
  case TAG_NAMESPACE:
    return CK_MODULE;
  case TAG_INTERFACE:
    return CK_INTERFACE;
  default:
    return CK_VARIABLE;
  }
}

// The scan runs in a child, so a scanner that fails or exits costs only the child. Success needs
// the child to exit with 0 and its bytes to decode into `rec`.
bool lsp_scan_buffer(const std::string& path, std::string_view text, file_record* rec) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  // The pid is taken before the fork so the child can tell if the parent died before prctl took
  // effect, when no death signal would ever come.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(1);
    on_exit(child_exit, nullptr);  // a fatal of the scanner ends here at once
    close(fds[0]);
    scan_result res;
    // Exit 3 marks a failed scan and 1 a failed write; the parent only tests for 0.
    if (!scan_text(path, text, &res))
      _exit(3);
    const std::string out = codec_file_encode(res.rec);
    size_t done = 0;
    // A write may be partial or interrupted: EINTR retries, and a zero or failing write ends the
    // child.
    while (done < out.size()) {
      const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        _exit(1);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  // The parent must close its write end, or fd_read_all would never see end of file after the
  // child exits.
  close(fds[1]);
  std::string data;
  fd_read_all(fds[0], &data);  // a short read shows as a record that does not decode
  close(fds[0]);
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && codec_file_decode(data, rec);
}

lsp_json lsp_outline(const file_record& rec, std::string_view text, lsp_encoding enc) {
  const lsp_lines lines(text);
  const size_t n = rec.defs.size();
  // Each definition's children; a scope that does not come before its
  // definition is taken as none, so that the tree has no cycle.
  std::vector<std::vector<size_t>> children(n);
  std::vector<size_t> roots;
  for (size_t i = 0; i < n; ++i) {
    // Example: defs [struct S with scope -1, member x with scope 0] give children[0] = {1} and
    // roots = {0}.
    const int s = rec.defs[i].scope;
    if (s >= 0 && static_cast<size_t>(s) < i)
      children[static_cast<size_t>(s)].push_back(i);
    else
      roots.push_back(i);
  }
  // Built bottom up: a definition's children come after it, so a pass from
  // the last one finds every child made.
  std::vector<lsp_json> made(n);
  for (size_t k = n; k-- > 0;) {
    const file_def& d = rec.defs[k];
    // The scope is checked by the same rule as the tree, so the outer kind agrees with where the
    // symbol sits.
    const int s = d.scope >= 0 && static_cast<size_t>(d.scope) < k ? d.scope : -1;
    const char outer = s >= 0 ? rec.defs[static_cast<size_t>(s)].kind : 0;
    const bool same = s >= 0 && rec.defs[static_cast<size_t>(s)].name == d.name;
    const int first = d.line - 1;
    const int last = d.end >= d.line ? d.end - 1 : first;
    const std::string_view head = lines.line(first);
    lsp_json sym = {
        {"name", std::string(d.name)},
        {"detail", std::string(trimmed(head))},
        {"kind", lsp_symbol_kind(d.kind, outer, same)},
        {"range",
         {{"start", {{"line", first}, {"character", 0}}},
          {"end", {{"line", last}, {"character", lsp_units(lines.line(last), SIZE_MAX, enc)}}}}},
        {"selectionRange", name_range(head, d.name, first, enc)},
    };
    if (!children[k].empty()) {
      lsp_json kids = lsp_json::array();
      // Each index sits in exactly one children list or in roots, so each made symbol is moved out
      // once.
      for (size_t c : children[k]) kids.push_back(std::move(made[c]));
      sym["children"] = std::move(kids);
    }
    made[k] = std::move(sym);
  }
  lsp_json out = lsp_json::array();
  for (size_t r : roots) out.push_back(std::move(made[r]));
  return out;
}

// Lower is better: 0 exact, 1 same but ASCII case, 2 prefix, 3 prefix but case, 4 the query as a
// subsequence sharing the first letter, -1 no match. For example, "get_buf" with query "gb" gives
// 4.
int lsp_match_rank(std::string_view name, std::string_view query) {
  if (query.empty() || name.empty())
    return -1;
  if (name == query)
    return 0;
  bool same_but_case = name.size() == query.size();
  for (size_t i = 0; same_but_case && i < name.size(); ++i)
    same_but_case = lower(name[i]) == lower(query[i]);
  if (same_but_case)
    return 1;
  // substr clamps, so a name shorter than the query compares whole and fails.
  if (name.substr(0, query.size()) == query)
    return 2;
  bool prefix_but_case = name.size() >= query.size();
  for (size_t i = 0; prefix_but_case && i < query.size(); ++i)
    prefix_but_case = lower(name[i]) == lower(query[i]);
  if (prefix_but_case)
    return 3;
  // Both are non-empty here, so the first bytes exist.
  if (lower(name[0]) != lower(query[0]))
    return -1;
  size_t q = 0;
  for (size_t i = 0; i < name.size() && q < query.size(); ++i) {
    if (lower(name[i]) == lower(query[q]))
      ++q;
  }
  return q == query.size() ? 4 : -1;
}

// Lists the query's first three or fewer characters in every ASCII case combination, original
// first. For example, "a1b" gives "a1b", "A1b", "a1B", "A1B"; that makes 2^letters strings, at
// most 8.
std::vector<std::string> lsp_case_prefixes(std::string_view query) {
  const size_t n = query.size() < 3 ? query.size() : 3;
  std::vector<std::string> out = {std::string(query.substr(0, n))};
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(query[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter)
      continue;
    const size_t have = out.size();
    for (size_t k = 0; k < have; ++k) {
      std::string other = out[k];
      // XOR with 0x20 flips the case of an ASCII letter.
      other[i] = static_cast<char>(c ^ 0x20);
      out.push_back(std::move(other));
    }
  }
  return out;
}

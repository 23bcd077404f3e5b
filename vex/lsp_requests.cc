/*
 * Answers the language-server requests that read the index. Each handler resolves the request's
 * document to a root-relative path and its text, taking the editor's open copy before the file on
 * disk. When a request needs a name, the handler then finds the word under the position, queries
 * the workspace's query_index, and turns the hits into protocol JSON. lsp_document_of, lsp_point
 * and lsp_word build on one another, each adding one step, and set an early answer that handlers
 * return as is. Hits become places, which locations sorts and deduplicates, and any index failure
 * becomes the same internal-error answer.
 */
#include "vex/lsp_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "scanner/tag_record.h"
#include "vex/files.h"
#include "vex/lsp_symbols.h"
#include "vex/output.h"

namespace {

// The bytes of a regular file; false when it cannot be read as one.
bool read_file(const std::string& path, std::string* out) {
  // O_NONBLOCK keeps open from waiting on a FIFO named by the URI; the S_ISREG check that follows
  // then refuses anything but a regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // The output is cleared only once the checks pass; a read error midway leaves a partial text in
  // it alongside the false result.
  out->clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(fd);
  // n is 0 only when the loop stopped at end of file; a negative n from a failed read gives false.
  return n == 0;
}

// The most names a workspace search ranks at each step: a bound on its
// memory and time when the query is one letter.
constexpr size_t kCandidatesMax = 50000;

// A found place, sortable by path, line and column.
struct place {
  // path, line and column exist only to order and deduplicate; json is the Location actually sent.
  std::string path;
  int line = 0;
  int column = 0;
  lsp_json json;
  // Comparison ignores json, so two hits at the same path, line and column collapse into one in
  // locations.
  bool operator<(const place& o) const {
    return std::tie(path, line, column) < std::tie(o.path, o.line, o.column);
  }
  bool operator==(const place& o) const {
    return path == o.path && line == o.line && column == o.column;
  }
};

// The column comes back from lsp_name_range as a side output, so several hits on one line sort by
// where the name falls in it.
place location(const lsp_workspace& w, const query_hit& h) {
  place p;
  p.path = h.path;
  p.line = h.line;
  p.json = {{"uri", lsp_root_uri(w, h.path)},
            {"range", lsp_name_range(w, h.text, h.name, h.line, &p.column)}};
  return p;
}

// Sorted by path and line, each place once, the places in `first` (the
// file asked from) before the others.
lsp_json locations(std::vector<place> ps, const std::string& first = "") {
  // Sorting first puts equal places next to each other, which unique needs to drop the repeats.
  std::sort(ps.begin(), ps.end());
  ps.erase(std::unique(ps.begin(), ps.end()), ps.end());
  // stable_partition moves the asking file's places to the front and keeps the path, line and
  // column order within both groups.
  std::stable_partition(ps.begin(), ps.end(), [&](const place& p) { return p.path == first; });
  lsp_json out = lsp_json::array();
  for (place& p : ps) out.push_back(std::move(p.json));
  return out;
}

// The definitions of `name` of the kinds `kinds` (query_index::defs), or
// when there are none of the kinds `otherwise`.
bool find_defs(lsp_workspace& w, const std::string& name, const char* kinds, const char* otherwise,
               std::vector<query_hit>* out) {
  // Hits from both queries gather in `out`, so the fallback runs only when the first query added
  // nothing to an empty vector; a false from either query means the index could not be read.
  auto keep = [&](const query_hit& h) { out->push_back(h); };
  if (!w.ix->defs(name, false, kinds, keep))
    return false;
  return !out->empty() || otherwise == nullptr || w.ix->defs(name, false, otherwise, keep);
}

// Picks the Markdown fence language for hover text from the text after the last dot. For example,
// "x.tar.cc" gives "cc" and so "cpp"; no dot, or any unlisted extension, gives "c".
const char* fence_language(const std::string& path) {
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "java")
    return "java";
  if (ext == "s" || ext == "S")
    return "asm";
  if (ext == "cc" || ext == "cpp" || ext == "cxx" || ext == "hxx" || ext == "c++" || ext == "C" ||
      ext == "H")
    return "cpp";
  return "c";
}

// Only spaces and tabs at the two ends are removed; inner whitespace and other characters stay.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

lsp_answer lsp_failure(int code, std::string text) {
  lsp_answer a;
  a.code = code;
  a.text = std::move(text);
  return a;
}

lsp_answer lsp_index_failed() {
  return lsp_failure(LSP_INTERNAL_ERROR, "cannot read the index; see the server's log");
}

// Both ends share one line, so the range cannot span lines.
lsp_json lsp_range(int line, int b, int e) {
  return {{"start", {{"line", line}, {"character", b}}},
          {"end", {{"line", line}, {"character", e}}}};
}

lsp_json lsp_name_range(const lsp_workspace& w, std::string_view text, std::string_view name,
                        int lineno, int* column) {
  // lsp_find_name gives a byte offset, and lsp_units turns byte offsets into the client's units.
  const size_t at = lsp_find_name(text, name);
  const int b = at == std::string_view::npos ? 0 : lsp_units(text, at, w.enc);
  const int e = at == std::string_view::npos ? 0 : lsp_units(text, at + name.size(), w.enc);
  if (column != nullptr)
    *column = b;
  return lsp_range(lineno - 1, b, e);
}

bool lsp_document_of(const lsp_workspace& w, const lsp_json& params, lsp_cursor* c,
                     lsp_answer* err) {
  const lsp_json* td = lsp_object(params, "textDocument");
  if (td == nullptr || !lsp_string(*td, "uri", &c->uri)) {
    *err = lsp_failure(LSP_INVALID_PARAMS, "no textDocument.uri");
    return false;
  }
  if (!lsp_root_path(w, c->uri, &c->rel)) {
    *err = lsp_failure(LSP_INVALID_PARAMS,
                       "'" + c->uri + "' is not a file under the index root '" + w.spelled + "'");
    return false;
  }
  // An open document's text wins, so positions match unsaved edits; a closed one is read by its
  // root-relative path, which relies on the process running in the root.
  if (const lsp_document* d = w.docs->find(c->uri)) {
    c->text = d->text;
  } else if (!read_file(c->rel, &c->text)) {
    *err = lsp_failure(LSP_INVALID_PARAMS, "cannot read '" + c->uri + "'");
    return false;
  }
  return true;
}

lsp_answer lsp_result(lsp_json result) {
  lsp_answer a;
  a.result = std::move(result);
  return a;
}

// True only when a name was found; on false, `*out` holds either lsp_point's error or a successful
// `none`, so callers simply return it.
bool lsp_word(const lsp_workspace& w, const lsp_json& params, lsp_cursor* c, lsp_json none,
              lsp_answer* out) {
  if (!lsp_point(w, params, c, out))
    return false;
  if (!c->name.empty())
    return true;
  *out = lsp_result(std::move(none));
  return false;
}

bool lsp_point(const lsp_workspace& w, const lsp_json& params, lsp_cursor* c, lsp_answer* err) {
  if (!lsp_document_of(w, params, c, err))
    return false;
  const lsp_json* pos = lsp_object(params, "position");
  int64_t line = 0, ch = 0;
  // Missing, non-integer or negative coordinates are refused; a line past the end is not.
  if (pos == nullptr || !lsp_int(*pos, "line", &line) || !lsp_int(*pos, "character", &ch) ||
      line < 0 || ch < 0) {
    *err = lsp_failure(LSP_INVALID_PARAMS, "no valid position");
    return false;
  }
  const lsp_lines lines(c->text);
  // Past the last line the cursor keeps an empty name, so lsp_word answers `none` instead of an
  // error.
  if (line >= lines.count())
    return true;  // past the end: no name
  c->line = static_cast<int>(line);
  c->row = lines.line(c->line);
  // lsp_byte maps the client's character offset, in w.enc units, to a byte within the row.
  c->at = lsp_byte(c->row, ch, w.enc);
  c->name = lsp_name_at(c->row, c->at, &c->name_start);
  return true;
}

bool lsp_root_path(const lsp_workspace& w, const std::string& uri, std::string* rel) {
  std::string path;
  if (!lsp_uri_path(uri, &path))
    return false;
  // The system's root is tried, then the client's spelling; either may prefix the URI's path.
  for (const std::string* root : {&w.root, &w.spelled}) {
    // The prefix must end at a slash, so "/r" does not match "/rx/a.c"; a root of "/" is used as
    // is to avoid "//".
    const std::string dir = *root == "/" ? *root : *root + "/";
    if (root->empty() || path.compare(0, dir.size(), dir) != 0)
      continue;
    // The tests show files_normalize refusing an empty remainder and one that climbs out with
    // "..".
    if (files_normalize(path.substr(dir.size()), rel))
      return true;
  }
  return false;
}

std::string lsp_root_uri(const lsp_workspace& w, const std::string& rel) {
  // Built from the client's spelling, so the URIs sent are in the form the client uses.
  return lsp_path_uri(w.spelled == "/" ? "/" + rel : w.spelled + "/" + rel);
}

lsp_answer lsp_definition(lsp_workspace& w, const lsp_json& params, bool declaration) {
  lsp_cursor c;
  lsp_answer early;
  // nullptr as `none` makes the answer null when the cursor is on no name.
  if (!lsp_word(w, params, &c, nullptr, &early))
    return early;
  std::vector<query_hit> hits;
  const std::string proto(1, TAG_PROTOTYPE);
  // A definition asks for kinds "" with prototypes as the fallback; a declaration reverses that
  // order.
  if (!find_defs(w, std::string(c.name), declaration ? proto.c_str() : "",
                 declaration ? "" : proto.c_str(), &hits))
    return lsp_index_failed();
  std::vector<place> ps;
  for (const query_hit& h : hits) ps.push_back(location(w, h));
  // Places in the asking file come first.
  return lsp_result(locations(std::move(ps), c.rel));
}

lsp_answer lsp_references(lsp_workspace& w, const lsp_json& params) {
  lsp_cursor c;
  lsp_answer early;
  if (!lsp_word(w, params, &c, lsp_json::array(), &early))
    return early;
  bool with_decl = false;
  if (const lsp_json* ctx = lsp_object(params, "context"))
    lsp_bool(*ctx, "includeDeclaration", &with_decl);
  const std::string name(c.name);
  std::vector<query_hit> uses, decls, protos;
  auto into = [](std::vector<query_hit>* v) {
    return [v](const query_hit& h) { v->push_back(h); };
  };
  // Prototypes are always fetched, to filter the uses; other definitions are fetched only when
  // includeDeclaration is true.
  if (!w.ix->uses(name, false, true, true, into(&uses)) ||
      !w.ix->defs(name, false, std::string(1, TAG_PROTOTYPE), into(&protos)) ||
      (with_decl && !w.ix->defs(name, false, "", into(&decls))))
    return lsp_index_failed();
  // A prototype is a declaration: shown only with the declarations, even
  // where the index holds it as a use of the name as well.
  std::set<std::pair<std::string, int>> proto_at;
  // Keyed by path and line alone, so any use on a prototype's line is dropped unless declarations
  // are asked for.
  for (const query_hit& h : protos) proto_at.emplace(h.path, h.line);
  std::vector<place> ps;
  for (const query_hit& h : uses) {
    if (with_decl || proto_at.count({h.path, h.line}) == 0)
      ps.push_back(location(w, h));
  }
  if (with_decl) {
    // A place found by more than one query is kept once by locations.
    for (const auto* v : {&decls, &protos}) {
      for (const query_hit& h : *v) ps.push_back(location(w, h));
    }
  }
  // Without a `first` path, the result is ordered purely by path, line and column.
  return lsp_result(locations(std::move(ps)));
}

lsp_answer lsp_hover(lsp_workspace& w, const lsp_json& params) {
  lsp_cursor c;
  lsp_answer early;
  if (!lsp_word(w, params, &c, nullptr, &early))
    return early;
  std::vector<query_hit> hits;
  const std::string proto(1, TAG_PROTOTYPE);
  // Definitions are asked for first, and prototypes only when there are none.
  if (!find_defs(w, std::string(c.name), "", proto.c_str(), &hits))
    return lsp_index_failed();
  if (hits.empty())
    return lsp_result(nullptr);
  // Hits in the asking file move first; the rest keep the index's order.
  std::stable_partition(hits.begin(), hits.end(),
                        [&](const query_hit& h) { return h.path == c.rel; });
  constexpr size_t kShown = 3;
  std::string md;
  for (size_t i = 0; i < hits.size() && i < kShown; ++i) {
    const query_hit& h = hits[i];
    if (i > 0)
      md += "\n---\n";
    md += std::string("```") + fence_language(h.path) + "\n" + std::string(trimmed(h.text)) +
          "\n```\n" + out_type_name(h.def_kind) + " in `" + h.path + ":" + std::to_string(h.line) +
          "`";
  }
  // With five hits, for example, three blocks are shown followed by "(2 more)".
  if (hits.size() > kShown)
    md += "\n\n(" + std::to_string(hits.size() - kShown) + " more)";
  // The range covers the whole name under the cursor, converted from bytes into the client's
  // units.
  const int b = lsp_units(c.row, c.name_start, w.enc);
  const int e = lsp_units(c.row, c.name_start + c.name.size(), w.enc);
  return lsp_result(
      {{"contents", {{"kind", "markdown"}, {"value", md}}}, {"range", lsp_range(c.line, b, e)}});
}

lsp_answer lsp_completion(lsp_workspace& w, const lsp_json& params) {
  lsp_cursor c;
  lsp_answer err;
  if (!lsp_point(w, params, &c, &err))
    return err;
  // The part of the name before the cursor.
  const std::string prefix = c.name.empty() || c.name_start > c.at
                                 ? std::string()
                                 : std::string(c.row.substr(c.name_start, c.at - c.name_start));
  lsp_json items = lsp_json::array();
  // An empty prefix gets an empty list marked incomplete, so the client asks again as typing goes
  // on.
  if (prefix.empty())
    return lsp_result({{"isIncomplete", true}, {"items", std::move(items)}});
  // The first names bytewise, a few more than are shown; those the tree
  // defines are offered, with their kinds.
  std::vector<std::string> names;
  bool cut = false;
  if (!w.ix->names(prefix, [&](std::string_view n) {
        names.emplace_back(n);
        // Collection stops at ten times the shown maximum, 2000 names, and `cut` then marks the
        // answer incomplete.
        cut = names.size() >= LSP_COMPLETIONS_MAX * 10;
        return !cut;
      }))
    return lsp_index_failed();
  // Sorting and unique give each label only once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string& n : names) {
    // Names the tree does not define (kind 0) are skipped, so 2000 names may still yield fewer
    // than 200 items.
    if (items.size() >= LSP_COMPLETIONS_MAX) {
      cut = true;
      break;
    }
    char kind = 0;
    if (!w.ix->defined_kind(n, &kind))
      return lsp_index_failed();
    if (kind != 0)
      items.push_back(
          {{"label", n}, {"kind", lsp_completion_kind(kind)}, {"detail", out_type_name(kind)}});
  }
  return lsp_result({{"isIncomplete", cut}, {"items", std::move(items)}});
}

lsp_answer lsp_document_symbol(lsp_workspace& w, const lsp_json& params) {
  lsp_cursor c;
  lsp_answer err;
  if (!lsp_document_of(w, params, &c, &err))
    return err;
  file_record rec;
  // The editor's current text is scanned rather than the index; a failed scan answers an empty
  // list, not an error.
  if (!lsp_scan_buffer(c.rel, c.text, &rec))
    return lsp_result(lsp_json::array());
  return lsp_result(lsp_outline(rec, c.text, w.enc));
}

lsp_answer lsp_workspace_symbol(lsp_workspace& w, const lsp_json& params) {
  std::string query;
  if (!lsp_string(params, "query", &query))
    return lsp_failure(LSP_INVALID_PARAMS, "no query");
  lsp_json out = lsp_json::array();
  if (query.empty())
    return lsp_result(std::move(out));
  // The names that match are chosen from the names alone, best first; the
  // definitions are looked up only for as many as are shown. The prefixes
  // come first, and names that only hold the query as a subsequence when
  // the prefixes give too few.
  std::set<std::string> tried;
  // Gathers the names under each prefix that lsp_match_rank accepts (rank 0 or more), stopping
  // once kCandidatesMax are found. The tuples then sort by rank, then by shorter length, then
  // bytewise.
  auto search = [&](const std::vector<std::string>& prefixes) {
    std::vector<std::tuple<int, size_t, std::string>> found;
    for (const std::string& p : prefixes) {
      const bool ok = w.ix->names(p, [&](std::string_view n) {
        const int r = lsp_match_rank(n, query);
        if (r >= 0)
          found.emplace_back(r, n.size(), std::string(n));
        return found.size() < kCandidatesMax;
      });
      if (!ok)
        return false;
    }
    std::sort(found.begin(), found.end());
    // The definitions of the best names not yet tried, as many names at a
    // time as can be shown (one pass over the index for them all), until
    // enough are shown; a name only used somewhere has none.
    for (size_t at = 0; out.size() < LSP_SYMBOLS_MAX && at < found.size();) {
      std::vector<std::string> batch;
      for (; at < found.size() && batch.size() < LSP_SYMBOLS_MAX; ++at) {
        if (tried.insert(std::get<2>(found[at])).second)
          batch.push_back(std::get<2>(found[at]));
      }
      std::map<std::string, std::vector<query_hit>> defs;
      if (!w.ix->defs_of(batch, "", [&](const query_hit& h) { defs[h.name].push_back(h); }))
        return false;
      for (const std::string& name : batch) {
        // defs[name] yields an empty list for a name with no definition, which adds nothing.
        for (const query_hit& h : defs[name]) {
          if (out.size() >= LSP_SYMBOLS_MAX)
            break;
          out.push_back({{"name", h.name},
                         {"kind", lsp_symbol_kind(h.def_kind)},
                         {"location", location(w, h).json}});
        }
      }
    }
    return true;
  };
  if (!search(lsp_case_prefixes(query)))
    return lsp_index_failed();
  // When fewer than the maximum were found, the prefixes of the first character alone are
  // searched. A one-character query already used those prefixes, so it skips this pass.
  if (out.size() < LSP_SYMBOLS_MAX && query.size() > 1 &&
      !search(lsp_case_prefixes(query.substr(0, 1))))
    return lsp_index_failed();
  return lsp_result(std::move(out));
}

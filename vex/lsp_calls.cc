// The call hierarchy: the functions defined under the cursor, the places
// that call one, and the names its body calls, from the index's uses (each
// with the function it stands in) and bodies.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "scanner/tag_record.h"
#include "vex/lsp_requests.h"
#include "vex/lsp_symbols.h"

namespace {

// The kinds a call hierarchy starts from: what has a body that calls, or
// is called.
const char kCallable[] = {TAG_FUNCTION, TAG_MACRO, TAG_LABEL, '\0'};

// A CallHierarchyItem for the definition `name` of kind `kind` in `path`
// from line `line` to `end` (from 1); `data` keeps what the server needs
// when the client hands the item back.
lsp_json item(const lsp_workspace& w, const std::string& name, char kind, const std::string& path,
              int line, int end) {
  if (end < line)
    end = line;
  std::vector<std::string> texts;
  query_read_lines(path, {line, end}, &texts);
  const lsp_json sel = lsp_name_range(w, texts[0], name, line);
  return {
      {"name", name},
      {"kind", lsp_symbol_kind(kind)},
      {"detail", path + ":" + std::to_string(line)},
      {"uri", lsp_root_uri(w, path)},
      {"range",
       {{"start", {{"line", line - 1}, {"character", 0}}},
        {"end", {{"line", end - 1}, {"character", lsp_units(texts[1], SIZE_MAX, w.enc)}}}}},
      {"selectionRange", sel},
      {"data", {{"name", name}, {"path", path}, {"line", line}, {"end", end}}},
  };
}

lsp_json item(const lsp_workspace& w, const query_hit& d) {
  return item(w, d.name, d.def_kind, d.path, d.line, d.end);
}

// What an item the client hands back names: the definition's name, file
// and lines, from its data (else from its URI and range).
struct item_ref {
  std::string name;
  std::string path;
  int line = 0, end = 0;
};

bool item_of(const lsp_workspace& w, const lsp_json& params, item_ref* r) {
  const lsp_json* it = lsp_object(params, "item");
  if (it == nullptr || !lsp_string(*it, "name", &r->name))
    return false;
  const lsp_json* data = lsp_object(*it, "data");
  int64_t line = 0, end = 0;
  if (data != nullptr && lsp_string(*data, "path", &r->path) && lsp_int(*data, "line", &line) &&
      lsp_int(*data, "end", &end)) {
  } else {
    std::string uri;
    const lsp_json* rg = lsp_object(*it, "range");
    const lsp_json* s = rg != nullptr ? lsp_object(*rg, "start") : nullptr;
    const lsp_json* e = rg != nullptr ? lsp_object(*rg, "end") : nullptr;
    if (!lsp_string(*it, "uri", &uri) || !lsp_root_path(w, uri, &r->path) || s == nullptr ||
        e == nullptr || !lsp_int(*s, "line", &line) || !lsp_int(*e, "line", &end))
      return false;
    ++line, ++end;
  }
  if (line < 1 || end < line || line > INT32_MAX || end > INT32_MAX)
    return false;
  r->line = static_cast<int>(line);
  r->end = static_cast<int>(end);
  return true;
}

// The definition of `name` to show for a call in `path`, among `defs` (the
// definitions of the names called, by name): the one in that file when
// there is one, else the first; nullptr when the tree has none.
const query_hit* callee_def(const std::map<std::string, std::vector<query_hit>>& defs,
                            const std::string& name, const std::string& path) {
  auto it = defs.find(name);
  if (it == defs.end() || it->second.empty())
    return nullptr;
  const std::vector<query_hit>& ds = it->second;
  auto here =
      std::find_if(ds.begin(), ds.end(), [&](const query_hit& h) { return h.path == path; });
  return here != ds.end() ? &*here : &ds.front();
}

}  // namespace

lsp_answer lsp_prepare_calls(lsp_workspace& w, const lsp_json& params) {
  lsp_cursor c;
  lsp_answer early;
  if (!lsp_word(w, params, &c, nullptr, &early))
    return early;
  std::vector<query_hit> defs;
  if (!w.ix->defs(std::string(c.name), false, kCallable,
                  [&](const query_hit& h) { defs.push_back(h); }))
    return lsp_index_failed();
  if (defs.empty())
    return lsp_result(nullptr);
  // The definition under the cursor first, then the others of its file.
  std::stable_sort(defs.begin(), defs.end(), [&](const query_hit& a, const query_hit& b) {
    auto key = [&](const query_hit& h) {
      return std::make_pair(h.path != c.rel, !(h.line <= c.line + 1 && c.line + 1 <= h.end));
    };
    return key(a) < key(b);
  });
  lsp_json out = lsp_json::array();
  for (const query_hit& d : defs) out.push_back(item(w, d));
  return lsp_result(std::move(out));
}

lsp_answer lsp_incoming_calls(lsp_workspace& w, const lsp_json& params) {
  item_ref r;
  if (!item_of(w, params, &r))
    return lsp_failure(LSP_INVALID_PARAMS, "no valid call hierarchy item");
  // The references to the name, grouped by the function they stand in.
  using caller_key = std::tuple<std::string, int, std::string>;  // path, line, name
  std::map<caller_key, lsp_json> ranges;
  const bool ok = w.ix->uses(r.name, false, true, false, [&](const query_hit& h) {
    if (h.caller.empty())
      return;  // at file level: no function calls it
    lsp_json& rs = ranges[{h.path, h.caller_line, h.caller}];
    if (rs.is_null())
      rs = lsp_json::array();
    rs.push_back(lsp_name_range(w, h.text, h.name, h.line));
  });
  if (!ok)
    return lsp_index_failed();
  // The callers' definitions, for their kinds and extents: one lookup.
  std::set<std::string> callers;
  for (const auto& [key, rs] : ranges) callers.insert(std::get<2>(key));
  std::map<std::string, std::vector<query_hit>> defs_of;
  if (!w.ix->defs_of(std::vector<std::string>(callers.begin(), callers.end()), "",
                     [&](const query_hit& h) { defs_of[h.name].push_back(h); }))
    return lsp_index_failed();
  lsp_json out = lsp_json::array();
  for (auto& [key, rs] : ranges) {
    const auto& [path, line, caller] = key;
    char kind = TAG_FUNCTION;
    int end = line;
    for (const query_hit& d : defs_of[caller]) {
      if (d.path == path && d.line == line) {
        kind = d.def_kind;
        end = d.end;
      }
    }
    out.push_back({{"from", item(w, caller, kind, path, line, end)}, {"fromRanges", rs}});
  }
  return lsp_result(std::move(out));
}

lsp_answer lsp_outgoing_calls(lsp_workspace& w, const lsp_json& params) {
  item_ref r;
  if (!item_of(w, params, &r))
    return lsp_failure(LSP_INVALID_PARAMS, "no valid call hierarchy item");
  // The names the item's body references, in the order first met, each
  // with the places in the body.
  std::vector<std::string> order;
  std::map<std::string, lsp_json> ranges;
  std::set<std::string> called;  // the names called at least once (not only named)
  const bool ok = w.ix->callees({r.name}, [&](const query_hit& h) {
    if (h.path != r.path || h.line < r.line || h.line > r.end)
      return;  // the body of another definition of the same name
    lsp_json& rs = ranges[h.name];
    if (rs.is_null()) {
      rs = lsp_json::array();
      order.push_back(h.name);
    }
    rs.push_back(lsp_name_range(w, h.text, h.name, h.line));
    if (h.call)
      called.insert(h.name);
  });
  if (!ok)
    return lsp_index_failed();
  // The definitions of the names called (not only named: a constant or a
  // variable the body reads is no call), in one lookup.
  std::map<std::string, std::vector<query_hit>> defs;
  if (!w.ix->defs_of(std::vector<std::string>(called.begin(), called.end()), kCallable,
                     [&](const query_hit& h) { defs[h.name].push_back(h); }))
    return lsp_index_failed();
  lsp_json out = lsp_json::array();
  for (const std::string& name : order) {
    const query_hit* d = called.count(name) != 0 ? callee_def(defs, name, r.path) : nullptr;
    if (d != nullptr)  // else defined nowhere in the tree: nothing to go to
      out.push_back({{"to", item(w, *d)}, {"fromRanges", std::move(ranges[name])}});
  }
  return lsp_result(std::move(out));
}

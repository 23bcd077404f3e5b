#include "scanner/def_lookup.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/dbop.h"
#include "common/message.h"
#include "common/path.h"

namespace {

// The definitions handle: opened by the first lookup, then kept (never closed)
// for the rest of the run, which only reads it.
dbop_handle* defs = nullptr;

// The answer for every name asked so far. The database does not change during
// the run, and parsers ask the same names over and over, so each distinct name
// costs one btree probe. Heterogeneous lookup avoids building a string per
// question.
struct name_hash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
std::unordered_map<std::string, bool, name_hash, std::equal_to<>>* answers = nullptr;

void open_defs() {
  const char* dir = std::getenv("VDEFSDBPATH");
  if (dir == nullptr) dir = ".";
  // path_join's result lives in its static buffer; keep our own copy.
  std::string path = path_join(dir, "VDEFS", nullptr);
  defs = dbop_open(path.c_str(), DBOP_READ, 0, 0);
  if (defs == nullptr) fatal("'%s' not found.", path.c_str());
  answers = new std::unordered_map<std::string, bool, name_hash, std::equal_to<>>;
}

}  // namespace

int def_lookup(const char* name) {
  if (defs == nullptr) open_defs();
  std::string_view key(name);
  auto it = answers->find(key);
  if (it != answers->end()) return it->second ? 1 : 0;
  bool found = dbop_get(defs, name) != nullptr;
  answers->emplace(key, found);
  return found ? 1 : 0;
}

void def_lookup_reset() {
  if (defs != nullptr) dbop_close(defs);
  defs = nullptr;
  delete answers;
  answers = nullptr;
}

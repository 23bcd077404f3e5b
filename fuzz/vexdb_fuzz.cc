// Fuzzes vexdb's record loading and every command over the loaded database,
// and checks what the scans deliver against a model of the records:
//   - the whole-database scan gives the data of every record whose key does
//     not begin with a blank, in key order, each key's records all there;
//   - the key-only scan gives each such key once, in order;
//   - an exact or prefix scan gives the records of its key or prefix (only
//     the first one when the key begins with a blank: the others are hidden);
//   - dbop_get finds every stored key and no other;
//   - deleting by key, and by field through the scan, removes exactly the
//     records that match.
// The input is vexdb's standard input. Lines that vexdb refuses (ending the
// run on purpose) are left out, so the loader sees only lines it stores.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/dbop.h"
#include "dbtool/records.h"
#include "fuzz/fuzz_util.h"

namespace {

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The key of a stored data string: its first word, a leading blank included.
std::string key_of(const std::string& data) {
  size_t p = data[0] == ' ' ? 1 : 0;
  while (p < data.size() && !is_space(data[p])) ++p;
  return data.substr(0, p);
}

// The line as the loader sees it (line end stripped, cut at a NUL) when it
// would store it, else "".
std::string storable(const std::string& raw, bool had_newline) {
  std::string line = raw;
  if (had_newline && !line.empty() && line.back() == '\r')
    line.pop_back();
  line.resize(std::strlen(line.c_str()));
  if (line.empty() || (line[0] == ' ' && line.size() > 1 && line[1] == ' '))
    return "";
  size_t p = line[0] == ' ' ? 1 : 0;
  if (p >= line.size())
    return "";
  while (p < line.size() && !is_space(line[p])) ++p;
  if (p == line.size() || p == 0 || p > DBOP_KEY_MAX)
    return "";
  while (p < line.size() && is_space(line[p])) ++p;
  if (p == line.size())
    return "";
  return line;
}

// Number of white-space-separated fields of a data string.
size_t field_count(const std::string& data) {
  size_t n = 0;
  for (size_t p = 0; p < data.size();) {
    while (p < data.size() && is_space(data[p])) ++p;
    if (p == data.size())
      break;
    ++n;
    while (p < data.size() && !is_space(data[p])) ++p;
  }
  return n;
}

// Field n of a data string walked the way the field scan walks it.
std::string field_at(const std::string& data, size_t n) {
  size_t p = 0;
  for (size_t i = 0; i < n; ++i) {
    while (p < data.size() && !is_space(data[p])) ++p;
    while (p < data.size() && is_space(data[p])) ++p;
  }
  size_t e = p;
  while (e < data.size() && !is_space(data[e])) ++e;
  return data.substr(p, e - p);
}

[[noreturn]] void broken(const char* what, const std::string& about) {
  std::fprintf(stderr, "vexdb property broken: %s [%s]\n", what, about.c_str());
  std::abort();
}

using model = std::map<std::string, std::multiset<std::string>>;

bool hidden(const std::string& key) { return key[0] == ' '; }

// Collects a scan's strings until its end.
std::vector<std::string> scan(dbop_handle* h, const char* key, int flags) {
  std::vector<std::string> got;
  for (const char* p = dbop_first(h, key, nullptr, flags); p != nullptr; p = dbop_next(h)) {
    got.emplace_back(p);
    if (flags & DBOP_KEYS_ONLY) {
      const char* data = dbop_current_data(h);
      if (data == nullptr || key_of(data) != got.back())
        broken("current data of another key", p);
    }
  }
  return got;
}

void check_whole(dbop_handle* h, const model& m) {
  model got;
  std::string prev;
  for (const std::string& d : scan(h, nullptr, 0)) {
    std::string k = key_of(d);
    if (!prev.empty() && std::strcmp(prev.c_str(), k.c_str()) > 0)
      broken("out of key order", k);
    prev = k;
    got[k].insert(d);
  }
  model want;
  for (const auto& [k, ds] : m) {
    if (!hidden(k))
      want[k] = ds;
  }
  if (got != want)
    broken("whole scan differs", prev);

  std::vector<std::string> keys = scan(h, nullptr, DBOP_KEYS_ONLY);
  std::vector<std::string> want_keys;
  for (const auto& [k, ds] : want) want_keys.push_back(k);
  if (keys != want_keys)
    broken("key scan differs", prev);
}

void check_key(dbop_handle* h, const model& m, const std::string& key, bool prefix) {
  std::multiset<std::string> want;
  for (auto it = m.lower_bound(key); it != m.end() && it->first.compare(0, key.size(), key) == 0;
       ++it) {
    if (!prefix && it->first != key)
      break;
    want.insert(it->second.begin(), it->second.end());
  }
  std::vector<std::string> got = scan(h, key.c_str(), prefix ? DBOP_BY_PREFIX : 0);
  std::multiset<std::string> got_set(got.begin(), got.end());
  bool ok = hidden(key) ? (want.empty() ? got.empty() : got.size() == 1 && want.count(got[0]))
                        : got_set == want;
  if (!ok)
    broken(prefix ? "prefix scan differs" : "key scan differs", key);
  const char* d = dbop_get(h, key.c_str());
  bool stored = m.count(key) != 0;
  if ((d != nullptr) != stored || (d != nullptr && m.at(key).count(d) == 0)) {
    broken("get differs", key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzz_scratch_dir();
  static const std::string in_path = dir + "/records";
  static const std::string db_path = dir + "/btree";

  // Keep the storable lines, byte for byte as they came.
  std::string input(reinterpret_cast<const char*>(data), size), kept;
  model m;
  for (size_t p = 0; p < input.size();) {
    size_t nl = input.find('\n', p);
    bool had_newline = nl != std::string::npos;
    size_t end = had_newline ? nl : input.size();
    std::string line = storable(input.substr(p, end - p), had_newline);
    if (!line.empty()) {
      kept.append(input, p, end - p + (had_newline ? 1 : 0));
      m[key_of(line)].insert(line);
    }
    p = end + 1;
  }
  fuzz_write_file(in_path, reinterpret_cast<const uint8_t*>(kept.data()), kept.size());

  dbop_handle* h = dbop_open(db_path.c_str(), DBOP_CREATE, 0644, DBOP_DUPKEYS);
  if (h == nullptr)
    std::abort();
  FILE* in = std::fopen(in_path.c_str(), "rb");
  if (in == nullptr)
    std::abort();
  load_records(h, in);
  std::fclose(in);
  check_whole(h, m);

  // Every read command, over a few keys, prefixes and fields.
  list_records(h, nullptr, 0);
  list_records(h, nullptr, 1);
  list_records(h, nullptr, 2);
  size_t min_fields = SIZE_MAX;
  for (const auto& [k, ds] : m) {
    for (const std::string& d : ds) {
      if (!hidden(k))
        min_fields = std::min(min_fields, field_count(d));
    }
  }
  int checked = 0;
  for (const auto& [k, ds] : m) {
    if (++checked > 8)
      break;
    check_key(h, m, k, false);
    if (k.size() < DBOP_KEY_MAX)
      check_key(h, m, k + "\x01", false);
    for (size_t len = 1; len <= 3 && len <= k.size(); ++len) {
      std::string prefix = k.substr(0, len);
      check_key(h, m, prefix, true);
      list_records(h, prefix.c_str(), 0);
      list_records(h, prefix.c_str(), 2);
    }
    search_records(h, k.c_str(), 0);
    const std::string& d = *ds.begin();
    // A field scan ends the run when a record lacks the field: ask only for
    // fields that every visible record has.
    for (int n = 1; n <= 2; ++n) {
      if (min_fields != SIZE_MAX && min_fields > static_cast<size_t>(n) &&
          field_count(d) > static_cast<size_t>(n)) {
        search_records(h, field_at(d, static_cast<size_t>(n)).c_str(), n);
      }
    }
  }

  // Deleting by key, then by the second field of the first visible record.
  if (!m.empty()) {
    std::string k = m.begin()->first;
    delete_records(h, k.c_str(), 0);
    m.erase(k);
    check_key(h, m, k, false);
  }
  for (const auto& [k, ds] : m) {
    if (hidden(k) || min_fields == SIZE_MAX)
      continue;
    std::string value = field_at(*ds.begin(), 1);
    delete_records(h, value.c_str(), 1);
    for (auto it = m.begin(); it != m.end();) {
      if (!hidden(it->first)) {
        for (auto d = it->second.begin(); d != it->second.end();) {
          d = field_at(*d, 1) == value ? it->second.erase(d) : std::next(d);
        }
      }
      it = it->second.empty() ? m.erase(it) : std::next(it);
    }
    break;
  }
  check_whole(h, m);
  dbop_close(h);
  return 0;
}

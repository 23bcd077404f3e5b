// Fuzzes the language-map parser and the suffix match of the run loop, each
// against a direct model of its rules:
//   - a map is accepted exactly when its text, read as name ':' suffixes and
//     ',' between pairs, ends inside a suffix list;
//   - an accepted map gives back its text when its pairs are joined again;
//   - suffix_in_list answers 1 exactly when an entry of the list (from a '.'
//     on) begins with the suffix.
// The input, cut at its first NUL, is the map text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/options.h"
#include "scanner/run_loop.h"

namespace {

bool model_accepts(const std::string& map) {
  bool in_suffixes = false;
  for (char c : map) {
    if (c == ',') {
      if (!in_suffixes)
        return false;
      in_suffixes = false;
    } else if (c == ':') {
      if (in_suffixes)
        return false;
      in_suffixes = true;
    }
  }
  return in_suffixes;
}

int model_suffix_in_list(const std::string& suffix, const std::string& list) {
  for (size_t p = 0; p < list.size(); p = list.find('.', p + 1)) {
    if (list.compare(p, suffix.size(), suffix) == 0)
      return 1;
  }
  return 0;
}

[[noreturn]] void broken(const char* what, const std::string& map) {
  std::fprintf(stderr, "langmap property broken: %s in '%s'\n", what, map.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string map(reinterpret_cast<const char*>(data), size);
  map.resize(std::strlen(map.c_str()));
  bool ok = langmap_parse(map.c_str());
  if (ok != model_accepts(map))
    broken(ok ? "accepted a bad map" : "refused a good map", map);
  if (!ok)
    return 0;

  std::string joined;
  for (int i = 0; i < langmap_count; ++i) {
    if (i != 0)
      joined += ',';
    joined += std::string(langmap_pairs[i].lang) + ':' + langmap_pairs[i].suffixes;
  }
  if (joined != map)
    broken("pairs do not give the text back", map);

  // Every '.'-led piece of the map, and its first two bytes, as a suffix.
  std::vector<std::string> suffixes;
  for (size_t p = map.find('.'); p != std::string::npos; p = map.find('.', p + 1)) {
    size_t end = map.find_first_of(".,:", p + 1);
    std::string s = map.substr(p, end == std::string::npos ? std::string::npos : end - p);
    suffixes.push_back(s);
    if (s.size() > 2)
      suffixes.push_back(s.substr(0, 2));
    if (suffixes.size() > 64)
      break;
  }
  for (int i = 0; i < langmap_count; ++i) {
    for (const std::string& s : suffixes) {
      if (suffix_in_list(s.c_str(), langmap_pairs[i].suffixes) !=
          model_suffix_in_list(s, langmap_pairs[i].suffixes)) {
        broken("suffix_in_list differs", map);
      }
    }
  }
  return 0;
}

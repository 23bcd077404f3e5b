#include "common/dbscan.h"

#include <algorithm>
#include <cstring>

#include "common/message.h"

void dbscan_start(dbscan* s, const char* key, const regex_t* filter, int flags, off_t file_size) {
  if (key == nullptr)
    flags &= ~DBOP_BY_PREFIX;
  s->flags = flags;
  s->filter = filter;
  s->key[0] = '\0';
  s->keylen = 0;
  if (key != nullptr) {
    size_t len = std::strlen(key);
    if (len > DBOP_KEY_MAX)
      fatal("primary key too long.");
    std::memcpy(s->key, key, len + 1);
    s->keylen = (flags & DBOP_BY_PREFIX) ? len : len + 1;
  }
  // At most one step per 4 bytes of the file: a record takes more room than
  // that in any page.
  s->steps_left = static_cast<size_t>(std::max<off_t>(file_size, 0)) / 4 + 1024;
  s->has_last = false;
}

bool dbscan_in(const dbscan* s, const void* key, size_t len) {
  if (s->flags & DBOP_BY_PREFIX)
    return len >= s->keylen && std::memcmp(key, s->key, s->keylen) == 0;
  return len == s->keylen && std::memcmp(key, s->key, s->keylen) == 0;
}

bool dbscan_matches(const dbscan* s, const char* key) {
  return s->filter == nullptr || regexec(s->filter, key, 0, nullptr, 0) == 0;
}

bool dbscan_step_ok(dbscan* s, const void* key, size_t len) {
  if (s->steps_left == 0)
    return false;
  --s->steps_left;
  const char* p = static_cast<const char*>(key);
  if (s->has_last) {
    // The library's order: the bytes compared as unsigned, then the shorter
    // key first.
    size_t n = std::min(s->last.size(), len);
    int c = n == 0 ? 0 : std::memcmp(s->last.data(), p, n);
    if (c > 0 || (c == 0 && s->last.size() > len))
      return false;
    if (c == 0 && s->last.size() == len)
      return true;  // the same key again
  }
  s->last.assign(p == nullptr ? "" : p, p == nullptr ? 0 : len);
  s->has_last = true;
  return true;
}

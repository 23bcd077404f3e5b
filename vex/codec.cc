#include "vex/codec.h"

#include <zstd.h>

#include <algorithm>
#include <climits>

#include "scanner/tag_record.h"

namespace {

// The first byte of a stored record: its layout, zstd-compressed.
constexpr unsigned char kFileVersion = 2;
constexpr int kZstdLevel = 1;
// The most bytes a record may hold once decompressed.
constexpr uint64_t kRecordMax = uint64_t{1} << 31;

}  // namespace

uint64_t codec_hash(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3u;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9u;
  return h ^ (h >> 32);
}

void codec_put(std::string* out, uint64_t v) {
  while (v >= 0x80) {
    out->push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out->push_back(static_cast<char>(v));
}

void codec_put_str(std::string* out, std::string_view s) {
  codec_put(out, s.size());
  out->append(s);
}

uint64_t codec_reader::num() {
  uint64_t v = 0;
  for (int shift = 0; ok_; shift += 7) {
    if (p_ == end_ || shift > 63) {
      ok_ = false;
      break;
    }
    const auto b = static_cast<unsigned char>(*p_++);
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0)
      return v;
  }
  return 0;
}

int codec_reader::line() {
  const uint64_t v = num();
  if (v > INT_MAX) {
    ok_ = false;
    return 0;
  }
  return static_cast<int>(v);
}

int codec_reader::line_after(int base) {
  const int step = line();
  if (step > INT_MAX - base) {
    ok_ = false;
    return 0;
  }
  return base + step;
}

void codec_reader::skip(uint64_t n) {
  // A number ends at a byte below 0x80.
  for (; n > 0 && p_ != end_; ++p_) {
    if ((static_cast<unsigned char>(*p_) & 0x80) == 0)
      --n;
  }
  ok_ = ok_ && n == 0;
}

std::string_view codec_reader::str() {
  const uint64_t n = num();
  if (!ok_ || n > static_cast<uint64_t>(end_ - p_)) {
    ok_ = false;
    return {};
  }
  std::string_view s(p_, n);
  p_ += n;
  return s;
}

// A file record, before compression: definitions (name, kind, flags, line,
// end - line, scope + 1, the text of its line); names used
// (name, count, then per use the line's step from the last, and
// (scope + 1) * 2 + call); includes (path, line, system).
std::string codec_file_encode(const file_record& f) {
  std::string raw;
  raw.reserve(f.bytes->size() + 12 * (f.defs.size() + f.names.size() + f.includes.size()) +
              3 * f.uses.size() + 16);
  codec_put(&raw, f.defs.size());
  for (const file_def& d : f.defs) {
    codec_put_str(&raw, d.name);
    codec_put(&raw, static_cast<unsigned char>(d.kind));
    codec_put(&raw, d.flags);
    codec_put(&raw, static_cast<uint64_t>(d.line));
    codec_put(&raw, static_cast<uint64_t>(std::max(d.end - d.line, 0)));
    codec_put(&raw, static_cast<uint64_t>(d.scope + 1));
    codec_put_str(&raw, d.image);
  }
  codec_put(&raw, f.names.size());
  for (const file_name& n : f.names) {
    codec_put_str(&raw, n.name);
    codec_put(&raw, n.count);
    int last = 0;
    for (const file_use& u : f.uses_of(n)) {
      codec_put(&raw, static_cast<uint64_t>(u.line - last));
      codec_put(&raw, static_cast<uint64_t>(u.scope + 1) * 2 + (u.call ? 1 : 0));
      last = u.line;
    }
  }
  codec_put(&raw, f.includes.size());
  for (const file_include& i : f.includes) {
    codec_put_str(&raw, i.path);
    codec_put(&raw, static_cast<uint64_t>(i.line));
    codec_put(&raw, i.system ? 1 : 0);
  }
  std::string out;
  out.push_back(static_cast<char>(kFileVersion));
  codec_put(&out, raw.size());
  const size_t head = out.size();
  out.resize(head + ZSTD_compressBound(raw.size()));
  // One context per thread, kept: making one costs more than a small record.
  thread_local std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(),
                                                                       ZSTD_freeCCtx);
  const size_t n = ZSTD_compressCCtx(cctx.get(), out.data() + head, out.size() - head, raw.data(),
                                     raw.size(), kZstdLevel);
  out.resize(ZSTD_isError(n) ? head : head + n);
  return out;
}

namespace {

bool read_defs(codec_reader& r, std::vector<file_def>* defs) {
  const uint64_t n = r.num();
  for (uint64_t i = 0; i < n && r.ok(); ++i) {
    file_def d;
    d.name = r.str();
    d.kind = static_cast<char>(r.num());
    d.flags = static_cast<unsigned>(r.num());
    d.line = r.line();
    d.end = r.line_after(d.line);
    d.scope = r.line() - 1;
    d.image = r.str();
    if (d.scope >= static_cast<int>(i))
      return false;  // a definition stands in an earlier one
    defs->push_back(d);
  }
  return r.ok();
}

// Decompresses the record `in` into `raw`; false when it is not one.
bool inflate(std::string_view in, std::string* raw) {
  if (in.empty() || static_cast<unsigned char>(in[0]) != kFileVersion)
    return false;
  codec_reader head(in.substr(1));
  const uint64_t size = head.num();
  if (!head.ok() || size > kRecordMax)
    return false;
  const std::string_view frame = in.substr(in.size() - head.left());
  raw->resize(size);
  thread_local std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(),
                                                                       ZSTD_freeDCtx);
  const size_t got =
      ZSTD_decompressDCtx(dctx.get(), raw->data(), raw->size(), frame.data(), frame.size());
  return !ZSTD_isError(got) && got == size;
}

// Reads the uses of one name (`count` of them) into f->uses.
bool read_uses(codec_reader& r, uint64_t count, file_record* f) {
  const uint64_t defs = f->defs.size();
  int line = 0;
  for (uint64_t k = 0; k < count && r.ok(); ++k) {
    line = r.line_after(line);
    const uint64_t v = r.num();
    const uint64_t scope = v / 2;
    if (scope > defs)
      return false;
    f->uses.push_back({line, static_cast<int>(scope) - 1, (v & 1) != 0});
  }
  return r.ok();
}

// The names used and their uses: every one when `wanted` is null, else
// those of *wanted, the uses of the others passed over unread and nothing
// read after the last of them.
bool read_names(codec_reader& r, const std::span<const std::string>* wanted, file_record* f) {
  const uint64_t names = r.num();
  std::string_view last_name;
  size_t w = 0;  // the first of *wanted not before the name read
  for (uint64_t i = 0; i < names && r.ok(); ++i) {
    file_name n;
    n.name = r.str();
    if (i > 0 && n.name <= last_name)
      return false;  // names ascend
    last_name = n.name;
    const uint64_t count = r.num();
    if (wanted != nullptr) {
      while (w < wanted->size() && std::string_view((*wanted)[w]) < n.name) ++w;
      if (w == wanted->size())
        break;
      if ((*wanted)[w] != n.name) {
        r.skip(2 * count);  // each use is two numbers
        continue;
      }
    }
    n.first = static_cast<uint32_t>(f->uses.size());
    if (!read_uses(r, count, f))
      return false;
    n.count = static_cast<uint32_t>(f->uses.size() - n.first);
    f->names.push_back(n);
  }
  return r.ok();
}

bool decode(std::string_view in, const std::span<const std::string>* wanted, file_record* f) {
  if (f->bytes == nullptr)
    f->bytes = std::make_unique<std::string>();  // a record moved from
  f->defs.clear();
  f->names.clear();
  f->uses.clear();
  f->includes.clear();
  if (!inflate(in, f->bytes.get()))
    return false;
  codec_reader r(*f->bytes);
  if (!read_defs(r, &f->defs) || !read_names(r, wanted, f))
    return false;
  if (wanted != nullptr)
    return true;
  const uint64_t incs = r.num();
  for (uint64_t i = 0; i < incs && r.ok(); ++i) {
    file_include inc;
    inc.path = r.str();
    inc.line = r.line();
    inc.system = r.num() != 0;
    f->includes.push_back(inc);
  }
  return r.ok() && r.at_end();
}

}  // namespace

bool codec_file_decode(std::string_view in, file_record* f) { return decode(in, nullptr, f); }

bool codec_file_decode_names(std::string_view in, std::span<const std::string> wanted,
                             file_record* f) {
  return decode(in, &wanted, f);
}

std::vector<uint32_t> codec_defs_by_name(const file_record& f) {
  std::vector<uint32_t> order(f.defs.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return f.defs[a].name < f.defs[b].name; });
  return order;
}

std::string_view codec_include_key(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A posting chunk: per file, the step from the last file's number (the
// first from 0), then ndefs * 4 + called * 2 + used, then per definition
// kind, flags, line, end - line, its number in the file.
void codec_post_append(std::string* out, const post_file& f, int64_t last) {
  codec_post_append(out, f.file, last, f.used, f.called, f.defs);
}

void codec_post_append(std::string* out, int64_t file, int64_t last, bool used, bool called,
                       std::span<const post_def> defs) {
  codec_put(out, static_cast<uint64_t>(file - last));
  codec_put(out, defs.size() * 4 + (called ? 2 : 0) + (used ? 1 : 0));
  for (const post_def& d : defs) {
    codec_put(out, static_cast<unsigned char>(d.kind));
    codec_put(out, d.flags);
    codec_put(out, static_cast<uint64_t>(d.line));
    codec_put(out, static_cast<uint64_t>(std::max(d.end - d.line, 0)));
    codec_put(out, static_cast<uint64_t>(d.id));
  }
}

std::string codec_post_encode(const std::vector<post_file>& files) {
  std::string out;
  int64_t last = 0;
  for (const post_file& f : files) {
    codec_post_append(&out, f, last);
    last = f.file;
  }
  return out;
}

bool codec_post_decode(std::string_view in, std::vector<post_file>* files) {
  files->clear();
  codec_reader r(in);
  int64_t last = 0;
  while (!r.at_end() && r.ok()) {
    post_file f;
    const uint64_t step = r.num();
    if (step > (uint64_t{1} << 40) || (step == 0 && !files->empty()))
      return false;  // numbers ascend
    f.file = last + static_cast<int64_t>(step);
    const uint64_t bits = r.num();
    f.used = (bits & 1) != 0;
    f.called = (bits & 2) != 0;
    const uint64_t ndefs = bits / 4;
    for (uint64_t i = 0; i < ndefs && r.ok(); ++i) {
      post_def d;
      d.kind = static_cast<char>(r.num());
      d.flags = static_cast<unsigned>(r.num());
      d.line = r.line();
      d.end = r.line_after(d.line);
      d.id = r.line();
      f.defs.push_back(d);
    }
    last = f.file;
    files->push_back(std::move(f));
  }
  return r.ok();
}

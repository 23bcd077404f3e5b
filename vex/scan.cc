#include "vex/scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/message.h"
#include "scanner/options.h"
#include "scanner/run_loop.h"
#include "scanner/scan_jobs.h"
#include "scanner/tag_record.h"
#include "scanner/tok.h"
#include "vex/files.h"
#include "vex/heap.h"
#include "vex/names.h"
#include "vex/pause.h"

namespace {

// Collects the records of the file being scanned: names interned once,
// uses and definitions as small fixed records.
class index_sink : public tag_sink {
 public:
  void begin(const std::string& path) {
    path_ = &path;
    names_.clear();
    defs_.clear();
    uses_.clear();
    includes_.clear();
    vdefs_.clear();
    images_.clear();
  }

  void tag(const tag_record& r) override {
    if (r.kind == TAG_USE) {
      uses_.push_back({names_.intern(r.name), r.line, r.scope, (r.flags & TAG_CALL) != 0});
    } else if (r.kind == TAG_INCLUDE) {
      includes_.push_back({names_.intern(r.name), r.line, (r.flags & TAG_SYSTEM) != 0});
    } else {
      def d;
      d.name = names_.intern(r.name);
      d.kind = r.kind;
      d.flags = r.flags & (TAG_CLASSIC | TAG_PARAMS);
      d.line = d.end = r.line;
      d.scope = r.scope;
      d.image_at = images_.size();
      d.image_len = std::strlen(r.image);
      images_.append(r.image, d.image_len);
      if (r.flags & TAG_CLASSIC)
        vdefs_.emplace_back(r.name, scan_tag_line(r.name, r.line, *path_, r.image));
      defs_.push_back(d);
    }
  }

  void end(int id, int line) override {
    if (id >= 0 && static_cast<size_t>(id) < defs_.size() && line >= defs_[id].line)
      defs_[id].end = line;
  }

  // The file's record: its names bytewise, each name's uses in line order.
  void finish(scan_result* out) {
    // The record is the caller's, filled anew: what it holds is reused.
    file_record& rec = out->rec;
    rec.defs.clear();
    rec.names.clear();
    rec.uses.clear();
    rec.includes.clear();
    if (!rec.bytes)
      rec.bytes = std::make_unique<std::string>();
    const std::vector<uint32_t> order = names_.sorted();
    // The names once, in order, in the record's own bytes.
    std::vector<size_t> at(order.size());
    std::string& bytes = *rec.bytes;
    bytes.clear();
    bytes.reserve(names_.bytes() + images_.size());
    for (uint32_t i : order) {
      at[i] = bytes.size();
      bytes.append(names_.name(i));
    }
    auto view = [&](uint32_t i) {
      return std::string_view(bytes).substr(at[i], names_.name(i).size());
    };
    // The images after the names: every byte in place before the first view.
    const size_t images = bytes.size();
    bytes.append(images_);
    for (const def& d : defs_) {
      rec.defs.push_back({view(d.name), d.kind, d.flags, d.line, d.end, d.scope,
                          std::string_view(bytes).substr(images + d.image_at, d.image_len)});
    }
    // Uses grouped by name (in name order), each group in line order.
    std::vector<uint32_t> count(order.size(), 0), first(order.size(), 0);
    for (const use& u : uses_) ++count[u.name];
    uint32_t next = 0;
    for (uint32_t i : order) {
      first[i] = next;
      next += count[i];
    }
    rec.uses.resize(uses_.size());
    std::vector<uint32_t> fill = first;
    for (const use& u : uses_) rec.uses[fill[u.name]++] = {u.line, u.scope, u.call};
    for (uint32_t i : order) {
      if (count[i] == 0)
        continue;
      auto b = rec.uses.begin() + first[i];
      std::stable_sort(b, b + count[i],
                       [](const file_use& x, const file_use& y) { return x.line < y.line; });
      rec.names.push_back({view(i), first[i], count[i]});
    }
    for (const include& inc : includes_)
      rec.includes.push_back({view(inc.path), inc.line, inc.system});
    // The posting entries, name by name: the definitions bucketed by name.
    std::vector<uint32_t> ndefs(order.size(), 0), dfirst(order.size(), 0);
    for (const def& d : defs_) ++ndefs[d.name];
    out->posts.clear();
    out->post_defs.resize(defs_.size());
    uint32_t dnext = 0;
    for (uint32_t i : order) {
      dfirst[i] = dnext;
      dnext += ndefs[i];
    }
    std::vector<uint32_t> dfill = dfirst;
    for (size_t k = 0; k < defs_.size(); ++k) {
      const def& d = defs_[k];
      out->post_defs[dfill[d.name]++] = {d.kind, d.flags, d.line, rec.defs[k].end,
                                         static_cast<int>(k)};
    }
    for (uint32_t i : order) {
      if (count[i] == 0 && ndefs[i] == 0)
        continue;  // an include path only
      scan_post p;
      p.name = view(i);
      p.used = count[i] != 0;
      for (uint32_t k = first[i]; k < first[i] + count[i] && !p.called; ++k)
        p.called = rec.uses[k].call;
      p.first = dfirst[i];
      p.count = ndefs[i];
      out->posts.push_back(p);
    }
    out->vdefs = std::move(vdefs_);
    vdefs_ = {};
  }

 private:
  struct def {
    uint32_t name;
    char kind;
    unsigned flags;
    int line, end, scope;
    size_t image_at = 0, image_len = 0;  // in images_
  };
  struct use {
    uint32_t name;
    int line, scope;
    bool call;
  };
  struct include {
    uint32_t path;
    int line;
    bool system;
  };
  const std::string* path_ = nullptr;
  name_table names_;
  std::vector<def> defs_;
  std::vector<use> uses_;
  std::vector<include> includes_;
  std::vector<std::pair<std::string, std::string>> vdefs_;
  std::string images_;  // the definitions' line texts, one after another
};

index_sink* sink = nullptr;  // the process's, set by scan_setup; lives until exit

// Whether `path` can be scanned: a regular file that opens. A file the
// scanner cannot open would end the process.
bool scannable(const std::string& path) {
  if (path.size() >= static_cast<size_t>(TOK_MAX)) {
    warning("'%s' has a path of %zu bytes, longer than the scanner takes; skipped", path.c_str(),
            path.size());
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  const bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const int err = fd < 0 ? errno : EINVAL;
  if (fd >= 0)
    close(fd);
  if (!ok)
    warning("cannot read '%s': %s; skipped", path.c_str(),
            err == EINVAL ? "not a regular file" : std::strerror(err));
  return ok;
}

}  // namespace

void scan_setup(bool modern) {
  opt_all = 1;
  opt_modern = modern ? 1 : 0;
  if (sink == nullptr)
    sink = new index_sink;
  tag_sink_set(sink);
}

std::string scan_tag_line(const std::string& name, int line, const std::string& path,
                          const char* image) {
  std::string out = name;
  if (out.size() < 16)
    out.append(16 - out.size(), ' ');
  char num[16];
  std::snprintf(num, sizeof num, " %4d ", line);
  out += num;
  out += path;
  if (path.size() < 16)
    out.append(16 - path.size(), ' ');
  out += ' ';
  out += image;
  return out;
}

bool scan_one(const std::string& path, scan_result* out) {
  if (!scannable(path))
    return false;
  sink->begin(path);
  std::string copy = path;  // scan_file lower-cases what it is given
  scan_read_failed = false;
  scan_file(copy.data());
  sink->finish(out);
  if (scan_read_failed) {
    // The scanner has said why ("cannot read"); the file is left out as one
    // that vanished.
    scan_read_failed = false;
    return false;
  }
  return true;
}

bool scan_text(const std::string& path, std::string_view data, scan_result* out) {
  if (path.size() >= static_cast<size_t>(TOK_MAX) || !files_has_language(path))
    return false;
  sink->begin(path);
  scan_buffer(path.c_str(), data.data(), data.size());
  sink->finish(out);
  scan_read_failed = false;
  return true;
}

namespace {

// A worker's answer for one file on its standard output: 1 and the result,
// or 0 when the file was skipped.
void scan_job(char* path) {
  scan_result res;
  std::string out;
  const bool scanned = scan_one(path, &res);
  if (!scanned) {
    out.push_back(0);
  } else {
    out.push_back(1);
    codec_put_str(&out, codec_file_encode(res.rec));
    codec_put(&out, res.vdefs.size());
    for (const auto& [k, v] : res.vdefs) {
      codec_put_str(&out, k);
      codec_put_str(&out, v);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

bool decode_job(std::string_view in, scan_result* res) {
  if (in.empty() || in[0] != 1)
    return false;
  codec_reader r(in.substr(1));
  const std::string_view rec = r.str();
  if (!r.ok() || !codec_file_decode(rec, &res->rec))
    return false;
  res->stored.assign(rec);
  const uint64_t n = r.num();
  res->vdefs.clear();
  for (uint64_t i = 0; i < n && r.ok(); ++i) {
    std::string k(r.str());
    std::string v(r.str());
    res->vdefs.emplace_back(std::move(k), std::move(v));
  }
  return r.ok() && r.at_end();
}

// Gathers each file's output; standard error goes straight on.
class job_sink : public scan_jobs_sink {
 public:
  job_sink(const std::vector<size_t>& which, std::vector<scan_result>* results,
           std::vector<char>* ok)
      : which_(which), results_(results), ok_(ok) {}
  void output(size_t, int fd, const char* data, size_t len) override {
    if (fd == 2)
      std::fwrite(data, 1, len, stderr);
    else
      buf_.append(data, len);
  }
  void file_done(size_t index) override {
    const size_t i = which_[index];
    (*ok_)[i] = decode_job(buf_, &(*results_)[i]);
    buf_.clear();
    done_ = index + 1;
    pause_point("scan");
  }
  size_t done() const { return done_; }

 private:
  const std::vector<size_t>& which_;
  std::vector<scan_result>* results_;
  std::vector<char>* ok_;
  std::string buf_;
  size_t done_ = 0;
};

}  // namespace

namespace {

// The spare worker's settings, sent once they are known: the language map,
// whether .notfunction is read, and the rules.
void spare_setup(const std::string& settings) {
  codec_reader r(settings);
  const std::string langmap(r.str());
  const bool notfunction = r.num() != 0;
  const bool modern = r.num() != 0;
  if (!r.ok() || !langmap_parse(langmap.c_str()))
    _exit(1);
  if (notfunction)
    notfunction_load(".notfunction");
  heap_prepare();
  scan_setup(modern);
}

}  // namespace

void scan_ready_worker() { scan_jobs_spare(scan_job, spare_setup); }

void scan_worker_settings(const std::string& langmap, bool notfunction, bool modern) {
  std::string s;
  codec_put_str(&s, langmap);
  codec_put(&s, notfunction ? 1 : 0);
  codec_put(&s, modern ? 1 : 0);
  scan_jobs_spare_settings(std::move(s));
}

void scan_drop_worker() { scan_jobs_spare_drop(); }

void scan_many(const std::vector<std::string>& paths, int jobs, std::vector<scan_result>* results,
               std::vector<char>* ok) {
  results->clear();
  results->resize(paths.size());
  ok->assign(paths.size(), 0);
  std::vector<size_t> which(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) which[i] = i;
  while (!which.empty()) {
    std::vector<const char*> list;
    for (size_t i : which) list.push_back(paths[i].c_str());
    job_sink sink(which, results, ok);
    if (scan_jobs(list, jobs, scan_job, sink) == 0 || sink.done() >= which.size())
      return;
    // The scanner stopped on the first file not done: leave it out, scan the
    // rest again.
    const size_t bad = which[sink.done()];
    warning("the scanner stopped on '%s'; skipped", paths[bad].c_str());
    which.erase(which.begin(), which.begin() + static_cast<std::ptrdiff_t>(sink.done()) + 1);
  }
}

#include "vex/apply.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "common/message.h"
#include "scanner/tag_record.h"
#include "vex/codec.h"
#include "vex/lock.h"
#include "vex/pause.h"
#include "vex/progress.h"
#include "vex/scan.h"
#include "vex/vdefs.h"

namespace {

// The rows one part's update touches: per table, name and chunk, the
// numbers of the files whose entries go and the entries that come.
struct row_change {
  std::set<int64_t> drop;
  std::vector<post_file> old;  // the entries of the files dropped, as they were
  std::vector<post_file> add;
};
using row_key = std::pair<std::string, int64_t>;  // name, chunk
struct part_change {
  std::map<row_key, row_change> post, incl;
  std::vector<int64_t> drop_files;
  std::vector<std::pair<part_file, std::string>> put_files;  // file, its record
};

// The entries of an old record leave their rows.
void drop_record(part_change& pc, const file_record& rec, int64_t id, int64_t chunk) {
  codec_file_postings(rec, id, [&](std::string_view name, const post_file& p) {
    row_change& row = pc.post[{std::string(name), id / chunk}];
    row.drop.insert(id);
    row.old.push_back(p);
  });
  std::set<std::string> keys;
  for (const file_include& inc : rec.includes) keys.emplace(codec_include_key(inc.path));
  for (const std::string& k : keys) {
    row_change& row = pc.incl[{k, id / chunk}];
    row.drop.insert(id);
    post_file p;
    p.file = id;
    row.old.push_back(p);
  }
}

// Whether a row's new entries are the ones it drops: a file touched, or
// changed away from the name, leaves the row as it is.
bool row_unchanged(row_change& change) {
  if (change.old.size() != change.add.size())
    return false;
  auto by_file = [](const post_file& a, const post_file& b) { return a.file < b.file; };
  std::sort(change.old.begin(), change.old.end(), by_file);
  std::sort(change.add.begin(), change.add.end(), by_file);
  return codec_post_encode(change.old) == codec_post_encode(change.add);
}

void add_record(part_change& pc, const file_record& rec, int64_t id, int64_t chunk) {
  codec_file_postings(rec, id, [&](std::string_view name, const post_file& p) {
    pc.post[{std::string(name), id / chunk}].add.push_back(p);
  });
  std::set<std::string> keys;
  for (const file_include& inc : rec.includes) keys.emplace(codec_include_key(inc.path));
  for (const std::string& k : keys) {
    post_file p;
    p.file = id;
    pc.incl[{k, id / chunk}].add.push_back(p);
  }
}

// Rewrites the rows of one table of one part. False when a row is damaged.
bool write_rows(part_writer& w, const char* table, std::map<row_key, row_change>& rows) {
  std::string data;
  std::vector<post_file> entries;
  for (auto& [key, change] : rows) {
    if (row_unchanged(change))
      continue;
    if (!w.get_posting(table, key.first, key.second, &data))
      return !w.damaged();  // or the failure is the connection's
    if (!codec_post_decode(data, &entries))
      return false;
    std::vector<post_file> kept;
    for (post_file& e : entries) {
      if (change.drop.count(e.file) == 0)
        kept.push_back(std::move(e));
    }
    for (post_file& e : change.add) kept.push_back(std::move(e));
    std::sort(kept.begin(), kept.end(),
              [](const post_file& a, const post_file& b) { return a.file < b.file; });
    w.put_posting(table, key.first, key.second, codec_post_encode(kept));
  }
  return true;
}

// The change an update makes, gathered before anything is written.
struct change {
  std::vector<part_change> parts;
  vdefs_change vdefs;
};

// The old records of the files that change or go leave their rows. False
// when a record is not what the index writes.
bool drop_old(ixdb& ix, const plan& p, change* c) {
  auto drop = [&](const plan_file& f) {
    std::string data;
    file_record rec;
    if (!ix.reader(f.part).record(f.id, &data) || !codec_file_decode(data, &rec))
      return false;
    drop_record(c->parts[f.part], rec, f.id, ix.meta().chunk);
    for (const file_def& d : rec.defs) {
      if (d.flags & TAG_CLASSIC) {
        // Its record in VDEFS, as it was written: found again by its data.
        const std::string name(d.name);
        c->vdefs.removed.emplace_back(
            name, codec_hash(scan_tag_line(name, d.line, f.path, std::string(d.image).c_str())));
      }
    }
    return true;
  };
  for (const plan_file& f : p.gone) {
    if (!drop(f))
      return false;
    c->parts[f.part].drop_files.push_back(f.id);
  }
  for (const plan_file& f : p.scan) {
    if (f.id >= 0 && !drop(f))
      return false;
  }
  return !ix.db().failed();
}

// Scans the new and changed files; their records join their rows. A file
// that could not be scanned is dropped (its old entries have left already).
bool add_new(ixdb& ix, const plan& p, int jobs, change* c) {
  std::vector<std::string> paths;
  for (const plan_file& f : p.scan) paths.push_back(f.path);
  std::vector<scan_result> results;
  std::vector<char> ok;
  progress_files("scanning", paths.size(), 0);
  scan_many(paths, jobs, &results, &ok);
  progress_verbose("files scanned");
  std::vector<int64_t> next_id(c->parts.size(), -1);
  for (size_t i = 0; i < p.scan.size(); ++i) {
    const plan_file& f = p.scan[i];
    part_change& pc = c->parts[f.part];
    if (!ok[i]) {
      if (f.id >= 0)
        pc.drop_files.push_back(f.id);
      continue;
    }
    int64_t id = f.id;
    if (id < 0) {
      if (next_id[f.part] < 0 && !ix.writer(f.part).next_id(&next_id[f.part]))
        return false;
      id = next_id[f.part]++;
    }
    part_file pf;
    pf.id = id;
    pf.path = f.path;
    pf.sig = f.sig;
    pf.racy = f.racy;
    pc.put_files.emplace_back(pf, results[i].stored.empty() ? codec_file_encode(results[i].rec)
                                                            : std::move(results[i].stored));
    add_record(pc, results[i].rec, id, ix.meta().chunk);
    for (auto& [key, line] : results[i].vdefs) {
      if (vdefs_key_fits(key))
        c->vdefs.added.emplace_back(key, line);
      else
        warning("a name of %zu bytes in '%s' is too long for VDEFS; left out of it", key.size(),
                f.path.c_str());
    }
  }
  return true;
}

// Records removed and added alike (a file touched, or changed below its
// definitions) change nothing in VDEFS: they cancel out.
void cancel_out(vdefs_change* vd) {
  std::map<std::pair<std::string, uint64_t>, long> net;
  for (const auto& r : vd->removed) --net[r];
  for (const auto& [key, line] : vd->added) ++net[{key, codec_hash(line)}];
  vdefs_change kept;
  for (const auto& r : vd->removed) {
    if (net[r] < 0) {
      kept.removed.push_back(r);
      ++net[r];
    }
  }
  for (auto& [key, line] : vd->added) {
    auto& n = net[{key, codec_hash(line)}];
    if (n > 0) {
      kept.added.emplace_back(std::move(key), std::move(line));
      --n;
    }
  }
  *vd = std::move(kept);
}

// A failed write: the transaction rolled back, the new VDEFS removed, the
// reason told. The index stays as it was.
apply_result undo(sql_db& db) {
  const bool damaged = db.damaged();
  const int err = db.sys_errno();
  const std::string what = db.what();
  db.clear_failure();
  db.exec("ROLLBACK");
  unlink(STORE_VDEFS_NEXT);
  if (damaged)
    return APPLY_DAMAGED;
  report_error("cannot write the index: %s.", err != 0 ? std::strerror(err) : what.c_str());
  return APPLY_FAILED;
}

// Every row in one transaction, committed with the readers held off, then
// the new VDEFS renamed in.
apply_result write_change(ixdb& ix, change& c, const store_meta& meta, bool new_vdefs) {
  progress_phase("writing the index");
  sql_db& db = ix.db();
  db.exec("BEGIN");
  for (size_t k = 0; k < c.parts.size() && !db.failed(); ++k) {
    part_change& pc = c.parts[k];
    part_writer& w = ix.writer(static_cast<int>(k));
    for (int64_t id : pc.drop_files) w.drop_file(id);
    for (const auto& [f, rec] : pc.put_files) w.put_file(f, rec);
    if (!write_rows(w, "post", pc.post) || !write_rows(w, "incl", pc.incl) ||
        (!w.finish() && w.damaged())) {
      db.exec("ROLLBACK");
      unlink(STORE_VDEFS_NEXT);
      return APPLY_DAMAGED;
    }
  }
  store_meta_update(db, ix.meta(), meta);
  if (db.failed())
    return undo(db);
  pause_point("commit");
  const int rlock = lock_take(STORE_RLOCK, true, LOCK_WAIT);
  db.exec("COMMIT");
  if (db.failed()) {
    const apply_result r = undo(db);
    lock_drop(rlock);
    return r;
  }
  pause_point("rename");
  if (new_vdefs && std::rename(STORE_VDEFS_NEXT, STORE_VDEFS) == 0)
    store_sync_path(".");
  lock_drop(rlock);
  progress_end();
  return APPLY_DONE;
}

}  // namespace

apply_result apply_update(ixdb& ix, const plan& p, int jobs, store_meta* meta, std::string* why) {
  change c;
  c.parts.resize(static_cast<size_t>(ix.parts()));
  if (!drop_old(ix, p, &c) || !add_new(ix, p, jobs, &c))
    return APPLY_DAMAGED;
  cancel_out(&c.vdefs);
  // VDEFS first, as a copy: nothing of the index has changed yet.
  const bool new_vdefs = !c.vdefs.empty() || access(STORE_VDEFS, F_OK) != 0;
  if (new_vdefs) {
    progress_phase("writing VDEFS");
    if (!vdefs_write_changed(STORE_VDEFS_NEXT, c.vdefs, why))
      return APPLY_DAMAGED;
    meta->vdefs_next = store_identity(STORE_VDEFS_NEXT);
    pause_point("vdefs");
  }
  return write_change(ix, c, *meta, new_vdefs);
}

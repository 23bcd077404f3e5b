#include "vex/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/dbcheck.h"
#include "common/message.h"
#include "common/path.h"
#include "scanner/options.h"
#include "vex/apply.h"
#include "vex/build.h"
#include "vex/files.h"
#include "vex/ixdb.h"
#include "vex/lock.h"
#include "vex/pause.h"
#include "vex/plan.h"
#include "vex/progress.h"
#include "vex/scan.h"
#include "vex/sqlvfs.h"
#include "vex/store.h"

namespace {

int jobs_or_cores(int jobs) {
  if (jobs > 0)
    return jobs;
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// The settings the index is to have: the options given, else the index's
// own, else the defaults.
bool wanted_settings(const index_options& opt, bool have_old, const store_meta& old,
                     bool must_exist, store_meta* want) {
  want->langmap = !opt.langmap.empty() ? opt.langmap
                  : have_old           ? old.langmap
                                       : std::string(DEFAULT_LANGMAP);
  if (!langmap_parse(want->langmap.c_str())) {
    report_error("syntax error in --langmap option.");
    return false;
  }
  want->notfunction = files_hash(".notfunction");
  want->from_list = opt.files_from || (must_exist && have_old && old.from_list);
  // vex index scans with --modern unless --classic; an update keeps the
  // rules the index was made with.
  want->modern = must_exist && have_old ? old.modern : !opt.classic;
  return true;
}

// The files of the tree: walked, from the list given, or from the index's.
bool list_files(const index_options& opt, const store_meta& want, const store_meta& old,
                files_tree* tree, std::vector<std::string>* list) {
  if (opt.files_from) {
    std::string cwd;
    if (!files_cwd(&cwd)) {
      report_error("cannot read the current directory: %s.", std::strerror(errno));
      return false;
    }
    if (!files_read_list_path(opt.list_path, opt.nul, cwd, list))
      return false;
    *tree = files_tree(files_with_language(*list));
    return true;
  }
  if (want.from_list) {
    *list = old.list;
    *tree = files_tree(files_with_language(*list));
    return true;
  }
  *tree = files_walk_stat();
  return true;
}

int full_build(files_tree& tree, const store_meta& want, int jobs, plan_full why) {
  progress_verbose((std::string("full build: ") + plan_reason(why)).c_str());
  if (!tree.stat_done())
    tree.stat_all();
  return build_full(tree, want, jobs);
}

// `vex index` takes the index as sound only when every page of it is as
// written: every database file of the current generation is read whole, and
// VDEFS checked as vexdb checks it. An update trusts what it does not read.
bool index_sound(const ixdb& ix, std::string* why) {
  std::vector<std::string> files = {store_meta_path(ix.dir())};
  for (int k = 0; k < ix.parts(); ++k) files.push_back(store_part_path(ix.dir(), k));
  for (const std::string& f : files) {
    if (!sqlvfs_verify(f.c_str(), why)) {
      *why = "'" + f + "': " + *why;
      return false;
    }
  }
  const int fd = open(STORE_VDEFS, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::string("'") + STORE_VDEFS + "': " + std::strerror(errno);
    return false;
  }
  const bool vdefs_ok = dbcheck_btree(fd);
  close(fd);
  if (!vdefs_ok)
    *why = std::string("'") + STORE_VDEFS + "' is damaged";
  return vdefs_ok;
}

// The whole run with the writer lock held.
int run_locked(const index_options& opt, bool must_exist) {
  if (store_is_old_layout()) {
    // An index of an earlier vex: this one cannot read it, so it is made anew.
    store_remove_old_layout();
  }
  ixdb ix;
  bool missing = false;
  const bool have_old = ix.open(&missing);
  const bool damaged = !have_old && !missing;
  store_tidy(have_old ? &ix.meta() : nullptr);
  if (must_exist && missing && store_current_dir().empty()) {
    report_error("no index here; run vex index first.");
    return 2;
  }
  store_meta want;
  const store_meta none;
  const store_meta& old = have_old ? ix.meta() : none;
  if (!wanted_settings(opt, have_old, old, must_exist, &want))
    return 2;
  const bool notfunction = file_test("r", ".notfunction");
  if (notfunction)
    notfunction_load(".notfunction");
  if (damaged && ix.other_format())
    warning("the index was made by another version of vex; making it anew");
  else if (damaged)
    warning("the index cannot be read (%s); rebuilding it", ix.db().what().c_str());
  plan_full why = !have_old  ? (damaged ? PLAN_DAMAGED : PLAN_NO_INDEX)
                  : opt.full ? PLAN_ASKED
                  : old.langmap != want.langmap || old.notfunction != want.notfunction ||
                          old.modern != want.modern
                      ? PLAN_SETTINGS
                      : PLAN_UPDATE;
  std::string why_damaged;
  if (why == PLAN_UPDATE && access(STORE_VDEFS, F_OK) != 0) {
    warning("'%s' is missing; rebuilding the index", STORE_VDEFS);
    why = PLAN_NO_INDEX;
  } else if (why == PLAN_UPDATE && !must_exist && !index_sound(ix, &why_damaged)) {
    warning("the index is damaged (%s); rebuilding it", why_damaged.c_str());
    why = PLAN_DAMAGED;
  }
  scan_setup(want.modern);
  // The worker forked ahead for an update's few files, if any, learns the
  // settings; a build has workers of its own.
  if (why == PLAN_UPDATE)
    scan_worker_settings(want.langmap, notfunction, want.modern);
  else
    scan_drop_worker();
  files_tree tree;
  if (!list_files(opt, want, old, &tree, &want.list))
    return 2;
  progress_verbose("files listed");
  pause_point("listed");
  const int jobs = jobs_or_cores(opt.jobs);
  if (why == PLAN_UPDATE) {
    const plan p = plan_make(ix, tree);
    why = p.full;
    if (why == PLAN_DAMAGED)
      warning("the index cannot be read (%s); rebuilding it", p.damage.c_str());
    if (why == PLAN_UPDATE) {
      if (opt.verbose)
        std::fprintf(stderr, "vex: update: %zu new or changed, %zu removed\n", p.scan.size(),
                     p.gone.size());
      if (p.scan.empty() && p.gone.empty() && !(want.from_list && want.list != old.list))
        return 0;
      store_meta meta = ix.meta();
      meta.list = want.list;
      std::string damage;
      const apply_result r = apply_update(ix, p, jobs, &meta, &damage);
      if (r == APPLY_DONE)
        return 0;
      if (r == APPLY_FAILED)
        return 2;
      if (damage.empty())
        damage = ix.db().what().empty() ? "a record is not as written" : ix.db().what();
      warning("the index cannot be read (%s); rebuilding it", damage.c_str());
      why = PLAN_DAMAGED;
    }
  }
  scan_drop_worker();  // a build has workers of its own
  ix.close();          // nothing of the old generation stays open while it is replaced
  return full_build(tree, want, jobs, why);
}

}  // namespace

int index_run(const index_options& opt, bool must_exist) {
  if (mkdir(STORE_DIR, 0755) != 0 && errno != EEXIST) {
    report_error("cannot create '%s': %s.", STORE_DIR, std::strerror(errno));
    return 2;
  }
  const int wlock = lock_take(STORE_LOCK, true, opt.no_wait ? LOCK_NO_WAIT : LOCK_WAIT);
  if (wlock < 0) {
    report_error("another index or update is running in this directory; not waiting (--no-wait).");
    return 2;
  }
  progress_setup(opt.quiet, opt.verbose);
  const int status = run_locked(opt, must_exist);
  scan_drop_worker();  // if no scan took it
  progress_end();
  lock_drop(wlock);
  return status;
}

void index_tidy_if_idle() {
  const int wlock = lock_take(STORE_LOCK, true, LOCK_NO_WAIT);
  if (wlock < 0)
    return;  // a writer runs: what is left is its own
  ixdb ix;
  bool missing = false;
  const bool have = ix.open(&missing);
  store_tidy(have ? &ix.meta() : nullptr);
  lock_drop(wlock);
}

// The query commands: their options, the index opened for reading, and the
// answers written in the form asked (vex/output.h).
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/message.h"
#include "scanner/tag_record.h"
#include "vex/commands.h"
#include "vex/files.h"
#include "vex/index.h"
#include "vex/lock.h"
#include "vex/output.h"
#include "vex/query.h"
#include "vex/store.h"

namespace {

// The order must match kForms, which run_query indexes by these values.
enum query_kind {
  Q_DEF,
  Q_DECL,
  Q_REF,
  Q_SYM,
  Q_USE,
  Q_CALLERS,
  Q_CALLEES,
  Q_INCLUDES,
  Q_INCLUDED
};

// One entry per query command: the words of its help and which of the options -p, -k and --depth
// it accepts.
struct query_form {
  query_kind kind;
  const char* arg;   // "NAME" or "FILE"
  const char* what;  // the help's second line
  bool prefix_ok;    // takes -p
  bool kinds_ok;     // takes -k
  bool depth_ok;     // takes --depth
};

const query_form kForms[] = {
    {Q_DEF, "NAME", "Show where NAME is defined: every kind but prototypes.", true, true, false},
    {Q_DECL, "NAME", "Show where NAME is declared: prototypes and forward declarations.", true,
     false, false},
    {Q_REF, "NAME",
     "Show where NAME is referenced: every call of it, and every use of a name\n"
     "the tree defines; each with the function it stands in.",
     true, false, false},
    {Q_SYM, "NAME", "Show the other uses of NAME: a name the tree does not define, not called.",
     true, false, false},
    {Q_USE, "NAME", "Show every place NAME is used: references and symbols, each once.", true,
     false, false},
    {Q_CALLERS, "NAME", "Show the references of NAME with the functions they stand in.", false,
     false, true},
    {Q_CALLEES, "NAME", "Show the names the body of NAME references.", false, false, true},
    {Q_INCLUDES, "FILE", "Show the #include lines of FILE.", false, false, false},
    {Q_INCLUDED, "FILE", "Show the #include lines that name FILE.", false, false, false},
};

// depth 1 means the flat list of references; a larger value makes the callers and callees commands
// print a tree.
struct query_options {
  bool prefix = false;
  int format = OUT_TAG;
  std::string kinds;  // letters
  int depth = 1;
};

// The usage line names the command as argv[0] holds it.
void print_help(FILE* out, const char* cmd, const query_form& s) {
  std::fprintf(out, "Usage: %s [options] %s\n%s\n", cmd, s.arg, s.what);
  if (s.prefix_ok)
    std::fputs("  -p, --prefix       every name that begins with NAME\n", out);
  if (s.kinds_ok)
    std::fputs(
        "  -k, --kind KINDS   only these kinds: letters of f function, d macro,\n"
        "                     s struct, u union, g enum, e enumerator, t typedef,\n"
        "                     v variable, c class, m member, p prototype,\n"
        "                     n namespace, i interface, l label\n",
        out);
  if (s.depth_ok)
    std::fputs("      --depth N      follow the tree N levels down (each name once)\n", out);
  std::fputs(
      "      --grep         write path:line:text\n"
      "      --json         write one JSON object a line\n"
      "  -h, --help         this help\n"
      "Exit status: 0 found, 1 nothing found, 2 an error.\n",
      out);
}

// Letters of kinds, from letters or long names separated by commas.
bool parse_kinds(const std::string& text, std::string* out) {
  std::string word;
  // A word longer than one character that out_type_letter knows as a long name adds its one
  // letter; any other word is read letter by letter, each of which must be a known kind, so "fd"
  // adds 'f' and 'd'. Empty words, as from ",,", are skipped.
  auto take = [&](const std::string& w) {
    if (w.empty())
      return true;
    if (w.size() > 1 && out_type_letter(w) != 0) {
      *out += out_type_letter(w);
      return true;
    }
    for (char c : w) {
      if (out_type_letter(std::string(1, c)) == 0)
        return false;
      *out += c;
    }
    return true;
  };
  for (char c : text) {
    if (c == ',') {
      if (!take(word))
        return false;
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no comma after it and is taken here; a text with no letter at all, such as
  // ",", fails. Letters from repeated -k options accumulate in out.
  return take(word) && !out->empty();
}

// Parses the options; -1 to go on, else the exit status.
int parse(int argc, char** argv, const query_form& form, query_options* opt) {
  static const option kLong[] = {{"prefix", no_argument, nullptr, 'p'},
                                 {"grep", no_argument, nullptr, 'g'},
                                 {"json", no_argument, nullptr, 'J'},
                                 {"kind", required_argument, nullptr, 'k'},
                                 {"depth", required_argument, nullptr, 'D'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  optind = 1;
  int c;
  // --grep, --json and --depth have no short letters.
  while ((c = getopt_long(argc, argv, "phk:", kLong, nullptr)) != -1) {
    switch (c) {
    case 'p':
      if (!form.prefix_ok)
        return print_help(stderr, argv[0], form), 2;
      opt->prefix = true;
      break;
    case 'g':
      opt->format = OUT_GREP;
      break;
    case 'J':
      opt->format = OUT_JSON;
      break;
    case 'k':
      // -k on a command that does not take it is reported as an unknown kind.
      if (!form.kinds_ok || !parse_kinds(optarg, &opt->kinds)) {
        report_error("unknown kind in '%s'.", optarg);
        return print_help(stderr, argv[0], form), 2;
      }
      break;
    case 'D': {
      char* end = nullptr;
      const long v = std::strtol(optarg, &end, 10);
      // --depth on a command that does not take it fails with the same message as a bad number.
      if (!form.depth_ok || end == optarg || *end != '\0' || v < 1 || v > 100) {
        report_error("--depth wants a number from 1 to 100.");
        return 2;
      }
      opt->depth = static_cast<int>(v);
      break;
    }
    case 'h':
      print_help(stdout, argv[0], form);
      return 0;
    default:
      print_help(stderr, argv[0], form);
      return 2;
    }
  }
  // Exactly one NAME or FILE operand.
  if (argc - optind != 1) {
    report_error(argc - optind == 0 ? "missing %s." : "one %s only.", form.arg);
    print_help(stderr, argv[0], form);
    return 2;
  }
  // An empty operand is accepted only with -p, where it matches every name.
  if (argv[optind][0] == '\0' && !opt->prefix) {
    report_error("an empty %s (with -p it means every name).", form.arg);
    return 2;
  }
  return -1;
}

// A hit as the output forms take it; paths relative to the current directory.
out_hit shown(const query_hit& h, const std::string& prefix, const char* kind) {
  out_hit o;
  o.name = h.name;
  o.path = files_relative(h.path, prefix);
  o.line = h.line;
  o.text = h.text;
  o.kind = kind;
  o.type = h.def_kind;
  o.end = h.end;
  o.caller = h.caller;
  o.call = h.call;
  return o;
}

// A FILE argument, given from the current directory, as a root-relative path.
bool root_path(const std::string& arg, const std::string& prefix, std::string* out) {
  // By this point cmd_open_index has moved into the index's root, so files_cwd returns the root.
  // An absolute argument must lie under it, the '/' included in the compare, so with root "/src",
  // "/src/a.h" gives "a.h" and "/srcx/a.h" fails; a relative one gets the prefix in front.
  std::string rel = arg;
  if (!arg.empty() && arg[0] == '/') {
    std::string root;
    if (!files_cwd(&root))
      return false;
    if (arg.compare(0, root.size() + 1, root + "/") != 0)
      return false;
    rel = arg.substr(root.size() + 1);
  } else {
    rel = prefix + arg;
  }
  return files_normalize(rel, out);
}

// With --depth N, the callers (or callees) of `name` as a tree: under each
// name the names that call it (or that its body references), each once with
// the place of its first reference, N levels down; a name is followed once
// (the first time it appears), and one already on its own branch above is
// marked as a cycle. The tree is gathered level by level, every name of a
// level asked at once, then written depth first.
class call_tree {
 public:
  call_tree(query_index& ix, bool callers) : ix_(ix), callers_(callers) {}

  bool build(const std::string& root, int depth) {
    // The root counts as followed from the start, so it is never expanded again lower in the tree.
    std::vector<std::string> level = {root};
    followed_.insert(root);
    for (int d = 1; d <= depth && !level.empty(); ++d) {
      // Per level, a (parent, child) pair keeps only its first hit, the place of its first
      // reference; later hits of the same pair are dropped.
      std::map<std::pair<std::string, std::string>, size_t> seen;  // (parent, child) -> edge
      auto take = [&](const query_hit& h) {
        // For callers a hit's name is the one called and its caller the child; for callees it is
        // the other way round.
        const std::string& parent = callers_ ? h.name : h.caller;
        const std::string& child = callers_ ? h.caller : h.name;
        if (!seen.emplace(std::make_pair(parent, child), edges_.size()).second)
          return;
        children_[parent].push_back(edges_.size());
        edges_.push_back({h, child, false});
      };
      // Texts are not read while gathering; read_texts fetches them once at the end, and the flag
      // is set back for later queries on ix.
      ix_.want_text(false);
      const bool ok = callers_ ? ix_.refs_of(level, take) : ix_.callees(level, take);
      ix_.want_text(true);
      if (!ok)
        return false;
      std::vector<std::string> next;
      for (const std::string& parent : level) {
        for (size_t e : children_[parent]) {
          const std::string& child = edges_[e].child;
          // A child is followed only before the last level, only when it has a name (a hit with no
          // enclosing function has an empty caller), and only the first time it appears anywhere
          // in the tree; all other edges are leaves.
          if (d < depth && !child.empty() && followed_.insert(child).second) {
            edges_[e].follows = true;
            next.push_back(child);
          }
        }
      }
      level.swap(next);
    }
    read_texts();
    return true;
  }

  // Writes the tree under `root`; true when it has anything.
  bool write(const std::string& root, const std::string& prefix, int format) {
    // path holds the names on the branch from the root down, for the cycle check.
    std::vector<std::string> path = {root};
    write_under(root, 1, &path, prefix, format);
    return !edges_.empty();
  }

 private:
  struct edge {
    query_hit hit;
    std::string child;
    bool follows;  // the child's own entries come under this one
  };

  void write_under(const std::string& name, int depth, std::vector<std::string>* path,
                   const std::string& prefix, int format) {
    for (size_t e : children_[name]) {
      const edge& x = edges_[e];
      out_hit o = shown(x.hit, prefix, "ref");
      o.depth = depth;
      // A child already on its own branch is marked as a cycle and not descended into, even when
      // its edge follows.
      o.cycle = !x.child.empty() && std::find(path->begin(), path->end(), x.child) != path->end();
      out_write(o, format);
      if (x.follows && !o.cycle) {
        path->push_back(x.child);
        write_under(x.child, depth + 1, path, prefix, format);
        path->pop_back();
      }
    }
  }

  // The texts of the places shown, a read of each file.
  void read_texts() {
    // Grouping edges by file lets each file be read once.
    std::map<std::string, std::vector<size_t>> by_path;
    for (size_t e = 0; e < edges_.size(); ++e) by_path[edges_[e].hit.path].push_back(e);
    std::vector<int> lines;
    std::vector<std::string> texts;
    for (auto& [path, es] : by_path) {
      // The lines go to query_read_lines in ascending order, and texts is taken to come back in
      // that same order, one per line.
      std::sort(es.begin(), es.end(),
                [&](size_t a, size_t b) { return edges_[a].hit.line < edges_[b].hit.line; });
      lines.clear();
      for (size_t e : es) lines.push_back(edges_[e].hit.line);
      query_read_lines(path, lines, &texts);
      for (size_t i = 0; i < es.size(); ++i) edges_[es[i]].hit.text = std::move(texts[i]);
    }
  }

  query_index& ix_;
  bool callers_;
  std::vector<edge> edges_;
  // Keyed by parent name; each entry lists indices into edges_.
  std::map<std::string, std::vector<size_t>> children_;  // name -> its edges, in order found
  // Every name already expanded, the root included.
  std::set<std::string> followed_;
};

int run_query(int argc, char** argv, query_kind kind) {
  // Works only while kForms stays in query_kind order.
  const query_form& form = kForms[kind];
  query_options opt;
  if (const int st = parse(argc, argv, form, &opt); st >= 0)
    return st;
  const std::string arg = argv[optind];
  std::string prefix;
  // On success the process is in the index's root, prefix is set, and rlock is the read lock to
  // drop at the end.
  const int rlock = cmd_open_index(&prefix);
  if (rlock < 0)
    return 2;
  query_index ix;
  if (!ix.open())
    return 2;
  bool found = false;
  bool ok = true;
  // put makes a callback for a label: a hit with a definition kind gets that label, any other is
  // "ref" or "sym" by is_ref.
  auto put = [&](const char* k) {
    return [&, k](const query_hit& h) {
      found = true;
      out_write(shown(h, prefix, h.def_kind != 0 ? k : h.is_ref ? "ref" : "sym"), opt.format);
    };
  };
  switch (kind) {
  case Q_DEF:
    ok = ix.defs(arg, opt.prefix, opt.kinds, put("def"));
    break;
  case Q_DECL:
    ok = ix.defs(arg, opt.prefix, std::string(1, TAG_PROTOTYPE), put("decl"));
    break;
  case Q_REF:
  case Q_SYM:
  case Q_USE:
    // References are included unless the command is sym, other uses unless it is ref; use takes
    // both.
    ok = ix.uses(arg, opt.prefix, kind != Q_SYM, kind != Q_REF, put("ref"));
    break;
  case Q_CALLERS:
  case Q_CALLEES:
    if (opt.depth == 1) {
      // Every reference, as cscope lists callers.
      ok = kind == Q_CALLERS ? ix.refs_of({arg}, put("ref")) : ix.callees({arg}, put("ref"));
    } else {
      call_tree t(ix, kind == Q_CALLERS);
      ok = t.build(arg, opt.depth);
      // With a tree, found comes from whether write printed any edge.
      found = ok && t.write(arg, prefix, opt.format);
    }
    break;
  case Q_INCLUDES:
  case Q_INCLUDED: {
    std::string file;
    // A FILE that does not resolve inside the index is an error, not an empty answer.
    if (!root_path(arg, prefix, &file)) {
      report_error("'%s' is outside the index.", arg.c_str());
      return 2;
    }
    auto put_include = [&](const query_hit& h) {
      found = true;
      out_write(shown(h, prefix, "include"), opt.format);
    };
    ok = kind == Q_INCLUDES ? ix.includes(file, put_include) : ix.included_by(file, put_include);
    break;
  }
  }
  lock_drop(rlock);
  if (!ok)
    return 2;
  // 0 when anything was printed, 1 when nothing was, as the help states.
  return found ? 0 : 1;
}

}  // namespace

// Finds the index from the current directory, sets prefix to where the current directory lies
// within it, and moves into the root; returns -1 after a message, else the read lock from
// lock_take.
int cmd_open_index(std::string* prefix) {
  std::string cwd, root;
  if (!files_cwd(&cwd)) {
    report_error("cannot read the current directory: %s.", std::strerror(errno));
    return -1;
  }
  if (!store_find(cwd, &root, prefix)) {
    report_error("no index in this directory or above it; run vex index.");
    return -1;
  }
  if (chdir(root.c_str()) != 0) {
    report_error("cannot enter '%s': %s.", root.c_str(), std::strerror(errno));
    return -1;
  }
  // An index with no current generation and the old layout cannot be read and must be rebuilt.
  if (store_current_dir().empty() && store_is_old_layout()) {
    report_error("the index in '%s' was made by an earlier vex; run vex index.", root.c_str());
    return -1;
  }
  // What a writer that died left is finished first, unless a writer runs.
  if (store_untidy())
    index_tidy_if_idle();
  // Takes the read lock, waiting for it if needed.
  return lock_take(STORE_RLOCK, false, LOCK_WAIT);
}

// Each query command is run_query with its kind; the kind picks the form, the options accepted and
// the lookup made.
int cmd_def(int argc, char** argv) { return run_query(argc, argv, Q_DEF); }
int cmd_decl(int argc, char** argv) { return run_query(argc, argv, Q_DECL); }
int cmd_ref(int argc, char** argv) { return run_query(argc, argv, Q_REF); }
int cmd_sym(int argc, char** argv) { return run_query(argc, argv, Q_SYM); }
int cmd_use(int argc, char** argv) { return run_query(argc, argv, Q_USE); }
int cmd_callers(int argc, char** argv) { return run_query(argc, argv, Q_CALLERS); }
int cmd_callees(int argc, char** argv) { return run_query(argc, argv, Q_CALLEES); }
int cmd_includes(int argc, char** argv) { return run_query(argc, argv, Q_INCLUDES); }
int cmd_included_by(int argc, char** argv) { return run_query(argc, argv, Q_INCLUDED); }

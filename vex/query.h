// Reading an index: where names are defined and used, who calls what, which
// files include which. The answers come from the current generation's parts,
// one connection each, read on a thread per part; the text of each line is
// read from the source when the answer is given (a file changed since it was
// indexed is said so on standard error). Used by the query commands and by
// the language server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vex/codec.h"
#include "vex/part.h"
#include "vex/sql.h"
#include "vex/store.h"

// A place in the index: a line of a file, and what stands there.
struct query_hit {
  std::string name;
  std::string path;  // relative to the index root
  int line = 0;
  std::string text;       // the line: a definition's as indexed, a use's read when asked
  bool has_text = false;  // text holds the line already
  char def_kind = 0;      // a definition: its kind letter (TAG_FUNCTION ...)
  int end = 0;            // a definition: its last line
  int id = -1;            // a definition: its number in the file
  std::string scope;      // a definition: the one it stands in
  bool is_ref = false;    // a use: a reference (else a symbol)
  bool call = false;      // a use: followed by '('
  std::string caller;     // a use: the function around it ("" at file level)
  int caller_line = 0;    // ... and where that function begins
  bool include = false;   // an #include: name is the path as written
};

using query_fn = std::function<void(const query_hit&)>;

class query_index {
 public:
  query_index();
  ~query_index();
  // Opens the current generation of the index whose root is the current
  // directory. False after a message (status 2).
  bool open();
  int parts() const { return static_cast<int>(parts_.size()); }
  const store_meta& meta() const { return meta_; }

  // Definitions of `name` (or with `prefix` of every name that begins with
  // it) of the kinds in `kinds` ("": all but prototypes), in path and line
  // order.
  bool defs(const std::string& name, bool prefix, const std::string& kinds, const query_fn& fn);
  // Uses of `name` (or of the names that begin with it): references
  // (`refs`: every call, and every use of a name the tree defines), other
  // symbols (`syms`), or both, in path and line order.
  bool uses(const std::string& name, bool prefix, bool refs, bool syms, const query_fn& fn);
  // The references of each of `names`, in path and line order.
  bool refs_of(const std::vector<std::string>& names, const query_fn& fn);
  // The references in the bodies of the definitions of each of `names` that
  // have one (functions, methods, macros with parameters); each hit's caller
  // is the name whose body holds it.
  bool callees(const std::vector<std::string>& names, const query_fn& fn);
  // The #include lines of the file `path` (root-relative).
  bool includes(const std::string& path, const query_fn& fn);
  // The #include lines that name the file `path`.
  bool included_by(const std::string& path, const query_fn& fn);
  // The definitions of one file (with extents and scopes), in line order.
  bool file_defs(const std::string& path, const query_fn& fn);
  // Whether the tree defines `name` (a prototype is no definition).
  bool defined(const std::string& name);
  // Calls fn for each name (bytewise, each once) that the tree defines and
  // that begins with `prefix`, with one of its kinds; stops when fn says no.
  bool defined_names(const std::string& prefix,
                     const std::function<bool(const std::string&, char)>& fn);
  // Calls fn for each name that begins with `prefix` (defined or only
  // used), bytewise within each part, a name held by several parts once
  // for each; stops when fn says no. Reads no posting: cheap even over
  // many names, for a search that chooses before it looks closer.
  bool names(const std::string& prefix, const std::function<bool(std::string_view)>& fn);
  // The definitions of each of `names` (distinct) of the kinds in `kinds` ("": all
  // but prototypes), in path and line order: one pass over the parts for
  // many names, where defs would make one for each.
  bool defs_of(const std::vector<std::string>& names, const std::string& kinds, const query_fn& fn);
  // Sets `kind` to the kind of one definition of `name` (not a
  // prototype), or to 0 when the tree defines it nowhere.
  bool defined_kind(const std::string& name, char* kind);

  // Between the two, every read sees the index as of one moment, and the
  // databases' locks are taken once rather than for each statement: for a
  // caller that asks many questions for one answer.
  void begin_read();
  void end_read();

  // The source text of hits is read as they are given (the default); a
  // caller that shows no text turns it off.
  void want_text(bool on) { want_text_ = on; }

  struct part;

 private:
  using part_job = std::function<bool(part& p, std::vector<query_hit>* out)>;
  // Runs `job` for every part, a thread each, then gives their hits in part
  // order (the parts hold consecutive ranges of paths). False after a message.
  bool each_part(const part_job& job, const query_fn& fn);
  static void add_file_hits(part& p, const part_file& f, std::vector<query_hit>* hits,
                            std::vector<query_hit>* out);
  bool failed();
  std::vector<std::unique_ptr<part>> parts_;
  store_meta meta_;
  std::string dir_;
  bool want_text_ = true;
};

// Reads the lines `lines` (ascending) of the file `path` as the scanner
// shows them (without the line end and a carriage return before it, up to a
// NUL); lines past the end stay empty.
void query_read_lines(const std::string& path, const std::vector<int>& lines,
                      std::vector<std::string>* texts);

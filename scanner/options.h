// vexscan's option flags, the scan target, the language map and the
// not-function list. main() sets them all before the first file; the parsers
// only read them.
#pragma once

// Single-letter options add 1 per occurrence; consumers test for non-zero.
extern int opt_begin_block;  // -b
extern int opt_define;       // -d
extern int opt_end_block;    // -e
extern int opt_no_tags;      // -n
extern int opt_reference;    // -r (cleared by a later -s)
extern int opt_symbol;       // -s (cleared by a later -r)
extern int opt_typedef;      // -t
extern int opt_verbose;      // -v
extern int opt_warning;      // -w, or VDEFSWARNING set
extern int opt_debug;        // --debug
extern int opt_check;        // --check
extern int opt_version;      // --version
extern int opt_help;         // --help
extern int opt_jobs;         // -j, --jobs: worker processes; 0 (not given): none, the serial run
extern int opt_null;         // -0, --null: the file list is NUL-separated
extern const char* opt_files_from;  // -L, --files-from: the file list, "-" stdin; or nullptr
extern int opt_modern;              // --modern: the C, C++ and Java rules for today's code
extern int opt_all;  // the scan for an index (SCAN_ALL): set by a program such as vex, no option

inline constexpr int SCAN_DEFS = 1;
inline constexpr int SCAN_REFS = 2;
inline constexpr int SCAN_SYMS = 3;
// Everything in one pass: the definitions of SCAN_DEFS (TAG_CLASSIC) and the
// other kinds, every use, every #include. No lookup is made.
inline constexpr int SCAN_ALL = 4;

// What the parsers report, derived from opt_all, -r and -s at each parser's
// start.
inline int scan_target() {
  if (opt_all)
    return SCAN_ALL;
  if (opt_symbol)
    return SCAN_SYMS;
  if (opt_reference)
    return SCAN_REFS;
  return SCAN_DEFS;
}

// One language of the map: its name and its run of suffixes (".c.h"). Both
// point into the driver's private copy of the map text, alive until exit.
struct langmap_pair {
  const char* lang;
  const char* suffixes;
};

inline constexpr const char* DEFAULT_LANGMAP =
    "c:.c.h,yacc:.y,asm:.s.S,java:.java,cpp:.c++.cc.cpp.cxx.hxx.C.H";

// Parses `map` into langmap_pairs (in the order written). Returns false on a
// syntax error; the caller reports it. The parsed pairs replace any earlier.
bool langmap_parse(const char* map);
extern const langmap_pair* langmap_pairs;  // written by langmap_parse
extern int langmap_count;

// The number of workers for the argument of -j or --jobs: a decimal number
// from 1 to JOBS_MAX; 0 or no argument (nullptr) means one per online CPU.
// -1 when the text is not such a number.
inline constexpr int JOBS_MAX = 1024;
int jobs_parse(const char* text);

// Loads ".notfunction" from the current directory (the caller has checked
// that it is readable).
void notfunction_load(const char* path);
// 1 when `name` is in the not-function list byte for byte, else 0.
int notfunction_lookup(const char* name);

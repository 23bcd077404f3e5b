// What the parsers report: one record per name, handed to the sink that the
// program set before its first file. vexscan's sink writes tag lines; vex's
// keeps the records of its index. A parser never writes output itself.
#pragma once

// The kind of a definition, lettered as ctags letters its kinds.
enum : char {
  TAG_FUNCTION = 'f',    // a function or method with a body
  TAG_MACRO = 'd',       // #define, with parameters (TAG_PARAMS) or without
  TAG_STRUCT = 's',      // struct tag with a body
  TAG_UNION = 'u',       // union tag with a body
  TAG_ENUM = 'g',        // enum tag with a body (C, C++), Java enum
  TAG_ENUMERATOR = 'e',  // a constant of an enum body
  TAG_TYPEDEF = 't',     // a name a typedef declares
  TAG_VARIABLE = 'v',    // a variable declared at file or namespace level
  TAG_CLASS = 'c',       // C++ class, Java class or record
  TAG_MEMBER = 'm',      // Java field
  TAG_PROTOTYPE = 'p',   // a function declared without its body
  TAG_NAMESPACE = 'n',   // C++ namespace
  TAG_INTERFACE = 'i',   // Java interface
  TAG_LABEL = 'l',       // an assembler entry point
};

// The kinds that are not definitions.
enum : char {
  TAG_USE = 'U',      // a name used: what -r and -s report
  TAG_INCLUDE = 'I',  // #include: the name is the path as written, without <> or ""
};

// Flags of a record.
inline constexpr unsigned TAG_CLASSIC = 1u << 0;  // a definition the definitions scan reports
inline constexpr unsigned TAG_CALL = 1u << 1;     // a use followed by '(': a call
inline constexpr unsigned TAG_PARAMS = 1u << 2;   // a macro with parameters
inline constexpr unsigned TAG_SYSTEM = 1u << 3;   // an #include <...>

// One reported name. The strings live until the parser reads on: a sink that
// keeps one copies it.
struct tag_record {
  const char* name;
  int line;
  const char* image;  // the text of the line, as a tag line shows it
  char kind;          // TAG_FUNCTION ... TAG_LABEL, TAG_USE or TAG_INCLUDE
  unsigned flags;
  // A definition: its number in the file, from 0 in the order reported; -1
  // for any other record.
  int id;
  // A definition: the definition whose body holds it (a class, struct,
  // enum, namespace, function), or -1 at file level. A use: the innermost
  // function, method or function-like macro whose body holds it, or -1
  // (file level, a prototype, an initialiser, a declaration).
  int scope;
};

// Receives the records of every file, in the order the parser reports them.
class tag_sink {
 public:
  virtual void tag(const tag_record& r) = 0;
  // The body of definition `id` (of the file being read) ends on `line`:
  // its closing brace, or the last line of a macro. A definition without a
  // body ends on its own line and gets no call.
  virtual void end(int id, int line) = 0;

 protected:
  ~tag_sink() = default;
};

// The sink every parser reports to. Set once, before the first file, by the
// program's main; lives until exit.
void tag_sink_set(tag_sink* sink);

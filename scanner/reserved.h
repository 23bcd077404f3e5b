// Reserved words of the four languages and the token codes the reader delivers
// for them. Codes are fixed per language: the same text may have different
// codes in different languages, so each parser compares only with its own
// names. Each list below is the one place a word is written: it makes the
// code constants, the hashed tables and the tests' iteration.
#pragma once

#include <cstddef>

// Each row: X(constant, code, text). The text is the whole word as the token
// reader builds it, a leading '#' or '%' included.

// C keywords (C and yacc files).
#define RESERVED_C_KEYWORDS(X)                \
  X(CKW___P, 1001, "__P")                     \
  X(CKW___ATTRIBUTE__, 1002, "__attribute__") \
  X(CKW_ASM, 1003, "asm")                     \
  X(CKW_AUTO, 1004, "auto")                   \
  X(CKW_BREAK, 1005, "break")                 \
  X(CKW_CASE, 1006, "case")                   \
  X(CKW_CHAR, 1007, "char")                   \
  X(CKW_CONST, 1008, "const")                 \
  X(CKW_CONTINUE, 1009, "continue")           \
  X(CKW_DEFAULT, 1010, "default")             \
  X(CKW_DO, 1011, "do")                       \
  X(CKW_DOUBLE, 1012, "double")               \
  X(CKW_ELSE, 1013, "else")                   \
  X(CKW_ENUM, 1014, "enum")                   \
  X(CKW_EXTERN, 1015, "extern")               \
  X(CKW_FLOAT, 1016, "float")                 \
  X(CKW_FOR, 1017, "for")                     \
  X(CKW_GOTO, 1018, "goto")                   \
  X(CKW_IF, 1019, "if")                       \
  X(CKW_INT, 1020, "int")                     \
  X(CKW_LONG, 1021, "long")                   \
  X(CKW_REGISTER, 1022, "register")           \
  X(CKW_RETURN, 1023, "return")               \
  X(CKW_SHORT, 1024, "short")                 \
  X(CKW_SIGNED, 1025, "signed")               \
  X(CKW_SIZEOF, 1026, "sizeof")               \
  X(CKW_STATIC, 1027, "static")               \
  X(CKW_STRUCT, 1028, "struct")               \
  X(CKW_SWITCH, 1029, "switch")               \
  X(CKW_TYPEDEF, 1030, "typedef")             \
  X(CKW_UNION, 1031, "union")                 \
  X(CKW_UNSIGNED, 1032, "unsigned")           \
  X(CKW_VOID, 1033, "void")                   \
  X(CKW_VOLATILE, 1034, "volatile")           \
  X(CKW_WCHAR_T, 1035, "wchar_t")             \
  X(CKW_WHILE, 1036, "while")

// Preprocessor directive words, in the C and the C++ tables alike.
#define RESERVED_PP_WORDS(X)      \
  X(PP_ELIF, 2001, "#elif")       \
  X(PP_ELSE, 2002, "#else")       \
  X(PP_DEFINE, 2003, "#define")   \
  X(PP_IF, 2004, "#if")           \
  X(PP_IFDEF, 2005, "#ifdef")     \
  X(PP_IFNDEF, 2006, "#ifndef")   \
  X(PP_INCLUDE, 2007, "#include") \
  X(PP_PRAGMA, 2008, "#pragma")   \
  X(PP_PASTE, 2009, "##")         \
  X(PP_ERROR, 2010, "#error")     \
  X(PP_UNDEF, 2011, "#undef")     \
  X(PP_ENDIF, 2012, "#endif")     \
  X(PP_LINE, 2013, "#line")       \
  X(PP_WARNING, 2014, "#warning") \
  X(PP_IDENT, 2015, "#ident")     \
  X(PP_ASSERT, 2016, "#assert")

// Yacc marks and declarations (C table; they arise only in yacc mode).
#define RESERVED_YACC_WORDS(X)      \
  X(YK_SECTION, 3001, "%%")         \
  X(YK_CODE_BEGIN, 3002, "%{")      \
  X(YK_CODE_END, 3003, "%}")        \
  X(YK_LEFT, 3004, "%left")         \
  X(YK_NONASSOC, 3005, "%nonassoc") \
  X(YK_RIGHT, 3006, "%right")       \
  X(YK_START, 3007, "%start")       \
  X(YK_TOKEN, 3008, "%token")       \
  X(YK_TYPE, 3009, "%type")         \
  X(YK_UNION, 3010, "%union")       \
  X(YK_TERM, 3011, "%term")

// C++ keywords and the scope mark ("::" arises only in scope mode).
#define RESERVED_CXX_KEYWORDS(X)                \
  X(CXXKW___P, 1001, "__P")                     \
  X(CXXKW___ATTRIBUTE__, 1002, "__attribute__") \
  X(CXXKW_ASM, 1003, "asm")                     \
  X(CXXKW_AUTO, 1004, "auto")                   \
  X(CXXKW_BREAK, 1005, "break")                 \
  X(CXXKW_CASE, 1006, "case")                   \
  X(CXXKW_CATCH, 1007, "catch")                 \
  X(CXXKW_CHAR, 1008, "char")                   \
  X(CXXKW_CLASS, 1009, "class")                 \
  X(CXXKW_CONST, 1010, "const")                 \
  X(CXXKW_CONTINUE, 1011, "continue")           \
  X(CXXKW_DEFAULT, 1012, "default")             \
  X(CXXKW_DELETE, 1013, "delete")               \
  X(CXXKW_DO, 1014, "do")                       \
  X(CXXKW_DOUBLE, 1015, "double")               \
  X(CXXKW_ELSE, 1016, "else")                   \
  X(CXXKW_ENUM, 1017, "enum")                   \
  X(CXXKW_EXPLICIT, 1018, "explicit")           \
  X(CXXKW_EXTERN, 1019, "extern")               \
  X(CXXKW_FLOAT, 1020, "float")                 \
  X(CXXKW_FOR, 1021, "for")                     \
  X(CXXKW_FRIEND, 1022, "friend")               \
  X(CXXKW_GOTO, 1023, "goto")                   \
  X(CXXKW_IF, 1024, "if")                       \
  X(CXXKW_INLINE, 1025, "inline")               \
  X(CXXKW_INT, 1026, "int")                     \
  X(CXXKW_LONG, 1027, "long")                   \
  X(CXXKW_MUTABLE, 1028, "mutable")             \
  X(CXXKW_NAMESPACE, 1029, "namespace")         \
  X(CXXKW_NEW, 1030, "new")                     \
  X(CXXKW_OPERATOR, 1031, "operator")           \
  X(CXXKW_OVERLOAD, 1032, "overload")           \
  X(CXXKW_PRIVATE, 1033, "private")             \
  X(CXXKW_PROTECTED, 1034, "protected")         \
  X(CXXKW_PUBLIC, 1035, "public")               \
  X(CXXKW_REGISTER, 1036, "register")           \
  X(CXXKW_RETURN, 1037, "return")               \
  X(CXXKW_SHORT, 1038, "short")                 \
  X(CXXKW_SIGNED, 1039, "signed")               \
  X(CXXKW_SIZEOF, 1040, "sizeof")               \
  X(CXXKW_STATIC, 1041, "static")               \
  X(CXXKW_STRUCT, 1042, "struct")               \
  X(CXXKW_SWITCH, 1043, "switch")               \
  X(CXXKW_TEMPLATE, 1044, "template")           \
  X(CXXKW_THIS, 1045, "this")                   \
  X(CXXKW_THROW, 1046, "throw")                 \
  X(CXXKW_TRY, 1047, "try")                     \
  X(CXXKW_TYPEDEF, 1048, "typedef")             \
  X(CXXKW_TYPENAME, 1049, "typename")           \
  X(CXXKW_UNION, 1050, "union")                 \
  X(CXXKW_UNSIGNED, 1051, "unsigned")           \
  X(CXXKW_USING, 1052, "using")                 \
  X(CXXKW_VIRTUAL, 1053, "virtual")             \
  X(CXXKW_VOID, 1054, "void")                   \
  X(CXXKW_VOLATILE, 1055, "volatile")           \
  X(CXXKW_WHILE, 1056, "while")                 \
  X(CXXKW_SCOPE, 1057, "::")

// Java keywords.
#define RESERVED_JAVA_KEYWORDS(X)           \
  X(JKW_ABSTRACT, 1001, "abstract")         \
  X(JKW_BOOLEAN, 1002, "boolean")           \
  X(JKW_BREAK, 1003, "break")               \
  X(JKW_BYTE, 1004, "byte")                 \
  X(JKW_CASE, 1005, "case")                 \
  X(JKW_CATCH, 1006, "catch")               \
  X(JKW_CHAR, 1007, "char")                 \
  X(JKW_CLASS, 1008, "class")               \
  X(JKW_CONST, 1009, "const")               \
  X(JKW_CONTINUE, 1010, "continue")         \
  X(JKW_DEFAULT, 1011, "default")           \
  X(JKW_DO, 1012, "do")                     \
  X(JKW_DOUBLE, 1013, "double")             \
  X(JKW_ELSE, 1014, "else")                 \
  X(JKW_EXTENDS, 1015, "extends")           \
  X(JKW_FALSE, 1016, "false")               \
  X(JKW_FINAL, 1017, "final")               \
  X(JKW_FINALLY, 1018, "finally")           \
  X(JKW_FLOAT, 1019, "float")               \
  X(JKW_FOR, 1020, "for")                   \
  X(JKW_GOTO, 1021, "goto")                 \
  X(JKW_IF, 1022, "if")                     \
  X(JKW_IMPLEMENTS, 1023, "implements")     \
  X(JKW_IMPORT, 1024, "import")             \
  X(JKW_INSTANCEOF, 1025, "instanceof")     \
  X(JKW_INT, 1026, "int")                   \
  X(JKW_INTERFACE, 1027, "interface")       \
  X(JKW_LONG, 1028, "long")                 \
  X(JKW_NATIVE, 1029, "native")             \
  X(JKW_NEW, 1030, "new")                   \
  X(JKW_NULL, 1031, "null")                 \
  X(JKW_PACKAGE, 1032, "package")           \
  X(JKW_PRIVATE, 1033, "private")           \
  X(JKW_PROTECTED, 1034, "protected")       \
  X(JKW_PUBLIC, 1035, "public")             \
  X(JKW_RETURN, 1036, "return")             \
  X(JKW_SHORT, 1037, "short")               \
  X(JKW_STATIC, 1038, "static")             \
  X(JKW_SUPER, 1039, "super")               \
  X(JKW_SWITCH, 1040, "switch")             \
  X(JKW_SYNCHRONIZED, 1041, "synchronized") \
  X(JKW_THIS, 1042, "this")                 \
  X(JKW_THROW, 1043, "throw")               \
  X(JKW_THROWS, 1044, "throws")             \
  X(JKW_UNION, 1045, "union")               \
  X(JKW_TRANSIENT, 1046, "transient")       \
  X(JKW_TRUE, 1047, "true")                 \
  X(JKW_TRY, 1048, "try")                   \
  X(JKW_VOID, 1049, "void")                 \
  X(JKW_VOLATILE, 1050, "volatile")         \
  X(JKW_WHILE, 1051, "while")               \
  X(JKW_STRICTFP, 1052, "strictfp")         \
  X(JKW_WIDEFP, 1053, "widefp")

// Assembler words.
#define RESERVED_ASM_WORDS(X)                 \
  X(ASMKW_CALL, 1001, "call")                 \
  X(ASMKW_DEFINE, 1002, "#define")            \
  X(ASMKW_ENTRY, 1003, "ENTRY")               \
  X(ASMKW_EXT, 1004, "EXT")                   \
  X(ASMKW_ALTENTRY, 1005, "ALTENTRY")         \
  X(ASMKW_NENTRY, 1006, "NENTRY")             \
  X(ASMKW_SYMBOL_NAME, 1007, "SYMBOL_NAME")   \
  X(ASMKW_C_LABEL, 1008, "C_LABEL")           \
  X(ASMKW_GLOBAL_ENTRY, 1009, "GLOBAL_ENTRY") \
  X(ASMKW_JSBENTRY, 1010, "JSBENTRY")
// Every reserved code is at least this; punctuation, TOK_SYMBOL and TOK_EOF
// are below it.
inline constexpr int TOK_FIRST_RESERVED = 1001;
// The directive codes (and after them the yacc codes) run from here.
inline constexpr int PP_FIRST_DIRECTIVE = 2001;

#define RESERVED_ENUM_ROW(name, code, text) name = code,
enum : int { RESERVED_C_KEYWORDS(RESERVED_ENUM_ROW) };
enum : int { RESERVED_PP_WORDS(RESERVED_ENUM_ROW) };
enum : int { RESERVED_YACC_WORDS(RESERVED_ENUM_ROW) };
enum : int { RESERVED_CXX_KEYWORDS(RESERVED_ENUM_ROW) };
enum : int { RESERVED_JAVA_KEYWORDS(RESERVED_ENUM_ROW) };
enum : int { RESERVED_ASM_WORDS(RESERVED_ENUM_ROW) };
#undef RESERVED_ENUM_ROW

struct reserved_word {
  const char* text;
  int code;
};

// The words of each language's table, in list order.
#define RESERVED_WORD_ROW(name, code, text) {text, name},
inline constexpr reserved_word kCReservedWords[] = {RESERVED_C_KEYWORDS(
    RESERVED_WORD_ROW) RESERVED_PP_WORDS(RESERVED_WORD_ROW) RESERVED_YACC_WORDS(RESERVED_WORD_ROW)};
inline constexpr reserved_word kCppReservedWords[] = {RESERVED_CXX_KEYWORDS(RESERVED_WORD_ROW)
                                                          RESERVED_PP_WORDS(RESERVED_WORD_ROW)};
inline constexpr reserved_word kJavaReservedWords[] = {RESERVED_JAVA_KEYWORDS(RESERVED_WORD_ROW)};
inline constexpr reserved_word kAsmReservedWords[] = {RESERVED_ASM_WORDS(RESERVED_WORD_ROW)};
#undef RESERVED_WORD_ROW

// A language's words, hashed at compile time (scanner/reserved.cc).
struct reserved_table;
extern const reserved_table reserved_c_table;
extern const reserved_table reserved_cpp_table;
extern const reserved_table reserved_java_table;
extern const reserved_table reserved_asm_table;

// The code of `word`, or 0 when the table does not hold it.
int reserved_find(const reserved_table& table, const char* word);
// The same for a word whose length `len` is known and from whose start 16
// bytes may be read (the token reader's tok_token): no length scan.
int reserved_find_sized(const reserved_table& table, const char* word, size_t len);

// What the token reader looks words up in: a language's table, or any
// function answering a word's code (0: not reserved), such as a pre-scan's
// own short list. Called as lookup(word), like the function it stands for.
class reserved_lookup {
 public:
  constexpr reserved_lookup(const reserved_table& table) : table_(&table) {}
  constexpr reserved_lookup(int (*find)(const char* word)) : find_(find) {}
  int operator()(const char* word) const {
    return table_ != nullptr ? reserved_find(*table_, word) : find_(word);
  }
  int sized(const char* word, size_t len) const {
    return table_ != nullptr ? reserved_find_sized(*table_, word, len) : find_(word);
  }

 private:
  const reserved_table* table_ = nullptr;
  int (*find_)(const char* word) = nullptr;
};

// The lookups of the four languages: c_reserved("if") is CKW_IF.
inline constexpr reserved_lookup c_reserved{reserved_c_table};
inline constexpr reserved_lookup cpp_reserved{reserved_cpp_table};
inline constexpr reserved_lookup java_reserved{reserved_java_table};
inline constexpr reserved_lookup asm_reserved{reserved_asm_table};

// For the token reader: `lookup`'s answer for `word`, whose length `len` is
// known and from whose start 16 bytes may be read (tok_token).
inline int reserved_lookup_sized(reserved_lookup lookup, const char* word, size_t len) {
  return lookup.sized(word, len);
}

// Reserved words of the four languages and the token codes the reader delivers
// for them. Codes are fixed per language: the same text may have different codes
// in different languages, so each parser compares only with its own names.
#pragma once

#include <cstddef>

// C keywords (C and yacc files).
enum : int {
  CKW___P = 1001,  // __P
  CKW___ATTRIBUTE__ = 1002,  // __attribute__
  CKW_ASM = 1003,  // asm
  CKW_AUTO = 1004,  // auto
  CKW_BREAK = 1005,  // break
  CKW_CASE = 1006,  // case
  CKW_CHAR = 1007,  // char
  CKW_CONST = 1008,  // const
  CKW_CONTINUE = 1009,  // continue
  CKW_DEFAULT = 1010,  // default
  CKW_DO = 1011,  // do
  CKW_DOUBLE = 1012,  // double
  CKW_ELSE = 1013,  // else
  CKW_ENUM = 1014,  // enum
  CKW_EXTERN = 1015,  // extern
  CKW_FLOAT = 1016,  // float
  CKW_FOR = 1017,  // for
  CKW_GOTO = 1018,  // goto
  CKW_IF = 1019,  // if
  CKW_INT = 1020,  // int
  CKW_LONG = 1021,  // long
  CKW_REGISTER = 1022,  // register
  CKW_RETURN = 1023,  // return
  CKW_SHORT = 1024,  // short
  CKW_SIGNED = 1025,  // signed
  CKW_SIZEOF = 1026,  // sizeof
  CKW_STATIC = 1027,  // static
  CKW_STRUCT = 1028,  // struct
  CKW_SWITCH = 1029,  // switch
  CKW_TYPEDEF = 1030,  // typedef
  CKW_UNION = 1031,  // union
  CKW_UNSIGNED = 1032,  // unsigned
  CKW_VOID = 1033,  // void
  CKW_VOLATILE = 1034,  // volatile
  CKW_WCHAR_T = 1035,  // wchar_t
  CKW_WHILE = 1036,  // while
};

// Preprocessor directive words, shared by the C and C++ tables.
enum : int {
  PP_ELIF = 2001,  // #elif
  PP_ELSE = 2002,  // #else
  PP_DEFINE = 2003,  // #define
  PP_IF = 2004,  // #if
  PP_IFDEF = 2005,  // #ifdef
  PP_IFNDEF = 2006,  // #ifndef
  PP_INCLUDE = 2007,  // #include
  PP_PRAGMA = 2008,  // #pragma
  PP_PASTE = 2009,  // ##
  PP_ERROR = 2010,  // #error
  PP_UNDEF = 2011,  // #undef
  PP_ENDIF = 2012,  // #endif
  PP_LINE = 2013,  // #line
  PP_WARNING = 2014,  // #warning
  PP_IDENT = 2015,  // #ident
  PP_ASSERT = 2016,  // #assert
};

// Yacc marks and declarations (C table; arise only in yacc mode).
enum : int {
  YK_SECTION = 3001,  // %%
  YK_CODE_BEGIN = 3002,  // %{
  YK_CODE_END = 3003,  // %}
  YK_LEFT = 3004,  // %left
  YK_NONASSOC = 3005,  // %nonassoc
  YK_RIGHT = 3006,  // %right
  YK_START = 3007,  // %start
  YK_TOKEN = 3008,  // %token
  YK_TYPE = 3009,  // %type
  YK_UNION = 3010,  // %union
  YK_TERM = 3011,  // %term
};

// C++ keywords and the scope mark ("::" arises only in scope mode).
enum : int {
  CXXKW___P = 1001,  // __P
  CXXKW___ATTRIBUTE__ = 1002,  // __attribute__
  CXXKW_ASM = 1003,  // asm
  CXXKW_AUTO = 1004,  // auto
  CXXKW_BREAK = 1005,  // break
  CXXKW_CASE = 1006,  // case
  CXXKW_CATCH = 1007,  // catch
  CXXKW_CHAR = 1008,  // char
  CXXKW_CLASS = 1009,  // class
  CXXKW_CONST = 1010,  // const
  CXXKW_CONTINUE = 1011,  // continue
  CXXKW_DEFAULT = 1012,  // default
  CXXKW_DELETE = 1013,  // delete
  CXXKW_DO = 1014,  // do
  CXXKW_DOUBLE = 1015,  // double
  CXXKW_ELSE = 1016,  // else
  CXXKW_ENUM = 1017,  // enum
  CXXKW_EXPLICIT = 1018,  // explicit
  CXXKW_EXTERN = 1019,  // extern
  CXXKW_FLOAT = 1020,  // float
  CXXKW_FOR = 1021,  // for
  CXXKW_FRIEND = 1022,  // friend
  CXXKW_GOTO = 1023,  // goto
  CXXKW_IF = 1024,  // if
  CXXKW_INLINE = 1025,  // inline
  CXXKW_INT = 1026,  // int
  CXXKW_LONG = 1027,  // long
  CXXKW_MUTABLE = 1028,  // mutable
  CXXKW_NAMESPACE = 1029,  // namespace
  CXXKW_NEW = 1030,  // new
  CXXKW_OPERATOR = 1031,  // operator
  CXXKW_OVERLOAD = 1032,  // overload
  CXXKW_PRIVATE = 1033,  // private
  CXXKW_PROTECTED = 1034,  // protected
  CXXKW_PUBLIC = 1035,  // public
  CXXKW_REGISTER = 1036,  // register
  CXXKW_RETURN = 1037,  // return
  CXXKW_SHORT = 1038,  // short
  CXXKW_SIGNED = 1039,  // signed
  CXXKW_SIZEOF = 1040,  // sizeof
  CXXKW_STATIC = 1041,  // static
  CXXKW_STRUCT = 1042,  // struct
  CXXKW_SWITCH = 1043,  // switch
  CXXKW_TEMPLATE = 1044,  // template
  CXXKW_THIS = 1045,  // this
  CXXKW_THROW = 1046,  // throw
  CXXKW_TRY = 1047,  // try
  CXXKW_TYPEDEF = 1048,  // typedef
  CXXKW_TYPENAME = 1049,  // typename
  CXXKW_UNION = 1050,  // union
  CXXKW_UNSIGNED = 1051,  // unsigned
  CXXKW_USING = 1052,  // using
  CXXKW_VIRTUAL = 1053,  // virtual
  CXXKW_VOID = 1054,  // void
  CXXKW_VOLATILE = 1055,  // volatile
  CXXKW_WHILE = 1056,  // while
  CXXKW_SCOPE = 1057,  // ::
};

// Java keywords.
enum : int {
  JKW_ABSTRACT = 1001,  // abstract
  JKW_BOOLEAN = 1002,  // boolean
  JKW_BREAK = 1003,  // break
  JKW_BYTE = 1004,  // byte
  JKW_CASE = 1005,  // case
  JKW_CATCH = 1006,  // catch
  JKW_CHAR = 1007,  // char
  JKW_CLASS = 1008,  // class
  JKW_CONST = 1009,  // const
  JKW_CONTINUE = 1010,  // continue
  JKW_DEFAULT = 1011,  // default
  JKW_DO = 1012,  // do
  JKW_DOUBLE = 1013,  // double
  JKW_ELSE = 1014,  // else
  JKW_EXTENDS = 1015,  // extends
  JKW_FALSE = 1016,  // false
  JKW_FINAL = 1017,  // final
  JKW_FINALLY = 1018,  // finally
  JKW_FLOAT = 1019,  // float
  JKW_FOR = 1020,  // for
  JKW_GOTO = 1021,  // goto
  JKW_IF = 1022,  // if
  JKW_IMPLEMENTS = 1023,  // implements
  JKW_IMPORT = 1024,  // import
  JKW_INSTANCEOF = 1025,  // instanceof
  JKW_INT = 1026,  // int
  JKW_INTERFACE = 1027,  // interface
  JKW_LONG = 1028,  // long
  JKW_NATIVE = 1029,  // native
  JKW_NEW = 1030,  // new
  JKW_NULL = 1031,  // null
  JKW_PACKAGE = 1032,  // package
  JKW_PRIVATE = 1033,  // private
  JKW_PROTECTED = 1034,  // protected
  JKW_PUBLIC = 1035,  // public
  JKW_RETURN = 1036,  // return
  JKW_SHORT = 1037,  // short
  JKW_STATIC = 1038,  // static
  JKW_SUPER = 1039,  // super
  JKW_SWITCH = 1040,  // switch
  JKW_SYNCHRONIZED = 1041,  // synchronized
  JKW_THIS = 1042,  // this
  JKW_THROW = 1043,  // throw
  JKW_THROWS = 1044,  // throws
  JKW_UNION = 1045,  // union
  JKW_TRANSIENT = 1046,  // transient
  JKW_TRUE = 1047,  // true
  JKW_TRY = 1048,  // try
  JKW_VOID = 1049,  // void
  JKW_VOLATILE = 1050,  // volatile
  JKW_WHILE = 1051,  // while
  JKW_STRICTFP = 1052,  // strictfp
  JKW_WIDEFP = 1053,  // widefp
};

// Assembler words.
enum : int {
  ASMKW_CALL = 1001,  // call
  ASMKW_DEFINE = 1002,  // #define
  ASMKW_ENTRY = 1003,  // ENTRY
  ASMKW_EXT = 1004,  // EXT
  ASMKW_ALTENTRY = 1005,  // ALTENTRY
  ASMKW_NENTRY = 1006,  // NENTRY
  ASMKW_SYMBOL_NAME = 1007,  // SYMBOL_NAME
  ASMKW_C_LABEL = 1008,  // C_LABEL
  ASMKW_GLOBAL_ENTRY = 1009,  // GLOBAL_ENTRY
  ASMKW_JSBENTRY = 1010,  // JSBENTRY
};

// Each lookup takes a whole word as the token reader built it (a leading '#' or
// '%' included) and answers its code, or 0 when the word is not reserved.
int c_reserved(const char* word);
int cpp_reserved(const char* word);
int java_reserved(const char* word);
int asm_reserved(const char* word);

// For the token reader: the answer of `lookup` for `word`, whose length `len`
// is known and from whose start 16 bytes may be read (tok_token). The three
// hashed tables answer here without a length scan; any other lookup is
// simply called.
int reserved_lookup_sized(int (*lookup)(const char*), const char* word, size_t len);

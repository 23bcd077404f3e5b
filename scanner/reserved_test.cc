#include "scanner/reserved.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

struct entry {
  const char* text;
  int code;   // the number the tables fix
  int named;  // the constant that names it
};

// Every word of every language, with its code, as the tables fix them.
const entry kC[] = {
    {"__P", 1001, CKW___P},
    {"else", 1013, CKW_ELSE},
    {"signed", 1025, CKW_SIGNED},
    {"__attribute__", 1002, CKW___ATTRIBUTE__},
    {"enum", 1014, CKW_ENUM},
    {"sizeof", 1026, CKW_SIZEOF},
    {"asm", 1003, CKW_ASM},
    {"extern", 1015, CKW_EXTERN},
    {"static", 1027, CKW_STATIC},
    {"auto", 1004, CKW_AUTO},
    {"float", 1016, CKW_FLOAT},
    {"struct", 1028, CKW_STRUCT},
    {"break", 1005, CKW_BREAK},
    {"for", 1017, CKW_FOR},
    {"switch", 1029, CKW_SWITCH},
    {"case", 1006, CKW_CASE},
    {"goto", 1018, CKW_GOTO},
    {"typedef", 1030, CKW_TYPEDEF},
    {"char", 1007, CKW_CHAR},
    {"if", 1019, CKW_IF},
    {"union", 1031, CKW_UNION},
    {"const", 1008, CKW_CONST},
    {"int", 1020, CKW_INT},
    {"unsigned", 1032, CKW_UNSIGNED},
    {"continue", 1009, CKW_CONTINUE},
    {"long", 1021, CKW_LONG},
    {"void", 1033, CKW_VOID},
    {"default", 1010, CKW_DEFAULT},
    {"register", 1022, CKW_REGISTER},
    {"volatile", 1034, CKW_VOLATILE},
    {"do", 1011, CKW_DO},
    {"return", 1023, CKW_RETURN},
    {"wchar_t", 1035, CKW_WCHAR_T},
    {"double", 1012, CKW_DOUBLE},
    {"short", 1024, CKW_SHORT},
    {"while", 1036, CKW_WHILE},
    {"#elif", 2001, PP_ELIF},
    {"##", 2009, PP_PASTE},
    {"#else", 2002, PP_ELSE},
    {"#error", 2010, PP_ERROR},
    {"#define", 2003, PP_DEFINE},
    {"#undef", 2011, PP_UNDEF},
    {"#if", 2004, PP_IF},
    {"#endif", 2012, PP_ENDIF},
    {"#ifdef", 2005, PP_IFDEF},
    {"#line", 2013, PP_LINE},
    {"#ifndef", 2006, PP_IFNDEF},
    {"#warning", 2014, PP_WARNING},
    {"#include", 2007, PP_INCLUDE},
    {"#ident", 2015, PP_IDENT},
    {"#pragma", 2008, PP_PRAGMA},
    {"#assert", 2016, PP_ASSERT},
    {"%%", 3001, YK_SECTION},
    {"%start", 3007, YK_START},
    {"%{", 3002, YK_CODE_BEGIN},
    {"%token", 3008, YK_TOKEN},
    {"%}", 3003, YK_CODE_END},
    {"%type", 3009, YK_TYPE},
    {"%left", 3004, YK_LEFT},
    {"%union", 3010, YK_UNION},
    {"%nonassoc", 3005, YK_NONASSOC},
    {"%term", 3011, YK_TERM},
    {"%right", 3006, YK_RIGHT},
};
const entry kCpp[] = {
    {"#elif", 2001, PP_ELIF},
    {"##", 2009, PP_PASTE},
    {"#else", 2002, PP_ELSE},
    {"#error", 2010, PP_ERROR},
    {"#define", 2003, PP_DEFINE},
    {"#undef", 2011, PP_UNDEF},
    {"#if", 2004, PP_IF},
    {"#endif", 2012, PP_ENDIF},
    {"#ifdef", 2005, PP_IFDEF},
    {"#line", 2013, PP_LINE},
    {"#ifndef", 2006, PP_IFNDEF},
    {"#warning", 2014, PP_WARNING},
    {"#include", 2007, PP_INCLUDE},
    {"#ident", 2015, PP_IDENT},
    {"#pragma", 2008, PP_PRAGMA},
    {"#assert", 2016, PP_ASSERT},
    {"::", 1057, CXXKW_SCOPE},
    {"extern", 1019, CXXKW_EXTERN},
    {"short", 1038, CXXKW_SHORT},
    {"__P", 1001, CXXKW___P},
    {"float", 1020, CXXKW_FLOAT},
    {"signed", 1039, CXXKW_SIGNED},
    {"__attribute__", 1002, CXXKW___ATTRIBUTE__},
    {"for", 1021, CXXKW_FOR},
    {"sizeof", 1040, CXXKW_SIZEOF},
    {"asm", 1003, CXXKW_ASM},
    {"friend", 1022, CXXKW_FRIEND},
    {"static", 1041, CXXKW_STATIC},
    {"auto", 1004, CXXKW_AUTO},
    {"goto", 1023, CXXKW_GOTO},
    {"struct", 1042, CXXKW_STRUCT},
    {"break", 1005, CXXKW_BREAK},
    {"if", 1024, CXXKW_IF},
    {"switch", 1043, CXXKW_SWITCH},
    {"case", 1006, CXXKW_CASE},
    {"inline", 1025, CXXKW_INLINE},
    {"template", 1044, CXXKW_TEMPLATE},
    {"catch", 1007, CXXKW_CATCH},
    {"int", 1026, CXXKW_INT},
    {"this", 1045, CXXKW_THIS},
    {"char", 1008, CXXKW_CHAR},
    {"long", 1027, CXXKW_LONG},
    {"throw", 1046, CXXKW_THROW},
    {"class", 1009, CXXKW_CLASS},
    {"mutable", 1028, CXXKW_MUTABLE},
    {"try", 1047, CXXKW_TRY},
    {"const", 1010, CXXKW_CONST},
    {"namespace", 1029, CXXKW_NAMESPACE},
    {"typedef", 1048, CXXKW_TYPEDEF},
    {"continue", 1011, CXXKW_CONTINUE},
    {"new", 1030, CXXKW_NEW},
    {"typename", 1049, CXXKW_TYPENAME},
    {"default", 1012, CXXKW_DEFAULT},
    {"operator", 1031, CXXKW_OPERATOR},
    {"union", 1050, CXXKW_UNION},
    {"delete", 1013, CXXKW_DELETE},
    {"overload", 1032, CXXKW_OVERLOAD},
    {"unsigned", 1051, CXXKW_UNSIGNED},
    {"do", 1014, CXXKW_DO},
    {"private", 1033, CXXKW_PRIVATE},
    {"using", 1052, CXXKW_USING},
    {"double", 1015, CXXKW_DOUBLE},
    {"protected", 1034, CXXKW_PROTECTED},
    {"virtual", 1053, CXXKW_VIRTUAL},
    {"else", 1016, CXXKW_ELSE},
    {"public", 1035, CXXKW_PUBLIC},
    {"void", 1054, CXXKW_VOID},
    {"enum", 1017, CXXKW_ENUM},
    {"register", 1036, CXXKW_REGISTER},
    {"volatile", 1055, CXXKW_VOLATILE},
    {"explicit", 1018, CXXKW_EXPLICIT},
    {"return", 1037, CXXKW_RETURN},
    {"while", 1056, CXXKW_WHILE},
};
const entry kJava[] = {
    {"abstract", 1001, JKW_ABSTRACT},
    {"float", 1019, JKW_FLOAT},
    {"short", 1037, JKW_SHORT},
    {"boolean", 1002, JKW_BOOLEAN},
    {"for", 1020, JKW_FOR},
    {"static", 1038, JKW_STATIC},
    {"break", 1003, JKW_BREAK},
    {"goto", 1021, JKW_GOTO},
    {"strictfp", 1052, JKW_STRICTFP},
    {"byte", 1004, JKW_BYTE},
    {"if", 1022, JKW_IF},
    {"super", 1039, JKW_SUPER},
    {"case", 1005, JKW_CASE},
    {"implements", 1023, JKW_IMPLEMENTS},
    {"switch", 1040, JKW_SWITCH},
    {"catch", 1006, JKW_CATCH},
    {"import", 1024, JKW_IMPORT},
    {"synchronized", 1041, JKW_SYNCHRONIZED},
    {"char", 1007, JKW_CHAR},
    {"instanceof", 1025, JKW_INSTANCEOF},
    {"this", 1042, JKW_THIS},
    {"class", 1008, JKW_CLASS},
    {"int", 1026, JKW_INT},
    {"throw", 1043, JKW_THROW},
    {"const", 1009, JKW_CONST},
    {"interface", 1027, JKW_INTERFACE},
    {"throws", 1044, JKW_THROWS},
    {"continue", 1010, JKW_CONTINUE},
    {"long", 1028, JKW_LONG},
    {"transient", 1046, JKW_TRANSIENT},
    {"default", 1011, JKW_DEFAULT},
    {"native", 1029, JKW_NATIVE},
    {"true", 1047, JKW_TRUE},
    {"do", 1012, JKW_DO},
    {"new", 1030, JKW_NEW},
    {"try", 1048, JKW_TRY},
    {"double", 1013, JKW_DOUBLE},
    {"null", 1031, JKW_NULL},
    {"union", 1045, JKW_UNION},
    {"else", 1014, JKW_ELSE},
    {"package", 1032, JKW_PACKAGE},
    {"void", 1049, JKW_VOID},
    {"extends", 1015, JKW_EXTENDS},
    {"private", 1033, JKW_PRIVATE},
    {"volatile", 1050, JKW_VOLATILE},
    {"false", 1016, JKW_FALSE},
    {"protected", 1034, JKW_PROTECTED},
    {"while", 1051, JKW_WHILE},
    {"final", 1017, JKW_FINAL},
    {"public", 1035, JKW_PUBLIC},
    {"widefp", 1053, JKW_WIDEFP},
    {"finally", 1018, JKW_FINALLY},
    {"return", 1036, JKW_RETURN},
};
const entry kAsm[] = {
    {"call", 1001, ASMKW_CALL},
    {"NENTRY", 1006, ASMKW_NENTRY},
    {"#define", 1002, ASMKW_DEFINE},
    {"SYMBOL_NAME", 1007, ASMKW_SYMBOL_NAME},
    {"ENTRY", 1003, ASMKW_ENTRY},
    {"C_LABEL", 1008, ASMKW_C_LABEL},
    {"EXT", 1004, ASMKW_EXT},
    {"GLOBAL_ENTRY", 1009, ASMKW_GLOBAL_ENTRY},
    {"ALTENTRY", 1005, ASMKW_ALTENTRY},
    {"JSBENTRY", 1010, ASMKW_JSBENTRY},
};

struct language {
  const char* name;
  int (*lookup)(const char*);
  const entry* begin;
  const entry* end;
};

const language kLanguages[] = {
    {"c", c_reserved, std::begin(kC), std::end(kC)},
    {"cpp", cpp_reserved, std::begin(kCpp), std::end(kCpp)},
    {"java", java_reserved, std::begin(kJava), std::end(kJava)},
    {"asm", asm_reserved, std::begin(kAsm), std::end(kAsm)},
};

// The set of texts a language knows.
std::set<std::string> texts_of(const language& l) {
  std::set<std::string> s;
  for (auto* e = l.begin; e != l.end; ++e) s.insert(e->text);
  return s;
}

TEST(Reserved, EveryListedWordIsFoundWithItsCode) {
  for (const auto& l : kLanguages) {
    for (auto* e = l.begin; e != l.end; ++e) {
      EXPECT_EQ(e->code, e->named) << l.name << " " << e->text;
      EXPECT_EQ(e->code, l.lookup(e->text)) << l.name << " " << e->text;
    }
  }
}

// A word that only another language lists is a plain symbol.
TEST(Reserved, OtherLanguagesWordsAreSymbols) {
  std::set<std::string> all;
  for (const auto& l : kLanguages) {
    const auto own = texts_of(l);
    all.insert(own.begin(), own.end());
  }
  for (const auto& l : kLanguages) {
    const auto own = texts_of(l);
    for (const auto& t : all) {
      if (own.count(t) == 0) {
        EXPECT_EQ(0, l.lookup(t.c_str())) << l.name << " " << t;
      }
    }
  }
}

// Case flips, proper prefixes and extensions of listed words are not words,
// unless they are listed themselves ("#if" of "#ifdef", "do" of "double").
TEST(Reserved, OnlyTheWholeExactTextMatches) {
  for (const auto& l : kLanguages) {
    const auto own = texts_of(l);
    std::vector<std::string> near;
    for (const auto& t : own) {
      std::string flipped = t;
      for (char& ch : flipped) {
        const unsigned char u = static_cast<unsigned char>(ch);
        if (std::isalpha(u)) {
          ch = static_cast<char>(std::islower(u) ? std::toupper(u) : std::tolower(u));
          break;
        }
      }
      near.push_back(flipped);
      for (size_t n = 0; n < t.size(); ++n) near.push_back(t.substr(0, n));
      near.push_back(t + "x");
      near.push_back(t + "\xe9");
    }
    for (const auto& t : near) {
      if (own.count(t) == 0) {
        EXPECT_EQ(0, l.lookup(t.c_str())) << l.name << " '" << t << "'";
      }
    }
  }
}

TEST(Reserved, NamedCases) {
  struct Case {
    int (*lookup)(const char*);
    const char* text;
    int want;
  };
  const Case kCases[] = {
      {cpp_reserved, "Class", 0},
      {asm_reserved, "entry", 0},
      {c_reserved, "class", 0},
      {cpp_reserved, "wchar_t", 0},
      {c_reserved, "#define", PP_DEFINE},
      {cpp_reserved, "#define", PP_DEFINE},
      {asm_reserved, "#define", ASMKW_DEFINE},
      {asm_reserved, "#include", 0},
      {c_reserved, "%token", YK_TOKEN},
      {cpp_reserved, "%token", 0},
      {cpp_reserved, "templat", 0},
      {c_reserved, "char", 1007},
      {cpp_reserved, "char", 1008},
      {java_reserved, "#define", 0},
      {c_reserved, "", 0},
      {asm_reserved, "", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.want, c.lookup(c.text)) << "'" << c.text << "'";
}

}  // namespace

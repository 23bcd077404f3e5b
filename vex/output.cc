#include "vex/output.h"

#include <cstdio>
#include <cstring>

#include "common/message.h"
#include "scanner/tag_record.h"

namespace {

struct type_name {
  char letter;
  const char* name;
};
constexpr type_name kTypes[] = {
    {TAG_FUNCTION, "function"},   {TAG_MACRO, "macro"},         {TAG_STRUCT, "struct"},
    {TAG_UNION, "union"},         {TAG_ENUM, "enum"},           {TAG_ENUMERATOR, "enumerator"},
    {TAG_TYPEDEF, "typedef"},     {TAG_VARIABLE, "variable"},   {TAG_CLASS, "class"},
    {TAG_MEMBER, "member"},       {TAG_PROTOTYPE, "prototype"}, {TAG_NAMESPACE, "namespace"},
    {TAG_INTERFACE, "interface"}, {TAG_LABEL, "label"},
};

// The length of the UTF-8 sequence at s[i..n), or 0 when none starts there:
// shortest forms only, no surrogates, nothing past U+10FFFF.
size_t utf8_length(const unsigned char* s, size_t i, size_t n) {
  // For example, bytes C3 A9 give len 2 and cp = 0x03 << 6 | 0x29 = 0xE9, which is at least 0x80,
  // so 2 is returned; the overlong C0 80 gives cp 0, below 0x80, so 0 is returned.
  const unsigned char c = s[i];
  size_t len;
  unsigned min;
  unsigned cp;
  if (c < 0x80)
    return 1;
  if ((c & 0xe0) == 0xc0) {
    len = 2, min = 0x80, cp = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    len = 3, min = 0x800, cp = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    len = 4, min = 0x10000, cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > n)
    return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xc0) != 0x80)
      return 0;
    cp = cp << 6 | (s[i + k] & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    return 0;
  return len;
}

// What precedes the text: the kind of a definition, the caller of a use.
std::string context(const out_hit& h) {
  if (h.type != 0)
    return std::string("[") + out_type_name(h.type) + "] ";
  if (std::strcmp(h.kind, "ref") == 0 || std::strcmp(h.kind, "sym") == 0)
    return "<" + (h.caller.empty() ? std::string("file") : h.caller) + "> ";
  return "";
}

}  // namespace

const char* out_type_name(char kind) {
  for (const type_name& t : kTypes) {
    if (t.letter == kind)
      return t.name;
  }
  return "";
}

char out_type_letter(const std::string& name) {
  for (const type_name& t : kTypes) {
    // Both "function" and the single letter itself are accepted; an unknown name gives 0.
    if (name == t.name || (name.size() == 1 && name[0] == t.letter))
      return t.letter;
  }
  return 0;
}

void out_json_string(std::string* out, const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  out->push_back('"');
  char buf[8];
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    const size_t len = utf8_length(p, i, n);
    if (len == 0) {
      std::snprintf(buf, sizeof buf, "\\udc%02x", c);
      out->append(buf);
      ++i;
    } else if (len > 1) {
      out->append(s, i, len);
      i += len;
    } else {
      if (c == '"' || c == '\\') {
        out->push_back('\\');
        out->push_back(static_cast<char>(c));
      } else if (c == '\n') {
        out->append("\\n");
      } else if (c == '\t') {
        out->append("\\t");
      } else if (c < 0x20 || c == 0x7f) {
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out->append(buf);
      } else {
        out->push_back(static_cast<char>(c));
      }
      ++i;
    }
  }
  out->push_back('"');
}

void out_write(const out_hit& h, int format) {
  std::string line;
  if (format == OUT_JSON) {
    line = "{\"name\":";
    out_json_string(&line, h.name);
    line += ",\"path\":";
    out_json_string(&line, h.path);
    line += ",\"line\":" + std::to_string(h.line);
    // Only definitions (a nonzero kind letter) carry "end" and "type"; only ref and sym carry
    // "call".
    if (h.type != 0)
      line += ",\"end\":" + std::to_string(h.end);
    line += ",\"text\":";
    out_json_string(&line, h.text);
    line += ",\"kind\":\"";
    line += h.kind;
    line += '"';
    if (h.type != 0) {
      line += ",\"type\":\"";
      line += out_type_name(h.type);
      line += '"';
    }
    if (!h.caller.empty()) {
      line += ",\"caller\":";
      out_json_string(&line, h.caller);
    }
    if (std::strcmp(h.kind, "ref") == 0 || std::strcmp(h.kind, "sym") == 0)
      line += h.call ? ",\"call\":true" : ",\"call\":false";
    if (h.depth > 0)
      line += ",\"depth\":" + std::to_string(h.depth);
    if (h.cycle)
      line += ",\"cycle\":true";
    line += "}\n";
  } else if (format == OUT_GREP) {
    line = h.path + ":" + std::to_string(h.line) + ":" + context(h) + h.text + "\n";
  } else {
    // The callers and callees tree indents two spaces for each level below the first: depth 3
    // gives 4 spaces.
    if (h.depth > 1)
      line.append(static_cast<size_t>(2 * (h.depth - 1)), ' ');
    char num[32];
    std::snprintf(num, sizeof num, " %4d ", h.line);
    line += h.name;
    // Names and paths are padded to 16 columns but never cut, so a longer one pushes the rest of
    // the line to the right.
    if (h.name.size() < 16)
      line.append(16 - h.name.size(), ' ');
    line += num;
    line += h.path;
    if (h.path.size() < 16)
      line.append(16 - h.path.size(), ' ');
    line += ' ';
    line += context(h);
    line += h.text;
    if (h.cycle)
      line += " (cycle)";
    line += '\n';
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  stdout_check();
}

/*
 * Converts between file URIs and paths, and between byte offsets and the client's UTF-16 or byte
 * columns. Finds names in a line, and keeps the text of open documents, applying didChange edits
 * in order. Positions go from lsp_lines::offset through lsp_byte, which walks the line with
 * char_at. Invalid UTF-8 therefore counts as one unit per byte everywhere.
 */
#include "vex/lsp_doc.h"

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Only `s` is folded to lower case, so `prefix` must be given in lower case; for example, "FILE:"
// matches "file:".
bool lower_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != static_cast<unsigned char>(prefix[i]))
      return false;
  }
  return true;
}

// The length of the UTF-8 sequence at s[i] and the UTF-16 units of its
// character; a byte that begins no valid sequence is one byte, one unit.
void char_at(std::string_view s, size_t i, size_t* bytes, int* units) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = 1;
  unsigned min = 0;
  unsigned cp = c;
  // 0xc0, 0xc1 and bytes from 0xf5 up lead no sequence. Each lead byte also sets the least code
  // point its length may carry, which is how overlong forms are refused.
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, cp = c & 0x1f, min = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, cp = c & 0x0f, min = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  }
  *bytes = 1;
  *units = 1;
  // A sequence cut off by the end of the string falls back to one byte and one unit.
  if (n == 1 || i + n > s.size())
    return;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xc0) != 0x80)
      return;
    cp = (cp << 6) | (d & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
    return;  // an overlong form, a surrogate: bytes that are no character
  *bytes = n;
  *units = cp >= 0x10000 ? 2 : 1;
}

}  // namespace

bool lsp_uri_path(std::string_view uri, std::string* path) {
  if (!lower_prefix(uri, "file:"))
    return false;
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
      return false;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && lower_prefix(host, "localhost")))
      return false;
    rest.remove_prefix(slash);
  }
  // The query and fragment are cut off before decoding, so an escaped %23 stays part of the path.
  const size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos)
    rest = rest.substr(0, end);
  if (rest.empty() || rest[0] != '/')
    return false;
  path->clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c == '%') {
      if (i + 2 >= rest.size())
        return false;
      const int hi = hex_value(static_cast<unsigned char>(rest[i + 1]));
      const int lo = hex_value(static_cast<unsigned char>(rest[i + 2]));
      if (hi < 0 || lo < 0)
        return false;
      c = static_cast<unsigned char>(hi * 16 + lo);
      i += 2;
    }
    // No file path holds a NUL byte, so a NUL, escaped or not, refuses the URI.
    if (c == '\0')
      return false;
    path->push_back(static_cast<char>(c));
  }
  return true;
}

std::string lsp_path_uri(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Unreserved characters and '/' pass as they are. Every other byte, each byte of a UTF-8
    // character included, becomes %XX in upper-case hex, which lsp_uri_path decodes back.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

int lsp_units(std::string_view line, size_t byte, lsp_encoding enc) {
  if (byte > line.size())
    byte = line.size();
  if (enc == LSP_UTF8)
    return static_cast<int>(byte);
  int units = 0;
  size_t i = 0;
  // A character whose bytes straddle `byte` is counted whole, since char_at steps over all of it.
  while (i < byte) {
    size_t n;
    int u;
    char_at(line, i, &n, &u);
    i += n;
    units += u;
  }
  return units;
}

size_t lsp_byte(std::string_view line, int64_t units, lsp_encoding enc) {
  if (units <= 0)
    return 0;
  if (enc == LSP_UTF8)
    return units < static_cast<int64_t>(line.size()) ? static_cast<size_t>(units) : line.size();
  int64_t seen = 0;
  size_t i = 0;
  while (i < line.size()) {
    size_t n;
    int u;
    char_at(line, i, &n, &u);
    // Stops at the start of the character whose units would pass the count. For example, 3 units
    // into "a", "é", G clef gives byte 3, the start of the clef.
    if (seen + u > units)
      return i;
    seen += u;
    i += n;
  }
  return line.size();
}

lsp_lines::lsp_lines(std::string_view text) : text_(text) {
  starts_.push_back(0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n')
      starts_.push_back(i + 1);
  }
}

std::string_view lsp_lines::line(int i) const {
  if (i < 0 || i >= count())
    return {};
  const size_t b = starts_[i];
  // The last line runs to the end of the text and keeps a CR it ends with, as no LF follows it.
  size_t e = i + 1 < count() ? starts_[i + 1] - 1 : text_.size();
  if (e > b && text_[e - 1] == '\r' && i + 1 < count())
    --e;
  return text_.substr(b, e - b);
}

bool lsp_lines::offset(int64_t line_no, int64_t units, lsp_encoding enc, size_t* out) const {
  if (line_no < 0 || units < 0)
    return false;
  // A line past the last gives the end of the text. Within a line, a column past its end gives the
  // line's end before any CR, through lsp_byte.
  if (line_no >= count()) {
    *out = text_.size();  // past the end: where an append goes
    return true;
  }
  const int i = static_cast<int>(line_no);
  *out = starts_[i] + lsp_byte(line(i), units, enc);
  return true;
}

bool lsp_name_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

std::string_view lsp_name_at(std::string_view line, size_t at, size_t* start) {
  if (at > line.size())
    return {};
  size_t b = at;
  // When the cursor is on no name character, the name ending just before it is taken instead.
  if (b == line.size() || !lsp_name_char(static_cast<unsigned char>(line[b]))) {
    if (b == 0 || !lsp_name_char(static_cast<unsigned char>(line[b - 1])))
      return {};
    --b;
  }
  size_t e = b;
  while (b > 0 && lsp_name_char(static_cast<unsigned char>(line[b - 1]))) --b;
  while (e < line.size() && lsp_name_char(static_cast<unsigned char>(line[e]))) ++e;
  // A run starting with a digit is a number, so "x 123" at 3 gives no name.
  if (line[b] >= '0' && line[b] <= '9')
    return {};  // a number
  if (start != nullptr)
    *start = b;
  return line.substr(b, e - b);
}

size_t lsp_find_name(std::string_view line, std::string_view name) {
  if (name.empty())
    return std::string_view::npos;
  // Each match is checked for name characters on both sides. For example, "buf" in "abuf buf" is
  // found at 5, not at 1.
  for (size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
    const bool left = at == 0 || !lsp_name_char(static_cast<unsigned char>(line[at - 1]));
    const size_t end = at + name.size();
    const bool right = end == line.size() || !lsp_name_char(static_cast<unsigned char>(line[end]));
    if (left && right)
      return at;
  }
  return std::string_view::npos;
}

void lsp_documents::open(const std::string& uri, std::string text, int64_t version) {
  // Opening a URI that is already open replaces its text and version.
  lsp_document& d = docs_[uri];
  d.text = std::move(text);
  d.version = version;
}

void lsp_documents::close(const std::string& uri) { docs_.erase(uri); }

const lsp_document* lsp_documents::find(const std::string& uri) const {
  auto it = docs_.find(uri);
  return it == docs_.end() ? nullptr : &it->second;
}

bool lsp_documents::change(const std::string& uri, const lsp_json& changes, int64_t version,
                           lsp_encoding enc) {
  auto it = docs_.find(uri);
  if (it == docs_.end() || !changes.is_array())
    return false;
  lsp_document& d = it->second;
  // The version is set before any change is applied, so it is updated even when a later change
  // fails.
  d.version = version;
  for (const lsp_json& c : changes) {
    std::string text;
    if (!lsp_string(c, "text", &text))
      return false;
    const lsp_json* range = lsp_object(c, "range");
    if (range == nullptr) {
      d.text = std::move(text);
      continue;
    }
    const lsp_json* s = lsp_object(*range, "start");
    const lsp_json* e = lsp_object(*range, "end");
    int64_t sl, sc, el, ec;
    if (s == nullptr || e == nullptr || !lsp_int(*s, "line", &sl) ||
        !lsp_int(*s, "character", &sc) || !lsp_int(*e, "line", &el) ||
        !lsp_int(*e, "character", &ec))
      return false;
    // Lines are recounted for each change, because each ranged change applies to the text the
    // earlier changes left.
    const lsp_lines lines(d.text);
    size_t from, to;
    if (!lines.offset(sl, sc, enc, &from) || !lines.offset(el, ec, enc, &to) || to < from)
      return false;
    d.text.replace(from, to - from, text);
  }
  return true;
}

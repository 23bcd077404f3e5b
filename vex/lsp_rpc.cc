/*
 * Frames, parses and builds the JSON-RPC messages of the language server over a pair of file
 * descriptors. fill appends incoming bytes to lsp_conn's buffer, and take cuts the next
 * Content-Length frame from it through lsp_frame_take. lsp_parse checks a body's nesting depth
 * before the JSON library parses it, then sorts it into request, notification or response. Replies
 * built by lsp_result, lsp_error and the others are framed and written whole by send. The
 * lsp_member family reads typed fields, giving null or false for anything missing or of the wrong
 * type.
 */
#include "vex/lsp_rpc.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The deepest nesting of arrays and objects a body may have. The library
// parses any depth, but frees and prints a value by recursion: a body of a
// million '[' would end the process on the stack.
constexpr int kDepthMax = 256;

// Compares ASCII letters without regard to case; other bytes must match exactly.
bool lower_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
      return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A Content-Length value: decimal digits only, at most LSP_BODY_MAX.
bool parse_length(std::string_view v, size_t* out) {
  // Twelve digits at most keep the running value from wrapping where size_t is 64 bits; leading
  // zeros are allowed, so "007" reads as 7.
  if (v.empty() || v.size() > 12)
    return false;
  size_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9')
      return false;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  if (n > LSP_BODY_MAX)
    return false;
  *out = n;
  return true;
}

// Whether the nesting of `body` stays within kDepthMax (brackets inside
// strings do not count).
bool depth_ok(std::string_view body) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      // A backslash skips the next character, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kDepthMax)
        return false;
    } else if (c == ']' || c == '}') {
      // Brackets that do not match are left for the JSON parser to reject.
      --depth;
    }
  }
  return true;
}

}  // namespace

// Returns LSP_FRAME_NONE when more bytes are needed, LSP_FRAME_BAD with the bytes to skip and a
// reason, or LSP_FRAME_BODY with the body; `used` counts from the start of buf.
int lsp_frame_take(std::string_view buf, size_t* used, std::string* body, std::string* why) {
  size_t pos = 0;
  bool seen_header = false;
  bool have_length = false;
  size_t length = 0;
  std::string bad;
  for (;;) {
    const size_t nl = buf.find('\n', pos);
    // While buf is still within LSP_HEADER_MAX, more bytes may yet finish the line; past that, a
    // missing or distant line end is a header that is too long.
    if (nl == std::string_view::npos || nl > LSP_HEADER_MAX) {
      if (buf.size() <= LSP_HEADER_MAX)
        return LSP_FRAME_NONE;
      *used = nl == std::string_view::npos ? buf.size() : nl + 1;
      *why = "a header longer than " + std::to_string(LSP_HEADER_MAX) + " bytes";
      return LSP_FRAME_BAD;
    }
    std::string_view line = buf.substr(pos, nl - pos);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    pos = nl + 1;
    // A blank line ends the headers.
    if (line.empty()) {
      // A blank line where a header should begin (an extra line end after
      // a body) is passed over.
      if (!seen_header)
        continue;
      if (bad.empty() && !have_length)
        bad = "no Content-Length header";
      // The body is skipped too when its length is known, so that the next
      // header is read where it begins.
      if (have_length && buf.size() - pos < length)
        return LSP_FRAME_NONE;
      *used = have_length ? pos + length : pos;
      if (!bad.empty()) {
        *why = bad;
        return LSP_FRAME_BAD;
      }
      body->assign(buf.substr(pos, length));
      return LSP_FRAME_BODY;
    }
    seen_header = true;
    const size_t colon = line.find(':');
    // Only the first problem is kept, and reading goes on to find where the headers end.
    if (colon == std::string_view::npos) {
      if (bad.empty())
        bad = "a header line without a colon";
      continue;
    }
    // Headers other than Content-Length are ignored.
    if (!lower_equal(trim(line.substr(0, colon)), "content-length"))
      continue;
    size_t n = 0;
    if (!parse_length(trim(line.substr(colon + 1)), &n)) {
      if (bad.empty())
        bad = "a Content-Length that is not a length up to " + std::to_string(LSP_BODY_MAX);
    } else if (have_length && n != length) {
      if (bad.empty())
        bad = "two different Content-Length headers";
    } else {
      have_length = true;
      length = n;
    }
  }
}

std::string lsp_frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body);
  return out;
}

std::string lsp_dump(const lsp_json& msg) {
  // Invalid UTF-8 in strings is replaced rather than making the library throw.
  return msg.dump(-1, ' ', false, lsp_json::error_handler_t::replace);
}

lsp_message lsp_parse(std::string_view body) {
  lsp_message m;
  // The error code starts as a parse error and becomes an invalid request once the text is known
  // to be JSON.
  m.error = LSP_PARSE_ERROR;
  if (!depth_ok(body)) {
    m.error_text = "the message nests deeper than " + std::to_string(kDepthMax) + " levels";
    return m;
  }
  // With exceptions turned off, a failed parse returns a discarded value.
  lsp_json j = lsp_json::parse(body.begin(), body.end(), nullptr, false);
  if (j.is_discarded()) {
    m.error_text = "the message is not JSON (or not UTF-8)";
    return m;
  }
  m.error = LSP_INVALID_REQUEST;
  if (!j.is_object()) {
    m.error_text = "the message is not a JSON-RPC object";
    return m;
  }
  const lsp_json* id = lsp_member(j, "id");
  // The id is taken before the version check, so even a rejected message can be answered with its
  // id.
  if (id != nullptr && (id->is_number_integer() || id->is_string()))
    m.id = *id;
  std::string version;
  if (!lsp_string(j, "jsonrpc", &version) || version != "2.0") {
    m.error_text = "the message is not JSON-RPC 2.0";
    return m;
  }
  // A null id is allowed and stays null; any other id that is not a number or a string is refused.
  if (id != nullptr && !id->is_null() && m.id.is_null()) {
    m.error_text = "an id that is neither a number nor a string";
    return m;
  }
  const lsp_json* method = lsp_member(j, "method");
  if (method == nullptr) {
    // A response must have an id and either a result or an error.
    if (id != nullptr &&
        (lsp_member(j, "result") != nullptr || lsp_member(j, "error") != nullptr)) {
      m.kind = LSP_RESPONSE;
      m.error = 0;
      return m;
    }
    m.error_text = "a message with neither a method nor a result";
    return m;
  }
  if (!method->is_string()) {
    m.error_text = "a method that is not a string";
    return m;
  }
  const lsp_json* params = lsp_member(j, "params");
  if (params != nullptr && !params->is_object() && !params->is_array()) {
    m.error_text = "params that are neither an object nor an array";
    return m;
  }
  m.method = method->get_ref<const std::string&>();
  // params is moved out of j, which is not read after this.
  if (params != nullptr)
    m.params = std::move(j["params"]);
  // Any id member, even null, makes the message a request.
  m.kind = id != nullptr ? LSP_REQUEST : LSP_NOTIFICATION;
  m.error = 0;
  return m;
}

lsp_json lsp_result(const lsp_json& id, lsp_json result) {
  lsp_json m = lsp_json::object();
  m["jsonrpc"] = "2.0";
  m["id"] = id;
  m["result"] = std::move(result);
  return m;
}

lsp_json lsp_error(const lsp_json& id, int code, const std::string& text) {
  lsp_json m = lsp_json::object();
  m["jsonrpc"] = "2.0";
  m["id"] = id;
  m["error"] = {{"code", code}, {"message", text}};
  return m;
}

lsp_json lsp_notification(const char* method, lsp_json params) {
  lsp_json m = lsp_json::object();
  m["jsonrpc"] = "2.0";
  m["method"] = method;
  m["params"] = std::move(params);
  return m;
}

lsp_json lsp_request(const lsp_json& id, const char* method, lsp_json params) {
  lsp_json m = lsp_notification(method, std::move(params));
  m["id"] = id;
  return m;
}

// A non-object gives null, so lookups on a value of the wrong type simply fail.
const lsp_json* lsp_member(const lsp_json& j, const char* key) {
  if (!j.is_object())
    return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

const lsp_json* lsp_object(const lsp_json& j, const char* key) {
  const lsp_json* m = lsp_member(j, key);
  return m != nullptr && m->is_object() ? m : nullptr;
}

const lsp_json* lsp_array(const lsp_json& j, const char* key) {
  const lsp_json* m = lsp_member(j, key);
  return m != nullptr && m->is_array() ? m : nullptr;
}

bool lsp_string(const lsp_json& j, const char* key, std::string* out) {
  const lsp_json* m = lsp_member(j, key);
  if (m == nullptr || !m->is_string())
    return false;
  *out = m->get_ref<const std::string&>();
  return true;
}

bool lsp_int(const lsp_json& j, const char* key, int64_t* out) {
  const lsp_json* m = lsp_member(j, key);
  if (m == nullptr || !m->is_number_integer())
    return false;
  // Unsigned values above INT64_MAX are refused rather than wrapped.
  if (m->is_number_unsigned()) {
    const uint64_t v = m->get<uint64_t>();
    if (v > static_cast<uint64_t>(INT64_MAX))
      return false;
    *out = static_cast<int64_t>(v);
  } else {
    *out = m->get<int64_t>();
  }
  return true;
}

bool lsp_bool(const lsp_json& j, const char* key, bool* out) {
  const lsp_json* m = lsp_member(j, key);
  if (m == nullptr || !m->is_boolean())
    return false;
  *out = m->get<bool>();
  return true;
}

// Follows a dotted path such as "context.includeDeclaration"; an empty path returns j itself, and
// keys cannot contain dots.
const lsp_json* lsp_path(const lsp_json& j, std::string_view path) {
  const lsp_json* at = &j;
  while (at != nullptr && !path.empty()) {
    const size_t dot = path.find('.');
    const std::string key(path.substr(0, dot));
    at = lsp_member(*at, key.c_str());
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  return at;
}

bool lsp_conn::fill(bool wait) {
  // The consumed bytes are dropped only once they make up at least half the buffer; with 1000
  // bytes and at_ at 600, for example, 600 are erased.
  if (at_ > 0 && at_ * 2 >= buf_.size()) {
    buf_.erase(0, at_);
    at_ = 0;
  }
  pollfd p = {in_, POLLIN, 0};
  for (;;) {
    // Without `wait`, poll returns at once, and true with no new bytes means nothing was ready.
    const int r = poll(&p, 1, wait ? -1 : 0);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return false;
    if (r == 0)
      return true;
    break;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(in_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    // End of file (0) and a read error both end the connection with false.
    if (n <= 0)
      return false;
    buf_.append(chunk, static_cast<size_t>(n));
    // Each call reads once, at most 64 KiB, after poll has reported input.
    return true;
  }
}

int lsp_conn::take(std::string* body, std::string* why) {
  size_t used = 0;
  const int r = lsp_frame_take(std::string_view(buf_).substr(at_), &used, body, why);
  // at_ moves past both bodies and bad frames, so a bad frame is skipped; LSP_FRAME_NONE leaves
  // the bytes for the next fill.
  if (r != LSP_FRAME_NONE)
    at_ += used;
  return r;
}

bool lsp_conn::send(const lsp_json& msg) {
  if (closed_)
    return false;
  const std::string out = lsp_frame(lsp_dump(msg));
  size_t done = 0;
  // Partial writes are continued until the whole frame is out.
  while (done < out.size()) {
    const ssize_t n = write(out_, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      // After any write failure, closed_ makes every later send fail at once.
      closed_ = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

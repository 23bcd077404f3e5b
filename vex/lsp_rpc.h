// The language server's wire: JSON-RPC 2.0 messages framed as the Language
// Server Protocol frames them ("Content-Length: N\r\n\r\n" and N bytes of
// JSON), read from one descriptor and written to another. Nothing here
// throws: bodies are parsed without exceptions, members are read through
// the typed getters below, and what is sent is written with every byte that
// is not UTF-8 replaced, so no message can make the JSON library throw.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

using lsp_json = nlohmann::json;

// JSON-RPC and LSP error codes.
enum : int {
  LSP_PARSE_ERROR = -32700,
  LSP_INVALID_REQUEST = -32600,
  LSP_METHOD_NOT_FOUND = -32601,
  LSP_INVALID_PARAMS = -32602,
  LSP_INTERNAL_ERROR = -32603,
  LSP_SERVER_NOT_INITIALIZED = -32002,
  LSP_REQUEST_CANCELLED = -32800,
};

// The largest body taken; a longer one is refused as a bad header.
inline constexpr size_t LSP_BODY_MAX = size_t{64} << 20;
// The longest header block: past it without a blank line, the bytes are no
// header.
inline constexpr size_t LSP_HEADER_MAX = 8192;

enum : int {
  LSP_FRAME_NONE = 0,  // no whole message yet: read more
  LSP_FRAME_BODY = 1,  // a message: its body set
  LSP_FRAME_BAD = 2,   // a header block that is not one, skipped: `why` set
};

// Takes the first frame of `buf`: sets `used` to the bytes it spans (also
// for LSP_FRAME_BAD, so that the caller drops them and goes on). Header
// lines end in CR LF or LF alone; names are matched without regard to case;
// Content-Length is required, other headers are ignored.
int lsp_frame_take(std::string_view buf, size_t* used, std::string* body, std::string* why);

// "Content-Length: N\r\n\r\n" followed by the body.
std::string lsp_frame(std::string_view body);

// The text of `msg` as sent: bytes that are not UTF-8 are replaced by
// U+FFFD instead of making the library throw.
std::string lsp_dump(const lsp_json& msg);

// What one body holds.
enum lsp_kind { LSP_REQUEST, LSP_NOTIFICATION, LSP_RESPONSE, LSP_INVALID };

struct lsp_message {
  lsp_kind kind = LSP_INVALID;
  std::string method;
  lsp_json id;      // a request's or response's: a number or a string (null when unknown)
  lsp_json params;  // null when absent
  // LSP_INVALID: the error to answer with (LSP_PARSE_ERROR, LSP_INVALID_REQUEST).
  int error = 0;
  std::string error_text;
};

// Parses one body; never throws. A body that is no JSON is LSP_INVALID with
// LSP_PARSE_ERROR, one that is JSON but no JSON-RPC 2.0 message is
// LSP_INVALID with LSP_INVALID_REQUEST (and its id when it has a usable one).
lsp_message lsp_parse(std::string_view body);

// The messages sent.
lsp_json lsp_result(const lsp_json& id, lsp_json result);
lsp_json lsp_error(const lsp_json& id, int code, const std::string& text);
lsp_json lsp_notification(const char* method, lsp_json params);
lsp_json lsp_request(const lsp_json& id, const char* method, lsp_json params);

// Typed getters: the member `key` of the object `j` when it has that type,
// else nullptr or false; `j` may be anything.
const lsp_json* lsp_member(const lsp_json& j, const char* key);
const lsp_json* lsp_object(const lsp_json& j, const char* key);
const lsp_json* lsp_array(const lsp_json& j, const char* key);
bool lsp_string(const lsp_json& j, const char* key, std::string* out);
bool lsp_int(const lsp_json& j, const char* key, int64_t* out);
bool lsp_bool(const lsp_json& j, const char* key, bool* out);
// The member at the dotted path ("general.positionEncodings"), or nullptr.
const lsp_json* lsp_path(const lsp_json& j, std::string_view path);

// A connection: messages read from `in`, written to `out`.
class lsp_conn {
 public:
  lsp_conn(int in, int out) : in_(in), out_(out) {}
  // Reads what the input holds; with `wait`, blocks until something comes.
  // False at the end of the input or on a read error (the client is gone).
  bool fill(bool wait);
  // The next frame of what has been read (lsp_frame_take's codes).
  int take(std::string* body, std::string* why);
  // Writes one message whole. False when the output is gone; the server
  // then ends, as the client has.
  bool send(const lsp_json& msg);
  bool closed() const { return closed_; }

 private:
  int in_, out_;
  std::string buf_;
  size_t at_ = 0;  // bytes of buf_ already taken
  bool closed_ = false;
};

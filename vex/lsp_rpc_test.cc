/*
 * Tests the LSP wire end to end. The framing, parsing, UTF-8 dumping and typed getters are each
 * checked against tables or direct calls. The frames helper turns a whole stream into one compact
 * string, so a framing case can state in a few characters every body, bad header and incomplete
 * tail it must give. The last test joins two lsp_conn objects with pipes, sends from the client
 * and takes frames on the server. It then closes pipe ends to check that the end of input and a
 * vanished reader show as false returns.
 */
#include "vex/lsp_rpc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

// The frames of a stream taken one after another: each body as "<body>",
// each bad header as "!", and "..." when the rest is incomplete.
std::string frames(const std::string& stream) {
  std::string out;
  std::string_view rest = stream;
  for (;;) {
    size_t used = 0;
    std::string body, why;
    const int r = lsp_frame_take(rest, &used, &body, &why);
    // NONE with nothing left means the stream ended exactly on a frame boundary; NONE with bytes
    // left is a message still incomplete, marked "...".
    if (r == LSP_FRAME_NONE)
      return rest.empty() ? out : out + "...";
    // A frame that consumed zero bytes would make this loop spin forever, so every body and every
    // bad header must advance the stream.
    EXPECT_GT(used, 0u) << stream;
    out += r == LSP_FRAME_BODY ? "<" + body + ">" : "!";
    rest.remove_prefix(used);
  }
}

TEST(LspRpc, Frames) {
  struct Case {
    std::string stream;
    std::string want;
  };
  // A few rows traced: with length 1, "[" and "]" become two bodies, so only the length splits
  // frames. Two lengths that disagree make a bad header that also drops the first length's 2 bytes
  // "ab", leaving "c" incomplete. A 99999999999-byte length is past LSP_BODY_MAX and is refused.
  // The last row's length argument of 24 keeps the NUL inside the body.
  const Case kCases[] = {
      {"Content-Length: 2\r\n\r\n{}", "<{}>"},
      {"content-length:2\n\n{}", "<{}>"},
      {"Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc\r\n\r\n{}x", "<{}>..."},
      {"Content-Length: 1\r\n\r\n[Content-Length: 1\r\n\r\n]", "<[><]>"},
      {"Content-Length: 5\r\n\r\n{}", "..."},
      {"Content-Length: 2\r\n", "..."},
      {"\r\n\r\nContent-Length: 2\r\n\r\n{}", "<{}>"},
      {"Content-Type: x\r\n\r\nContent-Length: 2\r\n\r\n{}", "!<{}>"},
      {"Content-Length: abc\r\n\r\nContent-Length: 2\r\n\r\n{}", "!<{}>"},
      {"Content-Length: -2\r\n\r\n", "!"},
      {"Content-Length: 99999999999\r\n\r\n", "!"},
      {"no colon here\r\nContent-Length: 2\r\n\r\n{}Content-Length: 1\r\n\r\n1", "!<1>"},
      // The first length stands: its body is skipped with the header.
      {"Content-Length: 2\r\nContent-Length: 3\r\n\r\nabc", "!..."},
      {"Content-Length: 2\r\nContent-Length: 2\r\n\r\nab", "<ab>"},
      {std::string(LSP_HEADER_MAX + 10, 'x'), "!"},
      {std::string(LSP_HEADER_MAX + 10, 'x') + "\nContent-Length: 1\r\n\r\n1", "!<1>"},
      {std::string("Content-Length: 3\r\n\r\na\0b", 24), std::string("<a\0b>", 5)},
  };
  // The stream is printed on failure so the failing row can be found.
  for (const Case& c : kCases) EXPECT_EQ(c.want, frames(c.stream)) << c.stream;
}

TEST(LspRpc, Parse) {
  struct Case {
    std::string body;
    lsp_kind kind;
    const char* method;
    int error;
    const char* id;  // the id as JSON text
  };
  // The id column is JSON text, so null, numbers and strings compare alike. An id of 1.5 or {} is
  // unusable and leaves null, while a wrong or missing "jsonrpc" still keeps the id. The
  // 100000-deep nesting must fail as a parse error rather than exhaust the stack.
  const Case kCases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"a","params":{}})", LSP_REQUEST, "a", 0, "1"},
      {R"({"jsonrpc":"2.0","id":"x","method":"a"})", LSP_REQUEST, "a", 0, "\"x\""},
      {R"({"jsonrpc":"2.0","method":"b","params":[1]})", LSP_NOTIFICATION, "b", 0, "null"},
      {R"({"jsonrpc":"2.0","id":7,"result":null})", LSP_RESPONSE, "", 0, "7"},
      {R"({"jsonrpc":"2.0","id":7,"error":{"code":1}})", LSP_RESPONSE, "", 0, "7"},
      {R"({)", LSP_INVALID, "", LSP_PARSE_ERROR, "null"},
      {"", LSP_INVALID, "", LSP_PARSE_ERROR, "null"},
      {"{\"jsonrpc\":\"2.0\",\"method\":\"\xff\"}", LSP_INVALID, "", LSP_PARSE_ERROR, "null"},
      {std::string(100000, '[') + std::string(100000, ']'), LSP_INVALID, "", LSP_PARSE_ERROR,
       "null"},
      {R"([])", LSP_INVALID, "", LSP_INVALID_REQUEST, "null"},
      {R"({"id":1,"method":"a"})", LSP_INVALID, "", LSP_INVALID_REQUEST, "1"},
      {R"({"jsonrpc":"1.0","id":1,"method":"a"})", LSP_INVALID, "", LSP_INVALID_REQUEST, "1"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"a"})", LSP_INVALID, "", LSP_INVALID_REQUEST, "null"},
      {R"({"jsonrpc":"2.0","id":{},"method":"a"})", LSP_INVALID, "", LSP_INVALID_REQUEST, "null"},
      {R"({"jsonrpc":"2.0","id":2,"method":3})", LSP_INVALID, "", LSP_INVALID_REQUEST, "2"},
      {R"({"jsonrpc":"2.0","id":2,"method":"a","params":3})", LSP_INVALID, "", LSP_INVALID_REQUEST,
       "2"},
      {R"({"jsonrpc":"2.0","id":2})", LSP_INVALID, "", LSP_INVALID_REQUEST, "2"},
  };
  for (const Case& c : kCases) {
    const lsp_message m = lsp_parse(c.body);
    // Rows are cut to 80 characters because the nesting case is 200000 characters long.
    const std::string row = c.body.substr(0, 80);
    EXPECT_EQ(c.kind, m.kind) << row;
    EXPECT_EQ(c.method, m.method) << row;
    EXPECT_EQ(c.error, m.error) << row;
    EXPECT_EQ(c.id, lsp_dump(m.id)) << row;
  }
}

// The expected text is the input with its bytes that are not UTF-8 replaced, as lsp_dump promises,
// while its valid sequences pass unchanged.
TEST(LspRpc, DumpReplacesBytesThatAreNotUtf8) {
  const lsp_json m = {{"text", "a\xff\xc3(b\xc3\xa9"}};
  EXPECT_EQ("{\"text\":\"a\xef\xbf\xbd\xef\xbf\xbd(b\xc3\xa9\"}", lsp_dump(m));
}

TEST(LspRpc, Getters) {
  // "u" is 2^64-1, which fits an unsigned 64-bit number but no int64_t; "n" is null, which no
  // typed getter accepts.
  const lsp_json j = lsp_json::parse(
      R"({"s":"x","i":-3,"u":18446744073709551615,"b":true,"o":{"p":{"q":[1]}},"n":null})");
  std::string s;
  int64_t i = 0;
  bool b = false;
  EXPECT_TRUE(lsp_string(j, "s", &s));
  EXPECT_EQ("x", s);
  EXPECT_FALSE(lsp_string(j, "i", &s));
  EXPECT_TRUE(lsp_int(j, "i", &i));
  EXPECT_EQ(-3, i);
  EXPECT_FALSE(lsp_int(j, "u", &i));  // past int64_t
  EXPECT_FALSE(lsp_int(j, "s", &i));
  EXPECT_TRUE(lsp_bool(j, "b", &b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(lsp_bool(j, "n", &b));
  ASSERT_NE(nullptr, lsp_path(j, "o.p.q"));
  EXPECT_TRUE(lsp_path(j, "o.p.q")->is_array());
  EXPECT_EQ(nullptr, lsp_path(j, "o.x.q"));
  // A path that runs through a string member yields nullptr rather than a throw.
  EXPECT_EQ(nullptr, lsp_path(j, "s.t"));
  EXPECT_EQ(nullptr, lsp_member(lsp_json::array(), "s"));
  EXPECT_EQ(nullptr, lsp_object(j, "s"));
  EXPECT_EQ(nullptr, lsp_array(j, "o"));
}

TEST(LspRpc, ConnectionRoundTrip) {
  int to_server[2], from_server[2];
  ASSERT_EQ(0, pipe(to_server));
  ASSERT_EQ(0, pipe(from_server));
  lsp_conn server(to_server[0], from_server[1]);
  lsp_conn client(from_server[0], to_server[1]);
  ASSERT_TRUE(client.send(lsp_request(1, "a", {{"x", 1}})));
  ASSERT_TRUE(client.send(lsp_notification("b", lsp_json::object())));
  std::string body, why;
  // Nothing has been filled into the buffer yet, so take reports NONE even though bytes already
  // wait in the pipe.
  EXPECT_EQ(LSP_FRAME_NONE, server.take(&body, &why));
  // Both sends were written before this read, so one blocking fill is expected to hold both
  // frames.
  ASSERT_TRUE(server.fill(true));
  ASSERT_EQ(LSP_FRAME_BODY, server.take(&body, &why));
  EXPECT_EQ("a", lsp_parse(body).method);
  ASSERT_EQ(LSP_FRAME_BODY, server.take(&body, &why));
  EXPECT_EQ("b", lsp_parse(body).method);
  EXPECT_EQ(LSP_FRAME_NONE, server.take(&body, &why));
  EXPECT_TRUE(server.fill(false));  // nothing waiting: no block, not the end
  close(to_server[1]);
  EXPECT_FALSE(server.fill(true));  // the client has gone
  // A reader that has gone makes a send fail, not the process end.
  close(from_server[0]);
  // With SIGPIPE ignored, writing to a pipe with no reader fails with EPIPE instead of killing the
  // test process.
  std::signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(server.send(lsp_result(1, nullptr)));
  EXPECT_TRUE(server.closed());
  // The remaining pipe ends are closed here, since lsp_conn does not close them in the shown code.
  close(to_server[0]);
  close(from_server[1]);
}

}  // namespace

// Fuzzes the language server's message reader: the input is a byte stream
// as a client writes it; frames are taken from it one after another, each
// body parsed as a JSON-RPC message, and a message that looks like a
// didChange applied to a document. Checks what the server relies on:
//   - every frame taken consumes bytes and no more than there are, and a
//     body is never longer than the limit;
//   - parsing never throws, and an invalid message carries one of the two
//     codes it is answered with;
//   - what is sent back (the id, the params) is written without throwing,
//     whatever bytes it holds;
//   - changes applied to a document never throw or read past its text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vex/lsp_doc.h"
#include "vex/lsp_rpc.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "message reader property broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  lsp_documents docs;
  docs.open("u", "int main(void)\n{\n\treturn 0;\n}\n\xf0\x9d\x84\x9e\xff\n", 1);
  for (int frames = 0; frames < 64; ++frames) {
    size_t used = 0;
    std::string body, why;
    const int r = lsp_frame_take(rest, &used, &body, &why);
    if (r == LSP_FRAME_NONE)
      break;
    if (used == 0 || used > rest.size())
      broken("a frame that takes no bytes or more than there are");
    if (r == LSP_FRAME_BAD && why.empty())
      broken("a bad frame without a reason");
    rest.remove_prefix(used);
    if (r != LSP_FRAME_BODY)
      continue;
    if (body.size() > LSP_BODY_MAX)
      broken("a body past the limit");
    const lsp_message m = lsp_parse(body);
    if (m.kind == LSP_INVALID && m.error != LSP_PARSE_ERROR && m.error != LSP_INVALID_REQUEST)
      broken("an invalid message without its code");
    (void)lsp_dump(lsp_error(m.id, m.error, m.error_text));
    (void)lsp_dump(lsp_result(m.id, m.params));
    if (const lsp_json* changes = lsp_array(m.params, "contentChanges")) {
      docs.change("u", *changes, 2, m.method.size() % 2 == 0 ? LSP_UTF16 : LSP_UTF8);
      const lsp_document* d = docs.find("u");
      const lsp_lines lines(d->text);
      for (int i = 0; i < lines.count() && i < 8; ++i) {
        const std::string_view line = lines.line(i);
        size_t start = 0;
        (void)lsp_name_at(line, line.size() / 2, &start);
        if (lsp_byte(line, lsp_units(line, line.size(), LSP_UTF16), LSP_UTF16) != line.size())
          broken("units and bytes do not go back and forth");
      }
    }
  }
  return 0;
}

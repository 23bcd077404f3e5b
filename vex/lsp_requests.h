// The language server's answers: each request of the protocol that reads
// the index, answered from the index (vex/query.h) and from the documents
// as the editor holds them. The name asked about is the word under the
// cursor in the editor's text, so edits not yet saved do not move it.
#pragma once

#include <string>

#include "vex/lsp_doc.h"
#include "vex/lsp_rpc.h"
#include "vex/query.h"

// What the answers are made from; the server owns all of it.
struct lsp_workspace {
  std::string root;     // the index root as the system names it (the current directory)
  std::string spelled;  // ... and as the client names it, for the URIs sent
  lsp_encoding enc = LSP_UTF16;
  const lsp_documents* docs = nullptr;
  query_index* ix = nullptr;
};

// A request's answer: its result, or an error when `code` is not 0.
struct lsp_answer {
  lsp_json result;
  int code = 0;
  std::string text;
};

// Where a request points: the document and the name under the cursor, in
// the text the editor holds (else the file's).
struct lsp_cursor {
  std::string uri;
  std::string rel;  // root-relative
  std::string text;
  int line = 0;           // from 0
  std::string_view row;   // the line's text, in `text`
  size_t at = 0;          // the cursor's byte in the row
  std::string_view name;  // the name there, in `text`; "" when none
  size_t name_start = 0;  // its first byte in the row
};

// The document of params.textDocument; false with `err` set when it is not
// a readable file under the root.
bool lsp_document_of(const lsp_workspace& w, const lsp_json& params, lsp_cursor* c,
                     lsp_answer* err);
// The same and params.position.
bool lsp_point(const lsp_workspace& w, const lsp_json& params, lsp_cursor* c, lsp_answer* err);
// The name at the position of a request: false with `*out` set to the error,
// or to the answer `none` when the cursor stands on no name.
bool lsp_word(const lsp_workspace& w, const lsp_json& params, lsp_cursor* c, lsp_json none,
              lsp_answer* out);
// A successful answer with `result`.
lsp_answer lsp_result(lsp_json result);

lsp_answer lsp_failure(int code, std::string text);
// The index could not be read (the reason is in the log).
lsp_answer lsp_index_failed();
// A range within line `line` (from 0), in units.
lsp_json lsp_range(int line, int b, int e);
// The range of the first whole `name` in `text`, the text of line `lineno`
// (from 1), or the line's start when it is not there (the file changed
// since it was indexed). Sets `column` to its first unit.
lsp_json lsp_name_range(const lsp_workspace& w, std::string_view text, std::string_view name,
                        int lineno, int* column = nullptr);

// The root-relative path of a document URI; false when it is not a file
// under the root.
bool lsp_root_path(const lsp_workspace& w, const std::string& uri, std::string* rel);
// The URI of a root-relative path.
std::string lsp_root_uri(const lsp_workspace& w, const std::string& rel);

// textDocument/definition (`declaration`: textDocument/declaration).
lsp_answer lsp_definition(lsp_workspace& w, const lsp_json& params, bool declaration);
lsp_answer lsp_references(lsp_workspace& w, const lsp_json& params);
lsp_answer lsp_hover(lsp_workspace& w, const lsp_json& params);
lsp_answer lsp_completion(lsp_workspace& w, const lsp_json& params);
lsp_answer lsp_document_symbol(lsp_workspace& w, const lsp_json& params);
lsp_answer lsp_workspace_symbol(lsp_workspace& w, const lsp_json& params);
// textDocument/prepareCallHierarchy, callHierarchy/incomingCalls and
// callHierarchy/outgoingCalls.
lsp_answer lsp_prepare_calls(lsp_workspace& w, const lsp_json& params);
lsp_answer lsp_incoming_calls(lsp_workspace& w, const lsp_json& params);
lsp_answer lsp_outgoing_calls(lsp_workspace& w, const lsp_json& params);

// How many symbols a workspace search and a completion give at most.
inline constexpr size_t LSP_SYMBOLS_MAX = 100;
inline constexpr size_t LSP_COMPLETIONS_MAX = 200;

// Symbols as the language server shows them: the protocol's kinds for the
// index's kind letters, the outline of one file (from its text, scanned as
// the index scans a file), and the ranking of names for a workspace search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vex/codec.h"
#include "vex/lsp_doc.h"

// The protocol's SymbolKind of a definition of kind `kind` (TAG_FUNCTION
// ...) standing in a definition of kind `outer` (0 at file level): a
// function in a class, struct, union or interface is a method, one named as
// that class a constructor.
int lsp_symbol_kind(char kind, char outer = 0, bool same_name = false);
// The protocol's CompletionItemKind of a kind letter.
int lsp_completion_kind(char kind);

// Scans `text` as the file `path` (relative to the index root) would be
// scanned, in a child process, so that a buffer on which the scanner stops
// (a nesting too deep, a fault) costs the answer, not the server. False
// when the path has no language or the scan did not finish.
bool lsp_scan_buffer(const std::string& path, std::string_view text, file_record* rec);

// The outline of a file: its definitions as DocumentSymbol objects, each
// with the definitions of its body as children, ranges in `text` (the text
// that was scanned).
lsp_json lsp_outline(const file_record& rec, std::string_view text, lsp_encoding enc);

// How well `name` matches what a workspace search typed: 0 the same, 1 the
// same but for case, 2 a prefix, 3 a prefix but for case, 4 a subsequence
// without regard to case that begins with the name's first character; -1
// no match. An empty query matches nothing.
int lsp_match_rank(std::string_view name, std::string_view query);

// The prefixes under which every name of rank 0 to 3 for `query` lies: its
// first three characters in each case ("kmalloc" gives "kma", "Kma", "kMa",
// ... "KMA"), for a bytewise search of the index.
std::vector<std::string> lsp_case_prefixes(std::string_view query);

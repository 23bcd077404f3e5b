#include "scanner/tok.h"

char tok_token[TOK_MAX];
char tok_path[TOK_MAX];
int tok_lineno = 0;
const char* tok_line = nullptr;
int tok_last = 0;
bool tok_newline_mode = false;
bool tok_sharp_mode = false;
bool tok_scope_mode = false;
bool tok_yacc_mode = false;

// TODO(tok): the reader itself.
bool tok_open(const char*) { return false; }
void tok_rewind() {}
void tok_close() {}
int tok_next(const char*, tok_lookup) { return TOK_EOF; }
void tok_pushback() {}
int tok_peek_char(int) { return -1; }
bool tok_at_column0() { return false; }

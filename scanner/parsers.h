// The language parsers. Each runs on the file open in the token reader, from
// its first token to TOK_EOF, and reports through scanner/tag.h.
#pragma once

void parse_c(int yacc);  // yacc: 0 for C, 1 for a yacc grammar
void parse_cpp();
void parse_java();
void parse_asm();

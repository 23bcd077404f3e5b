// One file argument of vexscan: open, choose the language by suffix, parse,
// close.
#pragma once

// Ends the run when the file cannot be opened.
void scan_file(char* path);
// 1 when an entry of the suffix list `list` (".c.h") begins with `suffix`.
int suffix_in_list(const char* suffix, const char* list);
// 1 when the open file holds class, operator, template or virtual as a word
// token; the reader is rewound to the start either way.
int detect_cpp();

// The commands of vex, one function each: argv[0] is the command's name and
// the options follow, as git passes them. Each returns the exit status:
// 0 found (or done), 1 nothing found, 2 an error (the message written).
#pragma once

#include <string>

int cmd_index(int argc, char** argv);
int cmd_update(int argc, char** argv);
int cmd_def(int argc, char** argv);
int cmd_decl(int argc, char** argv);
int cmd_ref(int argc, char** argv);
int cmd_sym(int argc, char** argv);
int cmd_use(int argc, char** argv);
int cmd_callers(int argc, char** argv);
int cmd_callees(int argc, char** argv);
int cmd_includes(int argc, char** argv);
int cmd_included_by(int argc, char** argv);
int cmd_tags(int argc, char** argv);
int cmd_lsp(int argc, char** argv);

// Finds the index from the current directory upward, makes its root the
// current directory and takes the readers' lock, finishing first what a
// writer that died left behind. Sets `prefix` to the old current directory
// relative to the root ("" or "sub/"). Returns the lock's descriptor, or -1
// after a message.
int cmd_open_index(std::string* prefix);

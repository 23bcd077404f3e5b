// vexdb: one command over one btree database file.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/dbop.h"
#include "common/message.h"
#include "common/stdfd.h"
#include "dbtool/records.h"

namespace {

// Printed alone on a bad command line, and before kHelp for --help.
constexpr const char* kUsage =
    "Usage: vexdb [-A][-C][-D[n] key][-K[n] key][-L[2]][-k prefix][dbname]\n";

constexpr const char* kHelp =
    "Commands:\n"
    "none\n"
    "       Read records sequentially.\n"
    "-A\n"
    "       Append records. If database doesn't exist, vexdb creates it.\n"
    "-C\n"
    "       Create database and write records to it.\n"
    "-D[n] key\n"
    "       Delete records by the key. By default, n is 0 (primary key).\n"
    "-K[n] key\n"
    "       Search records by the key. By default, n is 0 (primary key).\n"
    "-L[2]\n"
    "       List all primary keys.\n"
    "       If 2 is specified, list all the key and data pairs.\n"
    "dbname\n"
    "       Database name. By default, it assume btree.\n"
    "Options:\n"
    "-k prefix\n"
    "       Scan records which have the prefix as a primary key.\n"
    "       This option is valid only with sequential read operation\n"
    "       -L command or no command.\n";

// Exit status 2 marks a bad command line; the fatal errors the tests check exit with 1.
[[noreturn]] void usage() {
  std::fputs(kUsage, stderr);
  std::exit(2);
}

// The digits after -D or -K, as atoi reads them but held to the int range, so
// that a long run of digits cannot turn into a negative field number.
int field_number(const char* digits) {
  // Only reached when a digit comes first, so v is never negative: -K99999999999 key gives
  // INT_MAX.
  long v = std::strtol(digits, nullptr, 10);
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

struct command_line {
  char command = 'R';
  int field = 0;
  const char* key = nullptr;
  int list_type = 0;
  const char* prefix = nullptr;
  const char* dbname = "btree";
};

// Any command already set other than the default 'R' means a second command, so -A -K k ends in
// usage; -k never calls this and combines with any command.
void set_command(command_line& cl, char c) {
  if (cl.command != 'R')
    usage();  // one command per run
  cl.command = c;
}

command_line parse_args(int argc, char** argv) {
  command_line cl;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // The first argument without a leading '-' names the database; a lone '-' has a NUL at a[1]
    // and falls through to usage.
    if (a[0] != '-') {
      cl.dbname = a;  // later arguments are ignored
      break;
    }
    if (std::strcmp(a, "--version") == 0)
      show_version(nullptr, false);
    if (std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      std::exit(0);
    }
    // Only the second character picks the command, so -Axyz acts as -A.
    switch (a[1]) {
    case 'A':
    case 'C':
      set_command(cl, a[1]);
      break;
    case 'L':
      set_command(cl, 'L');
      // -L2 lists keys with their data (2); -L, -L5 or any other suffix lists keys only (1).
      cl.list_type = a[2] == '2' ? 2 : 1;
      break;
    case 'D':
    case 'K':
      // Without digits the field stays 0, the primary key. The next argument is taken as the key
      // even when it begins with '-'.
      if (std::isdigit(static_cast<unsigned char>(a[2])))
        cl.field = field_number(a + 2);
      if (++i >= argc)
        usage();
      cl.key = argv[i];
      set_command(cl, a[1]);
      break;
    case 'k':
      if (++i >= argc)
        usage();
      cl.prefix = argv[i];
      break;
    default:
      usage();
    }
  }
  return cl;
}

}  // namespace

int main(int argc, char** argv) {
  stdfd_ensure();  // before anything is opened: no file may become fd 0-2
  stdout_check_at_exit();
  std::set_new_handler(nomem_fatal);
  command_line cl = parse_args(argc, argv);

  // -K, -L and the plain read open the database read-only; -A and -D modify it and -C creates it.
  int mode = DBOP_READ;
  if (cl.command == 'A' || cl.command == 'D')
    mode = DBOP_MODIFY;
  if (cl.command == 'C')
    mode = DBOP_CREATE;
  dbop_handle* h = dbop_open(cl.dbname, mode, 0644, DBOP_DUPKEYS);
  if (h == nullptr) {
    if (cl.command == 'C')
      fatal("cannot create '%s'.", cl.dbname);
    fatal("cannot open '%s'.", cl.dbname);
  }

  // -A and -C read their records from standard input; the -k prefix is passed only to -L and the
  // plain read.
  switch (cl.command) {
  case 'A':
  case 'C':
    load_records(h, stdin);
    break;
  case 'D':
    delete_records(h, cl.key, cl.field);
    break;
  case 'K':
    search_records(h, cl.key, cl.field);
    break;
  case 'L':
    list_records(h, cl.prefix, cl.list_type);
    break;
  default:
    list_records(h, cl.prefix, 0);
    break;
  }
  dbop_close(h);
  // 1 when a caught signal ended a writing command, otherwise 0.
  return interrupted;
}

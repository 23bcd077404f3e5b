// Fatal messages, the version printout and the program's fixed name.
#pragma once

// Each program defines it: "vexscan" or "vexdb", never taken from argv[0].
extern const char cmd_name[];

inline constexpr const char* VERSION_STRING = "4.5";

// "<cmd_name>: <message>\n" on standard error, then exit(1). Exit handlers run
// (the database layer closes what it has open for writing); no unwinding.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void fatal(const char* fmt, ...);
// The same with the given exit status.
[[noreturn]] [[gnu::format(printf, 2, 3)]] void fatal_code(int status, const char* fmt, ...);

// Short form: the version and a newline. Long form: "<name> - OPAL VESTRA <v>"
// and the notice. A null name means cmd_name. Exits with status 0.
[[noreturn]] void show_version(const char* name, bool long_form);

// fatal("short of memory."): the string buffer's out-of-memory hook, and the
// new-handler each program installs so that a failed operator new ends the run
// the same way instead of throwing.
[[noreturn]] void nomem_fatal();

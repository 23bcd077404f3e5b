// Fatal messages, the version printout and the program's fixed name.
#pragma once

#include <cstdio>

// Each program defines it: "vexscan" or "vexdb", never taken from argv[0].
extern const char cmd_name[];

inline constexpr const char* VERSION_STRING = "4.5";

// "<cmd_name>: <message>\n" on standard error, then exit with the fatal
// status (1 unless the program set another). Exit handlers run (the database
// layer closes what it has open for writing); no unwinding.
[[noreturn]] [[gnu::format(printf, 1, 2)]] void fatal(const char* fmt, ...);
// The status of fatal() and of a failed standard output: 1 by default; vex,
// whose 1 means "nothing found", sets 2 first thing in main.
void message_set_fatal_status(int status);
// The same with the given exit status.
[[noreturn]] [[gnu::format(printf, 2, 3)]] void fatal_code(int status, const char* fmt, ...);

// "<cmd_name>: <message>\n" on standard error; the run goes on. For a failure
// that spoils one input but not the others (the caller sets the exit status).
[[gnu::format(printf, 1, 2)]] void report_error(const char* fmt, ...);

// A gate that fatal() and report_error() ask before they write: false keeps
// the message back (fatal() still ends the run). Processes that fail together
// for one cause (a full disk) use it to tell the cause once. nullptr: none.
void message_set_error_gate(bool (*gate)());

// "<cmd_name>: warning: <message>\n" on standard error; the run goes on.
[[gnu::format(printf, 1, 2)]] void warning(const char* fmt, ...);

// Standard output is the result of every program: a write to it that fails
// (a full disk, an I/O error, EPIPE while SIGPIPE is ignored) ends the run with
// "<cmd_name>: cannot write to standard output: <strerror>" and the fatal
// status.
// Errors on standard error stay ignored: there is nowhere to report them.

// Ends the run as above, giving errno as the reason.
[[noreturn]] void stdout_write_failed();
// Ends the run when a write to standard output has failed. A flag test, cheap
// enough for every line; call it right after the writes, so that errno still
// holds the reason.
inline void stdout_check() {
  if (ferror_unlocked(stdout))
    stdout_write_failed();
}
// Registers the last check, made at exit whichever way the run ends: standard
// output is flushed and closed, and a failure turns the exit status into the
// fatal status.
// Call it first thing in main, so that the handlers registered later (the
// database layer's) run before it.
void stdout_check_at_exit();

// Short form: the version and a newline. Long form: "<name> - OPAL VESTRA <v>"
// and the notice. A null name means cmd_name. Exits with status 0.
[[noreturn]] void show_version(const char* name, bool long_form);

// fatal("short of memory."): the string buffer's out-of-memory hook, and the
// new-handler each program installs so that a failed operator new ends the run
// the same way instead of throwing.
[[noreturn]] void nomem_fatal();

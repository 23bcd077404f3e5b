#include "common/dbguard.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

// The message of the library call running, or null outside the library.
const char* volatile in_library = nullptr;
dbguard_cleanup cleanup_fn = nullptr;
struct sigaction saved_fault_action[2];

// Where the library's own messages go while it runs.
FILE* quiet_stream() {
  static FILE* null_stream = std::fopen("/dev/null", "w");
  return null_stream != nullptr ? null_stream : stderr;
}

// SIGSEGV or SIGBUS. Inside a library call: the file is damaged; say so, let
// the writers remove their new files (the old databases were never touched)
// and end with status 1. Anywhere else: the fault is the program's own, and
// the action that was in place before takes it when the instruction runs
// again.
void on_fault(int sig, siginfo_t* info, void*) {
  const char* msg = in_library;
  if (msg == nullptr) {
    sigaction(sig, &saved_fault_action[sig == SIGBUS ? 1 : 0], nullptr);
    if (info == nullptr || info->si_code <= 0)
      raise(sig);  // sent, not a fault
    return;
  }
  ssize_t unused = write(2, msg, std::strlen(msg));
  (void)unused;
  if (cleanup_fn != nullptr)
    cleanup_fn();
  _exit(1);
}

}  // namespace

void dbguard_install(dbguard_cleanup cleanup) {
  cleanup_fn = cleanup;
  static bool done = false;
  if (done)
    return;
  done = true;
  // Its own stack: the fault may be a stack overflow in a looping descent.
  static char stack[1 << 16];
  stack_t ss{};
  ss.ss_sp = stack;
  ss.ss_size = sizeof stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, &saved_fault_action[0]);
  sigaction(SIGBUS, &sa, &saved_fault_action[1]);
}

dbguard_call::dbguard_call(const char* damaged_msg) : saved_(stderr) {
  stderr = quiet_stream();
  in_library = damaged_msg;
}

dbguard_call::~dbguard_call() {
  in_library = nullptr;
  stderr = saved_;
}

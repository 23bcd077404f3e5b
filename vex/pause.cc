#include "vex/pause.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void pause_point(const char* stage) {
  static const char* want = std::getenv("VEX_TEST_PAUSE");
  if (want == nullptr)
    return;
  static long count = 0;
  const size_t n = std::strlen(stage);
  if (std::strncmp(want, stage, n) != 0 || want[n] != ':')
    return;
  if (++count != std::atol(want + n + 1))
    return;
  // The test learns that this process stands here from a line on its FIFO,
  // not by watching for the stop.
  if (const char* fifo = std::getenv("VEX_TEST_PAUSE_FIFO")) {
    if (FILE* f = std::fopen(fifo, "w")) {
      std::fprintf(f, "paused %d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  raise(SIGSTOP);
}

// Pause points for the crash tests: with VEX_TEST_PAUSE=STAGE:N in the
// environment, the process stops itself (SIGSTOP) the N-th time it passes
// STAGE, so that a test can kill it exactly there without guessing at
// durations; with VEX_TEST_PAUSE_FIFO it first writes "paused PID" on that
// FIFO. Stages: "listed" (the tree's files listed, none scanned yet), "scan"
// (a file's scan received), "vdefs" (VDEFS.next
// written), "commit" (just before an update's commit), "switch" (just before
// a new generation becomes current), "rename" (after the commit, before
// VDEFS.next is renamed in).
#pragma once

void pause_point(const char* stage);

// The standard descriptors of a program that may have been started with some
// of them closed.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later (a database above all) can land on one of them
// and receive what is written to standard output or standard error. Call it
// first thing in main, before anything else is opened. When /dev/null cannot
// be opened the program ends at once with status 1 (it has nowhere to say so).
void stdfd_ensure();

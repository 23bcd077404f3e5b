// Reading a descriptor to its end: a pipe from a child process, a socket.
#pragma once

#include <string>

// Appends to `out` everything `fd` gives until its end, retrying reads that
// a signal interrupts. False on a failed read (errno tells why): what was
// read before it is appended all the same.
bool fd_read_all(int fd, std::string* out);

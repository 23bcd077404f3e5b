// Path and file helpers.
#pragma once

// 1 when the file at `path` passes every test named by a letter of `kinds`
// ("e" exists, "f" regular, "d" directory, "s" non-empty, "r"/"w"/"x" access);
// 0 when it fails one or its status cannot be read. Other letters are ignored.
int file_test(const char* kinds, const char* path);

inline constexpr int PATH_JOIN_MAX = 512;  // longest directory and result

// directory + separator + file (+ "." + suffix unless suffix is null). The
// result lives in one static buffer until the next call. A directory or result
// longer than 512 characters ends the run.
const char* path_join(const char* directory, const char* file, const char* suffix);

// Warnings about the scanned source, on standard error: every parser and the
// conditional tracking write theirs here. Each format stays a literal at its
// call site, where -Wformat checks it against its arguments.
#pragma once

// Printed only with -w (or VDEFSWARNING).
[[gnu::format(printf, 1, 2)]] void warn(const char* fmt, ...);

// Printed with or without -w: the one repair told in any case, an #endif
// without its #if.
[[gnu::format(printf, 1, 2)]] void warn_always(const char* fmt, ...);

# The sanitizers' options for every sanitized run: the test suite, single
# shell tests run by hand, the fuzzers. Source it; options already in the
# environment win.
# Reports end the process with a failing status; leaks inside libdb (the
# definitions database vexscan keeps open until exit) are not ours. No process
# may grow past 2 GB (hard_rss_limit_mb ends it with a report): the largest
# sound test process stays under 400 MB, a fuzzer's own limit is 1 GB.
sanitizer_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:hard_rss_limit_mb=2048}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$sanitizer_root/fuzz/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

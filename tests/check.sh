# Named assertions for the shell tests; source it, then:
#   check NAME COMMAND...   one assertion: passes when COMMAND succeeds
#   finish LABEL            "LABEL: N passed, N failed"; status 0 when none failed
passed=0
failed=0

check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $name"
    failed=$((failed + 1))
  fi
}

finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# Named assertions for the shell tests; source it, then:
#   check NAME COMMAND...   one assertion: passes when COMMAND succeeds
#   pass                    one assertion that held, checked by the caller
#   fail NAME [WHY]         one that failed; a name counts once however often
#                           it fails (a run over its memory bound may also end
#                           with the wrong status)
#   finish LABEL            "LABEL: N passed, N failed"; status 0 when none failed
passed=0
failed=0
failed_names=$'\n'

pass() { passed=$((passed + 1)); }

fail() {
  echo "FAIL: $1${2:+: $2}"
  case $failed_names in
    *$'\n'"$1"$'\n'*) ;;
    *)
      failed_names+="$1"$'\n'
      failed=$((failed + 1))
      ;;
  esac
}

check() {
  local name=$1
  shift
  if "$@"; then pass; else fail "$name"; fi
}

finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

#!/usr/bin/env bash
# The manual pages and bash completions against the programs they describe.
#   tests/man_test.sh BUILD_DIR
# For each of vexscan and vexdb:
#   - the page renders with groff -ww without a single warning and has the
#     usual sections;
#   - every option named by the program's --help appears in the page, and the
#     page shows the usage line byte for byte;
#   - every option the page lists under OPTIONS is accepted by the program
#     (a probe that a bogus option fails keeps this honest);
#   - the version in the page header is the one --version prints;
#   - every message the page quotes is a format the program carries, and
#     every VDEFS* variable the program reads is under ENVIRONMENT;
#   - the completion offers exactly the page's options.
set -u
build=${1:?usage: man_test.sh BUILD_DIR}
build=$(cd "$build" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$src/tests/check.sh"

# The text of one section of a plain rendering: from its heading to the next
# heading or subheading.
section() {
  awk -v want="$2" '/^[A-Z][A-Z ]*$/ { on = ($0 == want); next }
                    /^   [A-Za-z]/ { on = 0 } on' "$1"
}

# Options named in a help text: words that start with '-' at the start of a
# line or after a blank, '[' or ','.  A single dash with several letters
# ("[-bdenrsvw]") is a bundle of short options.
help_options() {
  grep -oE -- '(^|[][ ,])--?[A-Za-z][A-Za-z0-9-]*' "$1" | sed 's/^[][ ,]//' |
    while read -r opt; do
      case $opt in
      --*) echo "$opt" ;;
      *) for ((i = 1; i < ${#opt}; i++)); do echo "-${opt:i:1}"; done ;;
      esac
    done | sort -u
}

# Options listed in the page's OPTIONS section: the tags of its .TP
# paragraphs (up to the first .SS), rendered on their own, split at ", ";
# each is "-X" or "--name" plus what it takes: "=value", "[n]" or "[2]"
# (optional digits) or " arg".
page_options() {
  {
    printf '.TH X 1\n.SH X\n'
    awk '/^\.S[HS]/ { on = ($0 ~ /^\.SH OPTIONS/) }
         on && prev == ".TP" { grab = 1 }
         grab { print; if ($0 !~ /\\c$/) { print ".br"; grab = 0 } }
         { prev = $0 }' "$1"
  } | groff -man -Tascii -P-cbou 2>/dev/null | sed 's/^ *//; s/ *$//' |
    tr ',' '\n' | sed 's/^ *//' | grep -E '^-' | sort -u
}

# Runs the program with one documented option, giving it what the page says
# it takes; the status must not be a usage error or a failure.
probe_vexscan() {  # option item as page_options prints it
  local item=$1 opt=${1%%[=[ ]*}
  case $item in
  --langmap=*) "$build/vexscan" "$opt=c:.c" --check ;;
  --files-from=*) "$build/vexscan" "$opt=/dev/null" --check ;;
  --jobs*) "$build/vexscan" "$opt=2" --check && "$build/vexscan" "$opt" --check ;;
  -j) "$build/vexscan" -j 2 --check ;;
  -L) "$build/vexscan" -L /dev/null --check ;;
  *) "$build/vexscan" "$opt" --check ;;
  esac
}
probe_vexdb() {
  local item=$1 opt=${1%%[=[ ]*}
  local db=$work/probe.db
  printf 'abc 1\nabd 2\n' | "$build/vexdb" -C "$db" >/dev/null || return 1
  case $item in
  -A | -C) printf 'xyz 3\n' | "$build/vexdb" "$opt" "$db" ;;
  *\[n\]*) "$build/vexdb" "$opt" abc "$db" && "$build/vexdb" "${opt}1" 2 "$db" ;;
  *\[2\]*) "$build/vexdb" "$opt" "$db" && "$build/vexdb" "${opt}2" "$db" ;;
  *' '*) "$build/vexdb" "$opt" ab "$db" ;;
  *) "$build/vexdb" "$opt" "$db" ;;
  esac
}

# What a completion function offers for the word WORD right after the
# command name.
complete_words() {  # prog word
  (
    # shellcheck disable=SC1090
    source "$src/completions/$1"
    COMP_WORDS=("$1" "$2")
    COMP_CWORD=1
    COMPREPLY=()
    "_$1" 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}"
  ) | sed 's/=$//' | sort -u
}

for prog in vexscan vexdb; do
  page=$src/man/$prog.1
  bin=$build/$prog
  if [ ! -x "$bin" ]; then
    fail "$prog: $bin not built"
    continue
  fi

  # Rendering: any warning at all fails.
  LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" >"$work/$prog.warn" 2>&1
  check "$prog: groff -ww is silent" test ! -s "$work/$prog.warn"
  [ -s "$work/$prog.warn" ] && cat "$work/$prog.warn"
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l --warnings=w "$page" 2>"$work/$prog.manwarn" >/dev/null
    check "$prog: man -l --warnings is silent" test ! -s "$work/$prog.manwarn"
  fi
  groff -man -Tascii -P-cbou -rLL=200n "$page" 2>/dev/null | sed 's/ *$//' >"$work/$prog.txt"
  for sec in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    check "$prog: section $sec" grep -qx "$sec" "$work/$prog.txt"
  done

  # The page's header carries the version the program prints.
  version=$("$bin" --version)
  check "$prog: --version prints a version" test -n "$version"
  check "$prog: .TH names version $version" \
    grep -qE "^\.TH [A-Z]+ 1 \"[^\"]*\" \"VESTRA $version\"" "$page"

  # Every option of --help is in the page; the usage line is shown whole.
  "$bin" --help >"$work/$prog.help"
  check "$prog: --help exits 0" test $? -eq 0
  usage=$(head -n 1 "$work/$prog.help")
  check "$prog: --help begins with the usage line" test "${usage#"Usage: $prog "}" != "$usage"
  check "$prog: page shows '$usage'" grep -qF -- "$usage" "$work/$prog.txt"
  help_options "$work/$prog.help" >"$work/$prog.helpopts"
  check "$prog: --help names options" test -s "$work/$prog.helpopts"
  while read -r opt; do
    check "$prog: page documents $opt (from --help)" \
      grep -qE -- "(^|[^A-Za-z0-9-])$opt([^A-Za-z0-9-]|$)" "$work/$prog.txt"
  done <"$work/$prog.helpopts"

  # Every option the page lists is one the program takes.
  page_options "$page" >"$work/$prog.pageopts"
  check "$prog: page lists options" test -s "$work/$prog.pageopts"
  while read -r item; do
    "probe_$prog" "$item" >/dev/null 2>"$work/probe.err" </dev/null
    status=$?
    check "$prog: program accepts '$item' from the page (status $status)" test $status -eq 0
  done <"$work/$prog.pageopts"
  "probe_$prog" --no-such-option >/dev/null 2>&1 </dev/null
  check "$prog: the probe fails for an option nobody documents" test $? -eq 2

  # Completion: offers the page's options, no more, no fewer.
  sed 's/[=[ ].*//' "$work/$prog.pageopts" | sort -u >"$work/$prog.want"
  { complete_words "$prog" --; complete_words "$prog" -; } | sed 's/^\(-L\)2$/\1/' |
    sort -u >"$work/$prog.got"
  check "$prog: completion offers options" test -s "$work/$prog.got"
  if ! diff "$work/$prog.want" "$work/$prog.got" >"$work/$prog.compdiff"; then
    fail "$prog: completion and page disagree (< page, > completion)"
    cat "$work/$prog.compdiff"
  else
    pass
  fi

  # Every VDEFS* environment variable the program reads is documented.
  grep -aoE 'VDEFS[A-Z]+' "$bin" | sort -u | while read -r var; do
    section "$work/$prog.txt" ENVIRONMENT | grep -qw "$var" || echo "$var"
  done >"$work/$prog.undocenv"
  check "$prog: ENVIRONMENT covers $(tr '\n' ' ' <"$work/$prog.undocenv")" \
    test ! -s "$work/$prog.undocenv"
done

# Quoted messages are formats the program really writes: a quoted name in
# the page stands for '%s', and so does a reason after a last ": "
# ("...: No such file or directory").
msg_format() { sed -E "s/^(vexscan|vexdb): //; s/'[^']*'/'%s'/; s/: [^':]+\$/: %s/"; }
section "$work/vexscan.txt" DIAGNOSTICS | grep -E '^ +vexscan: ' | sed 's/^ *//' |
  msg_format >"$work/vexscan.msgs"
section "$work/vexdb.txt" DIAGNOSTICS | grep -E '^       [a-z]' | sed 's/^ *//' |
  msg_format >"$work/vexdb.msgs"
for prog in vexscan vexdb; do
  check "$prog: DIAGNOSTICS quotes messages" test -s "$work/$prog.msgs"
  while read -r msg; do
    check "$prog: binary carries message '$msg'" grep -qaF -- "$msg" "$build/$prog"
  done <"$work/$prog.msgs"
done

# The language map's default as the program states it.
deflt=$(sed -n "s/.*Default mapping is '\(.*\)'\..*/\1/p" "$work/vexscan.help" 2>/dev/null)
check "vexscan: --help states a default map" test -n "$deflt"
check "vexscan: page shows the default map '$deflt'" grep -qxF "    $deflt" \
  <(sed 's/^ *\(.\)/    \1/' "$work/vexscan.txt")

finish man

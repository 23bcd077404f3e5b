#!/usr/bin/env bash
# bench/c_rules.py, the source rules the glibc benchmarks judge by: which
# lines are GNU-style function definitions, which define or declare a name,
# which call it. One small source per row.
# Usage: $0 [BUILD_DIR]   (the build is not needed)
set -u
source "$(dirname "$0")/check.sh"
rules=$(cd "$(dirname "$0")/../bench" && pwd)/c_rules.py
command -v python3 >/dev/null || { echo "python3 is needed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The rule's output for one file holding SOURCE, its columns after the path
# joined by ':' and its rows by ' '.
run() {  # mode [name] file source
  local mode=$1 name="" file src
  [ "$mode" = gnu-defs ] || { name=$2; shift; }
  file=$2 src=$3
  rm -rf "$work/t" && mkdir "$work/t"
  printf '%b' "$src" >"$work/t/$file"
  (cd "$work/t" && echo "$file" | python3 "$rules" "$mode" ${name:+"$name"}) |
    awk -F '\t' -v file="$file" '{ s = ""; for (i = 1; i <= NF; i++) if ($i != file) s = s (s == "" ? "" : ":") $i
      printf "%s%s", (NR > 1 ? " " : ""), s }'
}

expect() {  # label want got
  if [ "$2" = "$3" ]; then pass; else fail "$1" "want '$2', got '$3'"; fi
}

# GNU-style definitions: name, line of the name, what stands above it.
gnu_cases=(
  "return type above|int\nf (void)\n{\n}\n|f:2:(start)"
  "blank line above the name|x;\n\nf (void)\n{\n}\n|"
  "';' before the brace|int\nf (void);\n{\n}\n|"
  "K&R parameter declarations|int\nf (a)\n  int a;\n{\n}\n|"
  "brace not alone|int\nf (void) {\n}\n|"
  "brace 13 lines on|int\nf (a,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b)\n{\n}\n|"
  "brace 12 lines on|int\nf (a,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b,\n  b)\n{\n}\n|f:2:(start)"
  "macro call without ';' above|x;\nweak_alias (a, b)\n\nint\ng (void)\n{\n}\n|g:5:weak_alias"
  "comment above|/* c */\nint\nf (void)\n{\n}\n|f:3:(comment)"
  "directive above|#endif\nint\nf (void)\n{\n}\n|f:3:#endif"
)
for c in "${gnu_cases[@]}"; do
  IFS='|' read -r label src want <<<"$c"
  expect "gnu-defs: $label" "$want" "$(run gnu-defs a.c "$src")"
done

# Definitions and declarations of one name: line and class.
defs_cases=(
  "GNU-style function|f|a.c|int\nf (void)\n{\n}\n|2:function"
  "function on one line|f|a.c|static inline int f (int x) { return x; }\n|1:function"
  "attribute before the name|f|a.c|static void __attribute__ ((noreturn)) f (void)\n{\n}\n|1:function"
  "star at column 0|f|a.c|void\n*f (int n)\n{\n}\n|2:function"
  "prototype|f|a.h|extern int f (int);\n|1:prototype"
  "GNU-style prototype|f|a.c|static int\nf (int);\n|2:prototype"
  "calls|f|a.c|int\ng (void)\n{\n  f (1);\n  x = f (2);\n  return f (3);\n}\n|"
  "in a comment|f|a.c|/* f (x) { */\n|"
  "another name|f|a.c|int\nff (void)\n{\n}\n|"
  "macros|M|a.h|#define M(x) x\n# define M 1\n#define MM 2\n|1:macro 2:macro"
  "struct body, not its uses|s|a.h|struct s\n  {\n    int a;\n  };\nstruct s *p;\nstruct s;\n|1:tag"
  "typedefs|t|a.h|typedef struct s t;\ntypedef struct\n{\n  int a;\n} t;\n|1:typedef 5:typedef"
  "alias|f|a.c|weak_alias (__f, f)\nweak_alias (f, g)\n|1:alias"
  "assembler entry and label|f|a.S|ENTRY (f)\n\tret\nEND (f)\nf:\n|1:entry 4:entry"
  "assembler EALIGN and #define|f|a.S|EALIGN (f, 5, 0)\n#define f g\n|1:entry 2:macro"
)
for c in "${defs_cases[@]}"; do
  IFS='|' read -r label name file src want <<<"$c"
  expect "defs: $label" "$want" "$(run defs "$name" "$file" "$src")"
done

# Calls: code lines with NAME '(' that neither define nor declare it.
calls_cases=(
  "calls, not comments, literals, declarations|p|a.c|int\nmain (void)\n{\n  p (\"x\");\n  /* p (y) */\n  q (\"p (\");\n  return p(1);\n}\nextern int p (const char *);\n#undef p\n|4 7"
  "not the definition|p|a.c|int\np (const char *s)\n{\n  return 0;\n}\n|"
  "no calls in assembler|p|a.S|\tcall p (x)\n|"
)
for c in "${calls_cases[@]}"; do
  IFS='|' read -r label name file src want <<<"$c"
  expect "calls: $label" "$want" "$(run calls "$name" "$file" "$src")"
done

finish bench_rules_test

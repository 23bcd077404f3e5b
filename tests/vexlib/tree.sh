# Random source trees in every language the default map knows, for the vex
# shell tests. Source it; uses bash's RANDOM (seed it first).
#   tree_file PATH    writes a random file of PATH's language
#   tree_new_path     prints a path not yet taken, in a random directory
#   tree_random_file  prints an existing source file, or nothing
#   tree_mutate       one random edit, creation, deletion, rename or touch

tree_exts=(c h cc java S y)
tree_dirs=(. d0 d1 d1/d2)

# Fills N[0..7] with names of a small pool, so that names gain and lose
# definitions often (no subshell: the generator runs thousands of times).
tree_names() {
  local j
  for ((j = 0; j < 8; j++)); do N[j]=n$((RANDOM % 14)); done
}

tree_file() {
  local path=$1 k i a b c
  mkdir -p "$(dirname "$path")"
  k=$((RANDOM % 4))
  {
    tree_names
    case $path in
    *.c | *.h)
      for ((i = 0; i < k; i++)); do
        tree_names
        a=${N[0]}; b=${N[1]}; c=${N[2]}
        printf 'int %s(int x)\n{\n\treturn %s(x) + %s;\n}\n' "$a" "$b" "$c"
        tree_names
        [ $((RANDOM % 3)) = 0 ] && printf '#define %s(y) %s(y)\n' "${N[0]}" "${N[1]}"
      done ;;
    *.cc)
      printf 'class K%d {\n public:\n' $((RANDOM % 5))
      for ((i = 0; i < k; i++)); do
        tree_names
        printf '  int %s() { return %s(1) + %s; }\n' "${N[0]}" "${N[1]}" "${N[2]}"
      done
      printf '};\nint %s(int y) { return %s(y); }\n' "${N[0]}" "${N[1]}" ;;
    *.java)
      printf 'public class J%d {\n' $((RANDOM % 5))
      for ((i = 0; i < k; i++)); do
        tree_names
        printf '    public int %s(int x) { return %s(x) + %s; }\n' "${N[0]}" "${N[1]}" "${N[2]}"
      done
      printf '}\n' ;;
    *.S)
      for ((i = 0; i < k; i++)); do
        tree_names
        printf 'ENTRY(%s)\n\tcall\t%s\n\tcall\t_%s\n\thlt\n' "${N[0]}" "${N[1]}" "${N[2]}"
      done ;;
    *.y)
      printf '%%{\nint %s(void);\n%%}\n%%%%\ne : e %s { $$ = %s($1); }\n  ;\n%%%%\n' \
        "${N[0]}" "'+'" "${N[1]}"
      for ((i = 0; i < k; i++)); do
        tree_names
        printf 'int\n%s(int a)\n{\n\treturn %s(a) + %s;\n}\n' "${N[0]}" "${N[1]}" "${N[2]}"
      done ;;
    esac
    # Now and then a line with a carriage return before its newline.
    tree_names
    [ $((RANDOM % 5)) = 0 ] && printf 'int %s(void) { return %s; }\r\n' "${N[0]}" "${N[1]}"
  } > "$path"
}

tree_new_path() {
  local p
  while :; do
    p=${tree_dirs[RANDOM % ${#tree_dirs[@]}]}/f$((RANDOM % 40)).${tree_exts[RANDOM % ${#tree_exts[@]}]}
    p=${p#./}
    [ -e "$p" ] || { echo "$p"; return; }
  done
}

tree_random_file() {
  local files
  mapfile -t files < <(find . -path ./.vex -prune -o -type f \( -name '*.c' -o -name '*.h' \
    -o -name '*.cc' -o -name '*.java' -o -name '*.S' -o -name '*.y' \) -print | sort)
  [ ${#files[@]} -gt 0 ] && echo "${files[RANDOM % ${#files[@]}]}"
}

tree_mutate() {
  local f n
  f=$(tree_random_file)
  case $((RANDOM % 6)) in
  0 | 1) [ -n "$f" ] && tree_file "$f" || tree_file "$(tree_new_path)" ;;
  2) tree_file "$(tree_new_path)" ;;
  3) [ -n "$f" ] && rm -f "$f" ;;
  4) if [ -n "$f" ]; then
       n=$(tree_new_path)
       n=${n%.*}.${f##*.}
       [ -e "$n" ] || { mkdir -p "$(dirname "$n")"; mv "$f" "$n"; }
     fi ;;
  5) [ -n "$f" ] && touch "$f" ;;
  esac
  return 0
}

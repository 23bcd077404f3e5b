#!/usr/bin/env python3
"""Rules on the text of C and assembler sources that the glibc benchmarks
judge the programs by; each reads the paths of the files on standard input,
one a line, relative to the current directory.

  c_rules.py gnu-defs
      The function definitions written in the GNU style: a name at column 0
      followed by '(' on the same line, then a line holding '{' alone at
      column 0 within 12 lines, with no ';' on the way and no other such
      name line in between, the line before the name not blank (it holds
      the return type). One line each: NAME PATH LINE CAUSE, tab-separated,
      LINE the line of the name, CAUSE the first word of the nearest
      non-blank line above the return type ("(comment)" for the end of a
      comment, "(start)" at the top of the file): what a scanner that
      misses the definition most likely took for its head.

  c_rules.py defs NAME
      Every line that defines NAME, as a reader of the source sees it. One
      line each: PATH LINE CLASS, tab-separated, CLASS one of
        function  a function body follows ('{' before any ';')
        macro     #define NAME
        tag       struct, union or enum NAME with a body
        typedef   a typedef whose declarator is NAME
        entry     an assembler entry (ENTRY (NAME), EALIGN (NAME, ...)) or
                  a label NAME: at column 0
        alias     NAME made an alias of another symbol (weak_alias (x, NAME))
        prototype a declaration of NAME as a function, without a body
      A definition is a function, macro, tag, typedef or entry line; an
      alias may stand for one, a prototype only declares.

  c_rules.py calls NAME
      The lines of C code (comments and literals left out) where NAME is
      called: NAME followed by '(' on a line that neither defines nor
      declares it. One line each: PATH LINE.
"""
import re
import sys

IDENT = rb"[A-Za-z_][A-Za-z0-9_]*"
NAME_LINE = re.compile(rb"^(" + IDENT + rb")\s*\(")
# Words that open a statement, not a declaration, at column 0.
STATEMENT_WORDS = {b"return", b"if", b"else", b"while", b"for", b"switch", b"case", b"goto",
                   b"do", b"sizeof", b"typedef", b"extern"}
# What may stand before a declared name on its line: words and stars.
DECL_SPECIFIERS = re.compile(rb"^[ \t]*(?:" + IDENT + rb"[ \t*]+|\*[ \t*]*)+$")
ASM_SUFFIXES = (".S", ".s", ".sx")


def read_lines(path):
    with open(path, "rb") as f:
        return f.read().split(b"\n")


def blank_comments(text):
    """TEXT with comments, string and character literals replaced by blanks,
    newlines kept, so that line numbers stay."""
    pattern = re.compile(rb"/\*.*?\*/|//[^\n]*|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'", re.S)
    return pattern.sub(lambda m: re.sub(rb"[^\n]", b" ", m.group(0)), text)


def gnu_head(lines, i):
    """The line index of the '{' that makes line i a GNU-style definition, or
    None."""
    if not NAME_LINE.match(lines[i]) or i == 0 or not lines[i - 1].strip():
        return None
    for j in range(i, min(i + 13, len(lines))):
        if j > i:
            if lines[j].rstrip() == b"{":
                return j
            if NAME_LINE.match(lines[j]):
                return None
        if b";" in lines[j]:
            return None
    return None


def cause_of(lines, i):
    """The first word of the nearest non-blank line above line i - 1 (the
    return type of the definition whose name is on line i)."""
    k = i - 2
    while k >= 0 and not lines[k].strip():
        k -= 1
    if k < 0:
        return "(start)"
    line = lines[k].strip()
    if line.endswith(b"*/"):
        return "(comment)"
    m = re.match(rb"#\s*\w+|" + IDENT + rb"|\S+", line)
    return m.group(0).replace(b" ", b"").replace(b"\t", b"").decode("latin-1")


def gnu_defs(paths, out):
    for path in paths:
        lines = read_lines(path)
        for i in range(len(lines)):
            if gnu_head(lines, i) is not None:
                name = NAME_LINE.match(lines[i]).group(1).decode("latin-1")
                out.write("%s\t%s\t%d\t%s\n" % (name, path, i + 1, cause_of(lines, i)))


def body_follows(code, start):
    """True when, from offset start, a '{' comes before any ';' and no more
    than 12 lines on."""
    end = start
    for _ in range(13):
        nl = code.find(b"\n", end)
        if nl < 0:
            end = len(code)
            break
        end = nl + 1
    m = re.compile(rb"[;{]").search(code, start, end)
    return bool(m) and m.group(0) == b"{"


def c_defs(path, name, out):
    text = open(path, "rb").read()
    code = blank_comments(text)
    n = re.escape(name)
    # Words, stars and attributes before the name, on its line.
    func = re.compile(rb"^(?:(?:__attribute(?:__)?\s*\(\([^\n]*?\)\)|" + IDENT + rb"(?![A-Za-z0-9_])|\*+)[ \t]*)*?"
                      rb"(?<![A-Za-z0-9_])" + n + rb"\s*\(", re.M)
    macro = re.compile(rb"^[ \t]*#[ \t]*define[ \t]+" + n + rb"\b", re.M)
    tag = re.compile(rb"\b(?:struct|union|enum)\s+" + n + rb"\s*(?:__attribute__\s*\(\(.*?\)\)\s*)?\{")
    typedef = re.compile(rb"\btypedef\b[^;{}]*?\b" + n + rb"\s*(?:\[[^;]*\])?;|^\s*\}\s*" + n + rb"\s*;",
                         re.M)
    alias = re.compile(rb"\b\w*alias\s*\(\s*" + IDENT + rb"\s*,\s*" + n + rb"\s*\)")
    call = re.compile(rb"\b" + n + rb"\s*\(")
    found = {}

    def note(offset, cls):
        line = code.count(b"\n", 0, offset) + 1
        found.setdefault(line, cls)

    for m in macro.finditer(text):
        note(m.start(), "macro")
    for m in func.finditer(code):
        first = re.match(IDENT, m.group(0).lstrip(b"*"))
        if first and first.group(0) in STATEMENT_WORDS:
            continue
        if body_follows(code, m.end()):
            note(m.start() + len(m.group(0)) - 1, "function")
    for m in tag.finditer(code):
        note(m.start(), "tag")
    for m in typedef.finditer(code):
        note(m.end() - 1, "typedef")
    for m in alias.finditer(code):
        note(m.start(), "alias")
    # A declaration: decl-specifiers NAME ( ... ) ... ; with no body, or
    # NAME alone at column 0 after a return type on the line before.
    for m in call.finditer(code):
        line_start = code.rfind(b"\n", 0, m.start()) + 1
        before = code[line_start:m.start()]
        if before and not DECL_SPECIFIERS.match(before):
            continue
        first = re.match(rb"\s*(" + IDENT + rb")", before)
        if first and first.group(1) in STATEMENT_WORDS - {b"extern"}:
            continue
        if not body_follows(code, m.end()):
            note(m.start(), "prototype")
    for line in sorted(found):
        out.write("%s\t%d\t%s\n" % (path, line, found[line]))


def asm_defs(path, name, out):
    n = re.escape(name)
    entry = re.compile(rb"^\s*(?:ENTRY\w*|EALIGN|FUNC_START|LEAF|NESTED)\s*\(\s*" + n + rb"\s*[,)]")
    label = re.compile(rb"^" + n + rb"\s*:")
    macro = re.compile(rb"^\s*#\s*define\s+" + n + rb"\b")
    alias = re.compile(rb"\b\w*alias\s*\(\s*" + IDENT + rb"\s*,\s*" + n + rb"\s*\)")
    for i, line in enumerate(read_lines(path)):
        cls = None
        if entry.match(line) or label.match(line):
            cls = "entry"
        elif macro.match(line):
            cls = "macro"
        elif alias.search(line):
            cls = "alias"
        if cls:
            out.write("%s\t%d\t%s\n" % (path, i + 1, cls))


def defs(paths, name, out):
    for path in paths:
        if path.endswith(ASM_SUFFIXES):
            asm_defs(path, name, out)
        else:
            c_defs(path, name, out)


def calls(paths, name, out):
    for path in paths:
        if path.endswith(ASM_SUFFIXES):
            continue
        code = blank_comments(open(path, "rb").read())
        lines = code.split(b"\n")
        sink = _Collect()
        c_defs(path, name, sink)
        skip = {line for line, cls in sink.rows}
        call = re.compile(rb"\b" + re.escape(name) + rb"\s*\(")
        for i, line in enumerate(lines):
            if i + 1 in skip or not call.search(line):
                continue
            if re.match(rb"\s*#\s*(?:undef|define\s+" + re.escape(name) + rb"\b)", line):
                continue
            out.write("%s\t%d\n" % (path, i + 1))


class _Collect:
    def __init__(self):
        self.rows = []

    def write(self, s):
        _, line, cls = s.rstrip("\n").split("\t")
        self.rows.append((int(line), cls))


def main():
    paths = [p for p in sys.stdin.read().split("\n") if p]
    out = sys.stdout
    if sys.argv[1:] == ["gnu-defs"]:
        gnu_defs(paths, out)
    elif len(sys.argv) == 3 and sys.argv[1] == "defs":
        defs(paths, sys.argv[2].encode(), out)
    elif len(sys.argv) == 3 and sys.argv[1] == "calls":
        calls(paths, sys.argv[2].encode(), out)
    else:
        sys.stderr.write("usage: c_rules.py gnu-defs | defs NAME | calls NAME  (paths on stdin)\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())

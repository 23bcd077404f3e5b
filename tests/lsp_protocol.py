"""The language server at the protocol level, driven over pipes: framing,
errors, every request on the sample tree, edits and saves, an update made
by `vex update` beside it, a tree without an index, and clients that
vanish. Usage: lsp_protocol.py VEX SAMPLE_DIR WORK_DIR"""

import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client, file_uri, frame  # noqa: E402

vex, sample, work = sys.argv[1], sys.argv[2], sys.argv[3]
passed = failed = 0


def check(name, got, want):
    global passed, failed
    if got == want:
        passed += 1
    else:
        failed += 1
        print("FAIL: %s\n  got:  %r\n  want: %r" % (name, got, want))


tree = os.path.join(work, "tree")
shutil.copytree(sample, tree)
# A file whose name is not UTF-8, and one with characters past ASCII before a name.
with open(os.path.join(tree.encode(), b"odd\xff.c"), "w") as f:
    f.write("int odd_one(void)\n{\n\treturn 1;\n}\n")
with open(os.path.join(tree, "wide.c"), "w", encoding="utf-8") as f:
    f.write("/* \u00e9\U0001d11e */ int wide(void) { return 0; }\nint use_wide(void) { return wide(); }\n")
subprocess.run([vex, "index", "-q"], cwd=tree, check=True)
log = os.path.join(work, "server.log")


def uri(name):
    return file_uri(os.path.join(tree.encode() if isinstance(name, bytes) else tree, name))


def at(name, line, ch, **more):
    p = {"textDocument": {"uri": uri(name)}, "position": {"line": line, "character": ch}}
    p.update(more)
    return p


def place(loc, root=None):
    """A location as "file@line:col-line:col" (lines from 0), the file
    relative to `root` (the tree by default)."""
    r = loc["range"]
    path = loc["uri"][len(file_uri(root or tree)) + 1:]
    return "%s@%d:%d-%d:%d" % (path, r["start"]["line"], r["start"]["character"],
                               r["end"]["line"], r["end"]["character"])


def outline(syms):
    return [s["name"] + ("{%s}" % ",".join(outline(s["children"])) if "children" in s else "")
            for s in syms]


def error_code(r):
    return r.get("error", {}).get("code")


# ---- before initialize, framing and errors ----
c = Client(vex, work, log)
check("request before initialize", error_code(c.request("textDocument/hover", at("main.c", 0, 0))),
      -32002)
init = c.initialize(tree)
check("utf-16 by default", init["capabilities"]["positionEncoding"], "utf-16")
check("initialize twice", error_code(c.request("initialize", {"capabilities": {}})), -32600)

# Malformed messages: each gets its error, with the id when it has one, and
# the server reads on.
bad = [
    ("not JSON", frame(b"{oops"), {"code": -32700, "id": None}),
    ("not UTF-8", frame(b'{"jsonrpc":"2.0","id":1,"method":"\xff"}'), {"code": -32700, "id": None}),
    ("nested too deep", frame(b"[" * 100000 + b"]" * 100000), {"code": -32700, "id": None}),
    ("no jsonrpc member", frame({"id": 41, "method": "x"}), {"code": -32600, "id": 41}),
    ("params a number", frame({"jsonrpc": "2.0", "id": 42, "method": "x", "params": 1}),
     {"code": -32600, "id": 42}),
    ("no Content-Length", b"Content-Type: x\r\n\r\n", {"code": -32700, "id": None}),
    ("a length that is no number", b"Content-Length: x1\r\n\r\n", {"code": -32700, "id": None}),
    ("unknown method", frame({"jsonrpc": "2.0", "id": 43, "method": "no/such"}),
     {"code": -32601, "id": 43}),
]
for name, data, want in bad:
    c.write(data)
    m = c.read()
    check(name, {"code": m.get("error", {}).get("code"), "id": m.get("id")}, want)
c.notify("no/such/notification")  # no answer, and nothing breaks
check("answers after the errors", c.call("textDocument/definition", at("main.c", 14, 19)) != [],
      True)
for name, params in [
    ("a file outside the root", {"textDocument": {"uri": "file:///etc/passwd"},
                                 "position": {"line": 0, "character": 0}}),
    ("a URI that is not a file", {"textDocument": {"uri": "untitled:1"},
                                  "position": {"line": 0, "character": 0}}),
    ("a file that is not there", at("gone.c", 0, 0)),
    ("no position", {"textDocument": {"uri": uri("main.c")}}),
    ("no text document", {}),
]:
    check(name, error_code(c.request("textDocument/definition", params)), -32602)
check("an item that is no item", error_code(c.request("callHierarchy/incomingCalls", {"item": 3})),
      -32602)

# A request and its cancellation in one write: the server reads both before
# it answers, so the request is cancelled.
rid, req = c.request_frame("textDocument/references", at("main.c", 14, 19))
c.write(req + frame({"jsonrpc": "2.0", "method": "$/cancelRequest", "params": {"id": rid}}))
check("cancelled", error_code(c.response(rid)), -32800)

# ---- the requests on the sample tree ----
check("definition", [place(x) for x in c.call("textDocument/definition", at("main.c", 14, 19))],
      ["util.c@5:0-5:10"])
check("definition at the end of the word",
      [place(x) for x in c.call("textDocument/definition", at("main.c", 14, 25))],
      ["util.c@5:0-5:10"])
check("definition of no name", c.call("textDocument/definition", at("main.c", 14, 13)), None)
check("declaration: the prototype",
      [place(x) for x in c.call("textDocument/declaration", at("main.c", 14, 19))],
      ["util.h@13:10-13:20"])
check("declaration of a name with no prototype: the definition",
      [place(x) for x in c.call("textDocument/declaration", at("main.c", 17, 3))],
      ["main.c@6:0-6:5"])
check("references",
      [place(x) for x in c.call("textDocument/references",
                                at("main.c", 14, 19, context={"includeDeclaration": False}))],
      ["main.c@14:15-14:25"])
check("references with the declaration",
      [place(x) for x in c.call("textDocument/references",
                                at("main.c", 14, 19, context={"includeDeclaration": True}))],
      ["main.c@14:15-14:25", "util.c@5:0-5:10", "util.h@13:10-13:20"])
check("document symbols",
      outline(c.call("textDocument/documentSymbol", {"textDocument": {"uri": uri("shapes.cc")}})),
      ["geo{Shape{Shape,~Shape,describe},Circle{Circle,area}}", "total_area"])
syms = c.call("workspace/symbol", {"query": "buf"})
check("workspace symbols, ranked", [s["name"] for s in syms],
      ["buffer", "buffer_t", "buffer_new", "buffer_free", "buffer_append", "BUFSIZE"])
check("workspace symbol kinds", [s["kind"] for s in syms], [23, 26, 12, 12, 12, 14])
check("workspace symbols by subsequence",
      [s["name"] for s in c.call("workspace/symbol", {"query": "bfree"})], ["buffer_free"])
check("workspace symbols, none", c.call("workspace/symbol", {"query": "zzzq"}), [])
hover = c.call("textDocument/hover", at("main.c", 14, 19))
check("hover", hover["contents"]["value"], "```c\nbuffer_new(size_t size)\n```\nfunction in `util.c:6`")
check("hover range", place({"uri": uri("main.c"), "range": hover["range"]}), "main.c@14:15-14:25")
comp = c.call("textDocument/completion", at("main.c", 14, 17))
check("completion", [(i["label"], i["kind"]) for i in comp["items"]],
      [("buffer", 22), ("buffer_append", 3), ("buffer_free", 3), ("buffer_new", 3),
       ("buffer_t", 25)])
items = c.call("textDocument/prepareCallHierarchy", at("util.c", 17, 2))
check("prepare call hierarchy", [(i["name"], place(i)) for i in items],
      [("buffer_free", "util.c@17:0-21:1")])
incoming = c.call("callHierarchy/incomingCalls", {"item": items[0]})
check("incoming calls",
      [(x["from"]["name"], [place({"uri": x["from"]["uri"], "range": r}) for r in x["fromRanges"]])
       for x in incoming], [("main", ["main.c@23:1-23:12"])])
main_item = c.call("textDocument/prepareCallHierarchy", at("main.c", 12, 1))[0]
outgoing = c.call("callHierarchy/outgoingCalls", {"item": main_item})
check("outgoing calls", [(x["to"]["name"], place(x["to"]), len(x["fromRanges"])) for x in outgoing],
      [("buffer_new", "util.c@5:0-14:1", 1), ("usage", "main.c@6:0-9:1", 1),
       ("buffer_append", "util.c@24:0-31:1", 1), ("yyparse", "calc.y@7:0-11:2", 1),
       ("buffer_free", "util.c@17:0-21:1", 1)])
check("no call hierarchy on a type", c.call("textDocument/prepareCallHierarchy",
                                            at("main.c", 14, 3)), None)

# A name past ASCII: UTF-16 columns, and a file name that is not UTF-8.
check("utf-16 columns", [place(x) for x in c.call("textDocument/definition", at("wide.c", 1, 30))],
      ["wide.c@0:14-0:18"])
odd = c.call("workspace/symbol", {"query": "odd_one"})
check("a file name that is not UTF-8", [x["location"]["uri"] for x in odd], [uri(b"odd\xff.c")])
check("asked from that file", [place(x) for x in c.call(
    "textDocument/references", {"textDocument": {"uri": uri(b"odd\xff.c")},
                                "position": {"line": 0, "character": 5},
                                "context": {"includeDeclaration": True}})], ["odd%FF.c@0:4-0:11"])

# ---- edits: the editor's text, then saves ----
main_text = open(os.path.join(tree, "main.c")).read()
c.notify("textDocument/didOpen", {"textDocument": {"uri": uri("main.c"), "languageId": "c",
                                                   "version": 1, "text": main_text}})
c.notify("textDocument/didChange", {
    "textDocument": {"uri": uri("main.c"), "version": 2},
    "contentChanges": [{"range": {"start": {"line": 0, "character": 0},
                                  "end": {"line": 0, "character": 0}},
                        "text": "int fresh(void)\n{\n\treturn buffer_new(1) != 0;\n}\n"}]})
check("unsaved: the word from the editor's text",
      [place(x) for x in c.call("textDocument/definition", at("main.c", 18, 19))],
      ["util.c@5:0-5:10"])
check("unsaved: document symbols from the editor's text",
      outline(c.call("textDocument/documentSymbol", {"textDocument": {"uri": uri("main.c")}})),
      ["fresh", "yyparse", "usage", "main"])
check("unsaved: not in the index yet", c.call("workspace/symbol", {"query": "fresh"}), [])
with open(os.path.join(tree, "main.c"), "w") as f:
    f.write("int fresh(void)\n{\n\treturn buffer_new(1) != 0;\n}\n" + main_text)
# A burst of saves, as a branch switch makes: one update answers them all.
before = open(log).read().count("updating the index")
rid, req = c.request_frame("workspace/symbol", {"query": "fresh"})
c.write(b"".join(frame({"jsonrpc": "2.0", "method": "textDocument/didSave",
                        "params": {"textDocument": {"uri": uri("main.c")}}}) for _ in range(20))
        + req)
check("saved: in the index", [place(s["location"]) for s in c.response(rid)["result"]],
      ["main.c@0:4-0:9"])
check("a burst of saves, one update", open(log).read().count("updating the index") - before, 1)
check("saved: references follow the new lines",
      [place(x) for x in c.call("textDocument/references",
                                at("util.c", 5, 3, context={"includeDeclaration": False}))],
      ["main.c@2:8-2:18", "main.c@18:15-18:25"])

# An update made beside the server, by vex update in a terminal.
with open(os.path.join(tree, "util.c"), "a") as f:
    f.write("\nint extra(void)\n{\n\treturn 1;\n}\n")
subprocess.run([vex, "update", "-q"], cwd=tree, check=True)
check("an update beside the server is seen",
      [place(s["location"]) for s in c.call("workspace/symbol", {"query": "extra"})],
      ["util.c@33:4-33:9"])
# And a full rebuild, which replaces the index's generation.
subprocess.run([vex, "index", "-q", "--full"], cwd=tree, check=True)
check("a rebuild beside the server is seen",
      [place(s["location"]) for s in c.call("workspace/symbol", {"query": "extra"})],
      ["util.c@33:4-33:9"])

c.call("shutdown")
check("a request after shutdown", error_code(c.request("textDocument/hover", at("main.c", 0, 0))),
      -32600)
c.notify("exit")
check("exit after shutdown", c.wait(), 0)

# ---- UTF-8 positions when the client offers them; a folder below the root ----
c = Client(vex, work, log)
init = c.initialize(tree, {"general": {"positionEncodings": ["utf-8", "utf-16"]}})
check("utf-8 when offered", init["capabilities"]["positionEncoding"], "utf-8")
check("utf-8 columns", [place(x) for x in c.call("textDocument/definition", at("wide.c", 1, 30))],
      ["wide.c@0:17-0:21"])
check("exit after shutdown, again", c.close(), 0)

os.makedirs(os.path.join(tree, "sub"))
c = Client(vex, work, log)
c.initialize(os.path.join(tree, "sub"))
check("a folder below the index root",
      [place(x) for x in c.call("textDocument/definition", at("main.c", 18, 19))],
      ["util.c@5:0-5:10"])
# ---- clients that vanish ----
check("exit without shutdown", (c.notify("exit"), c.wait())[1], 1)
c = Client(vex, work, log)
c.initialize(tree)
rid, req = c.request_frame("textDocument/references", at("util.c", 5, 3))
c.write(req)
c.proc.stdout.close()  # gone without reading: the answer cannot be written
check("a client gone, its pipe closed", c.wait(), 1)
c = Client(vex, work, log)
c.write(b"Content-Length: 100\r\n\r\n{\"jsonrpc\"")  # cut off mid-message
check("a client gone mid-message", c.wait(), 1)

# ---- a tree without an index it can read: built at start, with progress ----
# (An earlier vex left VREFS and .vex/meta, which this one does not read.)
for case, leftovers in [("no index", []),
                        ("an earlier vex's index", ["VREFS", ".vex/meta", ".vex/files"])]:
    fresh = os.path.join(work, "fresh-%d" % len(leftovers))
    shutil.copytree(sample, fresh)
    for name in leftovers:
        os.makedirs(os.path.dirname(os.path.join(fresh, name)), exist_ok=True)
        open(os.path.join(fresh, name), "w").close()
    c = Client(vex, work, log)
    c.initialize(fresh, {"window": {"workDoneProgress": True}})
    check(case + ": definition after the build",
          [place(x, fresh) for x in c.call(
              "textDocument/definition",
              {"textDocument": {"uri": file_uri(os.path.join(fresh, "main.c"))},
               "position": {"line": 14, "character": 19}})],
          ["util.c@5:0-5:10"])
    kinds = [n["params"]["value"]["kind"] for n in c.notes if n.get("method") == "$/progress"]
    created = [n for n in c.notes if n.get("method") == "window/workDoneProgress/create"]
    check(case + ": a progress token asked for", len(created), 1)
    check(case + ": progress begins and ends", (kinds[:1], kinds[-1:]), (["begin"], ["end"]))
    check(case + ": an index made", os.path.islink(os.path.join(fresh, ".vex", "current")), True)
    if leftovers:
        check(case + ": the leftovers gone",
              [n for n in leftovers if os.path.exists(os.path.join(fresh, n))], [])
    check(case + ": exit", c.close(), 0)

with open(log, errors="replace") as f:
    text = f.read()
check("nothing but protocol on standard output, no crash in the log",
      [w for w in ("AddressSanitizer", "runtime error", "Segmentation") if w in text], [])
print("lsp protocol: %d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)

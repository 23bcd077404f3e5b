"""Replays editor requests against `vex lsp -v` on an indexed tree and
prints figures: time to ready, the server-side time of each kind of
request (from the server's log) with the client's round trip beside it,
resident memory, and how soon a saved change is seen.
Usage: lsp_replay.py VEX TREE [SAMPLES] [SEED]"""

import os
import random
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from lsp_client import Client, file_uri  # noqa: E402

vex, tree = sys.argv[1], os.path.abspath(sys.argv[2])
samples = int(sys.argv[3]) if len(sys.argv) > 3 else 300
rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
log = "/tmp/lsp_replay.%d.log" % os.getpid()

# Call sites picked at random in the tree's C files: the cursor on a name
# followed by '(', as a user asks "where is this defined".
files = []
for d, subdirs, names in os.walk(tree):
    subdirs[:] = sorted(s for s in subdirs if not s.startswith("."))
    files += [os.path.join(d, n) for n in sorted(names) if n.endswith(".c")]
call = re.compile(rb"\b([A-Za-z_][A-Za-z0-9_]{2,})\s*\(")
sites = []
while len(sites) < samples:
    path = rng.choice(files)
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    for _ in range(20):
        i = rng.randrange(len(lines))
        m = list(call.finditer(lines[i]))
        if m and lines[i].isascii():
            hit = rng.choice(m)
            sites.append((path, i, hit.start(1) + 1, hit.group(1).decode()))
            break


def percentile(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(len(xs) * p / 100))]


def ms(x):
    return "%.3f" % (x * 1000) if x < 10 else "%.0f" % (x * 1000)


def rss(pid):
    with open("/proc/%d/status" % pid) as f:
        st = dict(line.split(":", 1) for line in f)
    return int(st["VmRSS"].split()[0]) // 1024, int(st["VmHWM"].split()[0]) // 1024


t0 = time.monotonic()
c = Client(vex, tree, log, ("lsp", "-v"))
c.initialize(tree)
ready = time.monotonic() - t0
first = c.call("textDocument/definition", {
    "textDocument": {"uri": file_uri(sites[0][0])},
    "position": {"line": sites[0][1], "character": sites[0][2]}})
first_answer = time.monotonic() - t0

rounds = {}
items_of = {}
server = {}


def logged():
    """The server's times so far, by method, from its log."""
    times = {}
    with open(log) as f:
        for line in f:
            m = re.match(r"vex lsp: (\S+) ([0-9.]+) ms$", line.strip())
            if m:
                times.setdefault(m.group(1), []).append(float(m.group(2)) / 1000)
    return times


def replay(method, params_of, items):
    """Each request once untimed (warm: the pages it reads in the page
    cache), then once timed."""
    for it in items:
        c.call(method, params_of(it))
    first = len(logged().get(method, []))
    trips = []
    for it in items:
        t = time.monotonic()
        c.call(method, params_of(it))
        trips.append(time.monotonic() - t)
    rounds[method] = trips
    server[method] = logged()[method][first:first + len(items)]
    items_of[method] = [it[3] if isinstance(it, tuple) else it for it in items]


def at(site, **more):
    p = {"textDocument": {"uri": file_uri(site[0])},
         "position": {"line": site[1], "character": site[2]}}
    p.update(more)
    return p


replay("textDocument/definition", at, sites)
replay("textDocument/references", lambda s: at(s, context={"includeDeclaration": True}), sites)
replay("textDocument/hover", at, sites)
prefixes = sorted({s[3][:3] for s in sites})[:100]
replay("workspace/symbol", lambda q: {"query": q}, prefixes)
replay("textDocument/completion", lambda s: at(s), sites[:100])
rss_now, rss_peak = rss(c.proc.pid)

# A save: a new function appended to a file, and the time until a
# workspace search finds it (the update runs before that answer).
path = sites[0][0]
with open(path, "rb") as f:
    original = f.read()
saves = []
for k in range(5):
    name = "vex_lsp_bench_probe_%d" % k
    with open(path, "ab") as f:
        f.write(b"\nint %s(void)\n{\n\treturn 0;\n}\n" % name.encode())
    t = time.monotonic()
    c.notify("textDocument/didSave", {"textDocument": {"uri": file_uri(path)}})
    found = c.call("workspace/symbol", {"query": name})
    saves.append(time.monotonic() - t)
    assert [s["name"] for s in found] == [name], found
    with open(path, "wb") as f:
        f.write(original)
    c.notify("textDocument/didSave", {"textDocument": {"uri": file_uri(path)}})
    c.call("workspace/symbol", {"query": "zzzz"})
rss_after, rss_peak_after = rss(c.proc.pid)
c.close()

os.unlink(log)

print("tree: %s (%d C files), %d call sites, seed as given" % (tree, len(files), len(sites)))
print("ready (initialize answered): %s ms; first definition answered: %s ms"
      % (ms(ready), ms(first_answer)))
print("%-32s %6s %10s %10s %10s %12s" % ("request", "n", "median ms", "p99 ms", "max ms",
                                           "trip med ms"))
for method, trips in rounds.items():
    st = server[method]
    slow = sorted(zip(st, items_of[method]), key=lambda x: -x[0])[:3]
    print("%-32s %6d %10s %10s %10s %12s" % (method, len(st), ms(statistics.median(st)),
                                             ms(percentile(st, 99)), ms(max(st)),
                                             ms(statistics.median(trips))))
    print("%32s slowest: %s" % ("", ", ".join("%s %s ms" % (n, ms(t)) for t, n in slow)))
print("resident memory: %d MB after the queries (peak %d MB); %d MB after the saves (peak %d MB)"
      % (rss_now, rss_peak, rss_after, rss_peak_after))
print("save to visible (didSave, then a workspace/symbol that finds the new name): median %s ms,"
      " max %s ms" % (ms(statistics.median(saves)), ms(max(saves))))

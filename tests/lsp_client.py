"""A client of `vex lsp` for the tests and the benchmark: it starts the
server, writes messages framed as the protocol frames them, and reads the
server's messages in order, answering the server's own requests (progress
tokens, registrations) as an editor does. Standard library only."""

import json
import os
import select
import subprocess

# How long a test waits for one message before it calls the server hung.
# Not a pause: the read returns as soon as the message is there.
HUNG_SECONDS = 300


def frame(msg):
    """The bytes of one message: a dict, or a body given as bytes."""
    body = msg if isinstance(msg, bytes) else json.dumps(msg).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def file_uri(path):
    """The URI of an absolute path (bytes or str), every byte but
    letters, digits and -._~/ percent-encoded."""
    raw = path if isinstance(path, bytes) else path.encode()
    keep = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/"
    return "file://" + "".join(chr(b) if b in keep else "%%%02X" % b for b in raw)


class Client:
    def __init__(self, vex, cwd, log_path, args=("lsp",)):
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(
            [vex, *args], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=self.log)
        self.buf = b""
        self.next_id = 1
        self.notes = []  # notifications and server requests received, in order

    def write(self, data):
        """Writes bytes in one write: small enough ones reach the server's
        pipe whole, so that it reads them in one go."""
        os.write(self.proc.stdin.fileno(), data)

    def send(self, msg):
        self.write(frame(msg))

    def notify(self, method, params=None):
        self.send({"jsonrpc": "2.0", "method": method, "params": params or {}})

    def request_frame(self, method, params=None):
        """A request's id and bytes, to be written later."""
        rid = self.next_id
        self.next_id += 1
        msg = {"jsonrpc": "2.0", "id": rid, "method": method}
        if params is not None:
            msg["params"] = params
        return rid, frame(msg)

    def request(self, method, params=None):
        """Sends a request and returns its whole response."""
        rid, data = self.request_frame(method, params)
        self.write(data)
        return self.response(rid)

    def call(self, method, params=None):
        """A request's result; an error response fails the test."""
        r = self.request(method, params)
        if "error" in r:
            raise AssertionError("%s: %s" % (method, r["error"]))
        return r["result"]

    def read(self):
        """The next message from the server, or None when it has closed
        its output."""
        while True:
            head_end = self.buf.find(b"\r\n\r\n")
            if head_end >= 0:
                length = None
                for line in self.buf[:head_end].split(b"\r\n"):
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                assert length is not None, self.buf[:head_end]
                start = head_end + 4
                if len(self.buf) >= start + length:
                    body = self.buf[start:start + length]
                    self.buf = self.buf[start + length:]
                    return json.loads(body)
            ready, _, _ = select.select([self.proc.stdout], [], [], HUNG_SECONDS)
            if not ready:
                raise AssertionError("no message from the server in %d s" % HUNG_SECONDS)
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buf += chunk

    def response(self, rid):
        """Reads until the response to `rid`, keeping what else comes."""
        while True:
            m = self.read()
            if m is None:
                raise AssertionError("the server ended before answering %r" % rid)
            if "method" in m:
                self.notes.append(m)
                if "id" in m:  # the server's request: answered as an editor would
                    self.send({"jsonrpc": "2.0", "id": m["id"], "result": None})
                continue
            if m.get("id") == rid:
                return m
            self.notes.append(m)

    def initialize(self, root, capabilities=None, initialized=True):
        r = self.call("initialize", {
            "processId": os.getpid(),
            "rootUri": file_uri(root),
            "workspaceFolders": [{"uri": file_uri(root), "name": "t"}],
            "capabilities": capabilities or {},
        })
        if initialized:
            self.notify("initialized")
        return r

    def close(self):
        """Shutdown and exit; the server's exit status."""
        self.call("shutdown")
        self.notify("exit")
        return self.wait()

    def wait(self):
        self.proc.stdin.close()
        status = self.proc.wait()
        self.proc.stdout.close()
        self.log.close()
        return status

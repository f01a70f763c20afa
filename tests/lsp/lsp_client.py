"""A scripted client of the language server: it starts `tolm9-checkconf
--lsp` with pipes, writes framed JSON-RPC messages, and reads what the server
sends on a thread of its own, so a test can wait for a reply or for the
diagnostics of a file without ever blocking on the pipe."""

import json
import os
import queue
import subprocess
import threading
import urllib.parse

# How long to wait for anything before calling the server stuck. Not a speed
# target: a generous bound so that a hang fails the test instead of the suite.
PATIENCE = 120


def uri(path):
    return "file://" + urllib.parse.quote(os.path.abspath(path))


def frame(obj):
    body = json.dumps(obj).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Client:
    def __init__(self, command, cwd, args=("--lsp",), env=None):
        self.proc = subprocess.Popen([command] + list(args), cwd=cwd, env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.messages = queue.Queue()
        self.notifications = []  # every notification received, in order
        self.pending = []  # responses read while waiting for another
        self.next_id = 0
        self.stderr = b""
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()

    def _read_stderr(self):
        try:
            self.stderr = self.proc.stderr.read()
        except (OSError, ValueError):
            pass

    def _read(self):
        try:
            self._read_messages(self.proc.stdout)
        except (OSError, ValueError):
            self.messages.put(None)

    def _read_messages(self, out):
        while True:
            headers = {}
            while True:
                line = out.readline()
                if not line:
                    self.messages.put(None)
                    return
                line = line.rstrip(b"\r\n")
                if not line:
                    break
                name, _, value = line.partition(b":")
                headers[name.strip().lower()] = value.strip()
            body = out.read(int(headers[b"content-length"]))
            self.messages.put(json.loads(body))

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, obj):
        self.send_raw(frame(obj))

    def notify(self, method, params=None):
        msg = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            msg["params"] = params
        self.send(msg)

    def _take(self):
        msg = self.messages.get(timeout=PATIENCE)
        if msg is None:
            raise EOFError("the server closed its output")
        if "method" in msg and "id" not in msg:
            self.notifications.append(msg)
        return msg

    def response(self, msg_id):
        """The response with this id (other messages are kept)."""
        for i, r in enumerate(self.pending):
            if r.get("id") == msg_id:
                return self.pending.pop(i)
        while True:
            msg = self._take()
            if "method" in msg:
                continue
            if msg.get("id") == msg_id:
                return msg
            self.pending.append(msg)

    def ask(self, method, params=None, msg_id=None):
        """Sends a request and returns its whole response."""
        if msg_id is None:
            self.next_id += 1
            msg_id = self.next_id
        msg = {"jsonrpc": "2.0", "id": msg_id, "method": method}
        if params is not None:
            msg["params"] = params
        self.send(msg)
        return self.response(msg_id)

    def request(self, method, params=None):
        """Sends a request and returns its result; fails on an error."""
        r = self.ask(method, params)
        if "error" in r:
            raise AssertionError("%s failed: %s" % (method, r["error"]))
        return r["result"]

    def wait_for(self, predicate):
        """The first notification, old or new, that satisfies predicate."""
        seen = 0
        while True:
            while seen < len(self.notifications):
                n = self.notifications[seen]
                seen += 1
                if predicate(n):
                    return n
            msg = self._take()
            if "method" not in msg:
                self.pending.append(msg)

    def diagnostics(self, file_uri, version=None, after=0):
        """The first diagnostics published for file_uri (with this version)
        from notification number 'after' on."""
        def match(n):
            p = n.get("params", {})
            return (n["method"] == "textDocument/publishDiagnostics" and p.get("uri") == file_uri
                    and (version is None or p.get("version") == version))
        while True:
            n = self.wait_for(match)
            if self.notifications.index(n) >= after:
                return n["params"]
            # an older one: look further
            idx = self.notifications.index(n)
            rest = self.notifications[idx + 1:]
            for m in rest:
                if match(m) and self.notifications.index(m) >= after:
                    return m["params"]
            msg = self._take()
            if "method" not in msg:
                self.pending.append(msg)

    def initialize(self, root, options=None):
        params = {"processId": os.getpid(), "rootUri": uri(root), "capabilities": {}}
        if options is not None:
            params["initializationOptions"] = options
        result = self.request("initialize", params)
        self.notify("initialized", {})
        return result

    def open(self, path, text=None, version=1):
        if text is None:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri(path), "languageId": "morva", "version": version, "text": text}})

    def change(self, path, text, version):
        self.notify("textDocument/didChange", {
            "textDocument": {"uri": uri(path), "version": version},
            "contentChanges": [{"text": text}]})

    def stop(self):
        """shutdown and exit; the exit status."""
        self.request("shutdown")
        self.notify("exit")
        return self.wait()

    def wait(self):
        try:
            status = self.proc.wait(timeout=PATIENCE)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
                try:
                    pipe.close()
                except (OSError, ValueError):
                    pass
        return status

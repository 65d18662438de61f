"""Debian's headless Chromium as the engine behind the engine-backed WebView2 runtime, and a
small DevTools protocol client that drives its pages with real mouse and key input.

Everything goes through 127.0.0.1: Chromium listens there, the runtime inside the Wine
program and this client both connect to it."""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time

CHROMIUM = "/usr/bin/chromium"
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--remote-debugging-port=0"]


def wait_for(predicate, timeout, what, check=None):
    """Polls predicate until it returns something true; check() runs each turn and may raise."""
    deadline = time.monotonic() + timeout
    while True:
        if check:
            check()
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class PageClosed(AssertionError):
    pass


class Engine:
    """One headless Chromium with a fresh profile; its DevTools port is the one it chose."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="velmora-engine-")
        self.proc = subprocess.Popen([CHROMIUM, *FLAGS, "--user-data-dir=" + self.profile, "about:blank"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")

        def port():
            if self.proc.poll() is not None:
                raise AssertionError("Chromium ended with status %d" % self.proc.returncode)
            try:
                with open(port_file) as f:
                    lines = f.read().splitlines()
            except OSError:
                return None
            return int(lines[0]) if len(lines) >= 2 else None  # complete once both lines are there

        self.port = wait_for(port, 60, "Chromium's DevTools port")

    def page(self, target_id):
        return Page(self.port, target_id)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """A DevTools session on one page target, over its own WebSocket."""

    def __init__(self, port, target_id, timeout=30):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET /devtools/page/%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (target_id, port, key)).encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self._fill(len(self.buffer) + 1)
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise AssertionError("no WebSocket for target %s: %r" % (target_id, head))
        self.next_id = 1

    def close(self):
        self.sock.close()

    def _fill(self, size):
        while len(self.buffer) < size:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise PageClosed("the page's DevTools connection closed")
            self.buffer += chunk

    def _take(self, size):
        self._fill(size)
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def _send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _receive(self):
        message = b""
        while True:
            b0, b1 = self._take(2)
            n = b1 & 0x7F
            if n == 126:
                (n,) = struct.unpack(">H", self._take(2))
            elif n == 127:
                (n,) = struct.unpack(">Q", self._take(8))
            payload = self._take(n)
            if b0 & 0x0F == 0x8:
                raise PageClosed("the page's DevTools connection closed")
            if b0 & 0x0F in (0x0, 0x1, 0x2):
                message += payload
                if b0 & 0x80:
                    return json.loads(message)

    def call(self, method, **params):
        call_id = self.next_id
        self.next_id += 1
        self._send(json.dumps({"id": call_id, "method": method, "params": params}))
        while True:
            message = self._receive()
            if message.get("id") == call_id:
                if "error" in message:
                    raise AssertionError("%s failed: %s" % (method, message["error"]))
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError("test script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def wait(self, expression, what, timeout=120, check=None):
        return wait_for(lambda: self.evaluate(expression), timeout, what, check)

    def click(self, selector=None, text=None):
        """A left click with the mouse in the middle of the element, which must be visible and
        not covered: a button by its exact text, or anything by a CSS selector."""
        find = ("document.querySelector(%s)" % json.dumps(selector) if selector else
                "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === %s"
                " && b.getClientRects().length > 0)" % json.dumps(text))
        where = self.evaluate("""(() => {
            const element = %s;
            if (!element || element.getClientRects().length === 0) return 'not shown';
            const r = element.getBoundingClientRect();
            const x = r.left + r.width / 2, y = r.top + r.height / 2;
            return element.contains(document.elementFromPoint(x, y)) ? [x, y] : 'covered';
        })()""" % find)
        if not isinstance(where, list):
            raise AssertionError("cannot click %s: %s" % (selector or repr(text), where))
        x, y = where
        self._input([("Input.dispatchMouseEvent", dict(type="mouseMoved", x=x, y=y)),
                     ("Input.dispatchMouseEvent", dict(type="mousePressed", x=x, y=y, button="left", buttons=1,
                                                       clickCount=1)),
                     ("Input.dispatchMouseEvent", dict(type="mouseReleased", x=x, y=y, button="left", buttons=0,
                                                       clickCount=1))])

    def press(self, key, code, key_code):
        self._input([("Input.dispatchKeyEvent", dict(type=kind, key=key, code=code, windowsVirtualKeyCode=key_code,
                                                     nativeVirtualKeyCode=key_code))
                     for kind in ("rawKeyDown", "keyUp")])

    def _input(self, events):
        """Dispatches input events; the page may close itself in answer before they are all
        acknowledged (a close button, the Escape key), which is not a failure here."""
        try:
            for method, params in events:
                self.call(method, **params)
        except PageClosed:
            pass

    def screenshot(self, path):
        """Writes a PNG of the page as shown; returns its width and height."""
        data = base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return struct.unpack(">II", data[16:24])

"""The host under Wine with Xvfb: the error box without a runtime, the window and the web view on
the stand-in runtime, and the page messages played by the stand-in's scenarios.

Run by CTest with VELMORA_BUILD, VELMORA_HARNESS, VELMORA_PROBE and VELMORA_STANDIN_FOLDER set,
DISPLAY set and the build tree's Wine prefix initialised."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ["VELMORA_BUILD"]
HARNESS = os.environ["VELMORA_HARNESS"]
PROBE = os.environ["VELMORA_PROBE"]
STANDIN = os.environ["VELMORA_STANDIN_FOLDER"]
TITLE = "Désinstallation d'Velmora"
NO_RUNTIME = "Le moteur d'affichage de Windows (WebView2) est introuvable. "

# A page with CRLF, the typographic apostrophe and ellipsis, and a character beyond the BMP.
PAGE = ("<!doctype html>\r\n<html lang=\"fr\"><body>\r\n<p>L’installation d’Velmora…</p>\r\n"
        "<p>é à ç 🚀</p>\r\n</body></html>\r\n")


def wine_env():
    env = dict(os.environ)
    with open(os.path.join(BUILD, "wine-env.sh"), encoding="utf-8") as f:
        for name, value in re.findall(r"export (\w+)='([^']*)'", f.read()):
            env[name] = value
    env["LC_ALL"] = "C.UTF-8"
    for name in ("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "VELMORA_STANDIN_LOG", "VELMORA_STANDIN_SCENARIO",
                 "VELMORA_STANDIN_FAIL", "VELMORA_HARNESS_PAIR", "VELMORA_HARNESS_DPI_AWARE"):
        env.pop(name, None)
    return env


def wine_output(args, env, timeout=60):
    """Runs a Wine program; output through a file, not a pipe, since a Wine service started by
    this call would hold a pipe open long after the program has ended."""
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine"] + args, env=env, stdout=out, stderr=subprocess.DEVNULL, timeout=timeout)
        out.seek(0)
        return out.read().decode("utf-8", "replace").replace("\r\n", "\n")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), text)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class HostRun:
    """One run of the harness in a scratch folder; always leaves no Wine process behind."""

    def __init__(self, test, runtime=True, scenario=None, fail=None, launch=False, pair=False, dpi_aware=False):
        self.test = test
        self.dir = tempfile.mkdtemp(prefix="velmora-host-")
        self.env = wine_env()
        page = os.path.join(self.dir, "page.html")
        with open(page, "w", encoding="utf-8", newline="") as f:
            f.write(PAGE)
        self.log_path = os.path.join(self.dir, "standin.log")
        self.record_path = os.path.join(self.dir, "record.txt")
        self.env["VELMORA_STANDIN_LOG"] = windows_path(self.log_path)
        if runtime:
            self.env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = windows_path(STANDIN)
        if scenario is not None:
            path = os.path.join(self.dir, "scenario.txt")
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write("\n".join(scenario) + "\n")
            self.env["VELMORA_STANDIN_SCENARIO"] = windows_path(path)
        if fail:
            self.env["VELMORA_STANDIN_FAIL"] = fail
        if pair:
            self.env["VELMORA_HARNESS_PAIR"] = "1"
        if dpi_aware:
            self.env["VELMORA_HARNESS_DPI_AWARE"] = "1"
        args = ["wine", HARNESS, windows_path(page), windows_path(self.record_path)] + (["launch"] if launch else [])
        self.proc = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        test.addCleanup(self.cleanup)

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        self.proc.wait()
        subprocess.run(["wineserver", "-w"], env=self.env, check=False, timeout=30)
        shutil.rmtree(self.dir, ignore_errors=True)

    def status(self, timeout=20):
        return self.proc.wait(timeout=timeout)

    def probe(self, *args):
        return wine_output([PROBE] + list(args), self.env, timeout=30)

    def window(self):
        fields = dict(item.split("=", 1) for item in self.probe("window", TITLE).split())
        return {k: v if not re.fullmatch(r"-?\d+", v) else int(v) for k, v in fields.items()}

    def shown_window(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            w = self.window()
            if w.get("visible") == 1:
                return w
            time.sleep(0.05)
        raise AssertionError("the window never came; stand-in log:\n" + "\n".join(self.log()))

    def visible_x_windows(self, name):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                             capture_output=True, text=True, timeout=10)
        return out.stdout.split()

    def log(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def record(self):
        if not os.path.exists(self.record_path):
            return []
        with open(self.record_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def calls(self, prefix):
        return [unescape(line[len(prefix):]) for line in self.log() if line.startswith(prefix)]

    def assert_clean_log(self):
        bad = [line for line in self.log() if line.startswith(("unexpected", "bad", "scenario timed out"))
               or line.endswith("(no handler)")]
        self.test.assertEqual(bad, [])


class NoRuntime(unittest.TestCase):
    def test_the_error_box_is_all_the_user_sees(self):
        cases = [
            ("no runtime", dict(runtime=False), "(0x80070002)"),
            ("environment fails", dict(fail="environment"), "(0x80070005)"),
            ("controller fails", dict(fail="controller"), "(0x80004005)"),
        ]
        for name, options, code in cases:
            with self.subTest(name):
                run = HostRun(self, **options)

                def box_up():
                    self.assertEqual(run.visible_x_windows("sinstallation d'Velmora"), [], "window became visible")
                    return run.visible_x_windows("^Velmora$")

                wait_for(box_up, 20, "the error box")
                self.assertEqual(run.window(), {"found": 0})  # destroyed, never shown
                out = run.probe("box", "Velmora", "5000").split("\n")
                self.assertEqual(out[0], "boxes=1")
                self.assertTrue(out[1].startswith(NO_RUNTIME), out[1])
                self.assertTrue(out[1].endswith(" " + code), out[1])
                self.assertGreater(len(out[1]), len(NO_RUNTIME + code) + 3, "no system message")
                self.assertEqual(run.status(), 0)
                self.assertEqual(run.record(), ["run_host returned " + out[1]])
                run.assert_clean_log()


class InstalledRuntime(unittest.TestCase):
    """The runtime's installer records its version folder in the registry's 32-bit view."""

    GUID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

    def test_found_through_the_registry(self):
        cases = [  # hive, registry view written, version folder, found
            ("HKCU", "32", "120.0.2210.91", True),
            ("HKLM", "32", "120.0.2210.91", True),
            ("HKLM", "64", "120.0.2210.91", False),  # not where the runtime's installer writes
            ("HKLM", "32", "86.0.615.99", False),    # too old
        ]
        for hive, view, version, found in cases:
            with self.subTest(hive=hive, view=view, version=version):
                root = tempfile.mkdtemp(prefix="velmora-runtime-")
                self.addCleanup(shutil.rmtree, root, True)
                folder = os.path.join(root, version)
                shutil.copytree(STANDIN, folder)
                key = hive + "\\Software\\Microsoft\\EdgeUpdate"
                env = wine_env()
                wine_output(["reg", "add", key + "\\ClientState\\" + self.GUID, "/v", "EBWebView", "/d",
                             windows_path(folder), "/f", "/reg:" + view], env)
                try:
                    self.check_run(found, folder)
                finally:
                    wine_output(["reg", "delete", key, "/f", "/reg:" + view], env)

    def check_run(self, found, folder):
        run = HostRun(self, runtime=False, scenario=["post close"])
        if found:
            self.assertEqual(run.status(), 0)
            first = run.log()[0]
            self.assertIn(" type=0 ", first)
            self.assertTrue(unescape(first).lower().endswith(
                (windows_path(folder) + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll").lower()), first)
        else:
            out = run.probe("box", "Velmora", "20000").split("\n")
            self.assertEqual(out[0], "boxes=1")
            self.assertTrue(out[1].startswith(NO_RUNTIME) and out[1].endswith("(0x80070002)"), out[1])
            self.assertEqual(run.status(), 0)
            self.assertEqual(run.log(), [])
        run.cleanup()


class Window(unittest.TestCase):
    def test_shown_once_ready_centred_framed_by_nothing(self):
        for close_with in ("alt+F4", "WM_CLOSE"):
            with self.subTest(close_with):
                run = HostRun(self)
                w = run.shown_window()
                mw, mh = (int(v) for v in w["monitor"].split("x"))
                expected = {"x": (mw - 620) // 2, "y": (mh - 420) // 2, "w": 620, "h": 420, "client": "620x420",
                            "caption": 0, "sizing": 0, "iconic": 0}
                self.assertEqual({k: w[k] for k in expected}, expected)
                self.assertEqual(len(run.visible_x_windows("sinstallation d'Velmora")), 1)

                log = run.log()
                created = re.fullmatch(r"CreateWebViewEnvironmentWithOptionsInternal 1 type=1 options=null "
                                       r"folder=(.*) module=(.*)", log[0])
                self.assertTrue(created, log[0])
                self.assertTrue(unescape(created[1]).endswith("\\Temp\\velmora-setup-webview"), log[0])
                self.assertEqual(unescape(created[2]).lower(),
                                 (windows_path(STANDIN) + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll").lower())
                # The web view is made on a window already in place and still hidden.
                self.assertIn("CreateCoreWebView2Controller visible=0 rect=%d,%d,620,420" % (expected["x"],
                              expected["y"]), log)
                self.assertIn("put_DefaultBackgroundColor A=255 R=9 G=5 B=22", log)
                settings = [line for line in log if line.startswith("setting ")]
                self.assertEqual(sorted(settings), sorted([
                    "setting IsScriptEnabled 1", "setting AreDefaultContextMenusEnabled 0",
                    "setting AreDevToolsEnabled 0", "setting IsZoomControlEnabled 0", "setting IsStatusBarEnabled 0",
                    "setting IsPinchZoomEnabled 0"]))
                bridge = [i for i, line in enumerate(log) if line.startswith("AddScriptToExecuteOnDocumentCreated ")]
                navigate = [i for i, line in enumerate(log) if line.startswith("NavigateToString ")]
                self.assertEqual(len(bridge), 1)
                self.assertEqual(len(navigate), 1)
                self.assertLess(bridge[0], navigate[0])
                self.assertIn("add_WebMessageReceived", log[:navigate[0]])
                self.assertIn("put_Bounds 0 0 620 420", log[:navigate[0]])
                script = run.calls("AddScriptToExecuteOnDocumentCreated ")[0]
                for part in ("Object.freeze(", "defineProperty(window, 'ipc'", "writable: false",
                             "configurable: false", "window.chrome.webview.postMessage("):
                    self.assertIn(part, script)
                self.assertEqual(run.calls("NavigateToString "), [PAGE])
                # Keyboard focus goes into the page when the window is active, so that Tab and
                # Enter work without a click first.
                self.assertIn("MoveFocus 0", log)

                if close_with == "alt+F4":
                    xid = run.visible_x_windows("sinstallation d'Velmora")[0]
                    subprocess.run(["xdotool", "windowfocus", "--sync", xid, "key", "alt+F4"], timeout=10)
                else:
                    run.probe("close", TITLE)
                self.assertEqual(run.status(), 0)
                self.assertEqual(run.log()[-1], "Close")
                run.assert_clean_log()

    def test_scaled_to_the_monitor_dpi(self):
        desktop = ["HKCU\\Control Panel\\Desktop", "/v", "LogPixels"]
        env = wine_env()
        before = wine_output(["reg", "query"] + desktop, env)
        old = re.search(r"REG_DWORD\s+0x([0-9a-fA-F]+)", before)

        def restore():
            if old:
                wine_output(["reg", "add"] + desktop + ["/t", "REG_DWORD", "/d", str(int(old.group(1), 16)), "/f"], env)
            else:
                wine_output(["reg", "delete"] + desktop + ["/f"], env)
            subprocess.run(["wineserver", "-w"], env=env, timeout=60)

        wine_output(["reg", "add"] + desktop + ["/t", "REG_DWORD", "/d", "144", "/f"], env)
        subprocess.run(["wineserver", "-w"], env=env, timeout=60)
        self.addCleanup(restore)
        run = HostRun(self, dpi_aware=True)
        w = run.shown_window()
        mw, mh = (int(v) for v in w["monitor"].split("x"))
        expected = {"x": (mw - 930) // 2, "y": (mh - 630) // 2, "w": 930, "h": 630, "client": "930x630"}
        self.assertEqual({k: w[k] for k in expected}, expected)
        self.assertIn("put_Bounds 0 0 930 630", run.log())
        run.probe("close", TITLE)
        self.assertEqual(run.status(), 0)


class Messages(unittest.TestCase):
    def test_minimize_then_the_close_request(self):
        run = HostRun(self, scenario=["post minimize"])
        wait_for(lambda: run.window().get("iconic") == 1, 20, "the window to be minimised")
        self.assertEqual(run.window()["visible"], 1)
        self.assertIn("put_IsVisible 0", run.log())
        run.probe("close", TITLE)
        self.assertEqual(run.status(), 0)
        run.assert_clean_log()

    def test_drag_moves_the_window_with_the_mouse(self):
        go = tempfile.mktemp(prefix="velmora-drag-")
        self.addCleanup(lambda: os.path.exists(go) and os.remove(go))
        run = HostRun(self, scenario=["wait-file " + windows_path(go), "post drag"])
        w = run.shown_window()
        x, y = w["x"] + 70, w["y"] + 18  # in the page's title area
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"], timeout=10)
        open(go, "w").close()  # the page posts "drag" while the button is down
        wait_for(lambda: "page posts drag" in run.log(), 10, "the drag message")
        time.sleep(0.3)
        for dx, dy in ((20, 10), (50, 30)):
            subprocess.run(["xdotool", "mousemove", str(x + dx), str(y + dy)], timeout=10)
            time.sleep(0.2)
        subprocess.run(["xdotool", "mouseup", "1"], timeout=10)
        moved = wait_for(lambda: (lambda m: m if m["x"] != w["x"] else None)(run.window()), 10, "the move")
        self.assertEqual((moved["x"], moved["y"]), (w["x"] + 50, w["y"] + 30))
        run.probe("close", TITLE)
        self.assertEqual(run.status(), 0)
        run.assert_clean_log()

    def test_close_message_ends_the_program(self):
        run = HostRun(self, scenario=["post close"])
        self.assertEqual(run.status(), 0)
        self.assertEqual(run.log()[-2:], ["scenario done", "Close"])

    def test_start_messages_and_script_order(self):
        # (message, desktop flag of the worker it starts, or None when ignored)
        table = [
            ("start:1", 1), ("start:0", 0), ("start:", 0), ("start:12", 0),
            ("start", None), ("START:1", None), ("", None), ("Start:1", None), ("start;1", None),
            ("launch", None),  # no launch_client: ignored, the program keeps running
        ]
        scenario = []
        for message, flag in table:
            scenario.append("post " + message)
            if flag is not None:
                scenario.append("wait-script done()")
        scenario += ["post-json 1", "post start:1", "wait-script done()", "sleep 300", "post close"]
        run = HostRun(self, scenario=scenario)
        self.assertEqual(run.status(), 0)
        flags = [f for _, f in table if f is not None] + [1]
        self.assertEqual(run.record(), ["worker desktop=%d" % f for f in flags])
        one_worker = ["step(%d)" % i for i in range(1, 21)] + ["done()"]
        self.assertEqual(run.calls("ExecuteScript "), one_worker * len(flags))
        run.assert_clean_log()

    def test_two_start_messages_run_two_workers_side_by_side(self):
        run = HostRun(self, pair=True,
                      scenario=["post start:0", "post start:1", "wait-script done()", "wait-script done()",
                                "post close"])
        self.assertEqual(run.status(), 0)
        self.assertEqual(sorted(run.record()), sorted(["worker desktop=0", "worker desktop=1", "together",
                                                       "together"]))
        scripts = run.calls("ExecuteScript ")
        self.assertEqual(len(scripts), 42)
        # Interleaved across workers, each worker's own are in order: each step(n) comes twice.
        for n in range(1, 21):
            self.assertEqual(scripts.count("step(%d)" % n), 2)
        run.assert_clean_log()

    def test_launch_calls_launch_client_then_ends(self):
        run = HostRun(self, launch=True, scenario=["post launch", "sleep 5000", "post start:1"])
        self.assertEqual(run.status(), 0)
        self.assertEqual(run.record(), ["launch"])
        self.assertEqual(run.log()[-1], "Close")
        run.assert_clean_log()


if __name__ == "__main__":
    unittest.main()

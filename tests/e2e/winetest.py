"""Helpers for end-to-end tests of the Windows programs under Wine.

Every test works in a scratch test root (VELMORA_TEST_ROOT) and the test registry key,
inside the build tree's own Wine prefix.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

BIN = os.environ["VELMORA_BIN"]
BUILD = os.environ["VELMORA_BUILD"]
VELPAK = os.environ.get("VELMORA_VELPAK", "")
SETUP = os.path.join(BIN, "Velmora-Setup.exe")
UNINSTALLER = os.path.join(BIN, "velmora-desinstaller.exe")
HELPER = os.path.join(BIN, "velmora-test-helper.exe")
PROBE = os.path.join(BIN, "velmora-window-probe.exe")
PAYLOAD = os.environ["VELMORA_ARCHIVE"]  # the archive the setup embeds, as CMake publishes it
PAGE_TOOL = os.environ["VELMORA_PAGE_TOOL"]
STANDIN = os.environ["VELMORA_STANDIN_FOLDER"]  # the logging stand-in web view runtime

TEST_KEY = r"HKCU\Software\Velmora-Essai"
PRODUCT_KEY = TEST_KEY + r"\Velmora"
REAL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmora"
STILL_OPEN = ("Velmora est encore ouvert : ferme-le (et vérifie la zone de notification), "
              "puis réessaie.")
WEB_ADDRESS = b"https://velmora.world"
UNINSTALLER_NAME = "Désinstaller Velmora.exe"
TEMP_COPY = "velmora-desinstallation.exe"
SHORTCUT_DESCRIPTION = "Velmora : serveurs, vocal, salon 3D et aventure"


def _wine_env():
    env = dict(os.environ)
    with open(os.path.join(BUILD, "wine-env.sh")) as f:
        for line in f:
            if line.startswith("export "):
                name, value = line[len("export "):].strip().split("=", 1)
                env[name] = value.strip("'")
    return env


WINE_ENV = _wine_env()


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(args, env=None, timeout=120):
    """Runs a Windows program; its output is read through files, never pipes: a Wine service
    started by the call would hold a pipe open long after the program ended."""
    return _run(["wine", *args], env=env, timeout=timeout)


def _run(command, env=None, timeout=120):
    full = dict(WINE_ENV)
    full.update(env or {})
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(command, env=full, stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())


def popen(args, env=None, **kwargs):
    full = dict(WINE_ENV)
    full.update(env or {})
    return subprocess.Popen(["wine", *args], env=full, **kwargs)


class E2ETest(unittest.TestCase):
    """A test with its own scratch test root (self.root) and a clean test key, both removed
    again afterwards, whatever root the test ends with."""

    def setUp(self):
        delete_key()
        self.root = Root()
        self.addCleanup(self._end)

    def _end(self):
        self.root.cleanup()
        delete_key()

    def fresh_root(self, path=None):
        """An empty root (and test key) for the next case of a table."""
        self._end()
        self.root = Root(path)
        return self.root


class PayloadTest(E2ETest):
    """An E2ETest that checks installations against the embedded archive: its tree and the
    uninstaller's bytes, read once for the whole run."""
    payload = None
    uninstaller = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if PayloadTest.payload is None:
            PayloadTest.payload = payload_tree()
            with open(UNINSTALLER, "rb") as f:
                PayloadTest.uninstaller = f.read()

    def expected_tree(self, payload=None):
        """The install folder's files after an installation of payload (the embedded one)."""
        tree = dict(payload or self.payload)
        tree["velmo.conf"] = WEB_ADDRESS
        tree[UNINSTALLER_NAME] = self.uninstaller
        return tree


_keeper = None


def start_keeper():
    """One Wine process held open until stop_keeper keeps the prefix's server and services up,
    so that each of hundreds of runs starts in under a second. A module's setUpModule."""
    global _keeper
    folder = tempfile.mkdtemp(prefix="velmora-keeper-")
    path = os.path.join(folder, "keep")
    open(path, "wb").close()
    _keeper = (HeldFile(path), folder)


def stop_keeper():
    global _keeper
    held, folder = _keeper
    _keeper = None
    held.release()
    held.proc.stdout.close()
    shutil.rmtree(folder, ignore_errors=True)


class Root:
    """A scratch test root and the paths the programs derive from it."""

    def __init__(self, path=None):
        self._tmp = None if path else tempfile.TemporaryDirectory(prefix="velmora-e2e-")
        self.path = path or self._tmp.name
        os.makedirs(self.path, exist_ok=True)
        self.install = os.path.join(self.path, "Local", "Velmora")
        self.client = os.path.join(self.install, "electron")
        self.exe = os.path.join(self.client, "Velmora.exe")
        self.desktop_link = os.path.join(self.path, "Bureau", "Velmora.lnk")
        self.programs_link = os.path.join(self.path, "Programmes", "Velmora.lnk")
        self.env = {"VELMORA_TEST_ROOT": winpath(self.path)}

    def run(self, program, *args, timeout=180, as_windows_user=False):
        """Runs a program silently; returns (status, stderr text, seconds).

        as_windows_user: file modes bind as they bind a Windows user, who cannot write a
        read-only file; root's override of them is dropped for the run and its Wine server."""
        start = time.monotonic()
        command = [program, *args]
        if as_windows_user and os.geteuid() == 0:
            subprocess.run(["wineserver", "-k"], env=WINE_ENV)
            subprocess.run(["wineserver", "-w"], env=WINE_ENV)
            command = ["--bounding-set=-dac_override,-dac_read_search", "wine", *command]
            result = _run(["setpriv", *command], env=self.env, timeout=timeout)
        else:
            result = wine(command, env=self.env, timeout=timeout)
        return result.returncode, result.stderr.decode("utf-8", "replace"), time.monotonic() - start

    def run_dismissing_error_box(self, program, *args, env=None, timeout=60):
        """Runs a program that shows the error box; presses its OK button.

        Returns (status, box count, first box text)."""
        full = dict(self.env)
        full.update(env or {})
        proc = popen([program, *args], env=full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            probe = wine([PROBE, "box", "Velmora", str(timeout * 1000 // 2)], timeout=timeout)
            status = proc.wait(timeout=timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
        lines = probe.stdout.decode("utf-8", "replace").splitlines()
        count = int(lines[0].split("=")[1]) if lines else 0
        return status, count, (lines[1] if len(lines) > 1 else "")

    def files(self):
        """Every file below the root, relative, with '/' separators."""
        out = set()
        for dirpath, _, names in os.walk(self.path):
            for n in names:
                out.add(os.path.relpath(os.path.join(dirpath, n), self.path))
        return out

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)
        if self._tmp:
            self._tmp.cleanup()


def payload_tree(archive=PAYLOAD):
    """The embedded archive (or another) extracted by velpak: {relative name: bytes}."""
    out = tempfile.mkdtemp(prefix="velmora-payload-")
    try:
        subprocess.run([VELPAK, "extract", archive, out], check=True, capture_output=True)
        return read_tree(out)
    finally:
        shutil.rmtree(out)


def read_tree(folder):
    tree = {}
    for dirpath, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(dirpath, n)
            with open(p, "rb") as f:
                tree[os.path.relpath(p, folder)] = f.read()
    return tree


def reg_values(key=PRODUCT_KEY):
    """The key's values as {name: (type, value)}, or None when the key is missing."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "k.reg")
        for _ in range(3):
            result = wine(["reg", "export", key, winpath(out), "/y"])
            if result.returncode == 0 and os.path.exists(out):
                break
            # A missing key, or a reg run that failed under a loaded Wine (seen once, with the key
            # there): only the key's absence also fails the query.
            if not key_exists(key):
                return None
        else:
            raise AssertionError("reg export keeps failing on an existing key %s: %r"
                                 % (key, result.stderr.decode("utf-8", "replace")))
        with open(out, "rb") as f:
            text = f.read().decode("utf-16")
    values = {}
    for line in text.splitlines():
        if not line.startswith('"'):
            continue
        name_end = 1
        while line[name_end] != '"':
            name_end += 2 if line[name_end] == "\\" else 1
        name = line[1:name_end].replace('\\"', '"').replace("\\\\", "\\")
        data = line[name_end + 2:]
        if data.startswith("dword:"):
            values[name] = ("REG_DWORD", int(data[6:], 16))
        elif data.startswith('"'):
            values[name] = ("REG_SZ", data[1:-1].replace('\\"', '"').replace("\\\\", "\\"))
        else:
            values[name] = ("other", data)
    return values


def set_read_only(path):
    """The read-only attribute as Windows sets it (the test runs as root, which Unix modes
    would not stop)."""
    result = wine(["attrib", "+r", winpath(path)])
    assert result.returncode == 0, result


def key_exists(key):
    return wine(["reg", "query", key]).returncode == 0


def delete_key(key=TEST_KEY):
    wine(["reg", "delete", key, "/f"])


def lnkinfo(path):
    """Target, working folder, icon and description as an independent parser reads them."""
    text = subprocess.run(["lnkinfo", path], capture_output=True, check=True).stdout.decode("utf-8", "replace")
    fields = {}
    for line in text.splitlines():
        if ":" in line:
            k, v = line.split(":", 1)
            fields.setdefault(k.strip(), v.strip())
    return fields


def expected_registration(install, client_bytes):
    """The eleven values an installation into install registers, for a client of that many bytes."""
    win_install = winpath(install)
    return {
        "DisplayName": ("REG_SZ", "Velmora"),
        "DisplayVersion": ("REG_SZ", "2026.12.8"),
        "Publisher": ("REG_SZ", "Velmora"),
        "DisplayIcon": ("REG_SZ", win_install + r"\icon.ico"),
        "InstallLocation": ("REG_SZ", win_install),
        "UninstallString": ("REG_SZ", '"' + win_install + "\\" + UNINSTALLER_NAME + '"'),
        "QuietUninstallString": ("REG_SZ", '"' + win_install + "\\" + UNINSTALLER_NAME + '" --silencieux'),
        "URLInfoAbout": ("REG_SZ", WEB_ADDRESS.decode()),
        "EstimatedSize": ("REG_DWORD", client_bytes // 1024),
        "NoModify": ("REG_DWORD", 1),
        "NoRepair": ("REG_DWORD", 1),
    }


def expected_shortcut(install):
    """What lnkinfo reads from either shortcut of an installation into install."""
    win_install = winpath(install)
    return {
        "Local path": win_install + r"\electron\Velmora.exe",
        "Working directory": win_install + r"\electron",
        "Icon location": win_install + r"\icon.ico",
        "Description": SHORTCUT_DESCRIPTION,
    }


class RunningClient:
    """The installed stand-in client, running (its program file locked as an image)."""

    def __init__(self, root):
        self.proc = popen([root.exe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The client locks its file as soon as it runs; wait until opening it for writing fails.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("the stand-in client ended early")
            probe = wine([HELPER, "lockcheck", winpath(root.exe)])
            if probe.stdout.strip() == b"locked":
                return
            time.sleep(0.2)
        raise RuntimeError("the stand-in client never locked its file")

    def stop(self):
        self.proc.kill()
        self.proc.wait(timeout=30)
        time.sleep(0.3)


class AttachedClient:
    """The installed client started by someone else (the shell, on "launch")."""

    def __init__(self, root):
        self.root = root
        self.pid = None

    def wait_locked(self, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = subprocess.run(["pgrep", "-f", "-x", re.escape(winpath(self.root.exe)) + ".*"],
                                   capture_output=True, text=True).stdout.split()
            if found:
                self.pid = int(found[0])
                if wine([HELPER, "lockcheck", winpath(self.root.exe)]).stdout.strip() == b"locked":
                    return True
            time.sleep(0.2)
        return False

    def working_folder(self):
        """Wine keeps a process's Unix working folder on its current directory."""
        return os.readlink("/proc/%d/cwd" % self.pid)

    def stop(self):
        if self.pid:
            subprocess.run(["kill", "-9", str(self.pid)])
            time.sleep(0.3)


class HeldFile:
    """A file held open without delete sharing by another process."""

    def __init__(self, path):
        self.proc = popen([HELPER, "hold", winpath(path)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().strip()
        if line != b"ready":
            raise RuntimeError("hold failed: %r" % line)

    def release(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), text)


class PageRun:
    """One program run with the stand-in runtime and a scenario; never leaves Wine running."""

    def __init__(self, test, root, program, scenario, args=()):
        self.dir = tempfile.mkdtemp(prefix="velmora-page-")
        self.log_path = os.path.join(self.dir, "standin.log")
        scenario_path = os.path.join(self.dir, "scenario.txt")
        with open(scenario_path, "w", encoding="utf-8", newline="\n") as f:
            f.write("\n".join(scenario) + "\n")
        env = dict(root.env)
        env.update({
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": winpath(STANDIN),
            "VELMORA_STANDIN_LOG": winpath(self.log_path),
            "VELMORA_STANDIN_SCENARIO": winpath(scenario_path),
        })
        self.started = time.monotonic()
        self.proc = popen([program, *args], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        test.addCleanup(self.cleanup)

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        subprocess.run(["rm", "-rf", self.dir])

    def status(self, timeout=90):
        return self.proc.wait(timeout=timeout)

    def log(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def calls(self, prefix):
        return [unescape(line[len(prefix):]) for line in self.log() if line.startswith(prefix)]

    def scripts(self):
        return [s[:-len(" (no handler)")] if s.endswith(" (no handler)") else s
                for s in self.calls("ExecuteScript ")]

    def wait_for_script(self, predicate, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for s in self.scripts():
                if predicate(s):
                    return s
            time.sleep(0.1)
        raise AssertionError("no such script; log: %r" % self.log()[-5:])


def listing(folder):
    """Files below folder in the order a depth-first system listing meets them."""
    out = wine([HELPER, "list", winpath(folder)]).stdout.decode("utf-8").splitlines()
    prefix = winpath(folder) + "\\"
    return [p[len(prefix):].replace("\\", "/") for p in out if p.startswith(prefix)]


def windows_temp_folder():
    return wine(["cmd", "/c", "echo", "%TEMP%"]).stdout.decode().strip()


def temp_folder():
    """The Wine user's temporary folder, on the Unix side."""
    out = windows_temp_folder()
    assert out[1:3] == ":\\", out
    return os.path.join(WINE_ENV["WINEPREFIX"], "drive_" + out[0].lower(), *out[3:].split("\\"))


def set_temp(folder):
    """The Wine user's temporary folder, as programs started from now on see it."""
    for name in ("TEMP", "TMP"):
        wine(["reg", "add", r"HKCU\Environment", "/v", name, "/d", folder, "/f"])


def _wine_processes(matches):
    """Wine processes whose program path passes matches: {pid: argv}."""
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        if argv and matches(argv[0]):
            found[int(pid)] = [a for a in argv if a]
    return found


def processes_like(prefix):
    """Wine processes whose program name starts with prefix: {pid: argv}."""
    return _wine_processes(lambda program: program.rsplit("\\", 1)[-1].startswith(prefix))


def processes(name):
    """Wine processes whose command line starts with a program of that name: {pid: argv}."""
    return _wine_processes(lambda program: program.endswith("\\" + name))

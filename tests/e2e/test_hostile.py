"""Hostile conditions under Wine: odd paths, a full disk, repetition, two setups at once and a
setup killed in the middle of its work. Each test prints its figure (cases, cycles, bytes)."""
import hashlib
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import make_archive
import winetest as wt
from winetest import Root

PAGE_TOOL = os.environ["VELMORA_PAGE_TOOL"]
MANY_SETUP = os.path.join(wt.BIN, "Velmora-Setup-many.exe")
DISK_FULL = 112

# Every failure text the setup can end with, as patterns over one line.
FRENCH_FAILURES = [re.escape(wt.STILL_OPEN)] + [
    p + r" \(.+ \(os error \d+\)\)\." for p in (
        r"Impossible de créer .+", r"Dossier impossible à créer : .+", r"Écriture impossible : .+",
        r"Réglages impossibles à écrire", r"Désinstalleur impossible à écrire", r"Raccourci impossible : .+")
] + [re.escape("Impossible d'ajouter Velmora à la liste des applications."),
     re.escape("Écriture refusée dans la liste des applications.")]


def figure(text):
    print("\n[figure] " + text, file=sys.stderr, flush=True)


def win_len(text):
    """Length in UTF-16 units, as Windows counts a path."""
    return len(text.encode("utf-16-le")) // 2


def link_strings(path):
    """Target, working folder and icon as UTF-16 text, read from the Shell Link bytes.

    lnkinfo's Unicode decoding garbles characters outside the BMP, so the exact text is
    taken from the file itself; lnkinfo still reads every other character."""
    with open(path, "rb") as f:
        data = f.read()
    u16 = lambda at: int.from_bytes(data[at:at + 2], "little")
    u32 = lambda at: int.from_bytes(data[at:at + 4], "little")

    def zstring(at):
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")

    flags = u32(20)
    assert flags & 0x80, "not a Unicode link"
    pos = 76
    if flags & 0x1:
        pos += 2 + u16(pos)
    out = {}
    if flags & 0x2:
        assert u32(pos + 4) >= 0x24, "no Unicode local base path"
        out["target"] = zstring(pos + u32(pos + 28)) + zstring(pos + u32(pos + 32))
        pos += u32(pos)
    for bit, name in ((0x4, "description"), (0x8, "relative"), (0x10, "working"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = u16(pos)
            out[name] = data[pos + 2:pos + 2 + 2 * count].decode("utf-16-le")
            pos += 2 + 2 * count
    return out


def beyond_bmp_as_any(text):
    """A pattern matching the text with each character outside the BMP read as any one."""
    return "".join("." if ord(c) > 0xFFFF else re.escape(c) for c in text)


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(16 << 20):
            h.update(chunk)
    return h.hexdigest()


_keeper = None


def setUpModule():
    # One Wine process held open for the whole module keeps the prefix's server and services
    # up, so that each of the hundreds of runs below starts in under a second.
    global _keeper
    folder = tempfile.mkdtemp(prefix="velmora-keeper-")
    path = os.path.join(folder, "keep")
    open(path, "wb").close()
    _keeper = (wt.HeldFile(path), folder)


def tearDownModule():
    held, folder = _keeper
    held.release()
    held.proc.stdout.close()
    shutil.rmtree(folder, ignore_errors=True)


class HostileCase(unittest.TestCase):
    payload = None

    @classmethod
    def setUpClass(cls):
        if HostileCase.payload is None:
            HostileCase.payload = wt.payload_tree()
            with open(wt.UNINSTALLER, "rb") as f:
                HostileCase.uninstaller = f.read()

    def setUp(self):
        wt.delete_key()

    def tearDown(self):
        wt.delete_key()

    def expected_tree(self):
        tree = dict(self.payload)
        tree["velmo.conf"] = wt.WEB_ADDRESS
        tree[wt.UNINSTALLER_NAME] = self.uninstaller
        return tree

    def assert_installed(self, root, desktop=True):
        """The whole installation: files byte-exact, both links and the eleven values."""
        self.assertEqual(wt.read_tree(root.install), self.expected_tree())
        win_install = wt.winpath(root.install)
        links = [root.programs_link] + ([root.desktop_link] if desktop else [])
        expected = {"target": win_install + "\\electron\\Velmora.exe",
                    "working": win_install + "\\electron", "icon": win_install + "\\icon.ico"}
        for link in links:
            strings = link_strings(link)
            self.assertEqual({k: strings.get(k) for k in expected}, expected)
            info = wt.lnkinfo(link)
            for field, key in (("Local path", "target"), ("Working directory", "working"),
                               ("Icon location", "icon")):
                self.assertRegex(info[field], "^" + beyond_bmp_as_any(expected[key]) + "$")
        values = wt.reg_values()
        self.assertIsNotNone(values)
        self.assertEqual(values["InstallLocation"], ("REG_SZ", win_install))
        self.assertEqual(values["DisplayIcon"], ("REG_SZ", win_install + "\\icon.ico"))
        self.assertEqual(values["UninstallString"],
                         ("REG_SZ", '"' + win_install + "\\" + wt.UNINSTALLER_NAME + '"'))
        self.assertEqual(values["EstimatedSize"],
                         ("REG_DWORD", sum(len(d) for d in self.payload.values()) // 1024))
        self.assertEqual(values["QuietUninstallString"],
                         ("REG_SZ", '"' + win_install + "\\" + wt.UNINSTALLER_NAME + '" --silencieux'))
        self.assertEqual(len(values), 11)

    def many_entries(self):
        """(name, size, sha256) of the 121 entries of the larger setup's archive."""
        if not hasattr(HostileCase, "many"):
            HostileCase.many = [(name, size, make_archive.expected_sha256(factory))
                                for name, size, factory in make_archive.entries("many")]
        return HostileCase.many

    def assert_many_installed(self, root):
        entries = self.many_entries()
        found = {os.path.relpath(os.path.join(d, n), root.install).replace(os.sep, "/")
                 for d, _, names in os.walk(root.install) for n in names}
        self.assertEqual(found, {name for name, _, _ in entries} | {"velmo.conf", wt.UNINSTALLER_NAME})
        for name, size, digest in entries:
            path = os.path.join(root.install, *name.split("/"))
            self.assertEqual(os.path.getsize(path), size, name)
            self.assertEqual(sha256_file(path), digest, name)
        with open(os.path.join(root.install, wt.UNINSTALLER_NAME), "rb") as f:
            self.assertEqual(f.read(), self.uninstaller)
        with open(os.path.join(root.install, "velmo.conf"), "rb") as f:
            self.assertEqual(f.read(), wt.WEB_ADDRESS)
        self.assertEqual(wt.reg_values()["InstallLocation"], ("REG_SZ", wt.winpath(root.install)))
        self.assertEqual(link_strings(root.programs_link)["target"],
                         wt.winpath(root.install) + "\\electron\\Velmora.exe")

    def assert_nothing_left(self, root):
        self.assertEqual(root.files(), set())
        self.assertFalse(os.path.exists(root.install))
        self.assertIsNone(wt.reg_values())


class _WhereParser(html.parser.HTMLParser):
    """Title attributes and text of the page's directory lines, entities decoded."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.titles, self.texts, self._inside = [], [], False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "p" and attrs.get("class") == "where":
            self.titles.append(attrs.get("title"))
            self.texts.append("")
            self._inside = True

    def handle_endtag(self, tag):
        self._inside = self._inside and tag != "p"

    def handle_data(self, data):
        if self._inside:
            self.texts[-1] += data


class OddPathTest(HostileCase):
    # Apostrophe, "&", "#", "%", "!", spaces, accented letters and an emoji outside the BMP.
    NAME = "Jean-François O'Brien & Fils #1 100% ! Été"
    SUB = "Données d'œuvre 📦 à Noël"

    def make_root(self):
        parent = tempfile.mkdtemp(prefix="velmora-e2e-")
        self.addCleanup(shutil.rmtree, parent, True)
        base = os.path.join(parent, self.NAME, self.SUB)
        # The deepest path we write must stay under MAX_PATH (259 characters) as on Windows.
        deepest = max(win_len("\\Local\\Velmora\\" + n.replace("/", "\\"))
                      for n in list(self.payload) + [wt.UNINSTALLER_NAME])
        pad = 259 - deepest - win_len(wt.winpath(base)) - 1
        self.assertGreater(pad, 0)
        root = Root(base + " " + "x" * pad)
        self.assertGreater(win_len(wt.winpath(root.path)), 200)
        return root

    def test_odd_root_end_to_end(self):
        root = self.make_root()
        win_install = wt.winpath(root.install)
        # The update without a desktop link keeps the first run's one.
        for args in (["--silencieux"], ["--silencieux", "--sans-bureau"]):
            status, err, _ = root.run(wt.SETUP, *args)
            self.assertEqual((status, err), (0, ""))
            self.assert_installed(root)

        # The page shows the directory escaped; a parser reads back the exact text.
        for mode in ("install", "update", "uninstall"):
            page = subprocess.run([PAGE_TOOL, "fill", mode, win_install], capture_output=True,
                                  check=True).stdout.decode("utf-8")
            self.assertNotIn(win_install, page)  # the raw "&" never reaches the page
            self.assertIn(win_install.replace("&", "&amp;"), page)
            parser = _WhereParser()
            parser.feed(page)
            self.assertEqual(parser.titles, [win_install] * 2)
            self.assertEqual(parser.texts, ["Dossier : " + win_install] * 2)

        # A failure names the odd path exactly, and its script literal reads back whole.
        icon = os.path.join(root.install, "icon.ico")
        held = wt.HeldFile(icon)
        try:
            status, err, _ = root.run(wt.SETUP, "--silencieux")
        finally:
            held.release()
            held.proc.stdout.close()
        self.assertEqual(status, 1)
        self.assertRegex(err, r"^Écriture impossible : " + re.escape(win_install + "\\icon.ico")
                         + r" \(.+ \(os error 32\)\)\.\n$")
        literal = subprocess.run([PAGE_TOOL, "quote"], input=err[:-1].encode("utf-8"),
                                 capture_output=True, check=True).stdout.decode("utf-8")
        self.assertEqual(json.loads(literal), err[:-1])

        status, err, _ = root.run(wt.UNINSTALLER, "--silencieux")
        self.assertEqual((status, err), (0, ""))
        self.assert_nothing_left(root)
        figure("odd path: %d characters (%d bytes UTF-8), 3 setups, 3 page modes, 1 removal; "
               "left after removal: %d files" % (win_len(wt.winpath(root.path)),
                                                 len(root.path.encode()), len(root.files())))


def _try_mount_tmpfs(path, size):
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs", path],
                            capture_output=True)
    return result.returncode == 0, result.stderr.decode("utf-8", "replace").strip()


class RepetitionTest(HostileCase):
    CYCLES = 30

    def test_thirty_cycles_leave_nothing(self):
        root = Root()
        self.addCleanup(root.cleanup)
        runs = 0
        start = time.monotonic()
        for cycle in range(self.CYCLES):
            steps = [(wt.SETUP, "--silencieux"), (wt.SETUP, "--silencieux", "--sans-bureau"),
                     (wt.SETUP, "--sans-bureau", "--silencieux"), (wt.UNINSTALLER, "--silencieux")]
            for program, *args in steps:
                status, err, _ = root.run(program, *args)
                self.assertEqual((status, err), (0, ""), "cycle %d: %s %s" % (cycle, program, args))
                runs += 1
            self.assertEqual(root.files(), set(), "cycle %d" % cycle)
            if cycle % 10 == 9:
                self.assertIsNone(wt.reg_values(), "cycle %d" % cycle)
        self.assert_nothing_left(root)
        self.assertFalse(wt.key_exists(wt.PRODUCT_KEY))
        self.assertFalse(wt.key_exists(wt.REAL_KEY))
        figure("repetition: %d cycles, %d runs, all status 0, %.0f s; left: %d files, product key %s"
               % (self.CYCLES, runs, time.monotonic() - start, len(root.files()),
                  "present" if wt.key_exists(wt.PRODUCT_KEY) else "absent"))


class TwoAtOnceTest(HostileCase):
    # (setup, over an existing installation): the larger setup unpacks for seconds, so the two
    # runs surely overlap while they remove, create and write the same files.
    ROUNDS = [(wt.SETUP, False), (wt.SETUP, True)] * 2 + [(MANY_SETUP, False), (MANY_SETUP, True)] * 2

    def start(self, setup, root):
        # Standard error goes to a file: a Wine service started meanwhile would hold a pipe open.
        err = tempfile.TemporaryFile()
        self.addCleanup(err.close)
        return wt.popen([setup, "--silencieux"], env=root.env, stdout=subprocess.DEVNULL, stderr=err), err

    def test_two_setups_together(self):
        outcomes = {}
        for n, (setup, existing) in enumerate(self.ROUNDS):
            wt.delete_key()
            root = Root()
            self.addCleanup(root.cleanup)
            if existing:
                self.assertEqual(root.run(setup, "--silencieux")[:2], (0, ""))
            runs = [self.start(setup, root), self.start(setup, root)]
            for proc, err_file in runs:
                try:
                    proc.wait(timeout=120)
                except subprocess.TimeoutExpired:
                    for p, _ in runs:
                        p.kill()
                    self.fail("round %d: a setup hung" % n)
                err_file.seek(0)
                err = err_file.read().decode("utf-8")
                if proc.returncode == 0:
                    self.assertEqual(err, "")
                    outcomes["0"] = outcomes.get("0", 0) + 1
                else:
                    self.assertEqual(proc.returncode, 1, "round %d: %r" % (n, err))
                    self.assertTrue(any(re.fullmatch(p + "\n", err) for p in FRENCH_FAILURES), err)
                    key = "1: " + err.split(" (")[0].split(" : ")[0]
                    outcomes[key] = outcomes.get(key, 0) + 1
            status, err, _ = root.run(setup, "--silencieux")
            self.assertEqual((status, err), (0, ""))
            if setup == wt.SETUP:
                self.assert_installed(root)
            else:
                self.assert_many_installed(root)
            root.cleanup()
        figure("two at once: %d rounds, %d setups, outcomes %s; every follow-up run complete"
               % (len(self.ROUNDS), 2 * len(self.ROUNDS), dict(sorted(outcomes.items()))))


class OneAtATimeTest(HostileCase):
    """Setups and removals started together on one install folder take turns: whatever the
    timing, the folder and the registration agree, and each status is the truth of its run."""
    INSTALLED = os.path.join("Local", "Velmora", wt.UNINSTALLER_NAME)
    # (first program, second program, seconds between their starts, installed beforehand)
    CASES = [("setup", "removal", 0.0, True), ("setup", "removal", 0.5, True),
             ("setup", "removal", 1.5, True), ("setup", "removal", 0.5, False),
             ("removal", "setup", 0.0, True), ("removal", "setup", 0.3, True),
             ("setup", "setup", 0.5, True), ("removal", "removal", 0.0, True)]

    def start(self, kind, root):
        if kind == "setup":
            command = [MANY_SETUP, "--silencieux"]
        else:
            # As a deployment tool runs it: the installed uninstaller, from inside the folder.
            installed = os.path.join(root.path, self.INSTALLED)
            command = [installed if os.path.exists(installed) else wt.UNINSTALLER, "--silencieux"]
        err = tempfile.TemporaryFile()
        self.addCleanup(err.close)
        return wt.popen(command, env=root.env, stdout=subprocess.DEVNULL, stderr=err), err

    def assert_coherent(self, root, what):
        if wt.reg_values() is not None:
            self.assert_many_installed(root)
        else:
            self.assertEqual(root.files(), set(), what)

    def test_setups_and_removals_started_together(self):
        outcomes = []
        for first, second, offset, installed in self.CASES:
            what = "%s then %s %.1f s later%s" % (first, second, offset, "" if installed else ", nothing installed")
            with self.subTest(what):
                wt.delete_key()
                root = Root()
                self.addCleanup(root.cleanup)
                if installed:
                    self.assertEqual(root.run(MANY_SETUP, "--silencieux", timeout=300)[:2], (0, ""))
                runs = [self.start(first, root)]
                time.sleep(offset)
                runs.append(self.start(second, root))
                statuses = []
                for proc, err_file in runs:
                    proc.wait(timeout=300)
                    err_file.seek(0)
                    statuses.append((proc.returncode, err_file.read().decode("utf-8")))
                self.assertEqual(statuses, [(0, ""), (0, "")], what)
                self.assert_coherent(root, what)
                outcomes.append("installed" if wt.reg_values() else "removed")
                root.cleanup()
        figure("one at a time: %d pairs, every status 0; final states %s"
               % (len(self.CASES), outcomes))

    def test_a_held_client_file_during_an_update(self):
        root = Root()
        self.addCleanup(root.cleanup)
        self.assertEqual(root.run(MANY_SETUP, "--silencieux", timeout=300)[:2], (0, ""))
        name = self.many_entries()[55][0]
        held = wt.HeldFile(os.path.join(root.install, *name.split("/")))
        try:
            status, err, _ = root.run(MANY_SETUP, "--silencieux", timeout=300)
            client = {n: d for n, d in wt.read_tree(os.path.join(root.install, "electron")).items()}
        finally:
            held.release()
            held.proc.stdout.close()
        # Either the old client stays whole (the rename was refused) or the new one is in
        # place; never a client with files missing.
        self.assertIn((status, err), [(0, ""), (1, wt.STILL_OPEN + "\n")])
        expected = {os.path.relpath(n, "electron"): (size, digest) for n, size, digest in self.many_entries()
                    if n.startswith("electron/")}
        self.assertEqual(set(client), set(expected))
        for n, data in client.items():
            self.assertEqual((len(data), hashlib.sha256(data).hexdigest()), expected[n], n)
        # What the held file kept behind goes with the next run.
        self.assertEqual(root.run(MANY_SETUP, "--silencieux", timeout=300)[:2], (0, ""))
        self.assert_many_installed(root)
        figure("held client file during an update: status %d, client whole; the next run left "
               "nothing of the old one" % status)


class InterruptedTest(HostileCase):
    """The setup killed while it unpacks 120 files of 4 MiB, then run again."""
    KILL_AT = (0, 1, 40, 80, 110)

    def test_killed_mid_extraction_then_run_again(self):
        root = Root()
        self.addCleanup(root.cleanup)
        killed_bytes = 0
        many = self.many_entries()
        for k in self.KILL_AT:
            name = many[k][0]
            target = os.path.join(root.install, *name.split("/"))
            started = time.time_ns()
            proc = wt.popen([MANY_SETUP, "--silencieux"], env=root.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                deadline = time.monotonic() + 120
                while time.monotonic() < deadline and proc.poll() is None:
                    try:
                        if os.stat(target).st_mtime_ns >= started:
                            break
                    except FileNotFoundError:
                        pass
                    time.sleep(0.002)
                self.assertIsNone(proc.poll(), "the setup ended before entry %d was written" % k)
                proc.kill()
            finally:
                proc.wait(timeout=60)
            killed_bytes += sum(s for _, s, _ in many[:k])
            status, err, _ = root.run(MANY_SETUP, "--silencieux", timeout=300)
            self.assertEqual((status, err), (0, ""), "after a kill at entry %d" % k)
            self.assert_many_installed(root)
        total = sum(s for _, s, _ in many)
        figure("interrupted: %d kills (at entries %s of %d), %d bytes written before the kills, "
               "%d runs after them, each byte-exact over %d bytes; lost: none"
               % (len(self.KILL_AT), list(self.KILL_AT), len(many), killed_bytes,
                  len(self.KILL_AT), total))


if __name__ == "__main__":
    unittest.main()

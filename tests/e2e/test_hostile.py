"""Hostile conditions under Wine: odd paths, a full disk, repetition, two setups at once and a
setup killed in the middle of its work. Each test prints its figure (cases, cycles, bytes)."""
import hashlib
import html.parser
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import hostile
import winetest as wt
from hostile import MANY_SETUP, figure

# Every failure text the setup can end with, as patterns over one line.
FRENCH_FAILURES = [re.escape(wt.STILL_OPEN)] + [
    p + r" \(.+ \(os error \d+\)\)\." for p in (
        r"Impossible de créer .+", r"Dossier impossible à créer : .+", r"Écriture impossible : .+",
        r"Réglages impossibles à écrire", r"Désinstalleur impossible à écrire", r"Raccourci impossible : .+")
] + [re.escape("Impossible d'ajouter Velmora à la liste des applications."),
     re.escape("Écriture refusée dans la liste des applications.")]


def win_len(text):
    """Length in UTF-16 units, as Windows counts a path."""
    return len(text.encode("utf-16-le")) // 2


setUpModule = wt.start_keeper
tearDownModule = wt.stop_keeper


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


class OddPathTest(hostile.HostileCase):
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
        root = self.fresh_root(base + " " + "x" * pad)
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
            page = subprocess.run([wt.PAGE_TOOL, "fill", mode, win_install], capture_output=True,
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
        literal = subprocess.run([wt.PAGE_TOOL, "quote"], input=err[:-1].encode("utf-8"),
                                 capture_output=True, check=True).stdout.decode("utf-8")
        self.assertEqual(json.loads(literal), err[:-1])

        status, err, _ = root.run(wt.UNINSTALLER, "--silencieux")
        self.assertEqual((status, err), (0, ""))
        self.assert_nothing_left(root)
        figure("odd path: %d characters (%d bytes UTF-8), 3 setups, 3 page modes, 1 removal; "
               "left after removal: %d files" % (win_len(wt.winpath(root.path)),
                                                 len(root.path.encode()), len(root.files())))


class RepetitionTest(hostile.HostileCase):
    CYCLES = 30

    def test_thirty_cycles_leave_nothing(self):
        root = self.root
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


class TwoAtOnceTest(hostile.HostileCase):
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
            root = self.fresh_root()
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
        figure("two at once: %d rounds, %d setups, outcomes %s; every follow-up run complete"
               % (len(self.ROUNDS), 2 * len(self.ROUNDS), dict(sorted(outcomes.items()))))


class OneAtATimeTest(hostile.HostileCase):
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
                root = self.fresh_root()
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
        figure("one at a time: %d pairs, every status 0; final states %s"
               % (len(self.CASES), outcomes))

    def test_a_held_client_file_during_an_update(self):
        root = self.root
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


class InterruptedTest(hostile.HostileCase):
    """The setup killed while it unpacks 120 files of 4 MiB, then run again."""
    KILL_AT = (0, 1, 40, 80, 110)

    def test_killed_mid_extraction_then_run_again(self):
        root = self.root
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

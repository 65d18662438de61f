"""Updates and removals as transactions under Wine: cut off at many moments, on full disks,
with a window closed mid-way, a held file or a refused folder, the client is whole (the old one
or the new one) and the registered commands work; the next run finishes the job."""
import glob
import hashlib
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

DISK_FULL = 112
MO = 1 << 20
ROOM = r"Pas assez de place sur le disque : il faut (\d+) Mo dans {install}, il en reste (\d+) Mo\.\n"

setUpModule = wt.start_keeper
tearDownModule = wt.stop_keeper


def work_names(root):
    """Names in the install folder that only a run's work leaves."""
    if not os.path.isdir(root.install):
        return []
    return sorted(n for n in os.listdir(root.install)
                  if re.fullmatch(r"electron\.(nouveau|ancien|supprime)-[\d-]+|.+\.nouveau-[\d-]+", n))


def files_in(folder):
    return sum(len(names) for _, _, names in os.walk(folder))


def first(pattern):
    found = glob.glob(pattern)
    return found[0] if found else None


def tree_digest(folder):
    """{relative path: (size, sha256)} of every file below folder."""
    out = {}
    for d, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(d, n)
            out[os.path.relpath(p, folder).replace(os.sep, "/")] = (os.path.getsize(p), hostile.sha256_file(p))
    return out


def try_mount_tmpfs(path, size):
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs", path],
                            capture_output=True)
    return result.returncode == 0, result.stderr.decode("utf-8", "replace").strip()


def snapshot(root):
    """Every file of the installation and its shortcuts with its digest, and the registration."""
    return ({f: tree_digest(os.path.join(root.path, f)) for f in (os.path.join("Local", "Velmora"), "Bureau", "Programmes")},
            wt.reg_values())


class TransactionCase(hostile.HostileCase):
    def old_client(self):
        """The sample client's folder as the plain setup installs it."""
        if not hasattr(TransactionCase, "_old"):
            TransactionCase._old = {n[len("electron/"):]: (len(d), hashlib.sha256(d).hexdigest())
                                    for n, d in self.payload.items() if n.startswith("electron/")}
        return TransactionCase._old

    def new_client(self):
        return {n[len("electron/"):]: (size, digest) for n, size, digest in self.many_entries()
                if n.startswith("electron/")}

    def assert_whole(self, root, what):
        """The invariant of a cut-off update: a whole client, old or new, byte for byte, that the
        shortcut and the registration lead to, and a working uninstaller where registered."""
        client = tree_digest(root.client)
        if not os.path.exists(root.client):
            # The one instant allowed: between the two renames of the switch, the new client is
            # whole under its staging name, the old one under its aside name, and the next run
            # completes the switch.
            aside = first(os.path.join(root.install, "electron.ancien-*"))
            self.assertIsNotNone(aside, what + ": no client and no switch under way")
            staged = os.path.join(root.install, "electron.nouveau-" + os.path.basename(aside)[len("electron.ancien-"):])
            self.assertEqual(tree_digest(aside), self.old_client(), what)
            self.assertEqual(tree_digest(staged), self.new_client(), what)
            return "between the renames"
        self.assertTrue(client in (self.old_client(), self.new_client()), what + ": client not whole")
        target = hostile.link_strings(root.programs_link)["target"]
        self.assertEqual(target, wt.winpath(root.exe), what)
        values = wt.reg_values()
        self.assertIsNotNone(values, what)
        self.assertEqual(values["InstallLocation"], ("REG_SZ", wt.winpath(root.install)), what)
        with open(os.path.join(root.install, wt.UNINSTALLER_NAME), "rb") as f:
            self.assertEqual(f.read(), self.uninstaller, what)
        with open(os.path.join(root.install, "velmo.conf"), "rb") as f:
            self.assertEqual(f.read(), wt.WEB_ADDRESS, what)
        return "new" if client == self.new_client() else "old"

    def start(self, command, root, env=None):
        full = dict(root.env)
        full.update(env or {})
        err = tempfile.TemporaryFile()
        self.addCleanup(err.close)
        return wt.popen(command, env=full, stdout=subprocess.DEVNULL, stderr=err), err

    def cut_off(self, command, root, name, ready, outcomes, timeout=120):
        """Starts the run and kills it as soon as ready() holds. A moment the run passed faster
        than the poll is no fault of the program: it goes into outcomes as missed, and the
        answer is False."""
        proc, _ = self.start(command, root)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and proc.poll() is None and not ready():
            time.sleep(0.002)
        reached = proc.poll() is None
        proc.kill()
        proc.wait(timeout=60)
        if not reached:
            outcomes.append((name, "missed"))
            print("\n[missed] %s: the run ended before the moment came" % name)
        return reached

    def assert_few_missed(self, outcomes, at_most):
        missed = [n for n, s in outcomes if s == "missed"]
        self.assertLessEqual(len(missed), at_most, "too many moments missed: %s" % missed)


class UpdateCutOffTest(TransactionCase):
    """An update of the small sample client to the 120-file client, killed at many moments."""

    def moments(self, root, started):
        staging = lambda: first(os.path.join(root.install, "electron.nouveau-*"))
        staged = lambda n: (lambda: (s := staging()) is not None and files_in(s) >= n)
        aside = lambda: first(os.path.join(root.install, "electron.ancien-*"))
        newer = lambda p: os.path.exists(p) and os.stat(p).st_mtime_ns >= started[0]
        return [
            ("at once", lambda: True),
            ("staging folder made", lambda: staging() is not None),
            ("1 entry staged", staged(1)),
            ("30 entries staged", staged(30)),
            ("60 entries staged", staged(60)),
            ("90 entries staged", staged(90)),
            ("119 entries staged", staged(119)),
            ("uninstaller written beside", lambda: first(os.path.join(root.install, "*.exe.nouveau-*"))),
            ("old client set aside", lambda: aside() is not None),
            ("new client in place", lambda: aside() is not None and os.path.isdir(os.path.join(root.client, "part00"))),
            ("icon replaced", lambda: os.path.exists(os.path.join(root.install, "icon.ico"))
             and os.path.getsize(os.path.join(root.install, "icon.ico")) == 6),
            ("uninstaller replaced", lambda: newer(os.path.join(root.install, wt.UNINSTALLER_NAME))),
            ("shortcut rewritten", lambda: newer(root.programs_link)),
            ("old client half deleted", lambda: (a := aside()) is not None and 0 < files_in(a) < len(self.old_client()) // 2),
        ]

    def test_killed_at_every_moment_then_run_again(self):
        outcomes = []
        started = [0]
        names = [name for name, _ in self.moments(self.root, started)]
        for index, name in enumerate(names):
            with self.subTest(name):
                root = self.fresh_root()
                self.assertEqual(root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
                ready = self.moments(root, started)[index][1]
                started[0] = time.time_ns()
                if not self.cut_off([MANY_SETUP, "--silencieux"], root, name, ready, outcomes):
                    continue
                state = self.assert_whole(root, "killed " + name)
                status, err, _ = root.run(MANY_SETUP, "--silencieux", timeout=300)
                self.assertEqual((status, err), (0, ""), "after a kill " + name)
                self.assert_many_installed(root)
                self.assertEqual(work_names(root), [], "after a kill " + name)
                outcomes.append((name, state))
        self.assert_few_missed(outcomes, 3)
        figure("update cut off: %d kill moments, client after each kill %s; every next run status 0, "
               "whole new client, no work folder left" % (len(outcomes), outcomes))


class RemovalCutOffTest(TransactionCase):
    """The installed uninstaller's silent run (as a deployment tool starts it) killed at many
    moments over the 120-file client; the registered quiet command then finishes."""

    def moments(self, root):
        left = lambda n: (lambda: os.path.isdir(root.install) and files_in(root.install) <= n)
        return [
            ("at once", lambda: True),
            ("copy of itself made", lambda: first(os.path.join(root.install, "*.exe.nouveau-*"))),
            ("client set aside", lambda: first(os.path.join(root.install, "electron.supprime-*"))),
            ("shortcuts gone", lambda: not os.path.exists(root.programs_link)),
            ("90 files left", left(90)),
            ("50 files left", left(50)),
            ("10 files left", left(10)),
            ("2 files left", left(2)),
        ]

    def test_killed_at_every_moment_the_registered_command_finishes(self):
        outcomes = []
        for index in range(len(self.moments(self.root))):
            root = self.fresh_root()
            name, ready = self.moments(root)[index]
            with self.subTest(name):
                self.assertEqual(root.run(MANY_SETUP, "--silencieux", timeout=300)[:2], (0, ""))
                installed = os.path.join(root.install, wt.UNINSTALLER_NAME)
                if not self.cut_off([installed, "--silencieux"], root, name, ready, outcomes):
                    continue
                values = wt.reg_values()
                if os.path.exists(root.programs_link) and os.path.exists(root.client):
                    # A shortcut never leads to half a client (nor, but for one instant, to none).
                    self.assertEqual(tree_digest(root.client), self.new_client(), name)
                if values is None:
                    self.assertEqual(glob.glob(os.path.join(root.install, "electron*")), [], name)
                    outcomes.append((name, "unregistered"))
                else:
                    installed = os.path.join(root.install, wt.UNINSTALLER_NAME)
                    outcome = "finished by the registered command"
                    if not os.path.exists(installed):
                        # The one instant: the running file moved out, its plain copy not yet
                        # renamed in. The copy is whole, and the next run of either program
                        # puts it in place; here the setup, the one program a user has left.
                        copy = first(installed + ".nouveau-*")
                        self.assertIsNotNone(copy, name + ": no uninstaller and no copy")
                        with open(copy, "rb") as f:
                            self.assertEqual(f.read(), self.uninstaller, name)
                        self.assertEqual(root.run(MANY_SETUP, "--silencieux", timeout=300)[:2], (0, ""))
                        self.assert_many_installed(root)
                        outcome = "between the self-move's renames; the next setup put the copy in place"
                    out = wt.wine([wt.HELPER, "run", values["QuietUninstallString"][1]], env=root.env)
                    self.assertEqual(out.stdout.decode().strip(), "status 0", name)
                    outcomes.append((name, outcome))
                self.assertEqual(root.files(), set(), name)
                self.assertIsNone(wt.reg_values(), name)
        self.assert_few_missed(outcomes, 2)
        figure("removal cut off: %d kill moments: %s; nothing left after each" % (len(outcomes), outcomes))


def _fill(folder, leave=0):
    """Writes ballast until the file system has at most leave bytes free."""
    path = os.path.join(folder, "ballast-%d" % time.monotonic_ns())
    with open(path, "wb") as f:
        chunk = bytes(MO)
        try:
            while True:
                free = shutil.disk_usage(folder).free - leave
                if free <= 0:
                    break
                f.write(chunk[:min(len(chunk), free)])
                f.flush()
        except OSError:
            pass
    return path


class FullDiskUpdateTest(TransactionCase):
    """Updates on a small file system (a tmpfs at the test root's Local) that is or becomes full."""

    def needed(self):
        page = lambda n: -(-n // 4096) * 4096
        return (sum(page(size) for _, size, _ in self.many_entries()) + page(len(self.uninstaller))
                + page(len(wt.WEB_ADDRESS)))

    def small_disk(self, root, size):
        local = os.path.join(root.path, "Local")
        os.makedirs(local)
        mounted, why = try_mount_tmpfs(local, size)
        if not mounted:
            self.skipTest("no small file system can be mounted here: " + why)
        self.addCleanup(subprocess.run, ["umount", "-l", local])
        return local

    def test_short_of_room_or_filling_up_the_old_installation_stays(self):
        needed = self.needed()
        old_size = sum(len(d) for d in self.payload.values()) + len(self.uninstaller)
        # (label, free space left before the update, what fills the disk during it, expected text)
        cases = [
            ("no room at all", 0, None, "room"),
            ("half the room", needed // 2, None, "room"),
            ("one megabyte short", needed - MO, None, "room"),
            ("filled while staging", needed + 16 * MO, 30, r"Écriture impossible : {install}\\electron\.nouveau-\d+\\.+"),
            ("full at the uninstaller", needed + 16 * MO, "fault", r"Désinstalleur impossible à écrire"),
        ]
        texts = []
        for label, free, filler, expected in cases:
            with self.subTest(label):
                root = self.fresh_root()
                local = self.small_disk(root, needed + 64 * MO + old_size)
                self.assertEqual(root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
                ballast = _fill(local, leave=free)
                before = snapshot(root)
                env = {}
                if filler == "fault":
                    env = {"VELMORA_TEST_FAULT": "write:%s.nouveau-:%d" % (wt.UNINSTALLER_NAME, DISK_FULL)}
                proc, err_file = self.start([MANY_SETUP, "--silencieux"], root, env)
                fill = None
                if isinstance(filler, int):
                    deadline = time.monotonic() + 120
                    while time.monotonic() < deadline and proc.poll() is None:
                        staging = first(os.path.join(root.install, "electron.nouveau-*"))
                        if staging and files_in(staging) >= filler:
                            fill = _fill(local)
                            break
                        time.sleep(0.002)
                status = proc.wait(timeout=300)
                err_file.seek(0)
                err = err_file.read().decode("utf-8")
                self.assertEqual(status, 1, err)
                install = re.escape(wt.winpath(root.install))
                if expected == "room":
                    m = re.fullmatch(ROOM.format(install=install), err)
                    self.assertIsNotNone(m, err)
                    self.assertEqual(int(m.group(1)), -(-needed // MO))
                    self.assertLessEqual(int(m.group(2)), free // MO)
                else:
                    m = re.fullmatch(r"(" + expected.replace("{install}", install) + r") \((.+) \(os error (\d+)\)\)\.\n", err)
                    self.assertIsNotNone(m, err)
                    self.assertEqual(int(m.group(3)), DISK_FULL)
                texts.append(err.strip())
                # Nothing of the previous installation changed, nothing staged is left.
                self.assertEqual(snapshot(root), before, label)
                self.assertEqual(work_names(root), [], label)
                for path in (ballast, fill):
                    if path:
                        os.remove(path)
                self.assertEqual(root.run(MANY_SETUP, "--silencieux", timeout=300)[:2], (0, ""))
                self.assert_many_installed(root)
                self.assertEqual(work_names(root), [])
                subprocess.run(["umount", "-l", local])
        figure("full disk: %d cases (%s), each leaving the previous installation unchanged, then a "
               "complete update; texts: %s" % (len(cases), [c[0] for c in cases], texts))

    def test_a_first_installation_that_fills_the_disk_leaves_nothing(self):
        root = self.root
        local = self.small_disk(root, self.needed() + 16 * MO)
        proc, err_file = self.start([MANY_SETUP, "--silencieux"], root)
        fill = None
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and proc.poll() is None:
            staging = first(os.path.join(root.install, "electron.nouveau-*"))
            if staging and files_in(staging) >= 20:
                fill = _fill(local)
                break
            time.sleep(0.002)
        self.assertIsNotNone(fill, "the setup ended before the disk could be filled")
        self.assertEqual(proc.wait(timeout=300), 1)
        err_file.seek(0)
        self.assertIn("(os error %d)" % DISK_FULL, err_file.read().decode("utf-8"))
        self.assertEqual(os.listdir(local), [os.path.basename(fill)])
        self.assertIsNone(wt.reg_values())


class WindowClosedTest(TransactionCase):
    def test_window_closed_during_an_update(self):
        """The system's close request (Alt+F4, the taskbar) while the new client is staged."""
        root = self.root
        self.assertEqual(root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        states = []
        signal = os.path.join(root.path, "fermer")
        # The page's own wait gives up after 15 s, so it closes early; the system closes later.
        for at, how in ((5, "page"), (60, "system"), (115, "system")):
            # Only this run's staging folder counts: the last one's may still be there.
            earlier = set(glob.glob(os.path.join(root.install, "electron.nouveau-*")))
            entry = os.path.join("part%02d" % (at // 10), "file%03d.bin" % at)
            staged = lambda: [f for f in glob.glob(os.path.join(root.install, "electron.nouveau-*"))
                              if f not in earlier and os.path.exists(os.path.join(f, entry))]
            scenario = ["post start:1", "wait-file " + wt.winpath(signal), "post close"]
            run = wt.PageRun(self, root, MANY_SETUP, scenario if how == "page" else ["post start:1"])
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and not staged():
                time.sleep(0.002)
            self.assertTrue(staged(), "entry %d was never staged" % at)
            if how == "page":
                open(signal, "w").close()
            else:
                self.assertEqual(wt.wine([wt.PROBE, "close", "Installation d'Velmora"]).returncode, 0)
            self.assertEqual(run.status(timeout=120), 0)
            if os.path.exists(signal):
                os.remove(signal)
            states.append(self.assert_whole(root, "closed at entry %d" % at))
        self.assertEqual(root.run(MANY_SETUP, "--silencieux", timeout=300)[:2], (0, ""))
        self.assert_many_installed(root)
        self.assertEqual(work_names(root), [])
        figure("window closed during an update (the page's close at entry 5, the system's close "
               "request sent at 60 and 115, arriving later): client whole each time: %s" % states)


class RefusalTest(TransactionCase):
    """What Windows refuses and Wine allows, injected at the file layer, and a folder that
    refuses writes: the texts tell the truth and nothing is lost."""

    def test_held_file_during_a_removal(self):
        results = {}
        for rules in (False, True):
            root = self.fresh_root()
            self.assertEqual(root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
            env = dict(root.env)
            if rules:
                env["VELMORA_TEST_WINDOWS_RULES"] = "1"
            before = snapshot(root)
            held = wt.HeldFile(os.path.join(root.client, "LICENSE"))
            try:
                result = wt.wine([os.path.join(root.install, wt.UNINSTALLER_NAME), "--silencieux"], env=env)
            finally:
                held.release()
                held.proc.stdout.close()
            self.assertEqual((result.returncode, result.stderr.decode()), (1, wt.STILL_OPEN + "\n"))
            values = wt.reg_values()
            self.assertIsNotNone(values)
            if rules:
                # Windows will not rename a folder with a file open inside: nothing was deleted.
                self.assertEqual(snapshot(root), before)
            else:
                # The client went aside in one rename; no shortcut leads to what is left of it.
                self.assertFalse(os.path.exists(root.client))
                self.assertFalse(os.path.exists(root.programs_link))
                self.assertFalse(os.path.exists(root.desktop_link))
            out = wt.wine([wt.HELPER, "run", values["QuietUninstallString"][1]], env=root.env)
            self.assertEqual(out.stdout.decode().strip(), "status 0")
            self.assertEqual(root.files(), set())
            self.assertIsNone(wt.reg_values())
            results["Windows rules" if rules else "Wine"] = "status 1, then the registered command finished"
        figure("held file during a removal: %s" % results)

    def test_held_file_during_an_update_under_windows_rules(self):
        root = self.root
        self.assertEqual(root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        before = snapshot(root)
        held = wt.HeldFile(os.path.join(root.client, "LICENSE"))
        try:
            env = dict(root.env, VELMORA_TEST_WINDOWS_RULES="1")
            result = wt.wine([MANY_SETUP, "--silencieux"], env=env, timeout=300)
        finally:
            held.release()
            held.proc.stdout.close()
        self.assertEqual((result.returncode, result.stderr.decode()), (1, wt.STILL_OPEN + "\n"))
        self.assertEqual(snapshot(root), before)
        self.assertEqual(work_names(root), [])

    def test_a_folder_that_refuses_writes(self):
        root = self.root
        self.assertEqual(root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        before = snapshot(root)
        os.chmod(root.install, 0o555)
        self.addCleanup(lambda: os.path.exists(root.install) and os.chmod(root.install, 0o755))
        install = re.escape(wt.winpath(root.install))
        status, err, seconds = root.run(wt.SETUP, "--silencieux", as_windows_user=True)
        self.assertEqual(status, 1)
        self.assertRegex(err, r"^Dossier impossible à créer : " + install
                         + r"\\electron\.nouveau-\d+ \(.+ \(os error 5\)\)\.\n$")
        self.assertLess(seconds, 30)
        # The uninstaller from outside the folder, as the interactive copy runs.
        status, err, _ = root.run(wt.UNINSTALLER, "--silencieux", as_windows_user=True)
        self.assertEqual(status, 1)
        self.assertRegex(err, r"^Suppression impossible : " + install + r"\\electron \(.+ \(os error 5\)\)\.\n$")
        self.assertEqual(snapshot(root), before)
        os.chmod(root.install, 0o755)
        self.assertEqual(root.run(wt.UNINSTALLER, "--silencieux")[:2], (0, ""))
        self.assertEqual(root.files(), set())


if __name__ == "__main__":
    unittest.main()

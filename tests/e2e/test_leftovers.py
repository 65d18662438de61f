"""Every run cleans up after the last, every listed name is deleted, one folder is one folder,
and files in the way are overwritten: under Wine, with what Windows alone refuses injected."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import hostile
import winetest as wt
from hostile import MANY_SETUP, figure

setUpModule = wt.start_keeper
tearDownModule = wt.stop_keeper

WORK_NAMES = ["electron.ancien", "electron.ancien-2", "electron.ancien-3", "electron.ancien-4",
              "electron.ancien-5", "electron.ancien-6", "electron.ancien-7", "electron.ancien-8",
              "electron.nouveau-99", "electron.supprime-5", "electron.ancien-41-2"]


def copies_in(folder):
    return sorted(n for n in os.listdir(folder) if n.lower().startswith("velmora-desinstallation"))


class LeftoverTest(hostile.HostileCase):
    def setUp(self):
        super().setUp()
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))

    def make_leftovers(self):
        for name in WORK_NAMES:
            folder = os.path.join(self.root.install, name, "sub")
            os.makedirs(folder)
            for leaf in ("cache.", "note ", "file.bin"):
                with open(os.path.join(folder, leaf), "wb") as f:
                    f.write(b"left")
        with open(os.path.join(self.root.install, "icon.ico.nouveau-3"), "wb") as f:
            f.write(b"left")
        with open(self.root.programs_link + ".nouveau-77", "wb") as f:
            f.write(b"half a shortcut")

    def test_leftovers_never_block_and_go_when_they_can(self):
        self.make_leftovers()
        held = [wt.HeldFile(os.path.join(self.root.install, name, "sub", "file.bin")) for name in WORK_NAMES[:4]]
        try:
            for _ in range(2):
                status, err, _ = self.root.run(wt.SETUP, "--silencieux")
                self.assertEqual((status, err), (0, ""))
                tree = {n: d for n, d in wt.read_tree(self.root.install).items()
                        if not n.startswith(tuple(n + "/" for n in WORK_NAMES[:4]))}
                self.assertEqual(tree, self.expected_tree())
                self.assertEqual(wt.reg_values()["InstallLocation"], ("REG_SZ", wt.winpath(self.root.install)))
            # What is held stays (its other entries go); everything else is gone.
            present = sorted(n for n in os.listdir(self.root.install) if n.startswith(("electron.", "icon.ico.")))
            self.assertEqual(present, sorted(WORK_NAMES[:4]))
            for name in WORK_NAMES[:4]:
                self.assertEqual(os.listdir(os.path.join(self.root.install, name, "sub")), ["file.bin"])
            self.assertEqual(os.listdir(os.path.dirname(self.root.programs_link)), ["Velmora.lnk"])
        finally:
            for h in held:
                h.release()
                h.proc.stdout.close()
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        self.assert_installed(self.root)
        # The removal takes what is left of a cut-off run too.
        self.make_leftovers()
        self.assertEqual(self.root.run(wt.UNINSTALLER, "--silencieux")[:2], (0, ""))
        self.assert_nothing_left(self.root)
        figure("leftovers: %d work folders (4 held) and a staged file: two updates status 0 with the "
               "held ones left, the next run and a removal left nothing" % len(WORK_NAMES))

    def test_names_ending_in_a_dot_or_a_space_are_deleted(self):
        for name in ("cache.", "note ", "dots..", os.path.join("dossier.", "x"), os.path.join("espace ", "y.")):
            path = os.path.join(self.root.client, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"odd")
        with open(os.path.join(self.root.install, "journal."), "wb") as f:
            f.write(b"odd")
        # An update sets the old client aside and deletes it whole.
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        self.assert_installed_with(["journal."])
        for name in ("cache.", "note "):
            with open(os.path.join(self.root.client, name), "wb") as f:
                f.write(b"odd")
        self.assertEqual(self.root.run(wt.UNINSTALLER, "--silencieux")[:2], (0, ""))
        self.assert_nothing_left(self.root)

    def assert_installed_with(self, extra):
        tree = wt.read_tree(self.root.install)
        for name in extra:
            self.assertIn(name, tree)
            del tree[name]
        self.assertEqual(tree, self.expected_tree())
        self.assertEqual([n for n in os.listdir(self.root.install) if n.startswith("electron.")], [])

    def test_uninstaller_copies_do_not_pile_up(self):
        temp = wt.temp_folder()
        local = os.path.dirname(self.root.install)
        made = {os.path.join(temp, "velmora-desinstallation.exe"), os.path.join(temp, "velmora-desinstallation-17.exe"),
                os.path.join(temp, "velmora-desinstallation-4-1.exe"), os.path.join(local, "velmora-desinstallation-9.exe")}
        for path in made:
            shutil.copy(wt.UNINSTALLER, path)
        # A copy that runs is left alone: the stand-in client under a copy's name.
        running_path = os.path.join(temp, "velmora-desinstallation-77.exe")
        shutil.copy(self.root.exe, running_path)
        running = wt.popen([running_path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while wt.wine([wt.HELPER, "lockcheck", wt.winpath(running_path)]).stdout.strip() != b"locked":
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.2)
            self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
            self.assertEqual(copies_in(temp), ["velmora-desinstallation-77.exe"])
            self.assertEqual(copies_in(local), [])
        finally:
            running.kill()
            running.wait()
            time.sleep(0.3)
        # Silent removals from inside the folder, again and again: one copy at most.
        counts = []
        for _ in range(3):
            installed = os.path.join(self.root.install, wt.UNINSTALLER_NAME)
            self.assertEqual(self.root.run(installed, "--silencieux")[:2], (0, ""))
            self.assertEqual(self.root.files(), set())
            counts.append(len(copies_in(temp)) + len(copies_in(local)))
            self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        self.assertEqual(counts, [1, 1, 1])
        self.assertEqual(copies_in(temp), [])  # the last one went with the setup after it
        figure("uninstaller copies: 4 stale and 1 running; one run left only the running one; "
               "3 removals from inside left %s copies each" % counts)

    def test_copy_beside_the_folder_when_the_temporary_folder_is_missing(self):
        original = wt.windows_temp_folder()
        self.addCleanup(wt.set_temp, original)
        wt.set_temp(wt.winpath(os.path.join(self.root.path, "no-such-temp")))
        local = os.path.dirname(self.root.install)
        installed = os.path.join(self.root.install, wt.UNINSTALLER_NAME)
        self.assertEqual(self.root.run(installed, "--silencieux")[:2], (0, ""))
        self.assertEqual(copies_in(local), ["velmora-desinstallation.exe"])
        self.assertFalse(os.path.exists(self.root.install))
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        self.assertEqual(copies_in(local), [])


class SpellingTest(hostile.HostileCase):
    """One folder spelled several ways is one folder: one lock, one registration text, and
    the installed uninstaller knows itself inside it."""

    def setUp(self):
        super().setUp()
        self.parent = os.path.realpath(self.enterContext(
            tempfile.TemporaryDirectory(prefix="velmora-e2e-", ignore_cleanup_errors=True)))
        self.fresh_root(os.path.join(self.parent, "racine"))

    def drive_y(self):
        link = os.path.join(wt.WINE_ENV["WINEPREFIX"], "dosdevices", "y:")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(self.parent, link)
        self.addCleanup(os.remove, link)
        return "Y:\\racine"

    def test_every_spelling_registers_the_full_form(self):
        z = wt.winpath(self.root.path)
        parent = wt.winpath(self.parent)
        spellings = [z, "z" + z[1:], parent + "\\x\\..\\racine", z.replace("\\", "/") + "/",
                     "\\\\?\\" + z, z + ".", parent + "\\.\\racine\\\\"]
        short = wt.wine([wt.HELPER, "shortpath", z]).stdout.decode("utf-8").strip()
        if short and short != z and not short.startswith("error"):
            spellings.append(short)
        for spelling in spellings:
            with self.subTest(spelling):
                wt.delete_key()
                result = wt.wine([wt.SETUP, "--silencieux"], env={"VELMORA_TEST_ROOT": spelling})
                self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
                self.assert_installed(self.root)
                removed = wt.wine([wt.UNINSTALLER, "--silencieux"], env={"VELMORA_TEST_ROOT": spelling})
                self.assertEqual(removed.returncode, 0, removed.stderr)
                self.assertEqual(self.root.files(), set())
        figure("spellings: %d spellings of one test root, each registered as %s" % (len(spellings), z))

    def test_a_second_drive_letter_is_the_same_folder(self):
        y = self.drive_y()
        self.assertEqual(self.root.run(MANY_SETUP, "--silencieux", timeout=300)[:2], (0, ""))
        # Started through the other letter, the installed uninstaller sees itself inside.
        installed = y + "\\Local\\Velmora\\" + wt.UNINSTALLER_NAME
        result = wt.wine([installed, "--silencieux"], env=self.root.env)
        self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
        self.assertEqual(self.root.files(), set())
        self.assertIsNone(wt.reg_values())
        # A setup through one letter and a removal through the other take turns.
        outcomes = []
        for offset in (0.0, 0.5, 1.0):
            self.assertEqual(self.root.run(MANY_SETUP, "--silencieux", timeout=300)[:2], (0, ""))
            setup = wt.popen([MANY_SETUP, "--silencieux"], env=self.root.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(offset)
            removal = wt.popen([wt.UNINSTALLER, "--silencieux"], env={"VELMORA_TEST_ROOT": y},
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertEqual((setup.wait(timeout=300), removal.wait(timeout=300)), (0, 0))
            if wt.reg_values() is not None:
                self.assert_many_installed(self.root)
                outcomes.append("installed")
            else:
                self.assertEqual(self.root.files(), set())
                outcomes.append("removed")
        figure("second drive letter: the installed uninstaller started as %s removed everything; "
               "setup and removal through two letters together: %s" % (installed, outcomes))


class LinkedFolderTest(hostile.HostileCase):
    def test_an_install_folder_that_is_a_link_goes_as_a_link(self):
        """Someone's own folder behind a junction at the install folder: the removal takes the
        link, never what it points to, the files named like ours included."""
        root = self.root
        theirs = os.path.join(root.path, "ailleurs")
        os.makedirs(os.path.join(theirs, "electron"))
        kept = {name: b"theirs" for name in (wt.UNINSTALLER_NAME, "velmo.conf", "electron/Velmora.exe")}
        for name, data in kept.items():
            with open(os.path.join(theirs, name), "wb") as f:
                f.write(data)
        os.makedirs(os.path.dirname(root.install))
        made = wt.wine([wt.HELPER, "junction", wt.winpath(root.install), wt.winpath(theirs)])
        if made.stdout.strip() == b"error 50":
            self.skipTest("this Wine makes no junctions (ERROR_NOT_SUPPORTED)")
        self.assertEqual(made.returncode, 0, made.stdout)
        status, err, _ = root.run(wt.UNINSTALLER, "--silencieux")
        self.assertEqual((status, err), (0, ""))
        self.assertFalse(os.path.lexists(root.install))
        self.assertEqual({n.replace(os.sep, "/"): d for n, d in wt.read_tree(theirs).items()}, kept)


class InTheWayTest(hostile.HostileCase):
    def test_hidden_and_system_files_are_overwritten(self):
        root = self.root
        self.assertEqual(root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        paths = [os.path.join(root.install, n) for n in ("velmo.conf", "icon.ico", wt.UNINSTALLER_NAME)]
        paths += [root.programs_link, root.desktop_link]
        for flags in ("+h", "+s", "+h +s +r"):
            with self.subTest(flags):
                for path in paths:
                    with open(path, "wb") as f:
                        f.write(b"stale")
                    self.assertEqual(wt.wine(["attrib", *flags.split(), wt.winpath(path)]).returncode, 0)
                result = wt.wine([wt.SETUP, "--silencieux"], env=dict(root.env, VELMORA_TEST_WINDOWS_RULES="1"))
                self.assertEqual((result.returncode, result.stderr.decode()), (0, ""))
                self.assert_installed(root)


if __name__ == "__main__":
    unittest.main()

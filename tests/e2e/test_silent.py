"""Silent installation and silent removal under Wine, in a scratch test root."""
import os
import shutil
import tempfile
import unittest

import winetest as wt


class SilentTest(wt.PayloadTest):
    def install(self, *args, as_windows_user=False):
        status, err, seconds = self.root.run(wt.SETUP, "--silencieux", *args, as_windows_user=as_windows_user)
        self.assertEqual((status, err), (0, ""))
        return seconds

    def assert_client_complete(self):
        installed = wt.read_tree(self.root.install)
        for name, data in self.payload.items():
            self.assertEqual(installed.get(name), data, name)

    def test_install_from_scratch(self):
        self.install()
        r = self.root
        installed = wt.read_tree(r.install)
        self.assertEqual(set(installed), set(self.payload) | {"velmo.conf", wt.UNINSTALLER_NAME})
        self.assert_client_complete()
        self.assertEqual(installed["velmo.conf"], wt.WEB_ADDRESS)
        self.assertEqual(installed[wt.UNINSTALLER_NAME], self.uninstaller)

        for link in (r.desktop_link, r.programs_link):
            info = wt.lnkinfo(link)
            expected = wt.expected_shortcut(r.install)
            self.assertEqual({k: info.get(k) for k in expected}, expected)

        total = sum(len(d) for d in self.payload.values())
        self.assertEqual(wt.reg_values(), wt.expected_registration(r.install, total))
        self.assertFalse(wt.key_exists(wt.REAL_KEY))

    def test_options(self):
        cases = [
            (["--sans-bureau"], False),
            (["--silencieux", "--sans-bureau"], False),
            (["--sans-bureau", "--silencieux"], False),
            (["--silencieux"], True),
            (["other", "--silencieux", "x"], True),
        ]
        for args, desktop in cases:
            with self.subTest(args=args):
                self.fresh_root()
                if "--silencieux" not in args:
                    args = ["--silencieux"] + args
                status, err, _ = self.root.run(wt.SETUP, *args)
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(os.path.exists(self.root.desktop_link), desktop)
                self.assertTrue(os.path.exists(self.root.programs_link))

    def test_flag_must_match_exactly(self):
        for flag in ("--SILENCIEUX", "--silencieux=", "-silencieux"):
            with self.subTest(flag=flag):
                # Not a silent run: the window is tried, and without the web view runtime
                # the error box is all the user sees; nothing was installed.
                status, boxes, text = self.root.run_dismissing_error_box(wt.SETUP, flag, "--sans-bureau")
                self.assertEqual((status, boxes), (0, 1))
                self.assertTrue(text.startswith("Le moteur d'affichage de Windows (WebView2) est introuvable. "))
                self.assertFalse(os.path.exists(self.root.install))

    def test_update_rebuilds_the_client_folder_and_keeps_the_rest(self):
        self.install()
        r = self.root
        stray = os.path.join(r.client, "locales", "stray.pak")
        own = os.path.join(r.install, "Local Storage", "leveldb.log")
        os.makedirs(os.path.dirname(own))
        for path, data in ((stray, b"old"), (own, b"session")):
            with open(path, "wb") as f:
                f.write(data)
        for name in ("icon.ico", "velmo.conf", "electron/LICENSE"):
            with open(os.path.join(r.install, name), "wb") as f:
                f.write(b"changed")
        os.remove(r.desktop_link)

        self.install("--sans-bureau")
        self.assertFalse(os.path.exists(stray))
        with open(own, "rb") as f:
            self.assertEqual(f.read(), b"session")
        self.assert_client_complete()
        with open(os.path.join(r.install, "velmo.conf"), "rb") as f:
            self.assertEqual(f.read(), wt.WEB_ADDRESS)
        self.assertFalse(os.path.exists(r.desktop_link))

    def test_update_while_the_client_runs_loses_nothing(self):
        self.install()
        client = wt.RunningClient(self.root)
        try:
            status, err, seconds = self.root.run(wt.SETUP, "--silencieux")
        finally:
            client.stop()
        self.assertEqual(status, 1)
        self.assertEqual(err, wt.STILL_OPEN + "\n")
        self.assertGreaterEqual(seconds, 1.9)  # five pauses of 400 ms
        self.assert_client_complete()
        # Closed, the same run completes.
        self.install()

    def test_files_it_overwrites_may_be_read_only(self):
        self.install()
        for name in ("velmo.conf", "icon.ico", wt.UNINSTALLER_NAME):
            path = os.path.join(self.root.install, name)
            with open(path, "wb") as f:
                f.write(b"stale")
            wt.set_read_only(path)
        self.install(as_windows_user=True)
        self.assert_client_complete()
        with open(os.path.join(self.root.install, "velmo.conf"), "rb") as f:
            self.assertEqual(f.read(), wt.WEB_ADDRESS)
        with open(os.path.join(self.root.install, wt.UNINSTALLER_NAME), "rb") as f:
            self.assertEqual(f.read(), self.uninstaller)

    def test_files_past_260_characters(self):
        # A test root so deep that the client's files land past the classic path limit.
        base = tempfile.mkdtemp(prefix="velmora-long-")
        self.addCleanup(shutil.rmtree, base, True)
        self.fresh_root(os.path.join(base, *["profondeur-%02d-%s" % (i, "x" * 40) for i in range(5)]))
        longest = max(len(wt.winpath(os.path.join(self.root.install, n))) for n in self.payload)
        self.assertGreater(longest, 300)
        self.install()
        self.assert_client_complete()
        status, err, _ = self.root.run(wt.UNINSTALLER, "--silencieux")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.root.files(), set())
        self.assertIsNone(wt.reg_values())

    def test_damaged_archive_touches_nothing(self):
        damaged = os.path.join(wt.BIN, "Velmora-Setup-damaged.exe")
        status, err, _ = self.root.run(damaged, "--silencieux")
        self.assertEqual((status, err), (1, "Archive d'installation abîmée.\n"))
        self.assertEqual(self.root.files(), set())
        self.assertIsNone(wt.reg_values())

        self.install()
        before = wt.read_tree(self.root.install)
        status, err, _ = self.root.run(damaged, "--silencieux")
        self.assertEqual(status, 1)
        self.assertEqual(wt.read_tree(self.root.install), before)


class NotRunningTest(wt.PayloadTest):
    """Only a program that runs keeps an update or a removal waiting: other oddities at the
    client's path are removed like any file."""

    def make_folder(path):
        os.remove(path)
        os.makedirs(os.path.join(path, "inside"))

    def make_read_only(path):
        wt.set_read_only(path)

    # (A dangling link is not among them: Wine shows a Unix one as nothing at all.)
    CASES = [("a folder of that name", make_folder), ("a read-only client", make_read_only)]

    def test_update_and_removal_go_on(self):
        for what, make in self.CASES:
            for program in (wt.SETUP, wt.UNINSTALLER):
                with self.subTest(what=what, program=os.path.basename(program)):
                    self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
                    make(self.root.exe)
                    status, err, _ = self.root.run(program, "--silencieux", as_windows_user=True)
                    self.assertEqual((status, err), (0, ""))
                    if program == wt.SETUP:
                        installed = wt.read_tree(self.root.install)
                        for name, data in self.payload.items():
                            self.assertEqual(installed.get(name), data, name)
                        self.assertFalse(any(n.startswith("electron.ancien") for n in os.listdir(self.root.install)))
                    else:
                        self.assertEqual(self.root.files(), set())
                        self.assertIsNone(wt.reg_values())


class SilentRemovalTest(wt.E2ETest):
    def setUp(self):
        super().setUp()
        status, err, _ = self.root.run(wt.SETUP, "--silencieux")
        self.assertEqual((status, err), (0, ""))

    def remove(self):
        return self.root.run(wt.UNINSTALLER, "--silencieux")

    def test_removal_leaves_nothing_but_the_parent_key(self):
        readonly = os.path.join(self.root.client, "LICENSE")
        wt.wine(["attrib", "+r", wt.winpath(readonly)])
        self.assertEqual(self.remove()[:2], (0, ""))
        self.assertEqual(self.root.files(), set())
        self.assertFalse(os.path.exists(self.root.install))
        self.assertIsNone(wt.reg_values())
        self.assertTrue(wt.key_exists(wt.TEST_KEY))
        # Nothing installed: still a success.
        self.assertEqual(self.remove()[:2], (0, ""))

    def test_the_registered_quiet_command_removes_everything(self):
        """Run exactly as a deployment tool runs it: the installed uninstaller, from inside the
        folder it removes."""
        command = wt.reg_values()["QuietUninstallString"][1]
        out = wt.wine([wt.HELPER, "run", command], env=self.root.env).stdout.decode().strip()
        self.assertEqual(out, "status 0")
        self.assertEqual(self.root.files(), set())
        self.assertFalse(os.path.exists(self.root.install))
        self.assertIsNone(wt.reg_values())

    def test_installed_uninstaller_refused_by_a_running_client_stays_usable(self):
        before = self.root.files()
        installed = os.path.join(self.root.install, wt.UNINSTALLER_NAME)
        client = wt.RunningClient(self.root)
        try:
            status, err, _ = self.root.run(installed, "--silencieux")
        finally:
            client.stop()
        self.assertEqual((status, err), (1, wt.STILL_OPEN + "\n"))
        self.assertEqual(self.root.files(), before)
        # Back in place, the registered command works once the client is closed.
        self.assertEqual(self.root.run(installed, "--silencieux")[:2], (0, ""))
        self.assertEqual(self.root.files(), set())

    def test_a_file_the_client_made_past_260_characters(self):
        deep = os.path.join(self.root.install, "Local Storage", *["niveau-%d-%s" % (i, "y" * 50) for i in range(5)])
        os.makedirs(deep)
        with open(os.path.join(deep, "session.log"), "wb") as f:
            f.write(b"session")
        self.assertGreater(len(wt.winpath(os.path.join(deep, "session.log"))), 300)
        self.assertEqual(self.remove()[:2], (0, ""))
        self.assertEqual(self.root.files(), set())
        self.assertFalse(os.path.exists(self.root.install))

    def test_running_client_stops_the_removal_before_anything_is_deleted(self):
        before = self.root.files()
        client = wt.RunningClient(self.root)
        try:
            status, err, _ = self.remove()
        finally:
            client.stop()
        self.assertEqual((status, err), (1, wt.STILL_OPEN + "\n"))
        self.assertEqual(self.root.files(), before)
        self.assertIsNotNone(wt.reg_values())


if __name__ == "__main__":
    unittest.main()

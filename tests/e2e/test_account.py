"""Runs as a service account are refused before anything is touched.

Wine runs every program as one ordinary user, so the account is injected through the test
hook VELMORA_TEST_ACCOUNT_SID, which the programs read only in test mode."""
import os
import subprocess
import unittest

import winetest as wt

REFUSAL = ("Velmora s'installe pour un utilisateur connecté : lance ce programme dans la "
           "session de cet utilisateur, pas avec un compte système.")
SERVICE_ACCOUNTS = ("S-1-5-18", "S-1-5-19", "S-1-5-20")
PERSON = "S-1-5-21-1004336348-1177238915-682003330-1001"


def refused_page(mode, install):
    return subprocess.run([wt.PAGE_TOOL, "refused", mode, wt.winpath(install)], capture_output=True,
                          check=True).stdout.decode("utf-8")


class SilentAccountTest(wt.E2ETest):
    def run_as(self, sid, program, *args):
        env = dict(self.root.env)
        if sid is not None:
            env["VELMORA_TEST_ACCOUNT_SID"] = sid
        result = wt.wine([program, *args], env=env, timeout=180)
        return result.returncode, result.stderr.decode("utf-8", "replace")

    def test_service_accounts_are_refused_and_nothing_is_written(self):
        for sid in SERVICE_ACCOUNTS:
            for args in (["--silencieux"], ["--silencieux", "--sans-bureau"]):
                with self.subTest(sid=sid, args=args):
                    self.fresh_root()
                    self.assertEqual(self.run_as(sid, wt.SETUP, *args), (1, REFUSAL + "\n"))
                    self.assertEqual(os.listdir(self.root.path), [])
                    self.assertFalse(wt.key_exists(wt.TEST_KEY))

    def test_a_refused_removal_leaves_the_installation_whole(self):
        self.assertEqual(self.run_as(None, wt.SETUP, "--silencieux"), (0, ""))
        files = wt.read_tree(self.root.path)
        values = wt.reg_values()
        installed = os.path.join(self.root.install, wt.UNINSTALLER_NAME)
        for sid in SERVICE_ACCOUNTS:
            for program in (wt.UNINSTALLER, installed):
                with self.subTest(sid=sid, program=program):
                    self.assertEqual(self.run_as(sid, program, "--silencieux"), (1, REFUSAL + "\n"))
                    self.assertEqual(wt.read_tree(self.root.path), files)
                    self.assertEqual(wt.reg_values(), values)

    def test_a_persons_account_installs_and_removes(self):
        for sid in (PERSON, None):
            with self.subTest(sid=sid):
                self.fresh_root()
                self.assertEqual(self.run_as(sid, wt.SETUP, "--silencieux"), (0, ""))
                self.assertTrue(os.path.exists(self.root.exe))
                self.assertIsNotNone(wt.reg_values())
                self.assertEqual(self.run_as(sid, wt.UNINSTALLER, "--silencieux"), (0, ""))
                self.assertEqual(self.root.files(), set())
                self.assertIsNone(wt.reg_values())

    def test_outside_test_mode_the_hook_is_not_read(self):
        # A removal with nothing installed in the prefix's own folders: it succeeds, so the
        # injected service account was not read.
        env = {"VELMORA_TEST_ACCOUNT_SID": "S-1-5-18"}
        users = os.path.join(wt.WINE_ENV["WINEPREFIX"], "drive_c", "users")
        for user in os.listdir(users):
            self.assertFalse(os.path.exists(os.path.join(users, user, "AppData", "Local", "Velmora")))
        self.assertFalse(wt.key_exists(wt.REAL_KEY))
        result = wt.wine([wt.UNINSTALLER, "--silencieux"], env=env)
        self.assertEqual((result.returncode, result.stderr), (0, b""))


class InteractiveAccountTest(wt.E2ETest):
    def test_the_setup_opens_on_the_refusal_and_its_retry_refuses_again(self):
        failed = 'failed("%s")' % REFUSAL
        self.root.env["VELMORA_TEST_ACCOUNT_SID"] = "S-1-5-18"
        run = wt.PageRun(self, self.root, wt.SETUP, ["post start:1", "wait-script " + failed, "post close"])
        self.assertEqual(run.status(), 0)
        page = run.calls("NavigateToString ")
        self.assertEqual(page, [refused_page("install", self.root.install)])
        self.assertIn(' data-state="fail">', page[0])
        self.assertEqual(run.scripts(), [failed])
        self.assertEqual(os.listdir(self.root.path), [])
        self.assertFalse(wt.key_exists(wt.TEST_KEY))

    def test_the_installed_uninstaller_refuses_without_handing_over(self):
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        files = wt.read_tree(self.root.path)
        copy = os.path.join(wt.temp_folder(), wt.TEMP_COPY)
        if os.path.exists(copy):
            os.remove(copy)
        self.root.env["VELMORA_TEST_ACCOUNT_SID"] = "S-1-5-20"
        installed = os.path.join(self.root.install, wt.UNINSTALLER_NAME)
        run = wt.PageRun(self, self.root, installed, ["post close"])
        self.assertEqual(run.status(), 0)
        self.assertEqual(run.calls("NavigateToString "), [refused_page("uninstall", self.root.install)])
        self.assertFalse(os.path.exists(copy))
        self.assertEqual(wt.read_tree(self.root.path), files)


if __name__ == "__main__":
    unittest.main()

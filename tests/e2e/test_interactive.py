"""The interactive installation and removal under Wine, on the stand-in web view runtime.

The stand-in plays the page: it posts the page's messages from a scenario and logs the
document it was given and every script the host evaluates."""
import os
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import winetest as wt

def progress(fraction):
    return "progress(%.4f)" % fraction


def expected_install_scripts():
    """The progress sequence for the embedded archive, worked out from its header and sizes."""
    with open(wt.PAYLOAD, "rb") as f:
        data = f.read()
    count, total = struct.unpack_from("<IQ", data, 8)
    pos, sizes = 20, []
    for _ in range(count):
        (n,) = struct.unpack_from("<H", data, pos)
        unpacked, packed = struct.unpack_from("<QQ", data, pos + 2 + n)
        sizes.append(unpacked)
        pos += 18 + n + packed
    divisor = total or 1
    done, last, scripts = 0, None, []
    for size in sizes:
        done += size
        step = done * 400 // divisor
        if step != last:
            scripts.append(progress(done / divisor))
            last = step
    return scripts


def filled_page(mode, install):
    return subprocess.run([wt.PAGE_TOOL, "fill", mode, wt.winpath(install)], capture_output=True,
                          check=True).stdout.decode("utf-8")


def window_found(title, timeout=30):
    """Whether the host's window with that title comes up."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with tempfile.TemporaryFile() as out:
            subprocess.run(["wine", wt.PROBE, "window", title], env=wt.WINE_ENV, stdout=out,
                           stderr=subprocess.DEVNULL, timeout=30)
            out.seek(0)
            if b"found=1" in out.read():
                return True
        time.sleep(0.2)
    return False


class InteractiveInstallTest(wt.E2ETest):
    def setUp(self):
        super().setUp()

    def test_first_installation_then_launch(self):
        run = wt.PageRun(self, self.root, wt.SETUP,
                      ["post start:1", "wait-script done()", "post launch"])
        self.assertEqual(run.status(), 0)
        self.assertEqual(run.calls("NavigateToString "), [filled_page("install", self.root.install)])
        self.assertIn("Bienvenue", run.calls("NavigateToString ")[0])
        self.assertEqual(run.scripts(), expected_install_scripts() + ["done()"])
        self.assertTrue(os.path.exists(self.root.desktop_link))
        self.assertTrue(os.path.exists(self.root.programs_link))
        # "launch" started the installed client, which now holds its program file.
        client = wt.AttachedClient(self.root)
        try:
            self.assertTrue(client.wait_locked())
            self.assertEqual(client.working_folder(), self.root.client)
        finally:
            client.stop()

    def test_update_texts_for_anything_at_the_client_path(self):
        os.makedirs(self.root.exe)  # even a folder
        shown = os.path.join(self.root.path, "shown")
        run = wt.PageRun(self, self.root, wt.SETUP, ["wait-file " + wt.winpath(shown), "post close"])
        self.assertTrue(window_found("Installation d'Velmora"))
        open(shown, "w").close()
        self.assertEqual(run.status(), 0)
        page = run.calls("NavigateToString ")[0]
        self.assertEqual(page, filled_page("update", self.root.install))
        self.assertIn("Mettre à jour <span>Velmora</span>", page)

    def test_update_while_the_client_runs_then_retry_without_desktop(self):
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux", "--sans-bureau")[:2], (0, ""))
        before = wt.read_tree(self.root.install)
        failed = 'failed("%s")' % wt.STILL_OPEN
        signals = tempfile.TemporaryDirectory(prefix="velmora-signal-")
        self.addCleanup(signals.cleanup)
        closed = os.path.join(signals.name, "closed")
        client = wt.RunningClient(self.root)
        try:
            # "Réessayer" with the box unticked once the client is closed.
            run = wt.PageRun(self, self.root, wt.SETUP, [
                "post start:1", "wait-script " + failed, "wait-file " + wt.winpath(closed),
                "post start:0", "wait-script done()", "post close",
            ])
            run.wait_for_script(lambda s: s.startswith("failed("))
            self.assertEqual(wt.read_tree(self.root.install), before)
        finally:
            client.stop()
        open(closed, "w").close()
        self.assertEqual(run.status(), 0)
        self.assertEqual(run.scripts(), [failed] + expected_install_scripts() + ["done()"])
        self.assertFalse(os.path.exists(self.root.desktop_link))
        self.assertTrue(os.path.exists(self.root.programs_link))


class InteractiveRemovalTest(wt.E2ETest):
    def setUp(self):
        super().setUp()
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        self.copy = os.path.join(wt.temp_folder(), wt.TEMP_COPY)
        self.addCleanup(self.end_copies)
        self.end_copies()

    def end_copies(self):
        for pid in wt.processes(wt.TEMP_COPY):
            subprocess.run(["kill", "-9", str(pid)])

    def test_started_from_the_install_folder_it_hands_over_to_a_temporary_copy(self):
        with open(self.copy, "wb") as f:
            f.write(b"an older copy")
        installed = os.path.join(self.root.install, wt.UNINSTALLER_NAME)
        run = wt.PageRun(self, self.root, installed, ["sleep 4000", "post close"])
        self.assertEqual(run.status(timeout=30), 0)
        handed_over = time.monotonic() - run.started
        copies = {}
        deadline = time.monotonic() + 20
        while not copies and time.monotonic() < deadline:
            copies = wt.processes(wt.TEMP_COPY)
            time.sleep(0.1)
        self.assertEqual(len(copies), 1)
        (pid, argv), = copies.items()
        self.assertEqual(argv, [wt.windows_temp_folder() + "\\" + wt.TEMP_COPY])  # no parameters
        self.assertEqual(os.path.realpath(os.readlink("/proc/%d/cwd" % pid)), os.path.realpath(wt.temp_folder()))
        self.assertLess(handed_over, 4.0)  # the first process did not wait for the copy
        with open(self.copy, "rb") as f, open(wt.UNINSTALLER, "rb") as g:
            self.assertEqual(f.read(), g.read())
        deadline = time.monotonic() + 40
        while wt.processes(wt.TEMP_COPY) and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(run.calls("NavigateToString "), [filled_page("uninstall", self.root.install)])

    def test_started_by_another_spelling_of_its_path_it_still_hands_over(self):
        # Windows names ignore letter case: the installed program started as "...\\local\\velmora\\..."
        # is still inside the install directory.
        installed = wt.winpath(os.path.join(self.root.install, wt.UNINSTALLER_NAME))
        lowered = installed[:len(wt.winpath(self.root.path))] + installed[len(wt.winpath(self.root.path)):].lower()
        self.assertNotEqual(lowered, installed)
        run = wt.PageRun(self, self.root, lowered, ["sleep 4000", "post close"])
        self.assertEqual(run.status(timeout=30), 0)
        deadline = time.monotonic() + 20
        while not wt.processes(wt.TEMP_COPY) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(wt.processes(wt.TEMP_COPY)), 1)
        self.assertEqual(run.calls("NavigateToString "), [])  # the page came up in the copy only

    def test_when_a_running_copy_holds_the_name_it_copies_under_another(self):
        # An earlier uninstaller's copy still runs from the usual path, so that file cannot be
        # overwritten: the new one takes a free name instead of staying in the folder it removes.
        standin_client = os.path.join(wt.BIN, "velmora-standin-client.exe")
        shutil.copyfile(standin_client, self.copy)
        earlier = wt.popen([self.copy], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (earlier.kill(), earlier.wait()))
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if wt.wine([wt.HELPER, "lockcheck", wt.winpath(self.copy)]).stdout.strip() == b"locked":
                break
            time.sleep(0.2)
        installed = os.path.join(self.root.install, wt.UNINSTALLER_NAME)
        run = wt.PageRun(self, self.root, installed, ["sleep 4000", "post close"])
        self.assertEqual(run.status(timeout=30), 0)
        self.assertEqual(run.calls("NavigateToString "), [])
        others = {}
        deadline = time.monotonic() + 20
        while not others and time.monotonic() < deadline:
            others = {pid: argv for pid, argv in wt.processes_like("velmora-desinstallation-").items()}
            time.sleep(0.1)
        self.assertEqual(len(others), 1)
        (pid, argv), = others.items()
        copy = os.path.join(wt.temp_folder(), argv[0].rsplit("\\", 1)[1])
        self.addCleanup(lambda: os.path.exists(copy) and os.remove(copy))
        with open(copy, "rb") as f, open(wt.UNINSTALLER, "rb") as g:
            self.assertEqual(f.read(), g.read())
        with open(self.copy, "rb") as f, open(standin_client, "rb") as g:
            self.assertEqual(f.read(), g.read())
        subprocess.run(["kill", "-9", str(pid)])

    def test_when_no_copy_can_be_made_it_removes_from_where_it_stands(self):
        # A temporary folder that does not exist: the copy fails, the page opens in place, and
        # the removal moves the running program out of the tree before deleting it.
        saved = wt.windows_temp_folder()
        self.addCleanup(wt.set_temp, saved)
        wt.set_temp(r"Z:\velmora-dossier-absent")
        installed = os.path.join(self.root.install, wt.UNINSTALLER_NAME)
        run = wt.PageRun(self, self.root, installed, ["post start:1", "wait-script done()", "post close"])
        self.assertEqual(run.status(), 0)
        self.assertEqual(run.calls("NavigateToString "), [filled_page("uninstall", self.root.install)])
        self.assertEqual(run.scripts()[-1], "done()")
        self.assertFalse(os.path.exists(self.root.install))
        self.assertIsNone(wt.reg_values())
        # The moved program stays beside the removed folder under the copy's one name, as a
        # temporary copy would, until a later run removes it.
        left = [f for f in self.root.files() if f.startswith("Local" + os.sep)]
        self.assertEqual(left, [os.path.join("Local", "velmora-desinstallation.exe")])

    def test_started_elsewhere_it_opens_the_page_directly(self):
        if os.path.exists(self.copy):
            os.remove(self.copy)
        shown = os.path.join(self.root.path, "shown")
        run = wt.PageRun(self, self.root, wt.UNINSTALLER, ["wait-file " + wt.winpath(shown), "post close"])
        self.assertTrue(window_found("Désinstallation d'Velmora"))
        open(shown, "w").close()
        self.assertEqual(run.status(), 0)
        self.assertFalse(os.path.exists(self.copy))
        self.assertEqual(run.calls("NavigateToString "), [filled_page("uninstall", self.root.install)])
        self.assertTrue(os.path.exists(self.root.install))

    def test_removal_through_the_page(self):
        n = len(wt.read_tree(self.root.install))
        run = wt.PageRun(self, self.root, wt.UNINSTALLER, [
            "post launch", "sleep 1000", "post start:1", "wait-script done()", "post close"])
        self.assertEqual(run.status(), 0)
        expected = [progress(i / n) for i in range(0, n, 25)] + ["done()"]
        self.assertEqual(run.scripts(), expected)
        self.assertEqual(self.root.files(), set())
        self.assertIsNone(wt.reg_values())

    def test_running_client_fails_the_removal_and_deletes_nothing(self):
        before = self.root.files()
        failed = 'failed("%s")' % wt.STILL_OPEN
        client = wt.RunningClient(self.root)
        try:
            run = wt.PageRun(self, self.root, wt.UNINSTALLER, ["post start:1", "wait-script " + failed, "post close"])
            self.assertEqual(run.status(), 0)
        finally:
            client.stop()
        self.assertEqual(run.scripts(), [failed])
        self.assertEqual(self.root.files(), before)

    def test_without_a_runtime_the_error_box_then_status_0(self):
        status, boxes, text = self.root.run_dismissing_error_box(wt.UNINSTALLER)
        self.assertEqual((status, boxes), (0, 1))
        self.assertTrue(text.startswith("Le moteur d'affichage de Windows (WebView2) est introuvable. "))
        self.assertTrue(os.path.exists(self.root.install))


if __name__ == "__main__":
    unittest.main()

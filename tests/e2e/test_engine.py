"""The interactive programs under Wine, end to end through a real engine: the engine-backed
WebView2 runtime shows the host's page in a headless Chromium, and the tests drive that page
with real clicks and keys. The host's bridge script, the page's own script and the scripts the
workers send all meet in one engine here.

Screenshots of every state reached go to VELMORA_ENGINE_SCREENSHOTS."""
import contextlib
import os
import shutil
import subprocess
import tempfile
import unittest

import winetest as wt
from engine import Engine, wait_for

ENGINE_RUNTIME = os.environ["VELMORA_ENGINE_FOLDER"]
SCREENSHOTS = os.environ["VELMORA_ENGINE_SCREENSHOTS"]
# The same setup around the sample client with many equal parts: a percentage of many steps.
STEPS_SETUP = os.path.join(wt.BIN, "Velmora-Setup-steps.exe")
STEPS_ARCHIVE = os.path.join(wt.BUILD, "tests", "e2e", "steps.velpak")
SETUP_TITLE = "Installation d'Velmora"

# What the page shows, read from the engine.
STATE = "document.documentElement.dataset.state"
HEADING = "[...document.querySelectorAll('h1')].find((h) => h.getClientRects().length > 0)?.textContent.trim()"
KICKER = ("[...document.querySelectorAll('.kicker')].find((k) => k.getClientRects().length > 0)"
          "?.textContent.trim()")
BUTTONS = ("[...document.querySelectorAll('section button')].filter((b) => b.getClientRects().length > 0)"
           ".map((b) => b.textContent.trim())")
# Every text the percentage takes from now on, one per change.
WATCH_PERCENTAGE = """(() => {
    const pct = document.getElementById('pct');
    window.velmoraSeen = [];
    new MutationObserver(() => window.velmoraSeen.push(pct.textContent))
        .observe(pct, { childList: true, characterData: true, subtree: true });
})()"""


class ProgramRun:
    """A program under Wine on the engine-backed runtime; never leaves it running."""

    def __init__(self, engine, root, program):
        self.engine = engine
        self.dir = tempfile.mkdtemp(prefix="velmora-engine-run-")
        self.log_path = os.path.join(self.dir, "engine.log")
        env = dict(root.env)
        env.update({
            "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": wt.winpath(ENGINE_RUNTIME),
            "VELMORA_ENGINE_PORT": str(engine.port),
            "VELMORA_ENGINE_LOG": wt.winpath(self.log_path),
        })
        self.proc = wt.popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.page = None

    def cleanup(self):
        if self.page:
            self.page.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8") as f:
                return f.read().splitlines()
        except OSError:
            return []

    def check(self):
        """Fails at once on a page exception, a call the runtime does not offer, or no engine."""
        bad = [line for line in self.log() if line.startswith(("page exception", "unexpected", "engine "))]
        if bad:
            raise AssertionError("\n".join(bad))

    def open_page(self, mode):
        """The program's page once its document is in place and its own script has run."""
        target = wait_for(lambda: next((line[7:] for line in self.log() if line.startswith("target ")), None),
                          60, "the web view", self.check)
        self.page = self.engine.page(target)
        self.wait("location.protocol === 'data:' && document.readyState === 'complete' && "
                  "document.documentElement.dataset.mode === '%s'" % mode, "the page")
        # Without it every button would do nothing, silently: say so at once.
        if not self.page.evaluate("typeof window.ipc?.postMessage === 'function'"):
            raise AssertionError("the page has no window.ipc.postMessage: the host's bridge is not in place")
        return self.page

    def wait(self, expression, what, timeout=120):
        try:
            return self.page.wait(expression, what, timeout, self.check)
        except AssertionError as e:
            raise AssertionError("%s\nengine log:\n%s" % (e, "\n".join(self.log()[-20:]))) from None

    def wait_state(self, state):
        self.wait("%s === '%s'" % (STATE, state), "the page's state " + state)

    def status(self, timeout=60):
        wait_for(lambda: self.proc.poll() is not None, timeout, "the program to end", self.check)
        return self.proc.returncode


def screenshot(page, name):
    page.wait("document.getAnimations().length === 0", "the page to settle")
    size = page.screenshot(os.path.join(SCREENSHOTS, name + ".png"))
    assert size == (620, 420), size  # the web view takes the window's client area


def screenshot_while(page, name, state):
    """A screenshot of a passing state, kept only when the page was still in it afterwards."""
    path = os.path.join(SCREENSHOTS, name + ".png")
    page.screenshot(path)
    if page.evaluate(STATE) != state:
        os.remove(path)


def window(title):
    out = wt.wine([wt.PROBE, "window", title]).stdout.decode("utf-8").split()
    return dict(item.split("=", 1) for item in out)


def x_window(title):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                           capture_output=True, text=True, timeout=10).stdout.split()
    return found[0] if found else None


class EngineTest(wt.PayloadTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.engine = Engine()

    @classmethod
    def tearDownClass(cls):
        cls.engine.close()

    def setUp(self):
        super().setUp()
        self.runs = []
        self.addCleanup(self.end_runs)

    def run_program(self, program):
        run = ProgramRun(self.engine, self.root, program)
        self.runs.append(run)
        return run

    def end_runs(self):
        while self.runs:
            self.runs.pop().cleanup()

    @contextlib.contextmanager
    def case(self, *args, **kwargs):
        """A subtest that ends the programs it started: the next one meets none of their windows."""
        with self.subTest(*args, **kwargs):
            try:
                yield
            finally:
                self.end_runs()

    def assert_installed(self, desktop, payload=None):
        r = self.root
        payload = payload or self.payload
        installed = wt.read_tree(r.install)
        expected = self.expected_tree(payload)
        self.assertEqual(sorted(installed), sorted(expected))
        self.assertTrue(installed == expected, "installed files differ from the payload")
        self.assertEqual(os.path.exists(r.desktop_link), desktop)
        for link in [r.programs_link] + ([r.desktop_link] if desktop else []):
            info = wt.lnkinfo(link)
            shortcut = wt.expected_shortcut(r.install)
            self.assertEqual({k: info.get(k) for k in shortcut}, shortcut)
        total = sum(len(d) for d in payload.values())
        self.assertEqual(wt.reg_values(), wt.expected_registration(r.install, total))


class InstallTest(EngineTest):
    def test_first_installation_then_launch(self):
        payload = wt.payload_tree(STEPS_ARCHIVE)
        for desktop in (True, False):
            with self.case(desktop=desktop):
                self.fresh_root()
                self.first_installation(desktop, payload)

    def first_installation(self, desktop, payload):
        suffix = "" if desktop else "-sans-bureau"
        run = self.run_program(STEPS_SETUP)
        page = run.open_page("install")
        self.assertEqual((page.evaluate(KICKER), page.evaluate(HEADING), page.evaluate(BUTTONS)),
                         ("Bienvenue", "Installer Velmora", ["Installer"]))
        self.assertEqual(page.evaluate("document.querySelector('.where').textContent"),
                         "Dossier : " + wt.winpath(self.root.install))
        if not desktop:
            page.click(selector="#desk")
            self.assertFalse(page.evaluate("document.getElementById('desk').checked"))
        screenshot(page, "install-ready" + suffix)

        page.evaluate(WATCH_PERCENTAGE)
        page.click(text="Installer")
        screenshot_while(page, "install-work" + suffix, "work")
        run.wait_state("done")
        seen = [int(text.rstrip(" %")) for text in page.evaluate("window.velmoraSeen")]
        self.assertEqual(seen, sorted(seen), "the percentage went back")
        self.assertEqual((seen[0], seen[-1]), (0, 100))
        self.assertGreaterEqual(len({v for v in seen if 0 < v < 100}), 20, seen)
        self.assertEqual(page.evaluate(HEADING), "Velmora est prêt.")
        self.assertEqual(page.evaluate("document.querySelector('[data-step~=install-done] .lead').textContent"),
                         "Un raccourci t’attend dans le menu Démarrer" + (" et sur le Bureau" if desktop else "") + ".")
        self.assertEqual(page.evaluate(BUTTONS), ["Lancer Velmora", "Fermer"])
        screenshot(page, "install-done" + suffix)
        self.assert_installed(desktop, payload)

        page.click(text="Lancer Velmora")
        client = wt.AttachedClient(self.root)
        try:
            self.assertEqual(run.status(), 0)
            self.assertTrue(client.wait_locked(), "the client did not start")
            self.assertEqual(client.working_folder(), self.root.client)
        finally:
            client.stop()
        run.check()

    def test_update_texts_when_a_client_is_present(self):
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        run = self.run_program(wt.SETUP)
        page = run.open_page("install")
        self.assertEqual((page.evaluate(KICKER), page.evaluate(HEADING), page.evaluate(BUTTONS)),
                         ("Mise à jour", "Mettre à jour Velmora", ["Mettre à jour"]))
        screenshot(page, "update-ready")
        page.click(text="Mettre à jour")
        run.wait_state("done")
        self.assert_installed(True)
        page.click(text="Fermer")
        self.assertEqual(run.status(), 0)
        run.check()

    def test_a_held_file_fails_the_installation_until_released(self):
        # The file held open, and how the host's text for it begins and ends: each file the
        # setup writes beside the client fails its own write at once. (A held file inside the
        # client folder no longer fails an update: the old folder is set aside whole.)
        cases = [
            ("icon.ico", "Écriture impossible : {install}\\icon.ico (", " (os error 32)).\n"),
            ("velmo.conf", "Réglages impossibles à écrire (", " (os error 32)).\n"),
        ]
        for held_name, begins, ends in cases:
            with self.case(held=held_name):
                self.fresh_root()
                self.fail_then_retry(held_name, begins.format(install=wt.winpath(self.root.install)), ends)

    def fail_then_retry(self, held_name, begins, ends):
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux", "--sans-bureau")[:2], (0, ""))
        held = wt.HeldFile(os.path.join(self.root.install, held_name))
        try:
            # The host's own text for this failure, as a silent run reports it.
            status, err, _ = self.root.run(wt.SETUP, "--silencieux", "--sans-bureau")
            self.assertEqual(status, 1)
            self.assertTrue(err.startswith(begins) and err.endswith(ends), err)
            run = self.run_program(wt.SETUP)
            page = run.open_page("install")
            page.click(selector="#desk")
            page.click(text=page.evaluate(BUTTONS)[0])  # first installation or update, as the removal left it
            run.wait_state("fail")
            self.assertEqual(page.evaluate(HEADING), "Ça n’a pas marché.")
            self.assertEqual(page.evaluate("document.getElementById('error').textContent"), err[:-1])
            self.assertEqual(page.evaluate(BUTTONS), ["Réessayer", "Fermer"])
            screenshot(page, "install-fail-" + os.path.basename(held_name))
        finally:
            held.release()
            held.proc.stdout.close()
        page.click(text="Réessayer")
        run.wait_state("done")
        self.assert_installed(False)
        screenshot(page, "install-done-after-retry-" + os.path.basename(held_name))
        page.click(text="Fermer")
        self.assertEqual(run.status(), 0)
        run.check()


class RemovalTest(EngineTest):
    def setUp(self):
        super().setUp()
        self.addCleanup(self.end_copies)
        self.end_copies()

    def end_copies(self):
        for pid in wt.processes(wt.TEMP_COPY):
            subprocess.run(["kill", "-9", str(pid)])

    def test_removal_from_the_installed_uninstaller(self):
        self.assertEqual(self.root.run(wt.SETUP, "--silencieux")[:2], (0, ""))
        run = self.run_program(os.path.join(self.root.install, wt.UNINSTALLER_NAME))
        # The installed one hands over to its temporary copy, whose page this is.
        self.assertEqual(run.status(), 0)
        page = run.open_page("uninstall")
        self.assertEqual(list(wt.processes(wt.TEMP_COPY).values()),
                         [[wt.windows_temp_folder() + "\\" + wt.TEMP_COPY]])
        with open(os.path.join(wt.temp_folder(), wt.TEMP_COPY), "rb") as f:
            self.assertTrue(f.read() == self.uninstaller, "the copy differs from the uninstaller")
        self.assertEqual((page.evaluate(KICKER), page.evaluate(HEADING), page.evaluate(BUTTONS)),
                         ("Désinstallation", "Retirer Velmora ?", ["Désinstaller", "Annuler"]))
        self.assertEqual(page.evaluate("document.querySelector('[data-step~=uninstall-ready] .where').textContent"),
                         "Dossier : " + wt.winpath(self.root.install))
        screenshot(page, "uninstall-ready")

        page.click(text="Désinstaller")
        run.wait_state("done")
        self.assertEqual(page.evaluate(HEADING), "Velmora a été retiré.")
        self.assertEqual(page.evaluate(BUTTONS), ["Fermer"])
        self.assertEqual(self.root.files(), set())
        self.assertIsNone(wt.reg_values())
        screenshot(page, "uninstall-done")
        page.click(text="Fermer")
        wait_for(lambda: not wt.processes(wt.TEMP_COPY), 60, "the copy to end")
        run.check()


class WindowTest(EngineTest):
    """Every way out of the window, from the page and from the system."""

    def test_close_minimize_escape_and_alt_f4(self):
        cases = ["close button", "Escape", "Alt+F4", "minimize"]
        for case in cases:
            with self.case(case):
                run = self.run_program(wt.SETUP)
                page = run.open_page("install")
                if case == "close button":
                    page.click(selector="#close")
                elif case == "Escape":
                    page.press("Escape", "Escape", 27)
                elif case == "Alt+F4":
                    xid = wait_for(lambda: x_window(SETUP_TITLE), 30, "the window")
                    subprocess.run(["xdotool", "windowfocus", "--sync", xid, "key", "alt+F4"], timeout=10)
                else:
                    page.click(selector="[title='Réduire']")
                    wait_for(lambda: window(SETUP_TITLE).get("iconic") == "1", 30, "the window to be minimised",
                             run.check)
                    self.assertEqual(page.evaluate(STATE), "ready")
                    wt.wine([wt.PROBE, "close", SETUP_TITLE])
                self.assertEqual(run.status(), 0)
                run.check()
                self.assertFalse(os.path.exists(self.root.install))


if __name__ == "__main__":
    unittest.main()

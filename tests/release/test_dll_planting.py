"""DLL planting under Wine: a folder like Downloads holds the programs and DLLs that leave
a marker file when some process loads them. Wine loads such a planted DLL when a program
asks for it by bare name, and when a program statically imports a DLL that is no KnownDLL:
the two controls below show both, so that an absent marker means something.

Wine's own DLLs load their dependencies from the system folder whatever the program did,
so the programs' runs alone would load no planted DLL even without the restriction; the
relay trace shows instead that each program restricts the search before it loads anything.
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import unittest

ENV = os.environ
WINE_RUN = ENV["VELMORA_WINE_RUN"]
SCRATCH = ENV["VELMORA_SCRATCH"]

# The names that programs and the system's own DLLs look for at run time (the usual
# targets of planting), our static imports, and the WebView2 pieces.
PLANTED = [
    "version.dll", "uxtheme.dll", "dwmapi.dll", "userenv.dll", "profapi.dll", "propsys.dll",
    "windowscodecs.dll", "actxprxy.dll", "cryptbase.dll", "cryptsp.dll", "winmm.dll",
    "dbghelp.dll", "wininet.dll", "iertutil.dll", "ntmarta.dll", "comctl32.dll",
    "textinputframework.dll", "coremessaging.dll", "urlmon.dll", "secur32.dll",
    "advapi32.dll", "shell32.dll", "ole32.dll", "user32.dll", "msvcrt.dll",
    "WebView2Loader.dll", "EmbeddedBrowserWebView.dll", "velmora-planted.dll",
]


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class PlantingTest(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        self.downloads = os.path.join(SCRATCH, "Downloads")
        self.root = os.path.join(SCRATCH, "root")
        os.makedirs(self.downloads)
        os.makedirs(self.root)
        for name in PLANTED:
            shutil.copyfile(ENV["VELMORA_PLANTED_DLL"], os.path.join(self.downloads, name))

    def tearDown(self):
        shutil.rmtree(SCRATCH, ignore_errors=True)

    def place(self, key):
        path = os.path.join(self.downloads, os.path.basename(ENV[key]))
        shutil.copyfile(ENV[key], path)
        return path

    def run_program(self, program, *args):
        env = dict(ENV, VELMORA_TEST_ROOT=winpath(self.root))
        proc = subprocess.run([WINE_RUN, program, *args], cwd=self.downloads, env=env,
                              capture_output=True, timeout=120)
        return proc.returncode, proc.stderr.decode("utf-8", "replace")

    def relay_trace(self, program, *args):
        """The program's own lines of a Wine relay trace of one run."""
        trace = os.path.join(SCRATCH, "relay.log")
        env = dict(ENV, VELMORA_TEST_ROOT=winpath(self.root))
        with open(trace, "wb") as out:
            subprocess.run(["sh", "-c", '. "$0"; WINEDEBUG=+pid,+relay exec wine "$@"',
                            ENV["VELMORA_WINE_ENV"], program, *args],
                           cwd=self.downloads, env=env, stdout=subprocess.DEVNULL, stderr=out,
                           timeout=180)
        with open(trace, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        os.remove(trace)
        name = os.path.basename(program)
        pids = [line.split(":", 1)[0] for line in lines if name in line and ":Call " in line]
        self.assertTrue(pids, f"{name} does not appear in the relay trace")
        return [line for line in lines if line.startswith(pids[0] + ":")]

    def loaded(self):
        found = glob.glob(os.path.join(self.downloads, "*.loaded"))
        return sorted(os.path.basename(p)[:-len(".loaded")] for p in found)

    def test_bare_name_loads_take_the_planted_dll_only_without_restriction(self):
        probe = self.place("VELMORA_DLL_PROBE")
        names = ["velmora-planted.dll", "dwmapi.dll", "cryptbase.dll"]
        self.assertEqual(self.run_program(probe, "--unprotected", *names)[0], 0)
        self.assertIn("velmora-planted.dll", self.loaded(),
                      "Wine did not load a planted DLL at all: this test cannot see planting")
        for marker in glob.glob(os.path.join(self.downloads, "*.loaded")):
            os.remove(marker)
        self.assertEqual(self.run_program(probe, *names)[0], 0)
        self.assertEqual(self.loaded(), [])

    def test_a_static_import_outside_the_known_dlls_is_planted(self):
        probe = self.place("VELMORA_IMPORT_PROBE")
        self.run_program(probe)
        self.assertIn("dwmapi.dll", self.loaded())

    def test_the_programs_load_no_planted_dll(self):
        setup = self.place("VELMORA_SETUP")
        uninstaller = self.place("VELMORA_UNINSTALLER")
        status, err = self.run_program(setup, "--silencieux", "--sans-bureau")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(os.path.isdir(os.path.join(self.root, "Local", "Velmora", "electron")))
        status, err = self.run_program(uninstaller, "--silencieux")
        self.assertEqual((status, err), (0, ""))
        self.assertFalse(os.path.exists(os.path.join(self.root, "Local", "Velmora")))
        self.assertEqual(self.loaded(), [])

    def test_the_programs_restrict_the_search_before_loading_anything(self):
        setup = self.place("VELMORA_SETUP")
        uninstaller = self.place("VELMORA_UNINSTALLER")
        runs = [(setup, ["--silencieux", "--sans-bureau"]), (uninstaller, ["--silencieux"])]
        for program, args in runs:
            with self.subTest(program=os.path.basename(program)):
                with open(program, "rb") as f:
                    head = f.read(4096)
                pe = struct.unpack_from("<I", head, 0x3C)[0]
                base = struct.unpack_from("<Q", head, pe + 24 + 24)[0]
                size = struct.unpack_from("<I", head, pe + 24 + 56)[0]
                lines = self.relay_trace(program, *args)
                restrict = [i for i, line in enumerate(lines)
                            if re.search(r":Call KERNEL32\.SetDefaultDllDirectories\(00000800\) ret=", line)
                            and base <= int(line.rsplit("ret=", 1)[1], 16) < base + size]
                self.assertTrue(restrict, "the program never restricts the DLL search")
                first = restrict[0]
                loads = [line for line in lines[:first]
                         if re.search(r":Call (KERNEL32|KERNELBASE)\.LoadLibrary", line)]
                self.assertEqual(loads, [], "DLLs loaded before the search is restricted")
                self.assertTrue(any(':Call KERNEL32.SetDllDirectoryW(' in line and 'L"")' in line
                                    for line in lines[first:first + 20]))


if __name__ == "__main__":
    unittest.main()

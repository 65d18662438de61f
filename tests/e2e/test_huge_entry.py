"""One archive entry past 4 GiB installs byte-exact under Wine (slow: it writes 4.5 GiB)."""
import hashlib
import os
import shutil
import sys
import unittest

import make_archive
import winetest as wt

HUGE_SETUP = os.path.join(wt.BIN, "Velmora-Setup-huge.exe")
HUGE_ARCHIVE = os.environ["VELMORA_HUGE_ARCHIVE"]


class HugeEntryTest(wt.E2ETest):
    def test_entry_past_4_gib_is_byte_exact(self):
        (name, size, factory), (after_name, after_size, after_factory) = make_archive.entries("huge")
        needed = size + (1 << 30)
        free = shutil.disk_usage(self.root.path).free
        if free < needed:
            self.skipTest("%d bytes free where %d are needed" % (free, needed))

        status, err, seconds = self.root.run(HUGE_SETUP, "--silencieux", timeout=1200)
        self.assertEqual((status, err), (0, ""))
        path = os.path.join(self.root.install, *name.split("/"))
        try:
            self.assertEqual(os.path.getsize(path), size)
            # Compare piece by piece with the generated content, never holding it whole.
            mismatch = None
            offset = 0
            with open(path, "rb") as f:
                for expected, _ in factory():
                    got = f.read(len(expected))
                    if got != expected and mismatch is None:
                        at = next(i for i in range(min(len(got), len(expected)) + 1)
                                  if i >= len(got) or i >= len(expected) or got[i] != expected[i])
                        mismatch = offset + at
                    offset += len(expected)
                self.assertEqual(f.read(1), b"")
            self.assertIsNone(mismatch, "first differing byte at offset %s" % mismatch)
            for at, value in make_archive.HUGE_MARKERS.items():
                with open(path, "rb") as f:
                    f.seek(at)
                    self.assertEqual(f.read(1), bytes([value]), "marker at %d" % at)
        finally:
            os.remove(path)
        with open(os.path.join(self.root.install, *after_name.split("/")), "rb") as f:
            self.assertEqual(hashlib.sha256(f.read()).hexdigest(), make_archive.expected_sha256(after_factory))
        self.assertEqual(wt.reg_values()["EstimatedSize"], ("REG_DWORD", (size + after_size) // 1024))

        status, err, _ = self.root.run(wt.UNINSTALLER, "--silencieux")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.root.files(), set())
        print("\n[figure] huge entry: 1 entry of %d bytes (%.2f GiB) from an archive of %d bytes installed "
              "byte-exact in %.0f s; 7 marker bytes around 2 GiB and 4 GiB in place; lost: none"
              % (size, size / (1 << 30), os.path.getsize(HUGE_ARCHIVE),
                 seconds), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()

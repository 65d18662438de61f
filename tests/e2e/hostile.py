"""What the hostile-condition tests share (test_hostile, test_transactions, test_leftovers):
the larger setup, the shortcut bytes read back, and whole-installation checks."""
import hashlib
import os
import re
import sys

import make_archive
import winetest as wt

MANY_SETUP = os.path.join(wt.BIN, "Velmora-Setup-many.exe")


def figure(text):
    print("\n[figure] " + text, file=sys.stderr, flush=True)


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


class HostileCase(wt.PayloadTest):
    many = None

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
        if HostileCase.many is None:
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

"""velpak pack / list / verify / extract against real folders."""
import filecmp
import os
import random
import struct
import subprocess
import tempfile
import unittest
import zlib

VELPAK = os.environ["VELPAK"]
SAMPLE_CLIENT = os.environ["SAMPLE_CLIENT"]

CHUNK = 8 << 20  # velpak packs larger files in pieces of this size

SHIPPED_ORDER = [
    "electron/LICENSE", "electron/LICENSES.chromium.html", "electron/Velmora.exe",
    "electron/chrome_100_percent.pak", "electron/chrome_200_percent.pak",
    "electron/d3dcompiler_47.dll", "electron/ffmpeg.dll", "electron/icudtl.dat",
    "electron/libEGL.dll", "electron/libGLESv2.dll", "electron/locales/en-US.pak",
    "electron/locales/fr.pak", "electron/resources/app/icon.ico",
    "electron/resources/app/icon.png", "electron/resources/app/main.js",
    "electron/resources/app/package.json", "electron/resources/app/preload.js",
    "electron/resources.pak", "electron/snapshot_blob.bin", "electron/v8_context_snapshot.bin",
    "electron/version", "electron/vk_swiftshader.dll", "electron/vk_swiftshader_icd.json",
    "electron/vulkan-1.dll", "icon.ico",
]


def run(*args):
    return subprocess.run([VELPAK, *args], capture_output=True, text=True, errors="replace")


def read_archive(path):
    """An independent reader: names, sizes and inflated data, with zlib."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"VELPAK1\0"
    count, total = struct.unpack_from("<IQ", data, 8)
    pos, entries = 20, []
    for _ in range(count):
        (n,) = struct.unpack_from("<H", data, pos)
        name = data[pos + 2:pos + 2 + n].decode()
        unpacked, packed = struct.unpack_from("<QQ", data, pos + 2 + n)
        start = pos + 18 + n
        inflater = zlib.decompressobj(-15)
        body = inflater.decompress(data[start:start + packed])
        # One whole stream per entry: a final block right at the end, nothing after it.
        assert inflater.eof and not inflater.unused_data, name
        entries.append((name, unpacked, body))
        pos = start + packed
    return total, entries, len(data) - pos


class VelpakTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, rel, data=b"x"):
        path = os.path.join(self.dir, "client", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assert_same_output_for_any_thread_count(self, client):
        """Packs with 1, 2 and 7 threads; leaves t1.velpak behind."""
        outputs = []
        for threads in ("1", "2", "7"):
            out = os.path.join(self.dir, f"t{threads}.velpak")
            self.assertEqual(run("pack", "--threads", threads, client, out).returncode, 0)
            with open(out, "rb") as f:
                outputs.append(f.read())
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0], outputs[2])

    def sample_client(self):
        client = os.path.join(self.dir, "sample")
        exe = self.write("fake.exe", b"MZ" + bytes(range(256)) * 8)
        subprocess.run([SAMPLE_CLIENT, "--exe", exe, client], check=True)
        return client

    def test_sample_client_round_trips_in_shipped_order(self):
        client = self.sample_client()
        out = os.path.join(self.dir, "a.velpak")
        self.assertEqual(run("pack", client, out).returncode, 0)
        total, entries, trailing = read_archive(out)
        self.assertEqual([e[0] for e in entries], SHIPPED_ORDER)
        self.assertEqual(total, sum(e[1] for e in entries))
        self.assertEqual(trailing, 0)
        for name, unpacked, body in entries:
            with open(os.path.join(client, name), "rb") as f:
                self.assertEqual(body, f.read(), name)
            self.assertEqual(unpacked, len(body))
        verify = run("verify", out)
        self.assertEqual(verify.returncode, 0, verify.stdout)
        listing = run("list", out)
        self.assertIn("25 entries", listing.stdout)
        self.assertIn("electron/resources/app/main.js", listing.stdout)
        extracted = os.path.join(self.dir, "x")
        self.assertEqual(run("extract", out, extracted).returncode, 0)
        cmp = filecmp.dircmp(client, extracted)
        self.assertEqual((cmp.left_only, cmp.right_only, cmp.diff_files), ([], [], []))

    def test_output_is_identical_whatever_the_thread_count(self):
        client = self.sample_client()
        self.assert_same_output_for_any_thread_count(client)

    def test_large_files_are_packed_in_pieces_that_join_into_one_stream(self):
        rng = random.Random(7)

        def text(size):
            words = [b"velmora", b"setup", b"chunk", b"stream", b"0123", b"\n"]
            return b" ".join(rng.choices(words, k=size // 4))[:size]

        # Text and random MiBs alternate, so pieces end in compressible and in random data.
        big = b"".join(rng.randbytes(1 << 20) if i % 3 == 2 else text(1 << 20)
                       for i in range(28))
        files = {
            "big.bin": big,  # 3.5 pieces of 8 MiB
            "one.bin": big[:CHUNK],
            "one-plus.bin": big[CHUNK // 2:CHUNK // 2 + CHUNK + 1],
            "empty.bin": b"",
        }
        for name, data in files.items():
            self.write(name, data)
        client = os.path.join(self.dir, "client")
        self.assert_same_output_for_any_thread_count(client)
        out = os.path.join(self.dir, "t1.velpak")
        _, entries, _ = read_archive(out)
        self.assertEqual(sorted(e[0] for e in entries), sorted(files))
        for name, unpacked, body in entries:
            self.assertEqual((unpacked, body), (len(files[name]), files[name]), name)
        verify = run("verify", out)
        self.assertEqual(verify.returncode, 0, verify.stdout)
        extracted = os.path.join(self.dir, "x")
        self.assertEqual(run("extract", out, extracted).returncode, 0)
        cmp = filecmp.dircmp(client, extracted)
        self.assertEqual((cmp.left_only, cmp.right_only, cmp.diff_files), ([], [], []))

    def test_refuses_what_the_setup_could_not_install(self):
        cases = {
            "link": lambda: os.symlink("/etc/hostname", os.path.join(self.dir, "client", "link")),
            "backslash": lambda: self.write("a\\..\\b"),
            "colon": lambda: self.write("a:b"),
            "bad utf-8": lambda: open(os.path.join(self.dir.encode(), b"client", b"\xff"), "wb").close(),
            "unreadable": lambda: os.chmod(self.write("secret"), 0),
        }
        for what, make in cases.items():
            with self.subTest(what):
                subprocess.run(["rm", "-rf", os.path.join(self.dir, "client")], check=True)
                self.write("ok.txt")
                make()
                out = os.path.join(self.dir, "r.velpak")
                result = run("pack", os.path.join(self.dir, "client"), out)
                if what == "unreadable" and os.geteuid() == 0:
                    continue  # root reads everything
                self.assertEqual(result.returncode, 1, what)
                self.assertIn(os.path.join(self.dir, "client"), result.stderr)
                self.assertFalse(os.path.exists(out))

    def test_empty_folder_is_warned_about_and_left_out(self):
        self.write("a/file.txt", b"hello")
        os.makedirs(os.path.join(self.dir, "client", "empty"))
        out = os.path.join(self.dir, "e.velpak")
        result = run("pack", os.path.join(self.dir, "client"), out)
        self.assertEqual(result.returncode, 0)
        self.assertIn("empty", result.stderr)
        self.assertEqual([e[0] for e in read_archive(out)[1]], ["a/file.txt"])

    def test_verify_prints_the_readers_french_text(self):
        client = self.sample_client()
        out = os.path.join(self.dir, "v.velpak")
        run("pack", client, out)
        with open(out, "rb") as f:
            data = bytearray(f.read())
        total, entries, _ = read_archive(out)
        # Declare the first entry one byte longer: inflating it comes up short.
        name_len = len(entries[0][0])
        struct.pack_into("<Q", data, 20 + 2 + name_len, entries[0][1] + 1)
        with open(out, "wb") as f:
            f.write(data)
        result = run("verify", out)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.strip(), "Fichier incomplet dans l'archive : electron/LICENSE")
        with open(out, "wb") as f:
            f.write(b"VELPAK2\0" + bytes(12))
        self.assertEqual(run("verify", out).stdout.strip(), "Archive d'installation absente ou abîmée.")


def fake_elf(rodata_offset, body):
    """An ELF64 file whose only named section is ".rodata" at rodata_offset; body fills it."""
    names = b"\0.rodata\0.shstrtab\0"
    shoff = 64
    names_at = shoff + 3 * 64
    header = bytearray(64)
    header[:6] = b"\x7fELF\x02\x01"
    # e_shoff, e_flags, e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx
    struct.pack_into("<QIHHHHHH", header, 0x28, shoff, 0, 64, 0, 0, 64, 3, 2)
    sections = bytes(64)  # the null section
    sections += struct.pack("<IIQQQQIIQQ", 1, 1, 2, 0, rodata_offset, len(body), 0, 0, 16, 0)
    sections += struct.pack("<IIQQQQIIQQ", 9, 3, 0, 0, names_at, len(names), 0, 0, 1, 0)
    head = bytes(header) + sections + names
    assert len(head) <= rodata_offset
    return head + b"\xee" * (rodata_offset - len(head)) + body


class RealBytesTest(unittest.TestCase):
    """--full --real-bytes: machine code and data files from an engine folder."""

    def test_code_data_and_generated_parts(self):
        with tempfile.TemporaryDirectory() as tmp:
            engine = os.path.join(tmp, "engine")
            os.makedirs(os.path.join(engine, "locales"))
            code = bytes(random.Random(3).randrange(256) for _ in range(300_000))
            with open(os.path.join(engine, "chromium"), "wb") as f:
                f.write(fake_elf(4096, code))
            icu = b"ICU!" * 5_000_000  # longer than the shipped file: only its start is taken
            with open(os.path.join(engine, "icudtl.dat"), "wb") as f:
                f.write(icu)
            with open(os.path.join(engine, "locales", "en-US.pak"), "wb") as f:
                f.write(b"short")  # shorter: the rest is generated
            exe = os.path.join(tmp, "standin.exe")
            with open(exe, "wb") as f:
                f.write(b"MZ-standin")
            out = os.path.join(tmp, "client")
            subprocess.run([SAMPLE_CLIENT, "--full", "--real-bytes", engine, "--exe", exe, out],
                           check=True)

            def read(name):
                with open(os.path.join(out, name), "rb") as f:
                    return f.read()

            velmora = read("electron/Velmora.exe")
            self.assertEqual(len(velmora), 189_031_424)
            # The stand-in program, then the code from ".rodata" on (not the ELF header's
            # bytes or the padding before it), then generated bytes.
            self.assertEqual(velmora[:10 + len(code)], b"MZ-standin" + code)
            self.assertNotEqual(velmora[10 + len(code):10 + 2 * len(code)], code)
            self.assertEqual(read("electron/icudtl.dat"), icu[:10_468_208])
            en = read("electron/locales/en-US.pak")
            self.assertEqual((len(en), en[:5]), (490_357, b"short"))
            self.assertNotIn(b"ICU!ICU!", en)
            # The code was handed out once: the libraries after it are generated.
            self.assertNotIn(code[:64], read("electron/d3dcompiler_47.dll"))
            generated = os.path.join(tmp, "generated")
            subprocess.run([SAMPLE_CLIENT, "--full", "--exe", exe, generated], check=True)
            for name in SHIPPED_ORDER:
                self.assertEqual(os.path.getsize(os.path.join(out, name)),
                                 os.path.getsize(os.path.join(generated, name)), name)
                if name.endswith((".js", ".json", ".ico", ".png", "fr.pak", "LICENSE", ".html")) \
                        and not name.endswith("_icd.json"):
                    with open(os.path.join(generated, name), "rb") as f:
                        self.assertEqual(read(name), f.read(), name)

    def test_refuses_an_engine_folder_without_its_program(self):
        with tempfile.TemporaryDirectory() as tmp:
            exe = os.path.join(tmp, "standin.exe")
            with open(exe, "wb") as f:
                f.write(b"MZ")
            for extra in ([], ["--full"]):
                p = subprocess.run([SAMPLE_CLIENT, *extra, "--real-bytes", tmp, "--exe", exe,
                                    os.path.join(tmp, "out")], capture_output=True, text=True)
                self.assertEqual(p.returncode, 2, extra)
                self.assertIn("--real-bytes", p.stderr)


if __name__ == "__main__":
    unittest.main()

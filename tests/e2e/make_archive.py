"""Writes large VELPAK1 archives for the hostile-input tests, and tells their exact contents.

  make_archive.py huge|many OUTPUT

Contents are generated, never read from disk: "huge" holds one entry past 4 GiB (zeros with
marker bytes around the 2 GiB and 4 GiB boundaries) and a small entry after it; "many" holds
120 entries of 4 MiB, each a pattern of its own. Identical stretches are packed once and
repeated: each is an independent raw DEFLATE segment closed by a full flush, so copies can be
laid back to back and the archive takes seconds to build.
"""
import hashlib
import struct
import sys
import zlib

CHUNK = 16 << 20
HUGE_SIZE = (4 << 30) + (1 << 29) + 4097  # past 4 GiB, not a multiple of any slice
HUGE_MARKERS = {0: 0x11, (2 << 30) - 1: 0x22, 2 << 30: 0x33, (4 << 30) - 1: 0x44,
                4 << 30: 0x55, (4 << 30) + 1: 0x66, HUGE_SIZE - 1: 0x77}
MANY_COUNT = 120
MANY_SIZE = 4 << 20


def _huge_chunks():
    """(bytes, repeat key) pieces of the huge entry; key None means unique."""
    offset = 0
    zeros = bytes(CHUNK)
    while offset < HUGE_SIZE:
        size = min(CHUNK, HUGE_SIZE - offset)
        marks = [(o - offset, v) for o, v in HUGE_MARKERS.items() if offset <= o < offset + size]
        if not marks and size == CHUNK:
            yield zeros, "zeros"
        else:
            piece = bytearray(size)
            for at, v in marks:
                piece[at] = v
            yield bytes(piece), None
        offset += size


def _many_block(index):
    seed = hashlib.sha256(b"velmora-many-%d" % index).digest()
    unit = b"".join(hashlib.sha256(seed + bytes([i])).digest() for i in range(128))  # 4 KiB
    return unit * 256  # 1 MiB


def entries(kind):
    """[(name, size, chunk generator factory)] of the archive kind."""
    if kind == "huge":
        return [("electron/zeros.bin", HUGE_SIZE, _huge_chunks),
                ("electron/after.txt", 27, lambda: iter([(b"written after the big one.\n", None)]))]
    if kind == "many":
        out = []
        for i in range(MANY_COUNT):
            block = _many_block(i)
            out.append(("electron/part%02d/file%03d.bin" % (i // 10, i), MANY_SIZE,
                        lambda b=block, i=i: ((b, "many%d" % i) for _ in range(MANY_SIZE // len(b)))))
        out.append(("icon.ico", 6, lambda: iter([(b"\0\0\1\0\0\0", None)])))
        return out
    raise ValueError(kind)


def expected_sha256(factory):
    h = hashlib.sha256()
    for data, _ in factory():
        h.update(data)
    return h.hexdigest()


def _segment(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush(zlib.Z_FULL_FLUSH)


def pack(factory):
    cache = {}
    parts = []
    for data, key in factory():
        if key is None:
            parts.append(_segment(data))
        else:
            if key not in cache:
                cache[key] = _segment(data)
            parts.append(cache[key])
    parts.append(zlib.compressobj(9, zlib.DEFLATED, -15).flush(zlib.Z_FINISH))  # final empty block
    return b"".join(parts)


def write_archive(kind, path):
    items = entries(kind)
    with open(path, "wb") as f:
        f.write(b"VELPAK1\0" + struct.pack("<IQ", len(items), sum(size for _, size, _ in items)))
        for name, size, factory in items:
            raw = name.encode()
            packed = pack(factory)
            f.write(struct.pack("<H", len(raw)) + raw + struct.pack("<QQ", size, len(packed)) + packed)


if __name__ == "__main__":
    write_archive(sys.argv[1], sys.argv[2])

"""Copies a client folder and adds equal parts to it, so that installing it moves the page's
percentage in many small steps (the sample client alone is nearly all one file).

  make_steps_client.py CLIENT_DIR OUT_DIR
"""
import hashlib
import os
import shutil
import sys

PARTS = 48
PART_SIZE = 128 << 10


def part(index):
    """Deterministic bytes that do not compress, as machine code nearly does not."""
    seed = hashlib.sha256(b"velmora-steps-%d" % index).digest()
    return b"".join(hashlib.sha256(seed + i.to_bytes(4, "little")).digest() for i in range(PART_SIZE // 32))


def main(client, out):
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(client, out)
    folder = os.path.join(out, "electron", "resources", "parts")
    os.makedirs(folder)
    for i in range(PARTS):
        with open(os.path.join(folder, "part%02d.bin" % i), "wb") as f:
            f.write(part(i))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

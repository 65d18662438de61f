#!/usr/bin/python3
"""Reads the built programs back with pefile, an independent PE parser, and checks what a
release needs: resources, imports and sizes; also that the committed icon is the one its
script draws.

  check_programs.py resources SETUP UNINSTALLER
  check_programs.py imports SETUP UNINSTALLER
  check_programs.py sizes SETUP UNINSTALLER PAYLOAD
  check_programs.py icon MAKE_ICON_SCRIPT COMMITTED_ICO SCRATCH_DIR
"""
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

import pefile

KIB = 1024
ICON_SIZES = [256, 128, 48, 32, 24, 16]
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"

PROGRAMS = {
    "setup": {"FileDescription": "Installation d'Velmora",
              "OriginalFilename": "Velmora-Setup.exe"},
    "uninstaller": {"FileDescription": "Désinstaller Velmora",
                    "OriginalFilename": "velmora-desinstaller.exe"},
}
COMMON_STRINGS = {"FileVersion": "1.0.0", "ProductVersion": "1.0.0", "ProductName": "Velmora",
                  "CompanyName": "Velmora", "InternalName": "Velmora"}

# HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs on Windows 10 and 11,
# plus ntdll, which every process has mapped before anything else: the loader takes these
# from the system's own folder, never from beside the program.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "wow64.dll", "wow64win.dll", "ws2_32.dll", "ntdll.dll",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def resources_of(pe):
    """{(type, id): [(language, bytes)]} for every leaf of the resource tree."""
    out = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return out
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for rid in rtype.directory.entries:
            for lang in rid.directory.entries:
                d = lang.data.struct
                data = pe.get_data(d.OffsetToData, d.Size)
                out.setdefault((rtype.id, rid.id), []).append((lang.id, data))
    return out


def image_geometry(data):
    """(width, height, bits per pixel, kind) of one icon image, read from its own header."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
        channels = {6: 4, 2: 3, 0: 1, 4: 2, 3: 1}[colour]
        return width, height, depth * channels, "png"
    size, width, height, planes, bits = struct.unpack("<IiiHH", data[:16])
    if size != 40:
        return None
    # A DIB in an icon counts the AND mask in its height.
    return width, height // 2, bits, "dib"


def check_icons(name, res):
    groups = [k for k in res if k[0] == pefile.RESOURCE_TYPE["RT_GROUP_ICON"]]
    check(len(groups) == 1 and len(res[groups[0]]) == 1,
          f"{name}: expected one icon group, found {len(groups)}")
    if not groups:
        return
    data = res[groups[0]][0][1]
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    check((reserved, kind) == (0, 1), f"{name}: icon group header {reserved}, {kind}")
    check(count == len(ICON_SIZES), f"{name}: {count} icon images, expected {len(ICON_SIZES)}")
    seen = []
    for i in range(count):
        w, h, colours, _, planes, bits, nbytes, icon_id = struct.unpack(
            "<BBBBHHIH", data[6 + 14 * i:6 + 14 * (i + 1)])
        w, h = w or 256, h or 256
        seen.append(w)
        check((w, h, colours, planes, bits) == (w, w, 0, 1, 32),
              f"{name}: group entry {i}: {w}x{h}, {colours} colours, {planes} planes, {bits} bpp")
        images = res.get((pefile.RESOURCE_TYPE["RT_ICON"], icon_id))
        check(images is not None and len(images) == 1, f"{name}: icon image {icon_id} missing")
        if not images:
            continue
        image = images[0][1]
        check(len(image) == nbytes, f"{name}: icon {icon_id} is {len(image)} bytes, group says {nbytes}")
        geometry = image_geometry(image)
        check(geometry is not None and geometry[:3] == (w, w, 32),
              f"{name}: icon {icon_id} declares {w} px 32 bpp but holds {geometry}")
    check(sorted(seen, reverse=True) == ICON_SIZES, f"{name}: icon sizes {seen}")


def check_version(name, pe, expected):
    strings = {}
    translations = []
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode()] = value.decode()
            for var in getattr(entry, "Var", []):
                translations.append(var.entry.get(b"Translation"))
    check(strings == expected, f"{name}: version strings {strings}, expected {expected}")
    check(translations == ["0x040c 0x04b0"], f"{name}: translations {translations}")
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None
    check(fixed is not None and (fixed.FileVersionMS, fixed.FileVersionLS,
                                 fixed.ProductVersionMS, fixed.ProductVersionLS)
          == (0x10000, 0, 0x10000, 0), f"{name}: fixed file version")


def check_manifest(name, res):
    manifests = res.get((pefile.RESOURCE_TYPE["RT_MANIFEST"], 1))
    check(manifests is not None and len(manifests) == 1, f"{name}: no manifest with id 1")
    if not manifests:
        return
    root = ET.fromstring(manifests[0][1])
    asm1, asm3 = "{urn:schemas-microsoft-com:asm.v1}", "{urn:schemas-microsoft-com:asm.v3}"
    compat = "{urn:schemas-microsoft-com:compatibility.v1}"
    levels = [e.get("level") for e in root.iter(asm3 + "requestedExecutionLevel")]
    check(levels == ["asInvoker"], f"{name}: execution levels {levels}")
    awareness = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")]
    check(len(awareness) == 1 and awareness[0].split(",")[0].strip() == "PerMonitorV2",
          f"{name}: dpiAwareness {awareness}")
    aware = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")]
    check(aware == ["true/pm"], f"{name}: dpiAware {aware}")
    oses = [e.get("Id") for e in root.iter(compat + "supportedOS")]
    check(oses == [WINDOWS_10_AND_11], f"{name}: supportedOS {oses}")
    deps = [(e.get("name"), e.get("version"), e.get("publicKeyToken"))
            for d in root.iter(asm1 + "dependentAssembly") for e in d.iter(asm1 + "assemblyIdentity")]
    check(deps == [("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df")],
          f"{name}: dependencies {deps}")


def cmd_resources(setup, uninstaller):
    for name, path in (("setup", setup), ("uninstaller", uninstaller)):
        pe = pefile.PE(path)
        res = resources_of(pe)
        check_icons(name, res)
        check_version(name, pe, dict(COMMON_STRINGS, **PROGRAMS[name]))
        check_manifest(name, res)
        print(f"{name}: {len(res)} resources read back")


def cmd_imports(setup, uninstaller):
    for name, path in (("setup", setup), ("uninstaller", uninstaller)):
        pe = pefile.PE(path)
        static = sorted(e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
        delayed = sorted(e.dll.decode().lower() for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
        print(f"{name}: imports {', '.join(static)}; delay-loaded: {', '.join(delayed) or 'none'}")
        check(static, f"{name}: no import table read")
        outside = [d for d in static if d not in KNOWN_DLLS]
        check(not outside, f"{name}: imports DLLs that the loader may take from beside the "
                           f"program: {outside}")
        check(not pe.OPTIONAL_HEADER.DATA_DIRECTORY[
                  pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT"]].Size,
              f"{name}: bound imports")


def cmd_sizes(setup, uninstaller, payload):
    budget = 512 * KIB
    s, u, p = (os.path.getsize(x) for x in (setup, uninstaller, payload))
    own = s - u - p
    print(f"uninstaller {u} bytes ({u / KIB:.1f} KiB), budget {budget // KIB} KiB")
    print(f"setup {s} bytes = payload {p} + uninstaller image {u} + own {own} "
          f"({own / KIB:.1f} KiB), budget {budget // KIB} KiB")
    check(u < budget, f"uninstaller is {u} bytes, over {budget}")
    check(0 < own < budget, f"setup's own part is {own} bytes, over {budget}")


def cmd_icon(script, committed, scratch):
    os.makedirs(scratch, exist_ok=True)
    fresh = os.path.join(scratch, "velmora.ico")
    subprocess.run([sys.executable, script, fresh], check=True)
    with open(fresh, "rb") as a, open(committed, "rb") as b:
        check(a.read() == b.read(), f"{committed} is not what {script} draws: run it again")


def main():
    commands = {"resources": (cmd_resources, 2), "imports": (cmd_imports, 2),
                "sizes": (cmd_sizes, 3), "icon": (cmd_icon, 3)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) != 2 + commands[sys.argv[1]][1]:
        sys.exit(__doc__)
    commands[sys.argv[1]][0](*sys.argv[2:])
    for f in failures:
        print("FAIL:", f)
    print(f"{sys.argv[1]}: {'failed' if failures else 'ok'}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

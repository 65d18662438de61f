"""Runs the setup against NSIS and against the floor of this machine, alternating the
programs, and prints one table of medians and ratios. Nothing here can fail on a slow
machine: it measures and prints.

Called by script/bench, which builds the programs and the installers first.
"""
import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

LARGEST_ENTRY = 189_031_424
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def median(values):
    return statistics.median(values) if values else float("nan")


def wine_env(build):
    env = dict(os.environ)
    with open(os.path.join(build, "wine-env.sh")) as f:
        for line in f:
            if line.startswith("export "):
                name, value = line[len("export "):].strip().split("=", 1)
                env[name] = value.strip("'")
    return env


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Wine:
    def __init__(self, build):
        self.env = wine_env(build)
        users = os.path.join(self.env["WINEPREFIX"], "drive_c", "users")
        if not os.path.isdir(users):
            self.run(["wineboot", "-i"], plain=True)
            subprocess.run(["wineserver", "-w"], env=self.env)
        local = [p for p in glob.glob(os.path.join(users, "*", "AppData", "Local"))
                 if os.sep + "Public" + os.sep not in p]
        self.local = local[0]  # the prefix user's local application-data folder, Unix side
        self.local_win = "C:\\users\\" + local[0].split(os.sep)[-3] + "\\AppData\\Local"
        # A server that stays up between runs: each run then pays for its program only.
        subprocess.run(["wineserver", "-p"], env=self.env)

    def run(self, args, plain=False, check=True):
        cmd = args if plain else ["wine", *args]
        # Output through files, not pipes: Wine's services, started by the first program of
        # a fresh server, would inherit the pipes and keep them open after it ends.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            p = subprocess.run(cmd, env=self.env, stdout=out, stderr=err)
            out.seek(0)
            err.seek(0)
            p.stdout = out.read().decode(errors="replace")
            p.stderr = err.read().decode(errors="replace")
        if check and p.returncode != 0:
            raise SystemExit(f"bench: {' '.join(args)} ended with {p.returncode}: {p.stderr.strip()}")
        return p

    def timed(self, args):
        # Each program starts with the disk settled: the previous run's writes and the
        # removals in between are flushed outside the timing, whichever program ran before.
        os.sync()
        start = time.perf_counter()
        p = self.run(args)
        return time.perf_counter() - start, p.stdout

    def sampled(self, args):
        """Runs a program, sampling its memory; returns (peak resident, peak private) in bytes.

        Resident: the kernel's high-water mark of the process (wait4's ru_maxrss). Private:
        the largest anonymous resident size (RssAnon) seen in /proc every millisecond, i.e.
        memory of the process's own, not the mapped program image or shared libraries.
        """
        p = subprocess.Popen(["wine", *args], env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        peak_anon = 0
        status_path = f"/proc/{p.pid}/status"
        while True:
            pid, status, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            try:
                with open(status_path) as f:
                    m = re.search(r"RssAnon:\s+(\d+) kB", f.read())
                if m:
                    peak_anon = max(peak_anon, int(m.group(1)) * 1024)
            except OSError:
                pass
            time.sleep(0.001)
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            raise SystemExit(f"bench: {' '.join(args)} ended with {p.returncode}")
        return usage.ru_maxrss * 1024, peak_anon

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env)


def remove(path):
    shutil.rmtree(path, ignore_errors=True)


def timed_native(args):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def pack_section(a, rows):
    times = {"velpak": [], "makensis": [], "zip": []}
    archive = os.path.join(a.work, "full.velpak")
    zipped = os.path.abspath(os.path.join(a.work, "full.zip"))
    nsis_out = os.path.join(a.work, "pack-nsis-zlib.exe")
    nsi = os.path.join(a.work, "pack-nsis-zlib.nsi")
    with open(nsi, "w") as f:
        subprocess.run(["python3", os.path.join(a.here, "nsis_script.py"), "zlib", "VelmoraPack",
                        os.path.abspath(a.client), os.path.abspath(nsis_out)], stdout=f, check=True)
    for _ in range(a.pack_runs):
        times["velpak"].append(timed_native([a.velpak, "pack", a.client, archive]))
        times["makensis"].append(timed_native(["makensis", "-V1", nsi]))
        if os.path.exists(zipped):
            os.remove(zipped)
        start = time.perf_counter()
        subprocess.run(["zip", "-9", "-r", "-q", zipped, "."], cwd=a.client, check=True)
        times["zip"].append(time.perf_counter() - start)
    sizes = {"velpak": os.path.getsize(archive), "makensis": os.path.getsize(nsis_out),
             "zip": os.path.getsize(zipped)}
    rows.append(("Packing the client", None))
    for name, label in (("velpak", "velpak pack (all cores)"), ("makensis", "makensis, zlib"),
                        ("zip", "zip -9 -r")):
        rows.append((label, f"{median(times[name]):8.2f} s  {sizes[name]:>13,} bytes"))
    vp, mk, zp = (median(times[k]) for k in ("velpak", "makensis", "zip"))
    rows.append(("velpak / makensis zlib, time", f"{vp / mk:8.3f}   (target < 1)"))
    rows.append(("velpak / zip -9, time", f"{vp / zp:8.3f}"))
    rows.append(("velpak / zip -9, size", f"{sizes['velpak'] / sizes['zip']:8.3f}   (target <= 0.97)"))
    real_pe_section(a, rows)


# Real PE bytes beside the synthetic client: Wine's own Windows DLLs, the first ones by name
# up to the client's size. The client generator's code-like bytes are mostly literals, which
# leaves a near-optimal parser little to gain over zlib; real machine code is not like that.
WINE_PE_DIR = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"


def real_pe_section(a, rows):
    if not os.path.isdir(WINE_PE_DIR):
        return
    folder = os.path.join(a.work, "real-pe")
    wanted, total = [], 0
    for name in sorted(os.listdir(WINE_PE_DIR)):
        path = os.path.join(WINE_PE_DIR, name)
        if total >= 240_225_972 or not name.endswith(".dll") or not os.path.isfile(path):
            continue
        wanted.append(name)
        total += os.path.getsize(path)
    if sorted(os.listdir(folder) if os.path.isdir(folder) else []) != wanted:
        remove(folder)
        os.makedirs(folder)
        for name in wanted:
            shutil.copyfile(os.path.join(WINE_PE_DIR, name), os.path.join(folder, name))
    archive = os.path.join(a.work, "real-pe.velpak")
    zipped = os.path.abspath(os.path.join(a.work, "real-pe.zip"))
    vp = timed_native([a.velpak, "pack", folder, archive])
    if os.path.exists(zipped):
        os.remove(zipped)
    start = time.perf_counter()
    subprocess.run(["zip", "-9", "-r", "-q", zipped, "."], cwd=folder, check=True)
    zp = time.perf_counter() - start
    vs, zs = os.path.getsize(archive), os.path.getsize(zipped)
    rows.append((f"Packing real PE files ({len(wanted)} of Wine's DLLs, {total:,} bytes)", None))
    rows.append(("velpak pack (all cores)", f"{vp:8.2f} s  {vs:>13,} bytes  ({vs / total:.1%})"))
    rows.append(("zip -9 -r", f"{zp:8.2f} s  {zs:>13,} bytes"))
    rows.append(("velpak / zip -9, size", f"{vs / zs:8.3f}"))


def inflate_native(a):
    out = subprocess.run([a.inflate_bench, a.archive, str(a.runs)], check=True,
                         capture_output=True, text=True).stdout

    def seconds(label):
        return float(re.search(re.escape(label) + r"\s+median ([\d.]+) s", out).group(1))

    return seconds("extract_entry (ours)"), seconds("zlib"), seconds("libdeflate")


def install_section(a, rows):
    wine = Wine(a.build)
    setup = os.path.join(a.bin, "Velmora-Setup.exe")
    # Both removals run from outside the install folder, as each system arranges it.
    outside = os.path.abspath(os.path.join(a.work, "outside"))
    remove(outside)
    os.makedirs(outside)
    ours_remover = os.path.join(outside, "velmora-desinstaller.exe")
    shutil.copyfile(os.path.join(a.bin, "velmora-desinstaller.exe"), ours_remover)
    empty = os.path.join(a.bin, "bench_empty_program.exe")
    writer = os.path.join(a.bin, "bench_write_files.exe")

    ours_dir = os.path.join(wine.local, "Velmora")
    nsis = {  # name: (installer, folder name in LOCALAPPDATA)
        "lzma": (os.path.join(a.work, "nsis-lzma.exe"), "VelmoraNSISlzma"),
        "zlib": (os.path.join(a.work, "nsis-zlib.exe"), "VelmoraNSISzlib"),
    }
    write_dir = "VelmoraWrite"

    def clean():
        remove(ours_dir)
        for _, folder in nsis.values():
            remove(os.path.join(wine.local, folder))
        remove(os.path.join(wine.local, write_dir))

    def nsis_remove(kind):
        installer, folder = nsis[kind]
        name = "Uninstall " + folder + ".exe"
        copy = os.path.join(outside, name)
        shutil.copyfile(os.path.join(wine.local, folder, name), copy)
        # "_?=" runs the uninstaller where it is, as NSIS's own copy in the temp folder does.
        return wine.timed([copy, "/S", "_?=" + wine.local_win + "\\" + folder])[0]

    t = {k: [] for k in ("ours", "lzma", "zlib", "ours_rm", "lzma_rm", "zlib_rm", "empty", "write")}
    clean()
    for run in range(a.runs + 1):  # run 0 warms the page cache and the prefix
        sample = {}
        sample["ours"] = wine.timed([setup, "--silencieux"])[0]
        sample["ours_rm"] = wine.timed([ours_remover, "--silencieux"])[0]
        for kind in ("lzma", "zlib"):
            sample[kind] = wine.timed([nsis[kind][0], "/S"])[0]
            sample[kind + "_rm"] = nsis_remove(kind)
        sample["empty"] = wine.timed([empty])[0]
        out = wine.timed([writer, winpath(a.client), wine.local_win + "\\" + write_dir])[1]
        sample["write"] = float(re.search(r"([\d.]+) s", out).group(1))
        clean()
        if run > 0:
            for k, v in sample.items():
                t[k].append(v)
        print(f"  run {run}{' (warm-up)' if run == 0 else ''}: "
              + "  ".join(f"{k} {v:.3f}" for k, v in sample.items()), flush=True)

    peak_rss, peak_private = wine.sampled([setup, "--silencieux"])
    clean()
    wine.run(["reg", "delete", UNINSTALL_KEY + "\\Velmora", "/f"], check=False)
    wine.stop()

    ours_s, zlib_s, libdeflate_s = inflate_native(a)
    m = {k: median(v) for k, v in t.items()}
    limit = m["empty"] + zlib_s + m["write"]

    rows.append(("Silent install (240,225,972 bytes, 25 files)", None))
    rows.append(("ours, Velmora-Setup --silencieux", f"{m['ours']:8.3f} s"))
    rows.append(("NSIS /SOLID lzma, /S", f"{m['lzma']:8.3f} s"))
    rows.append(("NSIS zlib, /S", f"{m['zlib']:8.3f} s"))
    rows.append(("ours / NSIS lzma", f"{m['ours'] / m['lzma']:8.3f}   (target <= 0.2)"))
    rows.append(("ours / NSIS zlib", f"{m['ours'] / m['zlib']:8.3f}   (target <= 0.6)"))
    pairs_l = [o / n for o, n in zip(t["ours"], t["lzma"])]
    pairs_z = [o / n for o, n in zip(t["ours"], t["zlib"])]
    rows.append(("  each pair, ours / lzma", " ".join(f"{r:.3f}" for r in pairs_l)))
    rows.append(("  each pair, ours / zlib", " ".join(f"{r:.3f}" for r in pairs_z)))
    rows.append(("The floor, measured now", None))
    rows.append(("empty windowed program under Wine", f"{m['empty']:8.3f} s"))
    rows.append(("native inflate, zlib", f"{zlib_s:8.3f} s"))
    rows.append(("native inflate, libdeflate", f"{libdeflate_s:8.3f} s"))
    rows.append(("native inflate, ours (extract_entry)", f"{ours_s:8.3f} s   ({os.cpu_count()} cores)"))
    rows.append(("writing the 25 files under Wine", f"{m['write']:8.3f} s"))
    rows.append(("limit = start-up + zlib + write", f"{limit:8.3f} s"))
    rows.append(("ours / limit", f"{m['ours'] / limit:8.3f}   (target <= 1.2)"))
    rows.append(("Silent removal", None))
    rows.append(("ours, velmora-desinstaller --silencieux", f"{m['ours_rm']:8.3f} s"))
    rows.append(("NSIS uninstaller /S (lzma install)", f"{m['lzma_rm']:8.3f} s"))
    rows.append(("NSIS uninstaller /S (zlib install)", f"{m['zlib_rm']:8.3f} s"))
    rows.append(("ours / NSIS", f"{m['ours_rm'] / m['lzma_rm']:8.3f}   (target <= 1.0)"))
    pairs_r = [o / n for o, n in zip(t["ours_rm"], t["lzma_rm"])]
    rows.append(("  each pair, ours / NSIS", " ".join(f"{r:.3f}" for r in pairs_r)))
    rows.append(("Peak memory of the silent setup", None))
    rows.append(("resident (high-water mark)", f"{peak_rss:>13,} bytes"))
    rows.append(("private (anonymous resident)", f"{peak_private:>13,} bytes"))
    rows.append(("largest entry + 32 MiB", f"{LARGEST_ENTRY + (32 << 20):>13,} bytes"))
    rows.append(("private / (largest entry + 32 MiB)",
                 f"{peak_private / (LARGEST_ENTRY + (32 << 20)):8.3f}   (target <= 1)"))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--client", required=True)
    p.add_argument("--archive", required=True)
    p.add_argument("--velpak", required=True)
    p.add_argument("--inflate-bench", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--pack-runs", type=int, default=1)
    p.add_argument("--skip-pack", action="store_true")
    p.add_argument("--sample", default="engine")
    a = p.parse_args()
    a.here = os.path.dirname(os.path.abspath(__file__))

    rows = []
    print(f"install and removal: 1 warm-up + {a.runs} counted runs, alternated", flush=True)
    install_section(a, rows)
    if not a.skip_pack:
        print(f"packing: {a.pack_runs} run(s) each", flush=True)
        pack_section(a, rows)

    with open("/proc/cpuinfo") as f:
        cpu = re.search(r"model name\s*:\s*(.*)", f.read()).group(1)
    print()
    print(f"processor: {cpu}, {os.cpu_count()} cores; load average before the table: "
          + open("/proc/loadavg").read().split()[0])
    print("sample client: " + {
        "engine": "machine code and data files from Debian's build of the engine, the rest generated",
        "generated": "the generator's own code-like, text and random bytes"}[a.sample])
    for label, value in rows:
        if value is None:
            print(f"\n{label}")
        else:
            print(f"  {label:<42} {value}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Unpacking benchmark: tirvalen-unpack against unzip, bsdtar, 7z and Python's
zipfile on a generated payload, plus the limit of inflating every entry on one
core without writing (tirvalen-inflate-bench).

Two modes. "plain": every tool as it is. "scanner": tirvalen-unpack and
bsdtar with every close() of a file they wrote made --close-delay-ms longer
(LD_PRELOAD of tirvalen-close-delay.so), as an on-access scanner on Windows
makes each close of a new file wait; inflate alone beside them as the limit.

The floor is what this machine cannot beat: max(D / cores, Dmax, W), with D
libdeflate decoding every entry whole with its CRC-32 on one core, Dmax the
longest single entry of that, both from tirvalen-floor-bench run in every
round, and W tirvalen-unpack itself writing a stored copy of the same archive
("stored copy", one more command of the plain rounds); cores is this
machine's, at most 4 (the workers). The floor lets decoding and writing
overlap for free; on few cores they compete for them, so the bench also
prints an estimate of the work on the cores, (D + the processor time of W)
/ cores. It is an estimate, not a bound: igzip streams some entries faster
than libdeflate's D counts them, and W's processor time includes mapping a
larger (stored) archive. Each unpacking is also given as a
multiple of the floor. --baseline BUILD adds the tirvalen-unpack of another
build folder ("baseline") to the same interleaved rounds, for a before and
after of one run.

Every tool unpacks into a fresh folder (removed and made again before each
run, outside the timing). Rounds are interleaved: each round is one
hyperfine call over all commands of a mode, in a rotated order, and the
medians are taken over the runs of all rounds. Peak memory is the maximum
resident set size of one more run of each command. The load average is
printed before and after each table: other work on the machine shows there.

    bench/run_bench.py [--scale 1 4 16] [--mode plain scanner] [--rounds 5] [--runs 3] [--close-delay-ms 20]
                       [--baseline BUILD]

Goals: at scales 1 and 4 at most 0.45 x inflate alone (zlib, one core) and
0.40 x bsdtar; at every scale at most 1.25 x the floor and a peak memory
within the archive's size plus 24 MiB; in scanner mode at scale 1 at most
inflate alone + 0.3 s.

Builds the release tools first (preset native-release, in build/native-release
unless --build says otherwise). Needs hyperfine, unzip, bsdtar and 7z
(scripts/install-deps.sh --bench installs them).
"""

import argparse
import filecmp
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1 << 20
PYTHON_UNZIP = "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"


TOOLS = ("tirvalen-unpack", "tirvalen-inflate-bench", "tirvalen-floor-bench", "tirvalen-close-delay")
# The workers of tirvalen-unpack: one per core, 2 to 4.
CORES = max(1, min(os.cpu_count() or 1, 4))


def build_tools(build):
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", "native-release", "-B", build], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", *TOOLS, "-j2"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def payload(work, scale):
    path = os.path.join(work, f"payload-s{scale}.zip")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_payload.py"), path, "--scale", str(scale)],
                       check=True)
    return path


def stored_copy(archive):
    """The same entries, names and attributes, stored instead of deflated."""
    path = archive[:-len(".zip")] + "-stored.zip"
    if not os.path.exists(path):
        with zipfile.ZipFile(archive) as source, zipfile.ZipFile(path, "w", compression=zipfile.ZIP_STORED) as copy:
            for info in source.infolist():
                stored = zipfile.ZipInfo(info.filename, date_time=info.date_time)
                stored.compress_type = zipfile.ZIP_STORED
                stored.create_system = info.create_system
                stored.external_attr = info.external_attr
                copy.writestr(stored, source.read(info))
    return path


def decode_floor(args, archive):
    """(D, Dmax) of one run of tirvalen-floor-bench, in seconds."""
    tool = os.path.join(args.build, "tools", "tirvalen-floor-bench")
    result = subprocess.run([tool, archive, str(args.runs)], check=True, stdout=subprocess.PIPE, text=True)
    figures = json.loads(result.stdout)
    return figures["all"], figures["longest"]


def commands(args, archive, out, mode):
    """name -> (argv, destination folder or None)"""
    unpack = os.path.join(args.build, "tools", "tirvalen-unpack")
    inflate = os.path.join(args.build, "tools", "tirvalen-inflate-bench")
    names = ("tirvalen-unpack", "baseline", "stored copy", "bsdtar", "7z", "python", "unzip")
    dest = {name: os.path.join(out, name.replace(" ", "-")) for name in names}
    mine = {"tirvalen-unpack": unpack}
    if args.baseline:
        mine["baseline"] = os.path.join(args.baseline, "tools", "tirvalen-unpack")
    if mode == "scanner":
        shim = os.path.join(args.build, "tools", "tirvalen-close-delay.so")
        delayed = ["env", f"LD_PRELOAD={shim}", f"TIRVALEN_CLOSE_DELAY_MS={args.close_delay_ms}"]
        cmds = {name: (delayed + [tool, archive, dest[name]], dest[name]) for name, tool in mine.items()}
        cmds["bsdtar"] = (delayed + ["bsdtar", "-xf", archive, "-C", dest["bsdtar"]], dest["bsdtar"])
        cmds["inflate only"] = ([inflate, archive], None)
        return cmds
    cmds = {name: ([tool, archive, dest[name]], dest[name]) for name, tool in mine.items()}
    cmds["stored copy"] = ([unpack, stored_copy(archive), dest["stored copy"]], dest["stored copy"])
    return cmds | {
        "bsdtar": (["bsdtar", "-xf", archive, "-C", dest["bsdtar"]], dest["bsdtar"]),
        "7z": (["7z", "x", "-y", "-bso0", "-bsp0", "-o" + dest["7z"], archive], dest["7z"]),
        "python": ([sys.executable, "-c", PYTHON_UNZIP, archive, dest["python"]], dest["python"]),
        "unzip": (["unzip", "-q", "-o", archive, "-d", dest["unzip"]], dest["unzip"]),
        "inflate only": ([inflate, archive], None),
    }


def quote(argv):
    return " ".join("'" + a.replace("'", "'\\''") + "'" if any(c in a for c in " ;'\"") else a for a in argv)


def fresh(folder):
    if folder is None:
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def prepare_command(folder):
    if folder is None:
        return "true"
    return quote(["sh", "-c", f"rm -rf {quote([folder])} && mkdir -p {quote([folder])}"])


def run_round(cmds, order, runs, warmup, export):
    args = ["hyperfine", "-N", "--style", "none", "--runs", str(runs), "--warmup", str(warmup),
            "--export-json", export]
    for name in order:
        args += ["--prepare", prepare_command(cmds[name][1])]
    for name in order:
        args += ["-n", name, quote(cmds[name][0])]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    with open(export) as f:
        return {r["command"]: (r["times"], r["user"] + r["system"]) for r in json.load(f)["results"]}


def peak_memory_kib(argv, folder):
    """Maximum resident set size of one run, in KiB."""
    fresh(folder)
    if os.path.exists("/usr/bin/time"):
        result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, check=True)
        return int(result.stderr.strip().splitlines()[-1])
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    return max(before, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)


def same_trees(a, b):
    compare = filecmp.dircmp(a, b)
    if compare.left_only or compare.right_only or compare.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, compare.common_files, shallow=False)
    return not mismatch and not errors and all(same_trees(os.path.join(a, d), os.path.join(b, d))
                                               for d in compare.common_dirs)


def load_average():
    return "{:.2f} {:.2f} {:.2f}".format(*os.getloadavg())


def goals_of(mode, scale, median, memory, archive_size, identical, floor):
    unpack = median["tirvalen-unpack"]
    limit = archive_size / MIB + 24
    within_memory = (f"peak memory <= archive + 24 MiB ({limit:.1f} MiB)", memory["tirvalen-unpack"] / 1024 <= limit)
    if mode == "scanner":
        goals = [within_memory]
        if scale == 1:
            goals.append(("time <= inflate only + 0.3 s", unpack <= median["inflate only"] + 0.3))
        return goals + [("same files as bsdtar", identical)]
    goals = [("time <= 1.25 x floor", unpack <= 1.25 * floor), within_memory, ("same files as bsdtar", identical)]
    if scale in (1, 4):
        goals = [
            ("time <= 0.45 x inflate only", unpack <= 0.45 * median["inflate only"]),
            ("time <= 0.40 x bsdtar", unpack <= 0.40 * median["bsdtar"]),
        ] + goals
    return goals


def bench_scale(args, scale, mode):
    archive = payload(args.work, scale)
    archive_size = os.path.getsize(archive)
    out = tempfile.mkdtemp(prefix="tirvalen-bench-", dir=args.work)
    cmds = commands(args, archive, out, mode)
    names = list(cmds)
    times = {name: [] for name in names}
    cpu_seconds = {name: [] for name in names}  # user + system, the mean of each round
    decoding = []  # (D, Dmax) of each round
    load_before = load_average()
    for round_index in range(args.rounds):
        shift = round_index % len(names)
        order = names[shift:] + names[:shift]
        export = os.path.join(out, "round.json")
        for name, (samples, cpu) in run_round(cmds, order, args.runs, 1 if round_index == 0 else 0, export).items():
            times[name].extend(samples)
            cpu_seconds[name].append(cpu)
        if mode == "plain":
            decoding.append(decode_floor(args, archive))
    memory = {name: peak_memory_kib(argv, folder) for name, (argv, folder) in cmds.items()}
    load_after = load_average()

    # The tool must unpack what the peers unpack.
    fresh(cmds["bsdtar"][1])
    subprocess.run(cmds["bsdtar"][0], check=True)
    fresh(cmds["tirvalen-unpack"][1])
    subprocess.run(cmds["tirvalen-unpack"][0], check=True, stdout=subprocess.DEVNULL)
    identical = same_trees(cmds["bsdtar"][1], cmds["tirvalen-unpack"][1])
    shutil.rmtree(out, ignore_errors=True)

    median = {name: statistics.median(samples) for name, samples in times.items()}
    floor = None
    if decoding:
        all_entries = statistics.median(d for d, _ in decoding)
        longest = statistics.median(m for _, m in decoding)
        floor = max(all_entries / CORES, longest, median["stored copy"])
    delay = f", {args.close_delay_ms} ms per close of a written file" if mode == "scanner" else ""
    print(f"\nscale {scale}, {mode}{delay}: {archive} ({archive_size / MIB:.1f} MiB), "
          f"{args.rounds} rounds x {args.runs} runs per command; load average {load_before} before, "
          f"{load_after} after")
    if floor is not None:
        print(f"floor {floor:.3f} s = max(D / {CORES} = {all_entries / CORES:.3f}, Dmax = {longest:.3f}, "
              f"W = {median['stored copy']:.3f}); D = {all_entries:.3f} s")
        # Decoding and writing share the cores: with the processor time the
        # stored copy spends writing, about this long is work for them.
        writing = statistics.median(cpu_seconds["stored copy"])
        work = (all_entries + writing) / CORES
        print(f"work on the cores {work:.3f} s = (D + CPU of W = {writing:.3f}) / {CORES} "
              f"= {work / floor:.2f} x floor; tirvalen-unpack's own CPU "
              f"{statistics.median(cpu_seconds['tirvalen-unpack']):.3f} s")
    floor_column = f"{'/ floor':>9}" if floor is not None else ""
    print(f"{'command':<16}{'median s':>10}{'min s':>9}{'/ bsdtar':>10}{'/ inflate':>11}{floor_column}{'peak MiB':>10}")
    for name in names:
        ratio = f"{median[name] / floor:>9.2f}" if floor is not None else ""
        print(f"{name:<16}{median[name]:>10.3f}{min(times[name]):>9.3f}{median[name] / median['bsdtar']:>10.2f}"
              f"{median[name] / median['inflate only']:>11.2f}{ratio}{memory[name] / 1024:>10.1f}")
    goals = goals_of(mode, scale, median, memory, archive_size, identical, floor)
    for text, met in goals:
        print(f"  {'met ' if met else 'MISSED'}  {text}")
    return all(met for _, met in goals)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scale", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--mode", nargs="+", choices=("plain", "scanner"), default=["plain", "scanner"])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--close-delay-ms", type=int, default=20, help="scanner mode: extra time per close")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "native-release"))
    parser.add_argument("--baseline", help="a build folder whose tirvalen-unpack runs beside, as \"baseline\"")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--no-build", action="store_true", help="use the tools already in --build")
    args = parser.parse_args()
    for tool in ("hyperfine", "unzip", "bsdtar", "7z"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed (scripts/install-deps.sh --bench installs it)")
    os.makedirs(args.work, exist_ok=True)
    if not args.no_build:
        build_tools(args.build)
    met = [bench_scale(args, scale, mode) for mode in args.mode for scale in args.scale]
    sys.exit(0 if all(met) else 1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How the cost of zentrova-cli grows with the store, against the floor of what any program must
do with the same file, whole processes timed in alternating runs (A B A B ...):

  list          against  store_floor read     (read the store file)
  otp (counter) against  store_floor replace  (read it, then replace it durably)

for stores of 10, 100, 1,000 and 5,000 counter tokens; with each pair the medians, the ratio of
medians, the spread (quartiles of the pairwise ratios) and the minor page faults of both sides.
Then the desktop program's time to its first paint over 5,000 tokens against 100 (offscreen).

  bench/store_scaling.py BUILD_DIR [--runs N] [--sizes 10,100,1000,5000] [--no-desktop]

Builds nothing of the project: BUILD_DIR holds zentrova-cli (and zentrova for the desktop
figure); a Release build gives figures that mean something. Needs cc for the floor program.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SECRET_BASE32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"  # RFC 4226's test key


def run_once(command, env):
    """Wall seconds and minor page faults of one whole process."""
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, env,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(map(str, command))} failed with {status}")
    return wall, usage.ru_minflt


def alternate(a, b, runs, env, warmup=3):
    for _ in range(warmup):
        run_once(a, env)
        run_once(b, env)
    times_a, times_b, faults_a, faults_b = [], [], [], []
    for i in range(runs):
        pair = [(a, times_a, faults_a), (b, times_b, faults_b)]
        if i % 2:  # swap the order every other run, so a drifting load falls on both sides
            pair.reverse()
        for command, times, faults in pair:
            wall, minflt = run_once(command, env)
            times.append(wall)
            faults.append(minflt)
    return times_a, times_b, faults_a, faults_b


def spread(ratios):
    q = statistics.quantiles(ratios, n=4)
    return f"{q[0]:.2f}-{q[2]:.2f}"


def make_store(cli, home, count, env):
    home.mkdir(mode=0o700)
    links = "".join(f"otpauth://hotp/Bench:user{i}?secret={SECRET_BASE32}&issuer=Bench"
                    f"{i // 1000}&counter=0\n" for i in range(count))
    subprocess.run([cli, "add-link"], input=links.encode(), env=env, check=True,
                   stdout=subprocess.DEVNULL)
    store = home / "zentrova5.dat"
    listed = subprocess.run([cli, "list"], env=env, check=True, capture_output=True).stdout
    if listed.count(b"\n") != count:
        raise SystemExit(f"the store does not hold {count} tokens")
    return store


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=60)
    parser.add_argument("--sizes", default="10,100,1000,5000")
    parser.add_argument("--no-desktop", action="store_true")
    args = parser.parse_args()
    build = args.build_dir.resolve()
    cli = str(build / "zentrova-cli")
    sizes = [int(s) for s in args.sizes.split(",")]

    with tempfile.TemporaryDirectory(prefix="zentrova-scaling.") as scratch:
        work = pathlib.Path(scratch)
        floor = str(work / "store_floor")
        subprocess.run(["cc", "-O2", "-o", floor, str(HERE / "store_floor.c")], check=True)
        env = dict(os.environ, XDG_CONFIG_HOME=str(work / "config"))
        print(f"load before: {open('/proc/loadavg').read().split()[:3]}, {os.cpu_count()} cores,"
              f" {args.runs} alternating runs per pair")
        print(f"{'tokens':>6} {'command':<14} {'ours ms':>8} {'floor ms':>8} {'ratio':>6} "
              f"{'spread':>10} {'faults ours/floor':>18}")
        homes = {}
        for count in sizes:
            home = work / f"home{count}"
            env_n = dict(env, ZENTROVA_HOME=str(home))
            store = make_store(cli, home, count, env_n)
            homes[count] = home
            pairs = [("list", [cli, "list"], [floor, "read", str(store)]),
                     ("otp (counter)", [cli, "otp", str(count // 2)],
                      [floor, "replace", str(store)])]
            for name, ours, theirs in pairs:
                ta, tb, fa, fb = alternate(ours, theirs, args.runs, env_n)
                ratios = [x / y for x, y in zip(ta, tb)]
                print(f"{count:>6} {name:<14} {statistics.median(ta) * 1e3:8.2f} "
                      f"{statistics.median(tb) * 1e3:8.2f} "
                      f"{statistics.median(ta) / statistics.median(tb):6.2f} "
                      f"{spread(ratios):>10} "
                      f"{statistics.median(fa):>8.0f}/{statistics.median(fb):<8.0f}")

        program = build / "zentrova"
        if not args.no_desktop and program.exists() and 100 in homes and max(sizes) > 100:
            big = max(sizes)
            desktop_env = dict(env, QT_QPA_PLATFORM="offscreen", ZENTROVA_EXIT_AFTER_FIRST_PAINT="1",
                               XDG_RUNTIME_DIR=str(work / "runtime"))
            (work / "runtime").mkdir(mode=0o700)
            # Two copies of the program cannot run at once, so they take turns as well.
            small = [str(program)]
            times = {100: [], big: []}
            for i in range(args.runs // 2 + 3):
                order = [100, big] if i % 2 == 0 else [big, 100]
                for count in order:
                    wall, _ = run_once(small, dict(desktop_env, ZENTROVA_HOME=str(homes[count])))
                    if i >= 3:
                        times[count].append(wall)
            ratio = statistics.median(times[big]) / statistics.median(times[100])
            print(f"desktop first paint (offscreen): {big} tokens "
                  f"{statistics.median(times[big]) * 1e3:.1f} ms, 100 tokens "
                  f"{statistics.median(times[100]) * 1e3:.1f} ms, ratio {ratio:.2f}")
        print(f"load after: {open('/proc/loadavg').read().split()[:3]}")


if __name__ == "__main__":
    sys.exit(main())

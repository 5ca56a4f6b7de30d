#!/usr/bin/env python3
"""How the cost of zentrova-cli grows with the store, against the bound of the work the store
requires and the floor of what any program must do with the same file, whole processes timed in
alternating runs (A B C A B C ..., the order turned at every round):

  list          against  store_bound list   (read, verifier, tag check, the listed fields of
                                             every frame deciphered: bench/store_bound.cpp)
                and      store_floor read   (read the store file)
  otp (counter) against  store_bound otp N  (lock, the same reading, the token's value, every
                                             frame deciphered and enciphered again under a fresh
                                             key, the tag, the durable replace)
                and      store_floor replace  (read it, then replace it durably)

for stores of 10, 100, 1,000 and 5,000 counter tokens; with each the medians, the ratios of
medians against the bound and the floor, the spread of the pairwise ratios against the bound
(quartiles) and the minor page faults.
Then the desktop program's time to its first paint over 5,000 tokens against 100, on an X server
of its own (Xvfb) when there is one, else offscreen.

  bench/store_scaling.py BUILD_DIR [--runs N] [--sizes 10,100,1000,5000] [--no-desktop]
                         [--offscreen]

Builds nothing of the project: BUILD_DIR holds zentrova-cli, bench/store_bound (configured with
ZENTROVA_BUILD_BENCH) and zentrova for the desktop figure; a Release build gives figures that mean
something. Needs cc for the floor program.
"""
import argparse
import os
import pathlib
import shutil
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


def alternate(commands, runs, env, warmup=3):
    """Times and faults of each command, the order turned by one at every round so that a
    drifting load falls on every side alike."""
    for _ in range(warmup):
        for command in commands:
            run_once(command, env)
    times = [[] for _ in commands]
    faults = [[] for _ in commands]
    for i in range(runs):
        for k in range(len(commands)):
            j = (k + i) % len(commands)
            wall, minflt = run_once(commands[j], env)
            times[j].append(wall)
            faults[j].append(minflt)
    return times, faults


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


def start_xvfb():
    """An X server of this run's own on a free display: (process, ":N"), or None without Xvfb."""
    if not shutil.which("Xvfb"):
        return None
    read_end, write_end = os.pipe()
    # -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        server.kill()
        server.wait()
        return None
    return server, f":{number}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=60)
    parser.add_argument("--sizes", default="10,100,1000,5000")
    parser.add_argument("--no-desktop", action="store_true")
    parser.add_argument("--offscreen", action="store_true",
                        help="paint offscreen even where Xvfb is installed")
    args = parser.parse_args()
    build = args.build_dir.resolve()
    cli = str(build / "zentrova-cli")
    bound = str(build / "bench" / "store_bound")
    if not os.access(bound, os.X_OK):
        raise SystemExit(f"{bound} is missing: configure BUILD_DIR with -DZENTROVA_BUILD_BENCH=ON")
    sizes = [int(s) for s in args.sizes.split(",")]

    with tempfile.TemporaryDirectory(prefix="zentrova-scaling.") as scratch:
        work = pathlib.Path(scratch)
        floor = str(work / "store_floor")
        subprocess.run(["cc", "-O2", "-o", floor, str(HERE / "store_floor.c")], check=True)
        env = dict(os.environ, XDG_CONFIG_HOME=str(work / "config"))
        print(f"load before: {open('/proc/loadavg').read().split()[:3]}, {os.cpu_count()} cores,"
              f" {args.runs} alternating runs per pair")
        print(f"{'tokens':>6} {'command':<14} {'ours ms':>8} {'bound ms':>8} {'floor ms':>8} "
              f"{'/bound':>6} {'spread':>10} {'/floor':>6} {'faults ours/bound/floor':>24}")
        homes = {}
        for count in sizes:
            home = work / f"home{count}"
            env_n = dict(env, ZENTROVA_HOME=str(home))
            store = make_store(cli, home, count, env_n)
            homes[count] = home
            middle = str(count // 2)
            pairs = [("list", [cli, "list"], [bound, "list"], [floor, "read", str(store)]),
                     ("otp (counter)", [cli, "otp", middle], [bound, "otp", middle],
                      [floor, "replace", str(store)])]
            for name, ours, yardstick, least in pairs:
                (ta, tb, tc), (fa, fb, fc) = alternate([ours, yardstick, least], args.runs, env_n)
                ratios = [x / y for x, y in zip(ta, tb)]
                ma, mb, mc = (statistics.median(t) for t in (ta, tb, tc))
                print(f"{count:>6} {name:<14} {ma * 1e3:8.2f} {mb * 1e3:8.2f} {mc * 1e3:8.2f} "
                      f"{ma / mb:6.2f} {spread(ratios):>10} {ma / mc:6.2f} "
                      f"{statistics.median(fa):>8.0f}/{statistics.median(fb):.0f}/"
                      f"{statistics.median(fc):.0f}")

        program = build / "zentrova"
        if not args.no_desktop and program.exists() and 100 in homes and max(sizes) > 100:
            big = max(sizes)
            desktop_env = dict(env, QT_QPA_PLATFORM="offscreen", ZENTROVA_EXIT_AFTER_FIRST_PAINT="1",
                               XDG_RUNTIME_DIR=str(work / "runtime"))
            (work / "runtime").mkdir(mode=0o700)
            xvfb = None if args.offscreen else start_xvfb()
            if xvfb:
                desktop_env.update(QT_QPA_PLATFORM="xcb", DISPLAY=xvfb[1])
            # Two copies of the program cannot run at once, so they take turns as well.
            small = [str(program)]
            times = {100: [], big: []}
            for i in range(args.runs // 2 + 3):
                order = [100, big] if i % 2 == 0 else [big, 100]
                for count in order:
                    wall, _ = run_once(small, dict(desktop_env, ZENTROVA_HOME=str(homes[count])))
                    if i >= 3:
                        times[count].append(wall)
            if xvfb:
                xvfb[0].terminate()
                xvfb[0].wait()
            ratio = statistics.median(times[big]) / statistics.median(times[100])
            where = f"Xvfb {xvfb[1]}" if xvfb else "offscreen"
            print(f"desktop first paint ({where}): {big} tokens "
                  f"{statistics.median(times[big]) * 1e3:.1f} ms, 100 tokens "
                  f"{statistics.median(times[100]) * 1e3:.1f} ms, ratio {ratio:.2f}")
        print(f"load after: {open('/proc/loadavg').read().split()[:3]}")


if __name__ == "__main__":
    sys.exit(main())

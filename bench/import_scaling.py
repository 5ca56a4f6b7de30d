#!/usr/bin/env python3
"""How an import grows with the file and the store, on whole zentrova-cli runs.

  dry-run   `import --dry-run` of a file of N otpauth:// links into an empty store, N from
            10,000 to 80,000: every entry judged against the store and the entries before it
  import    1,000 new links into a store of 1,000 tokens (and 2,000 into 2,000), each run on a
            fresh copy of the store; meanwhile another program's `label` must not find the
            store busy (the lock is held only for adding and saving, not for judging)

Medians of RUNS runs: wall time, processor time of the child, its peak resident memory. Growth is
linear when the time per entry stays flat as N doubles.

  bench/import_scaling.py BUILD_DIR [--runs N]
"""
import argparse
import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def links(count, start=0):
    lines = []
    for i in range(start, start + count):
        secret = base64.b32encode(i.to_bytes(4, "big") + b"scaling key 16").decode().rstrip("=")
        lines.append(f"otpauth://totp/Bench%20{i}:user{i}@example.org?secret={secret}&issuer=Bench")
    return "\n".join(lines) + "\n"


def measured(cli, args, env):
    """run() in a child Python, so that the peak memory is this run's alone."""
    code = ("import resource,subprocess,sys,time;"
            "s=time.perf_counter();"
            "r=subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL);"
            "w=time.perf_counter()-s;u=resource.getrusage(resource.RUSAGE_CHILDREN);"
            "print(w,u.ru_utime+u.ru_stime,u.ru_maxrss/1024,r.returncode)")
    out = subprocess.run([sys.executable, "-c", code, cli] + args, env=env, check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1]), float(out[2]), int(out[3])


def environment(work, data):
    env = dict(os.environ)
    env.update({"ZENTROVA_HOME": data, "XDG_CONFIG_HOME": os.path.join(work, "config"),
                "HOME": os.path.join(work, "home"), "XDG_DATA_HOME": ""})
    return env


def report(name, samples, entries):
    wall = statistics.median(s[0] for s in samples)
    cpu = statistics.median(s[1] for s in samples)
    rss = statistics.median(s[2] for s in samples)
    print(f"{name:34s} {wall:8.3f} s wall {cpu:8.3f} s cpu {1e6 * wall / entries:8.1f} us/entry "
          f"{rss:8.1f} MiB peak", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--runs", type=int, default=5)
    options = parser.parse_args()
    cli = os.path.join(os.path.abspath(options.build_dir), "zentrova-cli")
    work = tempfile.mkdtemp(prefix="zentrova-import-scaling-")
    try:
        print("== import --dry-run of N links into an empty store")
        for count in (10_000, 20_000, 40_000, 80_000):
            path = os.path.join(work, f"links-{count}.txt")
            with open(path, "w") as file:
                file.write(links(count))
            env = environment(work, os.path.join(work, "empty"))
            samples = [measured(cli, ["import", "--dry-run", path], env)
                       for _ in range(options.runs)]
            assert all(s[3] == 0 for s in samples), samples
            report(f"dry-run {count:,} links", samples, count)

        print("== import of N new links into a store of N tokens; another program's label meanwhile")
        for count in (1_000, 2_000):
            seed = os.path.join(work, f"seed-{count}")
            base = os.path.join(work, f"base-{count}.txt")
            more = os.path.join(work, f"more-{count}.txt")
            with open(base, "w") as file:
                file.write(links(count))
            with open(more, "w") as file:
                file.write(links(count, start=1_000_000))
            subprocess.run([cli, "import", base], env=environment(work, seed), check=True,
                           stdout=subprocess.DEVNULL)
            samples = []
            busy = 0
            labels = 0
            for _ in range(options.runs):
                data = os.path.join(work, "store")
                shutil.rmtree(data, ignore_errors=True)
                shutil.copytree(seed, data)
                env = environment(work, data)
                stop = threading.Event()

                def relabel():
                    nonlocal busy, labels
                    while not stop.is_set():
                        done = subprocess.run([cli, "label", "0", "relabelled"], env=env,
                                              capture_output=True, text=True, check=False)
                        labels += 1
                        busy += "busy" in done.stderr

                thread = threading.Thread(target=relabel)
                thread.start()
                samples.append(measured(cli, ["import", more], env))
                stop.set()
                thread.join()
            assert all(s[3] == 0 for s in samples), samples
            report(f"import {count:,} into {count:,}", samples, count)
            print(f"  another program's label during the imports: {labels} runs, {busy} busy")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

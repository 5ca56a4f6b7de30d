#!/usr/bin/env python3
"""The protected store form against the original one, whole processes:

1. Time to open: `zentrova-cli list` (the PIN from a secrets file) on stores of 10, 100 and
   1,000 tokens in the original form, protected with the key file, and (with --tpm, on a swtpm
   started here) protected by the TPM; alternating runs, medians, the ratio to the original form
   and the peak resident memory.
2. Offline cost of one PIN guess, for someone holding the store file (and, for the key-file form,
   the key file): the original form's SHA-1, Blowfish key schedule and verifier, and one Argon2id
   at the header's cost, each in CPU seconds and memory, and the guesses per core-second this
   gives. The TPM form cannot be guessed off the chip; on it the chip's lockout allows the number
   of tries it reports.

  bench/protected_store.py BUILD_DIR [--runs N] [--sizes 10,100,1000] [--tpm]

Builds nothing: BUILD_DIR holds zentrova-cli. Needs python3-argon2 and python3-cryptography.
"""
import argparse
import os
import pathlib
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

from argon2.low_level import Type, hash_secret_raw

warnings.simplefilter("ignore")
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

PIN = "2468-bench"
SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"


def run(command, env, stdin=None):
    result = subprocess.run(command, env=env, input=stdin, capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed: {result.stderr}")
    return result.stdout


def run_once(command, env):
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, env,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(command)} failed")
    return wall, usage.ru_maxrss


def free_port_pair():
    for _ in range(50):
        with socket.socket() as first:
            first.bind(("127.0.0.1", 0))
            port = first.getsockname()[1]
            with socket.socket() as second:
                try:
                    second.bind(("127.0.0.1", port + 1))
                except OSError:
                    continue
                return port
    raise SystemExit("no free ports")


def make_store(cli, root, name, size, protect, extra_env):
    home = root / name
    env = dict(os.environ, ZENTROVA_HOME=str(home / "data"), HOME=str(home / "home"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_STATE_HOME="", **extra_env)
    pin_file = home / "pin"
    home.mkdir(parents=True)
    pin_file.write_text(PIN + "\n")
    pin_file.chmod(0o600)
    run([cli, "change-pin"], env, f"{PIN}\n{PIN}\n")
    links = "".join(f"otpauth://hotp/Bench:user{i}?secret={SECRET}&counter=1\n" for i in range(size))
    run([cli, "--secrets-file", str(pin_file), "add-link"], env, links)
    if protect:
        run([cli, "protect"] + (["--key-file"] if protect == "key file" else []), env,
            f"{PIN}\n{PIN}\n{PIN}\n")
    return [cli, "--secrets-file", str(pin_file), "list"], env


def guess_costs():
    """CPU seconds and memory of one offline guess in each form."""
    def cpu():
        return resource.getrusage(resource.RUSAGE_SELF).ru_utime + \
            resource.getrusage(resource.RUSAGE_SELF).ru_stime
    import hashlib
    device = bytes(20)
    message = hashlib.md5(b"ZENTROVADB\0").digest()
    n = 2000
    start = cpu()
    for i in range(n):
        key = hashlib.sha1(str(i).encode() + device).digest()
        enc = Cipher(algorithms.Blowfish(key), modes.CBC(bytes(8))).encryptor()
        hashlib.sha1((enc.update(message + bytes([8]) * 8) + enc.finalize())[:16]).digest()
    original = (cpu() - start) / n
    runs = 5
    start = cpu()
    rss_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for i in range(runs):
        hash_secret_raw(str(i).encode(), bytes(32), 3, 65536, 1, 32, Type.ID)
    argon = (cpu() - start) / runs
    rss_after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    return original, argon, max(rss_after - rss_before, 65536)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--sizes", default="10,100,1000")
    parser.add_argument("--tpm", action="store_true", help="also the TPM form, on a swtpm")
    args = parser.parse_args()
    cli = str(args.build.resolve() / "zentrova-cli")
    root = pathlib.Path(tempfile.mkdtemp(prefix="zentrova-protect-bench-"))
    swtpm = None
    forms = [("original", None, {}), ("key file", "key file", {})]
    try:
        if args.tpm:
            port = free_port_pair()
            (root / "tpm").mkdir()
            swtpm = subprocess.Popen(
                ["swtpm", "socket", "--tpm2", "--server", f"type=tcp,port={port}", "--ctrl",
                 f"type=tcp,port={port + 1}", "--flags", "not-need-init,startup-clear",
                 "--tpmstate", f"dir={root / 'tpm'}"])
            time.sleep(1)
            forms.append(("TPM (swtpm)", "tpm", {"ZENTROVA_TCTI": f"swtpm:host=127.0.0.1,port={port}"}))
        print("time to open (zentrova-cli list, whole process), median of", args.runs, "runs")
        print(f"{'tokens':>7} {'form':<12} {'median ms':>10} {'ratio':>7} {'max RSS MiB':>12}")
        for size in map(int, args.sizes.split(",")):
            stores = [(label, *make_store(cli, root, f"{label[:3]}-{size}", size, protect, extra))
                      for label, protect, extra in forms]
            times = {label: [] for label, *_ in stores}
            rss = {label: 0 for label, *_ in stores}
            for i in range(args.runs + 1):
                order = stores if i % 2 == 0 else list(reversed(stores))
                for label, command, env in order:
                    wall, maxrss = run_once(command, env)
                    if i:  # the first round warms the caches
                        times[label].append(wall)
                        rss[label] = max(rss[label], maxrss)
            base = statistics.median(times["original"])
            for label, *_ in stores:
                median = statistics.median(times[label])
                print(f"{size:>7} {label:<12} {median * 1000:>10.1f} {median / base:>7.2f} "
                      f"{rss[label] / 1024:>12.1f}")
        original, argon, memory = guess_costs()
        print()
        print("offline cost of one PIN guess (one core)")
        print(f"  original form:  {original * 1e6:8.1f} µs CPU, no memory to speak of "
              f"({1 / original:,.0f} guesses per core-second; all 10^6 six-digit PINs in "
              f"{1e6 * original:,.0f} s)")
        print(f"  key-file form:  {argon:8.3f} s CPU, {memory / 1024:.0f} MiB per guess "
              f"(with the key file; all 10^6 six-digit PINs in {1e6 * argon / 86400:,.1f} core-days)")
        print("  TPM form:       not possible off the chip; on it, the chip's lockout "
              "(TPM2_PT_MAX_AUTH_FAIL tries, then one per TPM2_PT_LOCKOUT_INTERVAL)")
    finally:
        if swtpm:
            swtpm.terminate()
            swtpm.wait()
        shutil.rmtree(root, ignore_errors=True)


main()

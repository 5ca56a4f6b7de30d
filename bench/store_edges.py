#!/usr/bin/env python3
"""The store file at its edges, measured on whole zentrova-cli runs (figures, not a test):

  parallel `otp` on one counter token, N programs at once (2, 4, 8, 16), each asking for
  VALUES/N values in turn: repeated values and the final counter, on the normal disk, on tmpfs,
  and on ext4 with 128-byte inodes (one-second stamps, inode numbers that come back) in a loop
  image when the machine allows mounting (root);
  single-byte changes of a 3-token store at random offsets: how many are noticed (the run fails,
  or says the file was damaged), and how many change what `list` shows without a word;
  damaged stores (cut short, a broken length, a flipped last block): intact tokens kept;
  a FIFO in place of the store and of the lock file: how long until it is refused.

  bench/store_edges.py BUILD_DIR [VALUES] [FLIPS]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
values_per_run = int(sys.argv[2]) if len(sys.argv) > 2 else 200
flips = int(sys.argv[3]) if len(sys.argv) > 3 else 400
cli = os.path.abspath(os.path.join(build, "zentrova-cli"))
SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"  # RFC 4226's key


def run(data, *args, stdin=b""):
    env = dict(os.environ, ZENTROVA_HOME=data, XDG_CONFIG_HOME=os.path.join(data, "..", "cfg"))
    return subprocess.run([cli, *args], input=stdin, capture_output=True, env=env, timeout=60)


def fresh_store(data, links):
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data, mode=0o700)
    result = run(data, "add-link", stdin="".join(link + "\n" for link in links).encode())
    assert result.returncode == 0, result.stderr


def counter_link(name, key=SECRET):
    return f"otpauth://hotp/Bench:{name}?secret={key}&issuer=Bench&counter=0"


def parallel_otp(root, label):
    for n in (2, 4, 8, 16):
        data = os.path.join(root, f"data-{n}")
        fresh_store(data, [counter_link("counter")])
        per = values_per_run // n
        script = f'for i in $(seq {per}); do "{cli}" otp 0 || echo FAILED; done'
        env = dict(os.environ, ZENTROVA_HOME=data, XDG_CONFIG_HOME=os.path.join(root, "cfg"))
        workers = [subprocess.Popen(["bash", "-c", script], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, env=env) for _ in range(n)]
        given = []
        for worker in workers:
            given += worker.communicate()[0].decode().split()
        failed = given.count("FAILED")
        given = [v for v in given if v != "FAILED"]
        shown = run(data, "show", "0", "--json").stdout.decode()
        counter = shown.split('"counter":"')[1].split('"')[0] if '"counter"' in shown else "?"
        print(f"{label:28} {n:2} at once: {len(given):4} values, "
              f"{len(given) - len(set(given)):3} repeated, {failed} failed runs, "
              f"final counter {counter} (expected {n * per})")


def mounted_coarse(root):
    image = os.path.join(root, "coarse.img")
    mount = os.path.join(root, "coarse")
    os.makedirs(mount)
    subprocess.run(["truncate", "-s", "32M", image], check=True)
    if subprocess.run(["mkfs.ext4", "-q", "-F", "-I", "128", image],
                      capture_output=True).returncode != 0:
        return None
    if subprocess.run(["mount", "-o", "loop", image, mount], capture_output=True).returncode != 0:
        return None
    return mount


def noticed(result):
    err = result.stderr.decode(errors="replace")
    return (result.returncode != 0 or "could not be read correctly" in err
            or "newer version" in err or "PIN" in err)


def flip_bytes(root):
    data = os.path.join(root, "flips")
    fresh_store(data, [counter_link("a"), counter_link("b", "JBSWY3DPEHPK3PXP"),
                       f"otpauth://totp/Bench:c?secret={SECRET}&issuer=Bench"])
    store = os.path.join(data, "zentrova5.dat")
    good = open(store, "rb").read()
    listed = run(data, "list").stdout
    rng = random.Random(20)
    caught = silent_change = 0
    for _ in range(flips):
        at = rng.randrange(len(good))
        bad = bytearray(good)
        bad[at] ^= 1 << rng.randrange(8)
        for name in os.listdir(data):
            if name != "zentrova5.dat":
                os.remove(os.path.join(data, name))
        open(store, "wb").write(bad)
        result = run(data, "list")
        if noticed(result):
            caught += 1
        elif result.stdout != listed:
            silent_change += 1
    print(f"single-byte changes noticed: {caught} of {flips}; "
          f"unnoticed that changed the list: {silent_change}")


def damaged_stores(root):
    data = os.path.join(root, "damage")
    fresh_store(data, [counter_link(f"t{i}") for i in range(5)])
    store = os.path.join(data, "zentrova5.dat")
    good = open(store, "rb").read()
    frame = lambda i: 188 + 980 * i

    def with_length(i, length):
        bad = bytearray(good)
        bad[frame(i):frame(i) + 4] = length.to_bytes(4, "little")
        return bytes(bad)

    def flipped(at):
        bad = bytearray(good)
        bad[at] ^= 0x01
        return bytes(bad)

    cases = [("1 byte short", good[:-1], 4), ("8 bytes short", good[:-8], 4),
             ("cut half-way", good[:frame(2) + 500], 2),
             ("flip in token 0's last block", flipped(frame(1) - 3), 4),
             ("token 1's length broken", with_length(1, 0xFFFF), 4),
             ("token 0's length broken", with_length(0, 3), 4)]
    for what, content, intact in cases:
        shutil.rmtree(data)
        os.makedirs(data, mode=0o700)
        open(store, "wb").write(content)
        result = run(data, "list")
        kept = sum(1 for line in result.stdout.decode().splitlines() if "\tBench:" in line or
                   line.split("\t")[0].isdigit())
        print(f"damaged store, {what:30}: {kept} of {intact} intact tokens kept "
              f"(exit {result.returncode})")


def fifo_refusal(root):
    for what in ("store", "lock"):
        data = os.path.join(root, f"fifo-{what}")
        fresh_store(data, [counter_link("a")])
        path = os.path.join(data, "zentrova5.dat" if what == "store" else ".zentrova5.lock")
        os.remove(path)
        os.mkfifo(path, 0o600)
        start = time.monotonic()
        try:
            result = run(data, "otp", "0")
        except subprocess.TimeoutExpired:
            print(f"FIFO as the {what:5}: not refused within 60 s (the run was killed)")
            continue
        elapsed = (time.monotonic() - start) * 1000
        print(f"FIFO as the {what:5}: refused after {elapsed:.0f} ms, exit {result.returncode}: "
              f"{result.stderr.decode().strip().splitlines()[-1] if result.stderr else ''}")


def main():
    root = tempfile.mkdtemp(prefix="zentrova-edges-")
    try:
        parallel_otp(os.path.join(root, "disk"), "normal disk (" + subprocess.run(
            ["stat", "-f", "-c", "%T", root], capture_output=True).stdout.decode().strip() + ")")
        shm = tempfile.mkdtemp(prefix="zentrova-edges-", dir="/dev/shm")
        try:
            parallel_otp(shm, "tmpfs")
        finally:
            shutil.rmtree(shm, ignore_errors=True)
        mount = mounted_coarse(root) if os.geteuid() == 0 else None
        if mount:
            try:
                parallel_otp(mount, "ext4 -I 128 (coarse)")
            finally:
                subprocess.run(["umount", mount])
        else:
            print("ext4 -I 128: not mounted (needs root and a loop device)")
        flip_bytes(root)
        damaged_stores(root)
        fifo_refusal(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()

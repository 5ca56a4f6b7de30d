#!/usr/bin/env python3
"""What an attacker or a careless user does to the store and the importers, measured on whole
zentrova-cli runs (figures, not a test). One row per attempt kind: how often it was tried, how
often it was refused or detected, values lost or repeated, hangs (a run past 60 s) and crashes
(a run ended by a signal).

  symlinked store   two data directories, the second's store a link to the first's; two loops
                    of OTP_RUNS `otp` each, one from each directory, at once
  newer header      every changing command on a store whose header version is 4
  deep JSON         andOTP, Aegis and 2FAS files nested 100,000 levels, plain and encrypted
  costly Aegis      vaults of 20 to 2,000 password slots at Aegis's default scrypt cost
  unconfirmed save  the directory's flush fails after the rename (strace), for change-pin,
                    label and otp: does the message say the change is in place?
  recover refusals  FIFO, /dev/zero, a directory, /etc/passwd, another PIN's store, 8 GiB sparse
  killed saves      KILLS `otp` runs killed at random moments, then one `label`: partial stores
                    and hidden temporary files left

  bench/trust_edges.py BUILD_DIR [OTP_RUNS] [KILLS]
"""
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
otp_runs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
kills = int(sys.argv[3]) if len(sys.argv) > 3 else 300
cli = os.path.abspath(os.path.join(build, "zentrova-cli"))
SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"  # RFC 4226's key
rows = []


def env_for(data, root):
    return dict(os.environ, ZENTROVA_HOME=data, XDG_CONFIG_HOME=os.path.join(root, "cfg"),
                HOME=os.path.join(root, "home"), XDG_DATA_HOME="")


def run(root, data, *args, stdin=b"", prefix=()):
    try:
        return subprocess.run([*prefix, cli, *args], input=stdin, capture_output=True,
                              env=env_for(data, root), timeout=60)
    except subprocess.TimeoutExpired:
        return None


def fresh_store(root, data, links):
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data, mode=0o700)
    done = run(root, data, "add-link", stdin="".join(link + "\n" for link in links).encode())
    assert done.returncode == 0, done.stderr


def row(kind, tried, refused, lost=0, repeated=0, hangs=0, crashes=0):
    rows.append((kind, tried, refused, lost, repeated, hangs, crashes))
    print(f"{kind:22s} tried {tried:5d} refused/detected {refused:5d} lost {lost:3d} "
          f"repeated {repeated:3d} hangs {hangs:2d} crashes {crashes:2d}", flush=True)


def tally(results, ok):
    """(refused, hangs, crashes) of a list of runs, refused when ok(result) holds."""
    hangs = sum(r is None for r in results)
    crashes = sum(r is not None and r.returncode < 0 for r in results)
    refused = sum(r is not None and r.returncode > 0 and ok(r) for r in results)
    return refused, hangs, crashes


def symlinked_store(root):
    first, second = os.path.join(root, "first"), os.path.join(root, "second")
    fresh_store(root, first, [f"otpauth://hotp/B:c?secret={SECRET}&counter=0"])
    os.makedirs(second, mode=0o700)
    os.symlink(os.path.join(first, "zentrova5.dat"), os.path.join(second, "zentrova5.dat"))
    loops = []
    for data in (first, second):
        script = f'for i in $(seq {otp_runs}); do "{cli}" otp 0 || echo FAILED; done'
        loops.append(subprocess.Popen(["bash", "-c", script], stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, env=env_for(data, root)))
    given = []
    for loop in loops:
        given += loop.communicate()[0].decode().split()
    failed = given.count("FAILED")
    values = [v for v in given if v != "FAILED"]
    counter = int(json.loads(run(root, first, "show", "0", "--json").stdout)["counter"])
    row("symlinked store otp", 2 * otp_runs, 0, lost=max(0, counter - len(values)),
        repeated=len(values) - len(set(values)), crashes=failed)


def newer_header(root):
    data = os.path.join(root, "newer")
    fresh_store(root, data, [f"otpauth://hotp/B:c?secret={SECRET}&counter=0",
                             "otpauth://totp/B:t?secret=JBSWY3DPEHPK3PXP"])
    other = os.path.join(root, "other")
    fresh_store(root, other, ["otpauth://totp/B:o?secret=JBSWY3DPEHPK3PXQ"])
    backup = os.path.join(root, "b.zbak")
    run(root, other, "backup", backup, stdin=b"long enough password\nlong enough password\n")
    links = os.path.join(root, "links.txt")
    with open(links, "w") as file:
        file.write("otpauth://totp/N:x?secret=JBSWY3DPEHPK3PXR\n")
    path = os.path.join(data, "zentrova5.dat")
    with open(path, "r+b") as file:
        file.write(b"\x04")
    before = open(path, "rb").read()
    commands = [(("otp", "0"), b""), (("label", "1", "x"), b""), (("delete", "--yes", "1"), b""),
                (("change-pin",), b"2468\n2468\n"), (("import", links), b""),
                (("install", "--name", "n", "--serial", "1000", "--seed", "-"),
                 b"090000012345678904\n"),
                (("add-link",), b"otpauth://totp/N:y?secret=JBSWY3DPEHPK3PXS\n"),
                (("recover", os.path.join(other, "zentrova5.dat")), b""),
                (("restore", backup), b"long enough password\n")]
    results = [run(root, data, *args, stdin=stdin) for args, stdin in commands]
    unchanged = open(path, "rb").read() == before
    refused, hangs, crashes = tally(
        results, lambda r: b"newer version" in r.stderr and unchanged)
    row("newer header changes", len(commands), refused, hangs=hangs, crashes=crashes)


def andotp_encrypted(plain, password):
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
    salt, nonce = os.urandom(12), os.urandom(12)
    key = PBKDF2HMAC(hashes.SHA1(), 32, salt, 1000).derive(password)
    return struct.pack(">I", 1000) + salt + nonce + AESGCM(key).encrypt(nonce, plain, None)


def deep_json(root):
    data = os.path.join(root, "deep")
    deep = b"[" * 100000 + b"]" * 100000
    files = {"andotp.json": deep,
             "aegis.json": b'{"version":1,"header":{"slots":null,"params":null},"db":' +
                           deep + b"}",
             "2fas.json": b'{"services":[' + deep + b"]}",
             "otp_accounts.json.aes": andotp_encrypted(deep, b"pw")}
    results = []
    for name, content in files.items():
        path = os.path.join(root, name)
        with open(path, "wb") as file:
            file.write(content)
        results.append(run(root, data, "import", path, stdin=b"pw\n"))
    refused, hangs, crashes = tally(results, lambda r: b"nested more than" in r.stderr)
    row("deep JSON imports", len(files), refused, hangs=hangs, crashes=crashes)


def costly_aegis(root):
    data = os.path.join(root, "aegis")
    results = []
    started = time.perf_counter()
    counts = (20, 200, 2000)
    for count in counts:
        slot = ('{"type":1,"uuid":"x","key":"00","key_params":{"nonce":"00","tag":"00"},'
                '"n":32768,"r":8,"p":1,"salt":"00"}')
        path = os.path.join(root, f"aegis-{count}.json")
        with open(path, "w") as file:
            file.write('{"version":1,"header":{"slots":[' + ",".join([slot] * count) +
                       '],"params":{"nonce":"00","tag":"00"}},"db":"AA=="}')
        results.append(run(root, data, "import", path, stdin=b"wrong\n"))
    refused, hangs, crashes = tally(results, lambda r: b"key derivation" in r.stderr)
    row("costly Aegis slots", len(counts), refused, hangs=hangs, crashes=crashes)
    print(f"  {len(counts)} vaults refused in {time.perf_counter() - started:.2f} s together")


def unconfirmed_saves(root):
    data = os.path.join(root, "unconfirmed")
    fresh_store(root, data, [f"otpauth://hotp/B:c?secret={SECRET}&counter=0"])
    strace = ("strace", "-f", "-qq", "-o", "/dev/null", "-P", data, "-e", "inject=fsync:error=EIO")
    results = [run(root, data, "label", "0", "renamed", prefix=strace),
               run(root, data, "otp", "0", prefix=strace),
               run(root, data, "change-pin", stdin=b"2468\n2468\n", prefix=strace)]
    said = [r is not None and b"may not survive a power cut" in r.stderr and
            b"unchanged" not in r.stderr for r in results]
    statuses = [r.returncode if r else None for r in results]
    row("unconfirmed saves", len(results), sum(said))
    print(f"  exit statuses label/otp/change-pin: {statuses} (0, 1, 0 expected)")


def recover_refusals(root):
    data = os.path.join(root, "recover")
    fresh_store(root, data, ["otpauth://totp/B:t?secret=JBSWY3DPEHPK3PXP"])
    fifo = os.path.join(root, "fifo")
    os.mkfifo(fifo)
    sparse = os.path.join(root, "sparse")
    with open(sparse, "wb") as file:
        file.truncate(8 << 30)
    pinned = os.path.join(root, "pinned")
    fresh_store(root, pinned, ["otpauth://totp/B:p?secret=JBSWY3DPEHPK3PXQ"])
    run(root, pinned, "change-pin", stdin=b"9999\n9999\n")
    files = [fifo, "/dev/zero", root, "/etc/passwd", os.path.join(pinned, "zentrova5.dat"), sparse]
    results = [run(root, data, "recover", path) for path in files]
    refused, hangs, crashes = tally(results, lambda r: r.returncode == 1 and bool(r.stderr))
    row("recover refusals", len(files), refused, hangs=hangs, crashes=crashes)


def killed_saves(root):
    data = os.path.join(root, "killed")
    fresh_store(root, data, [f"otpauth://hotp/B:c?secret={SECRET}&counter=0"])
    rng = random.Random(31)
    shown = []
    for _ in range(kills):
        process = subprocess.Popen([cli, "otp", "0"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=env_for(data, root))
        time.sleep(rng.uniform(0, 0.04))
        process.send_signal(signal.SIGKILL)
        shown += process.communicate()[0].decode().split()
    temporaries = [n for n in os.listdir(data) if n.startswith(".zentrova5.dat.")]
    listed = run(root, data, "list")
    intact = listed is not None and listed.returncode == 0 and b"damaged" not in listed.stderr
    counter = int(json.loads(run(root, data, "show", "0", "--json").stdout)["counter"])
    relabel = run(root, data, "label", "0", "after")
    left = [n for n in os.listdir(data) if n.startswith(".zentrova5.dat.")]
    # Lost: a value shown whose counter step is not in the file (the counter is below the count
    # of values shown).
    row("killed saves (damage)", kills, int(not intact), lost=max(0, len(shown) - counter),
        repeated=len(shown) - len(set(shown)), crashes=0 if relabel.returncode == 0 else 1)
    print(f"  {len(shown)} values shown before the kill, counter {counter}; hidden temporary "
          f"files: {len(temporaries)} after the kills, {len(left)} after the next change; "
          f"store intact: {intact}")


def main():
    root = tempfile.mkdtemp(prefix="zentrova-trust-edges-")
    try:
        for measure in (symlinked_store, newer_header, deep_json, costly_aegis, unconfirmed_saves,
                        recover_refusals, killed_saves):
            measure(root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("\n| what was tried | tried | refused or detected | lost | repeated | hangs | crashes |")
    print("|---|---|---|---|---|---|---|")
    for kind, tried, refused, lost, repeated, hangs, crashes in rows:
        print(f"| {kind} | {tried} | {refused} | {lost} | {repeated} | {hangs} | {crashes} |")


if __name__ == "__main__":
    main()

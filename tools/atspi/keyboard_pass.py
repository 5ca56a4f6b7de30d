#!/usr/bin/env python3
"""A keyboard-only pass over the desktop program with an AT-SPI listener, as a screen reader is
told: a private session bus, Xvfb and openbox, the accessibility bus, the program with a store of
its own, keys typed with xdotool, and every focus, name change and alert heard written out.

  tools/atspi/keyboard_pass.py BUILD_DIR [--scale 2] [--language es] [--out FILE]

Exit status 0 when every step was heard as expected; the transcript names what was not.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

STEPS = [
    # (what the user does, the keys (English, Spanish), a text the listener must hear after it
    # (English, Spanish))
    ("the list has the focus, the first token with its code", ([], []),
     ("s left", "quedan")),
    ("Right to the counter token: no code computed", (["Right"], ["Right"]),
     ("Bank: bob", "Bank: bob")),
    ("F10 opens the menu on its first entry", (["F10"], ["F10"]), ("Sign", "Firmar")),
    ("View, Small Icon: the list again", (["v", "s"], ["v", "p"]), ("Bank: bob", "Bank: bob")),
    ("Shift+F10, Export: the dialog names the token", (["shift+F10", "x"], ["shift+F10", "x"]),
     ("Export Bank: bob", "Exportar Bank: bob")),
    ("Escape closes it: back on the token", (["Escape"], ["Escape"]), ("Bank: bob", "Bank: bob")),
    ("Ctrl+F goes to the search", (["ctrl+f"], ["ctrl+f"]), ("Search", "Buscar")),
    ("Down returns to the list", (["Down"], ["Down"]), ("Bank: bob", "Bank: bob")),
    ("Left, Ctrl+C copies the time value and says so", (["Left", "ctrl+c"], ["Left", "ctrl+c"]),
     ("Copied; cleared in", "Copiado")),
]


def start(args, env, **kw):
    kw.setdefault("stdout", subprocess.DEVNULL)
    kw.setdefault("stderr", subprocess.DEVNULL)
    return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, **kw)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--scale", default="1")
    parser.add_argument("--language", default="en", choices=["en", "es"])
    parser.add_argument("--out")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    work = tempfile.mkdtemp(prefix="zentrova-atspi-")
    processes = []
    transcript = []
    try:
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"):
            env.pop(name, None)
        env.update({"HOME": work, "XDG_RUNTIME_DIR": work, "XDG_CONFIG_HOME": work + "/config",
                    "XDG_DATA_HOME": work + "/data", "ZENTROVA_HOME": work + "/store",
                    "ZENTROVA_MODULE_DIR": build, "QT_QPA_PLATFORM": "xcb",
                    "QT_SCALE_FACTOR": options.scale, "XDG_SESSION_TYPE": "x11",
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1",
                    "NO_AT_BRIDGE": "0", "GTK_MODULES": "gail:atk-bridge"})
        if options.language == "es":
            env.update({"LANG": "es_ES.UTF-8", "LANGUAGE": "es"})
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp"], env=env, pass_fds=[write],
                                stderr=subprocess.DEVNULL)
        os.close(write)
        processes.append(xvfb)
        # Xvfb writes its number, then the line's end: the pipe stays open for both.
        env["DISPLAY"] = ":" + os.read(read, 16).decode().strip()
        # After the display: the services it starts (the accessibility registry) need it.
        bus = start(["dbus-daemon", "--session", "--nofork", "--print-address"], env,
                    stdout=subprocess.PIPE, text=True)
        processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        time.sleep(0.5)
        processes.append(start(["openbox"], env))
        processes.append(start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env))
        time.sleep(1.0)
        links = ("otpauth://totp/Mail:alice?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Mail\n"
                 "otpauth://hotp/Bank:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&counter=0"
                 "&issuer=Bank\n")
        subprocess.run([build + "/zentrova-cli", "add-link"], input=links, text=True, env=env,
                       check=True, stdout=subprocess.DEVNULL)
        if options.language == "es":
            os.makedirs(env["XDG_CONFIG_HOME"] + "/zentrova", exist_ok=True)
        listener = start([sys.executable, os.path.join(os.path.dirname(__file__), "listen.py")],
                         env, stdout=subprocess.PIPE, text=True)
        processes.append(listener)
        assert listener.stdout.readline().strip() == "listening"
        program = start([build + "/zentrova"], env)
        processes.append(program)
        os.set_blocking(listener.stdout.fileno(), False)

        def heard(seconds):
            lines = []
            end = time.time() + seconds
            while time.time() < end:
                line = listener.stdout.readline()
                if line:
                    lines.append(line.rstrip("\n"))
                else:
                    time.sleep(0.05)
            return lines

        time.sleep(3.0)
        subprocess.run(["xdotool", "search", "--sync", "--name", "Zentrova", "windowactivate"],
                       env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        failures = 0
        spanish = 1 if options.language == "es" else 0
        for what, keys, expected in STEPS:
            for key in keys[spanish]:
                if key.startswith("type:"):
                    subprocess.run(["xdotool", "type", "--delay", "60", key[5:]], env=env)
                else:
                    subprocess.run(["xdotool", "key", key], env=env)
                    time.sleep(0.3)
            lines = heard(1.5)
            wanted = expected[spanish]
            ok = any(wanted in line for line in lines)
            failures += 0 if ok else 1
            transcript.append("%s %s (want %r)" % ("ok  " if ok else "MISS", what, wanted))
            transcript.extend("      " + line for line in lines)
        transcript.append("%d of %d steps heard" % (len(STEPS) - failures, len(STEPS)))
        text = "\n".join(transcript) + "\n"
        if options.out:
            with open(options.out, "w") as out:
                out.write(text)
        sys.stdout.write(text)
        return 0 if failures == 0 else 1
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(3)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

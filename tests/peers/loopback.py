"""The end of a loopback peer that LoopbackPeer (tests/support/child_process.h) expects: the first
line printed is "port <n>", and the peer serves until its standard input closes (the test that
started it went away)."""
import os
import sys
import threading


def serve_until_stdin_closes(server):
    print("port %d" % server.server_address[1], flush=True)

    def end_with_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=end_with_stdin, daemon=True).start()
    server.serve_forever()

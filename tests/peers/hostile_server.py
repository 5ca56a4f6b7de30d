#!/usr/bin/env python3
"""A hostile HTTP server on 127.0.0.1 for the tests of network bounds, on Python's standard
library alone. It answers a POST according to the first part of its path:

  /trickle           200 with a Content-Length of 100000, then one byte every half second
  /silent            reads the request and never answers
  /oversized         200 with a Content-Length of 100 MiB, sent as fast as the client reads
  /oversized-stream  200 without a length (the connection's end ends it), 100 MiB of body
  /headers           200, then header lines without end (10 MiB of them)
  /reset             200 with a Content-Length of 1000, 100 bytes, then a connection reset
  /redirect          302 to another address, with an HTML page
  /html              200 with an HTML page
  /hello             a proper XML-RPC answer "OK" (the server is fine)

Under /sync/<behaviour> the methods tov.hello and tov.downloadTokenV5 are answered like a
provisioning server that hands out one counter token (code 4711, counter 10, three values per
synchronisation, the service URL it was downloaded from), and only tov.syncToken meets the
behaviour.

Prints "port <n>" on its first line once it listens; ends when its standard input closes.
"""
import os
import re
import socket
import socketserver
import struct
import sys
import time
import xmlrpc.client

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import provisioning_standin as standin  # noqa: E402
from loopback import serve_until_stdin_closes  # noqa: E402

HTML = b"<html><head><title>Welcome</title></head><body>It works!</body></html>"
MIB = 1024 * 1024


def xmlrpc_answer(value):
    return xmlrpc.client.dumps((value,), methodresponse=True).encode()


def token_answer(base_url):
    token = standin.make_token("ZT9000001", counter=10, syncSize=3, tokenName="Hostile token",
                               appName="Hostile", userName="mallory")
    secret = standin.encrypt_under_code("4711", standin.encode_blob(token, base_url))
    return xmlrpc_answer(["OK", {"ac": "4711", "secret": xmlrpc.client.Binary(secret)}])


class Handler(socketserver.StreamRequestHandler):
    def send(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def head(self, status, reason, length=None, content_type="text/xml", extra=""):
        lines = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\n" % (status, reason, content_type)
        if length is not None:
            lines += "Content-Length: %d\r\n" % length
        lines += extra + "Connection: close\r\n\r\n"
        self.send(lines.encode())

    def read_request(self):
        request_line = self.rfile.readline(65536).decode("latin-1")
        if not request_line:
            return None, b""
        length = 0
        while True:
            line = self.rfile.readline(65536)
            if line in (b"\r\n", b"\n", b""):
                break
            name, _, value = line.decode("latin-1").partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        body = self.rfile.read(length)
        return request_line.split(" ")[1], body

    def handle(self):
        try:
            path, body = self.read_request()
            if path is None:
                return
            match = re.search(rb"<methodName>([^<]*)</methodName>", body)
            method = match.group(1).decode() if match else ""
            behaviour = path.strip("/")
            if behaviour.startswith("sync/"):
                if method == "tov.hello":
                    return self.answer(xmlrpc_answer("Hello"))
                if method == "tov.downloadTokenV5":
                    base = "http://127.0.0.1:%d" % self.server.server_address[1]
                    # An empty service URL in the token: the client keeps the URL it used.
                    return self.answer(token_answer(base))
                behaviour = behaviour[len("sync/"):]
            self.behave(behaviour)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up, as it should

    def answer(self, data):
        self.head(200, "OK", len(data))
        self.send(data)

    def behave(self, behaviour):
        if behaviour == "hello":
            self.answer(xmlrpc_answer("OK"))
        elif behaviour == "trickle":
            self.head(200, "OK", 100000)
            for _ in range(100000):
                self.send(b" ")
                time.sleep(0.5)
        elif behaviour == "silent":
            self.connection.settimeout(600)
            while self.connection.recv(4096):
                pass
        elif behaviour == "oversized":
            self.head(200, "OK", 100 * MIB)
            chunk = b"<" * 65536
            for _ in range(100 * MIB // len(chunk)):
                self.send(chunk)
        elif behaviour == "oversized-stream":
            self.head(200, "OK")
            chunk = b"<" * 65536
            for _ in range(100 * MIB // len(chunk)):
                self.send(chunk)
        elif behaviour == "headers":
            self.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n")
            line = b"X-Filler: " + b"x" * 1000 + b"\r\n"
            for _ in range(10 * MIB // len(line)):
                self.send(line)
        elif behaviour == "reset":
            self.head(200, "OK", 1000)
            self.send(b"<?xml version='1.0'?>" + b" " * 79)
            # A zero linger time makes close send a reset instead of an orderly end.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
        elif behaviour == "redirect":
            self.head(302, "Found", len(HTML), "text/html",
                      "Location: http://127.0.0.1:9/elsewhere\r\n")
            self.send(HTML)
        else:  # html, and anything unknown
            self.head(200, "OK", len(HTML), "text/html")
            self.send(HTML)


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    serve_until_stdin_closes(Server(("127.0.0.1", 0), Handler))


if __name__ == "__main__":
    main()

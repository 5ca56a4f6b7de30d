#!/usr/bin/env python3
"""An XML-RPC server on 127.0.0.1 for the client tests, built on Python's standard xmlrpc.server.

Prints "port <n>" on its first line once it listens, then serves until its standard input closes
(the test that started it went away) or it is terminated.

Besides the methods below, some paths answer without XML-RPC:
  /status/<code>   that HTTP status with a valid response document as body
  /auth-once       401 to the first request on this path, then the ordinary answer
  /close           reads the request and closes the connection without a word
  /html            200 with a plain HTML page
A method named "status.<code>" is answered with that HTTP status on any path.
Every request is logged (path, content type, user agent, client port, body); the method "log"
returns the log without the request that asks for it.
"""
import argparse
import datetime
import os
import socket
import socketserver
import ssl
import sys
import threading
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
from loopback import serve_until_stdin_closes  # noqa: E402

LOG = []
LOG_LOCK = threading.Lock()
AUTH_ONCE_SEEN = [False]

RESPONSE_BODY = xmlrpc.client.dumps(("status body",), methodresponse=True).encode()


class Handler(SimpleXMLRPCRequestHandler):
    protocol_version = "HTTP/1.1"  # keeps connections open between calls
    rpc_paths = ()  # every path is served

    def log_message(self, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length)

    def answer(self, status, body, content_type="text/xml", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        path = self.path
        entry = {
            "path": path,
            "contentType": self.headers.get("Content-Type", ""),
            "userAgent": self.headers.get("User-Agent", ""),
            "accept": self.headers.get("Accept", "<none>"),
            "authorization": self.headers.get("Authorization", "<none>"),
            "expect": self.headers.get("Expect", "<none>"),
            "port": self.client_address[1],
        }
        if path.startswith("/status/") or path in ("/auth-once", "/close", "/html"):
            entry["body"] = xmlrpc.client.Binary(self.read_body())
            with LOG_LOCK:
                LOG.append(entry)
            if path.startswith("/status/"):
                code = int(path[len("/status/"):])
                extra = ()
                if code == 401:
                    extra = (("WWW-Authenticate", 'Basic realm="test"'),)
                elif code == 407:
                    extra = (("Proxy-Authenticate", 'Basic realm="test"'),)
                self.answer(code, RESPONSE_BODY, extra=extra)
            elif path == "/auth-once":
                if not AUTH_ONCE_SEEN[0]:
                    AUTH_ONCE_SEEN[0] = True
                    self.answer(401, b"login first", "text/plain",
                                (("WWW-Authenticate", 'Basic realm="test"'),))
                else:
                    self.answer(200, RESPONSE_BODY)
            elif path == "/close":
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
            else:
                self.answer(200, b"<html><body><p>Hello</p></body></html>", "text/html")
            return
        self.pending_entry = entry
        super().do_POST()

    def decode_request_content(self, data):
        entry = getattr(self, "pending_entry", None)
        if entry is not None:
            entry["body"] = xmlrpc.client.Binary(data)
            with LOG_LOCK:
                LOG.append(entry)
            self.pending_entry = None
        marker = b"<methodName>status."
        if marker in data:
            # A method "status.<code>" is answered with that HTTP status.
            start = data.index(marker) + len(marker)
            self.answer(int(data[start:data.index(b"<", start)]), RESPONSE_BODY)
            return None
        return super().decode_request_content(data)


class Server(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None

    def handle_error(self, request, client_address):
        # Refused handshakes and dropped connections are what some tests are about.
        if isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
            return
        super().handle_error(request, client_address)

    def get_request(self):
        sock, address = self.socket.accept()
        if self.tls is not None:
            # The handshake runs in the handler's thread, so a refused one harms nobody else.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address


def fault(code, text):
    raise xmlrpc.client.Fault(code, text)


def register(server):
    functions = {
        "echo": lambda value: value,
        "echo_all": lambda *values: list(values),
        "ints": lambda: [0, 1, -1, 42, 2147483647, -2147483648],
        "doubles": lambda: [0.0, 2.5, -0.125, 1e100, 1.0 / 3.0, -1e-300],
        "strings": lambda: ["plain", "a<b&c>d", "quote \" and apostrophe '",
                            "Gr\u00fc\u00dfe \u20ac \u4e2d\u6587", "", "  spaced  "],
        "booleans": lambda: [True, False],
        "binary": lambda n: xmlrpc.client.Binary(bytes((i * 7 + 3) % 256 for i in range(n))),
        "datetime": lambda: xmlrpc.client.DateTime(datetime.datetime(2009, 3, 5, 14, 3, 9)),
        "nested": lambda: {"list": [1, [2, [3, {"deep": "yes"}]]], "empty": [], "map": {}},
        "fault": lambda: fault(4, "Too many <parameters> & more"),
        "log": lambda: LOG[:-1],
        "clear_log": lambda: LOG.clear() or True,
        "tov.hello": lambda: "OK",
    }
    for name, function in functions.items():
        server.register_function(function, name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), requestHandler=Handler, logRequests=False,
                    allow_none=False)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.tls = context
    register(server)
    serve_until_stdin_closes(server)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A stand-in provisioning server for Zentrova, on Python's standard library alone.

It speaks the three XML-RPC methods the program calls, over HTTP, or HTTPS with --cert/--key:

  tov.hello()                         "Hello"
  tov.downloadTokenV5(login, password, product)
                                      ["OK", {"ac": code, "secret": <token blob, RC4 under the
                                      MD5 of code>}] for a known account, else a status text
  tov.syncToken(serial, "v1,v2,...")  ["OK"] when the values are the token's next HOTP values
                                      (found within a window after the server's own counter),
                                      else a status text

Accounts (login name, password) hold one token each. Some accounts answer with one of the
shapes a client must cope with; the login name names the shape. --list-accounts prints them all.
--scenario and --sync-scenario force one shape for every account and token.

The first line printed is "port <n>" (with --port 0 the system picks a free port). The server
listens on 127.0.0.1 unless --host says otherwise, and runs until interrupted, or, with
--exit-with-stdin, until its standard input closes (a test that started it went away).

With --log-dir every call leaves two files there, numbered in order: NNNN.request (the request
body as received) and NNNN.info (lines "key value": method, login, values, expected, matched,
counter, answer).

Example:
  python3 tests/peers/provisioning_standin.py --port 8765
  zentrova-cli download http://127.0.0.1:8765/xmlrpc --user alice     (password: wonderland)
"""
import argparse
import hashlib
import hmac
import os
import socketserver
import ssl
import sys
import threading
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCRequestHandler, SimpleXMLRPCServer

MANUFACTURER_CODE = "VS"
PRODUCT_CODE = "ZT"
SYNC_WINDOW = 50  # how far past its own counter the server looks for the received values

DOWNLOAD_SCENARIOS = {
    "token": 'the token: ["OK", {"ac": code, "secret": blob}] ("ac" as the account says)',
    "status": 'one status text: ["<statusText>"]',
    "ok-only": '["OK"]',
    "bare-string": '"OK" (not an array)',
    "ok-int": '["OK", 5]',
    "empty": "[]",
    "three": '["OK", {"ac": code, "secret": blob}, "more"]',
    "status-int": "[5]",
    "no-secret": '["OK", {"ac": code}]',
    "secret-string": '["OK", {"ac": code, "secret": "a string, not base64"}]',
    "wrong-ac": '["OK", {"ac": "0000", "secret": blob under the real code}]',
    "fault": "an XML-RPC fault",
}

SYNC_SCENARIOS = {
    "verify": '["OK"] when the values match the token, else ["Token values do not match."]',
    "ok": '["OK"] without looking at the values',
    "refuse": 'the values are checked, then ["Synchronisation refused by policy."]',
    "empty": "[]",
    "int": "[1]",
    "bare-string": '"OK" (not an array)',
    "fault": "an XML-RPC fault",
}


# --- Token blob --------------------------------------------------------------------------------

def rc4(key, data):
    state = list(range(256))
    j = 0
    for i in range(256):
        j = (j + state[i] + key[i % len(key)]) % 256
        state[i], state[j] = state[j], state[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) % 256
        j = (j + state[i]) % 256
        state[i], state[j] = state[j], state[i]
        out.append(byte ^ state[(state[i] + state[j]) % 256])
    return bytes(out)


def encrypt_under_code(code, blob):
    return rc4(hashlib.md5(code.encode("utf-8")).digest(), blob)


def sample_icon():
    """A 2x2 24-bit bitmap file."""
    def le(value, size):
        return value.to_bytes(size, "little")
    header = (b"BM" + le(70, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4)
              + le(1, 2) + le(24, 2) + le(0, 4) + le(16, 4) + le(2835, 4) + le(2835, 4)
              + le(0, 4) + le(0, 4))
    pixels = bytes([0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,
                    0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0, 0])
    return header + pixels


def put_string(out, text):
    data = text.encode("utf-8")
    if len(data) > 255 or b"\0" in data:
        raise ValueError("blob strings hold 0 to 255 bytes and no zero byte: %r" % text)
    out.append(len(data))
    out += data


def encode_blob(token, base_url):
    """The token blob: "{", leading byte, type (1), counter (4), timer (2), sleep (2), digits (1),
    flags (1), syncSize (1), expiryDate (4), userKey (20), hostKey (20), six strings (serial,
    service URL, token name, user name, app name, app id), icon length (2) and icon, app URL,
    optional OCRA suite, "}". Integers big-endian; a string is one length byte and its bytes."""
    out = bytearray(b"{")
    out.append(token["leadingByte"])
    out.append(token["type"])
    out += token["counter"].to_bytes(4, "big")
    out += token["timer"].to_bytes(2, "big")
    out += token["sleep"].to_bytes(2, "big")
    out.append(token["digits"])
    out.append((1 if token["checksum"] else 0) | (2 if token["twoWay"] else 0)
               | (4 if token["lockToDevice"] else 0))
    out.append(token["syncSize"])
    out += token["expiry"].to_bytes(4, "big")
    for name in ("userKey", "hostKey"):
        key = bytes.fromhex(token[name])
        if len(key) != 20:
            raise ValueError("%s must be 20 bytes" % name)
        out += key
    put_string(out, token["serial"])
    put_string(out, token["serviceUrl"].replace("{base}", base_url))
    for name in ("tokenName", "userName", "appName", "appId"):
        put_string(out, token[name])
    icon = sample_icon() if token["icon"] == "sample" else bytes.fromhex(token["icon"])
    out += len(icon).to_bytes(2, "big")
    out += icon
    put_string(out, token["appUrl"])
    if token["ocraSuite"] is not None:
        put_string(out, token["ocraSuite"])
    out += b"}"
    return bytes(out)


# --- Values ------------------------------------------------------------------------------------

def luhn_digit(value, count):
    """The check digit over the count lowest decimal digits of value, the rightmost doubled."""
    total = 0
    double = True
    for _ in range(count):
        digit = value % 10
        value //= 10
        if double:
            digit = digit * 2 - 9 if digit * 2 > 9 else digit * 2
        total += digit
        double = not double
    return (10 - total % 10) % 10


def hotp(key, counter, digits, checksum):
    """HOTP (RFC 4226) over the 8-byte counter, with an optional Luhn check digit."""
    mac = hmac.new(key, counter.to_bytes(8, "big"), hashlib.sha1).digest()
    offset = mac[-1] & 0x0F
    code = int.from_bytes(mac[offset:offset + 4], "big") & 0x7FFFFFFF
    value = code % (10 ** digits)
    width = digits
    if checksum:
        value = value * 10 + luhn_digit(value, digits)
        width += 1
    return str(value).zfill(width)


def token_values(token, counter, count):
    key = bytes.fromhex(token["userKey"])
    return [hotp(key, counter + i, token["digits"], token["checksum"]) for i in range(count)]


# --- Accounts ----------------------------------------------------------------------------------

def make_token(serial, **fields):
    token = {
        "leadingByte": 1,
        "type": 0,  # counter-based
        "counter": 0,
        "timer": 60,
        "sleep": 10,
        "digits": 6,
        "checksum": False,
        "twoWay": False,
        "lockToDevice": False,
        "syncSize": 3,
        "expiry": 0xFFFFFFFF,
        # Keys of the stand-in: derived from the serial, so every run hands out the same tokens.
        "userKey": hashlib.sha1(b"user key of " + serial.encode()).hexdigest(),
        "hostKey": hashlib.sha1(b"host key of " + serial.encode()).hexdigest(),
        "serial": serial,
        "serviceUrl": "",  # empty: the client keeps the URL it downloaded from
        "tokenName": "Stand-in token",
        "userName": "",
        "appName": "Stand-in",
        "appId": "STANDIN",
        "icon": "sample",
        "appUrl": "https://app.example.test/login",
        "ocraSuite": None,
    }
    token.update(fields)
    return token


def make_account(login, password, code, serial, ac="give", download="token", sync="verify",
                 status_text="", **token_fields):
    token_fields.setdefault("userName", login)
    return {
        "login": login,
        "password": password,
        "code": code,
        "ac": ac,  # give: "ac" holds the code; withhold: "ac" is empty; omit: no "ac" member
        "download": download,
        "sync": sync,
        "statusText": status_text,
        "token": make_token(serial, **token_fields),
    }


def built_in_accounts():
    accounts = [
        # Demonstration accounts.
        make_account("alice", "wonderland", "4711", "ZT1000001", counter=10, syncSize=3,
                     tokenName="Alice's token", appName="Intranet"),
        make_account("bob", "builder", "2468", "ZT1000002", ac="withhold",
                     tokenName="Bob's token", appName="Mail", checksum=True, digits=8),
        make_account("carol", "singer", "1357", "ZT1000003", ac="omit", tokenName="Carol's token"),
        make_account("dave", "diver", "9090", "ZT1000004", serviceUrl="{base}/dave",
                     tokenName="Dave's token"),
        make_account("erin", "ocra", "8080", "ZT1000005", type=4, ocraSuite="OCRA-1:HOTP-SHA1-6:C-QN08",
                     tokenName="Erin's OCRA token"),
        # An App URL longer than the 127 bytes a token keeps: refused, never stored cut.
        make_account("frank", "far", "6060", "ZT1000006",
                     appUrl="https://app.example.test/login?" + "x" * 120,
                     tokenName="Frank's token"),
        make_account("status", "demo", "1111", "ZT2000001", download="status",
                     status_text="Your account is locked. Please call the help desk."),
    ]
    # One account per answer shape: the login name is the shape, the password "demo".
    for name in DOWNLOAD_SCENARIOS:
        if name not in ("token", "status"):
            accounts.append(make_account(name, "demo", "1111", "ZT2-" + name, download=name))
    # One account per synchronisation answer, each with its own token.
    for name in SYNC_SCENARIOS:
        accounts.append(make_account("sync-" + name, "demo", "3333", "ZT3-" + name, sync=name,
                                     counter=10, syncSize=3))
    accounts.append(make_account("sync-zero", "demo", "3333", "ZT3-zero", counter=10, syncSize=0))
    return accounts


# --- Server ------------------------------------------------------------------------------------

REQUEST = threading.local()


class Handler(SimpleXMLRPCRequestHandler):
    rpc_paths = ()  # every path is served

    def log_message(self, *args):
        pass

    def decode_request_content(self, data):
        REQUEST.body = data
        return super().decode_request_content(data)


class Server(socketserver.ThreadingMixIn, SimpleXMLRPCServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None

    def get_request(self):
        sock, address = self.socket.accept()
        if self.tls is not None:
            # The handshake runs in the handler's thread, so a refused one harms nobody else.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
            return  # a client that refused our certificate, or went away
        super().handle_error(request, client_address)


class Provisioning:
    def __init__(self, accounts, base_url, log_dir, scenario, sync_scenario):
        self.accounts = {account["login"]: account for account in accounts}
        self.tokens = {account["token"]["serial"]: account for account in accounts}
        self.counters = {serial: account["token"]["counter"]
                         for serial, account in self.tokens.items()}
        self.base_url = base_url
        self.log_dir = log_dir
        self.scenario = scenario
        self.sync_scenario = sync_scenario
        self.lock = threading.Lock()
        self.calls = 0

    def log(self, method, **info):
        if not self.log_dir:
            return
        with self.lock:
            self.calls += 1
            stem = os.path.join(self.log_dir, "%04d" % self.calls)
        with open(stem + ".request", "wb") as out:
            out.write(getattr(REQUEST, "body", b""))
        with open(stem + ".info", "w", encoding="utf-8") as out:
            out.write("method %s\n" % method)
            for key, value in info.items():
                out.write("%s %s\n" % (key, value))

    def hello(self, *params):
        self.log("tov.hello", params=len(params))
        return "Hello"

    def download(self, *params):
        login, password, product = (params + ({}, {}, {}))[:3]
        if (len(params) != 3 or not all(isinstance(p, dict) for p in params)
                or not all(isinstance(v, str) for p in params for v in p.values())):
            self.log("tov.downloadTokenV5", answer="invalid request")
            return ["Invalid request."]
        login_name = login.get("loginName", "")
        account = self.accounts.get(login_name)
        if account is None or not hmac.compare_digest(
                account["password"].encode(), password.get("password", "").encode()):
            self.log("tov.downloadTokenV5", login=login_name, answer="login refused")
            return ["Invalid login name or password."]
        if (product.get("manufacturerCode") != MANUFACTURER_CODE
                or product.get("productCode") != PRODUCT_CODE):
            self.log("tov.downloadTokenV5", login=login_name, answer="product refused")
            return ["This product is not supported."]
        shape = self.scenario or account["download"]
        self.log("tov.downloadTokenV5", login=login_name, answer=shape)
        code = account["code"]
        secret = xmlrpc.client.Binary(
            encrypt_under_code(code, encode_blob(account["token"], self.base_url)))
        member = {"secret": secret}
        if account["ac"] == "give":
            member["ac"] = code
        elif account["ac"] == "withhold":
            member["ac"] = ""
        if shape == "token":
            return ["OK", member]
        if shape == "status":
            return [account["statusText"] or "Request refused."]
        if shape == "ok-only":
            return ["OK"]
        if shape == "bare-string":
            return "OK"
        if shape == "ok-int":
            return ["OK", 5]
        if shape == "empty":
            return []
        if shape == "three":
            return ["OK", member, "more"]
        if shape == "status-int":
            return [5]
        if shape == "no-secret":
            return ["OK", {"ac": code}]
        if shape == "secret-string":
            return ["OK", {"ac": code, "secret": "a string, not base64"}]
        if shape == "wrong-ac":
            return ["OK", {"ac": "0000", "secret": secret}]
        raise xmlrpc.client.Fault(4, "The provisioning service is not available.")

    def sync(self, *params):
        if len(params) != 2 or not all(isinstance(p, str) for p in params):
            self.log("tov.syncToken", answer="invalid request")
            return ["Invalid request."]
        serial, joined = params
        values = joined.split(",") if joined else []
        account = self.tokens.get(serial)
        if account is None:
            self.log("tov.syncToken", serial=serial, values=joined, answer="unknown token")
            return ["Unknown token."]
        token = account["token"]
        shape = self.sync_scenario or account["sync"]
        with self.lock:
            counter = self.counters[serial]
            expected = token_values(token, counter, len(values))
            matched = None
            if values and token["type"] in (0, 4):  # counter-based: the counter is the message
                for start in range(counter, counter + SYNC_WINDOW):
                    if token_values(token, start, len(values)) == values:
                        matched = start
                        break
            if matched is not None and shape in ("verify", "ok"):
                self.counters[serial] = matched + len(values)
            after = self.counters[serial]
        self.log("tov.syncToken", serial=serial, values=joined, expected=",".join(expected),
                 matched="none" if matched is None else matched, counter=after, answer=shape)
        if shape == "verify":
            if not values:
                return ["No one-time passwords received."]
            return ["OK"] if matched is not None else ["Token values do not match."]
        if shape == "ok":
            return ["OK"]
        if shape == "refuse":
            return ["Synchronisation refused by policy."]
        if shape == "empty":
            return []
        if shape == "int":
            return [1]
        if shape == "bare-string":
            return "OK"
        raise xmlrpc.client.Fault(4, "The provisioning service is not available.")


def describe(accounts):
    lines = ["%-18s %-12s %-6s %-9s %-14s %s" % ("login", "password", "code", "ac", "download",
                                                  "token (serial, sync answer)")]
    for a in accounts:
        lines.append("%-18s %-12s %-6s %-9s %-14s %s, %s" % (
            a["login"], a["password"], a["code"], a["ac"], a["download"], a["token"]["serial"],
            a["sync"]))
    lines.append("")
    lines.append("download answers (--scenario):")
    lines += ["  %-14s %s" % item for item in DOWNLOAD_SCENARIOS.items()]
    lines.append("synchronisation answers (--sync-scenario):")
    lines += ["  %-14s %s" % item for item in SYNC_SCENARIOS.items()]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description="Stand-in provisioning server for Zentrova.")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--cert", help="PEM certificate chain: serve HTTPS")
    parser.add_argument("--key", help="PEM private key of --cert")
    parser.add_argument("--scenario", choices=sorted(DOWNLOAD_SCENARIOS),
                        help="answer every download this way")
    parser.add_argument("--sync-scenario", choices=sorted(SYNC_SCENARIOS),
                        help="answer every synchronisation this way")
    parser.add_argument("--hello-fault", action="store_true",
                        help="answer tov.hello with a fault")
    parser.add_argument("--log-dir", help="write every request and its outcome there")
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="stop when standard input closes")
    parser.add_argument("--list-accounts", action="store_true",
                        help="print the accounts and answers, then exit")
    args = parser.parse_args()

    accounts = built_in_accounts()
    if args.list_accounts:
        print(describe(accounts))
        return
    if bool(args.cert) != bool(args.key):
        parser.error("--cert and --key go together")

    server = Server((args.host, args.port), requestHandler=Handler, logRequests=False,
                    allow_none=False)
    scheme = "http"
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.tls = context
        scheme = "https"
    port = server.server_address[1]
    host = "[%s]" % args.host if ":" in args.host else args.host
    base_url = "%s://%s:%d" % (scheme, host, port)
    provisioning = Provisioning(accounts, base_url, args.log_dir, args.scenario,
                                args.sync_scenario)

    def hello_fault(*params):
        provisioning.log("tov.hello", params=len(params), answer="fault")
        raise xmlrpc.client.Fault(1, "Not now.")

    server.register_function(hello_fault if args.hello_fault else provisioning.hello, "tov.hello")
    server.register_function(provisioning.download, "tov.downloadTokenV5")
    server.register_function(provisioning.sync, "tov.syncToken")

    print("port", port, flush=True)
    if not args.exit_with_stdin:
        print("Stand-in provisioning server at %s/xmlrpc (Ctrl-C stops it)" % base_url,
              flush=True)
    else:
        def watch_stdin():
            sys.stdin.read()
            os._exit(0)
        threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()

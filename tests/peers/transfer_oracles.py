#!/usr/bin/env python3
"""Independent readers of the files Zentrova writes for other programs, written from the formats'
descriptions alone (docs/backup-format.md, the migration payload's protobuf fields, the vault
format), on Python's standard library and python3-cryptography. Each prints JSON on stdout.

  transfer_oracles.py backup FILE PASSWORD     the backup's content document
  transfer_oracles.py values FILE PASSWORD TIME... each token's values at TIME (Unix seconds; one
                                               TIME per token, the last for the rest),
                                               computed from the backup's members as
                                               docs/backup-format.md says: [{"label", "user",
                                               "host", "step"}] ("" where none)
  transfer_oracles.py migration TEXT...        the decoded payloads of otpauth-migration:// texts
  transfer_oracles.py aegis FILE PASSWORD      the vault's decrypted database
"""
import base64
import hashlib
import json
import struct
import sys
import urllib.parse

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def read_backup(path, password):
    data = open(path, "rb").read()
    magic, version, kdf, log_n, r, p = struct.unpack(">8sHBBII", data[:20])
    assert magic == b"ZNTRVBAK", magic
    assert version == 1 and kdf == 1, (version, kdf)
    salt, nonce, check = data[20:52], data[52:64], data[64:80]
    (length,) = struct.unpack(">I", data[80:84])
    assert len(data) == 84 + length + 16, "length"
    derived = hashlib.scrypt(password.encode(), salt=salt, n=1 << log_n, r=r, p=p,
                             maxmem=1 << 30, dklen=48)
    assert derived[32:48] == check, "password check"
    content = AESGCM(derived[:32]).decrypt(nonce, data[84:], data[:84])
    document = json.loads(content)
    document["header"] = {"logN": log_n, "r": r, "p": p}
    return document


def luhn_digit(digits):
    total = 0
    for position, char in enumerate(reversed(digits)):
        d = int(char)
        if position % 2 == 0:
            d *= 2
            if d > 9:
                d -= 9
        total += d
    return str((10 - total % 10) % 10)


def one_value(key, block, digits, checksum, hash_name="sha1", steam=False):
    import hmac
    mac = hmac.new(key, block, hash_name).digest()
    offset = mac[-1] & 0x0F
    code = struct.unpack(">I", mac[offset:offset + 4])[0] & 0x7FFFFFFF
    if steam:
        out = ""
        for _ in range(5):
            out += "23456789BCDFGHJKMNPQRTVWXY"[code % 26]
            code //= 26
        return out
    text = str(code % 10 ** digits).zfill(digits) if digits else "0"
    return text + luhn_digit(text) if checksum else text


def token_values(token, now):
    """The next value of a token from its backup members, without a challenge."""
    kind, timer, counter = token["tokenType"], token["timer"], token["counter"]
    step = {1: timer // 2, 3: timer // 2, 5: timer, 6: timer // 2}.get(kind, 0)
    # reserved1 names the HMAC of types 0 and 1; type 6 is Steam's five characters.
    hash_name = {1: "sha256", 2: "sha512"}.get(token["reserved1"], "sha1") if kind in (0, 1) \
        else "sha1"
    if kind in (0, 4):
        block = struct.pack(">Q", counter)
    elif kind in (1, 5, 6):
        block = struct.pack(">Q", now // step) if step else None
    elif kind == 3:
        block = struct.pack(">QQ", counter, now // step) if step else None
    else:
        block = None  # challenge-response: no value without a challenge
    result = {"label": token["label"], "user": "", "host": "", "step": step}
    if block is not None:
        result["user"] = one_value(bytes.fromhex(token["userKey"]), block, token["digits"],
                                   token["checksum"], hash_name, kind == 6)
        if token["twoWay"]:
            result["host"] = one_value(bytes.fromhex(token["hostKey"]), block, token["digits"],
                                       token["checksum"], hash_name)
    return result


def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, at


def fields(data):
    """(field number, value) pairs of one message: ints for varints, bytes for the rest."""
    at, out = 0, []
    while at < len(data):
        key, at = varint(data, at)
        number, wire = key >> 3, key & 7
        if wire == 0:
            value, at = varint(data, at)
        elif wire == 2:
            length, at = varint(data, at)
            value = data[at:at + length]
            assert len(value) == length, "cut field"
            at += length
        else:
            raise ValueError("wire type %d" % wire)
        out.append((number, value))
    return out


def read_migration(texts):
    payloads = []
    for text in texts:
        prefix = "otpauth-migration://offline?data="
        assert text.startswith(prefix), text
        raw = base64.b64decode(urllib.parse.unquote(text[len(prefix):]), validate=True)
        payload = {"otp": []}
        for number, value in fields(raw):
            if number == 1:
                otp = {}
                for n, v in fields(value):
                    name = {1: "secret", 2: "name", 3: "issuer", 4: "algorithm", 5: "digits",
                            6: "type", 7: "counter"}[n]
                    if n == 1:
                        v = v.hex()
                    elif n in (2, 3):
                        v = v.decode("utf-8")
                    otp[name] = v
                payload["otp"].append(otp)
            else:
                name = {2: "version", 3: "batch_size", 4: "batch_index", 5: "batch_id"}[number]
                payload[name] = value
        payloads.append(payload)
    return payloads


def read_aegis(path, password):
    vault = json.load(open(path))
    assert vault["version"] == 1
    header = vault["header"]
    master = None
    for slot in header["slots"]:
        if slot["type"] != 1:
            continue
        key = hashlib.scrypt(password.encode(), salt=bytes.fromhex(slot["salt"]), n=slot["n"],
                             r=slot["r"], p=slot["p"], maxmem=1 << 30, dklen=32)
        params = slot["key_params"]
        master = AESGCM(key).decrypt(bytes.fromhex(params["nonce"]),
                                     bytes.fromhex(slot["key"]) + bytes.fromhex(params["tag"]),
                                     None)
    assert master is not None, "no password slot"
    params = header["params"]
    db = AESGCM(master).decrypt(bytes.fromhex(params["nonce"]),
                                base64.b64decode(vault["db"]) + bytes.fromhex(params["tag"]), None)
    return json.loads(db)


def main():
    command = sys.argv[1]
    if command == "backup":
        result = read_backup(sys.argv[2], sys.argv[3])
    elif command == "values":
        document = read_backup(sys.argv[2], sys.argv[3])
        times = [int(t) for t in sys.argv[4:]]  # one per token, the last for the rest
        result = [token_values(t, times[min(i, len(times) - 1)])
                  for i, t in enumerate(document["tokens"])]
    elif command == "migration":
        result = read_migration(sys.argv[2:])
    elif command == "aegis":
        result = read_aegis(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit("unknown command " + command)
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes other authenticators' export files for the import tests, from the formats' public
descriptions, with encoders independent of Zentrova: Python's json, the cryptography package
(PBKDF2, scrypt, AES-GCM), the pskc package (RFC 6030 containers, plain and password-encrypted),
a protocol buffer encoder written here for the transfer codes, and keepassxc-cli itself for the
KeePassXC exports (skipped when it is not installed).

usage: import_fixtures.py OUTDIR [COUNT]
OUTDIR/manifest.txt then lists, tab-separated:
  file   NAME  PASSWORD(or -)  ADDED  REFUSED  SKIPPED
  token  NAME  LABEL  BASE32  totp|hotp  DIGITS  PERIOD|COUNTER
With COUNT, only OUTDIR/many.json (an andOTP file of COUNT tokens) is written.
"""
import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import uuid

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
from cryptography.hazmat.primitives.kdf.scrypt import Scrypt

OUT = sys.argv[1]
MANIFEST = []


def b32(raw):
    return base64.b32encode(raw).decode().rstrip("=")


def secret(n, length=20):
    return bytes((n * 37 + i * 11) & 0xFF for i in range(length))


def write(name, data, password, tokens, refused, skipped=0, newer=()):
    """newer: the refused tokens that a store of the newer form holds (SHA-256/512, Steam)."""
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(os.path.join(OUT, name), mode) as f:
        f.write(data)
    MANIFEST.append("\t".join(["file", name, password or "-", str(len(tokens)), str(refused),
                               str(skipped)]))
    for t in tokens:
        MANIFEST.append("\t".join(["token", name, t["label"], b32(t["key"]), t["type"],
                                   str(t["digits"]), str(t.get("period", t.get("counter", 0)))]))
    for t in newer:
        MANIFEST.append("\t".join(["newer", name, t["label"], b32(t["key"]), t["type"],
                                   str(t["digits"]), str(t.get("period", t.get("counter", 0)))]))


def tok(label, key, kind="totp", digits=6, period=30, counter=0):
    t = {"label": label, "key": key, "type": kind, "digits": digits}
    if not kind.startswith("hotp"):
        t["period"] = period
    else:
        t["counter"] = counter
    return t


def pbkdf2(password, salt, iterations, length=32, algorithm=None):
    return PBKDF2HMAC(algorithm or hashes.SHA1(), length, salt, iterations).derive(
        password.encode())


# --- andOTP ----------------------------------------------------------------------------------
def andotp_entries():
    good = [tok("Mail: ann@example.com", secret(1)),
            tok("Bank: ben", secret(2), "hotp", 8, counter=42),
            tok("Chat: cat", secret(3), digits=7, period=60)]
    entries = [
        {"secret": b32(secret(1)), "issuer": "Mail", "label": "ann@example.com", "digits": 6,
         "type": "TOTP", "algorithm": "SHA1", "thumbnail": "Default", "last_used": 0,
         "used_frequency": 0, "period": 30, "tags": []},
        {"secret": b32(secret(2)), "issuer": "Bank", "label": "ben", "digits": 8,
         "type": "HOTP", "algorithm": "SHA1", "counter": 42, "tags": []},
        {"secret": b32(secret(3)), "issuer": "Chat", "label": "cat", "digits": 7,
         "type": "TOTP", "algorithm": "SHA1", "period": 60, "tags": []},
        {"secret": b32(secret(4)), "issuer": "Cloud", "label": "dan", "digits": 6,
         "type": "TOTP", "algorithm": "SHA256", "period": 30, "tags": []},
        {"secret": b32(secret(5)), "issuer": "Steam", "label": "eve", "digits": 5,
         "type": "STEAM", "algorithm": "SHA1", "period": 30, "tags": []},
        {"secret": b32(secret(6)), "issuer": "Old", "label": "fay", "digits": 4,
         "type": "TOTP", "algorithm": "SHA1", "period": 30, "tags": []},
        # the same secret and account as the first: skipped
        {"secret": b32(secret(1)), "issuer": "Mail", "label": "ann@example.com", "digits": 6,
         "type": "TOTP", "algorithm": "SHA1", "period": 30, "tags": []},
    ]
    return entries, good


ANDOTP_NEWER = [tok("Cloud: dan", secret(4), "totp-sha256"), tok("Steam: eve", secret(5), "steam", 5)]


def andotp():
    entries, good = andotp_entries()
    plain = json.dumps(entries)
    write("andotp.json", plain, None, good, 3, 1, ANDOTP_NEWER)
    # iterations (4 bytes big-endian), salt (12), nonce (12), AES-256-GCM ciphertext and tag
    iterations, salt, nonce = 10000, os.urandom(12), os.urandom(12)
    key = pbkdf2("andotp secret", salt, iterations)
    sealed = AESGCM(key).encrypt(nonce, plain.encode(), None)
    write("andotp.json.aes", struct.pack(">I", iterations) + salt + nonce + sealed,
          "andotp secret", good, 3, 1, ANDOTP_NEWER)


def andotp_other_forms():
    entries, good = andotp_entries()
    plain = json.dumps(entries).encode()
    # The current form under a name that says nothing: told by its content.
    iterations, salt, nonce = 150000, os.urandom(12), os.urandom(12)
    key = pbkdf2("andotp secret", salt, iterations)
    write("andotp-backup.bin", struct.pack(">I", iterations) + salt + nonce +
          AESGCM(key).encrypt(nonce, plain, None), "andotp secret", good, 3, 1, ANDOTP_NEWER)
    # The form before andOTP 0.6.3: nonce (12), ciphertext and tag, the key SHA-256 of the
    # password. Only its ".aes" ending tells it (a first byte of no other format's start keeps
    # the test's unnamed copy unrecognised).
    nonce = b"\x9c" + os.urandom(11)
    digest = hashes.Hash(hashes.SHA256())
    digest.update(b"old andotp secret")
    write("andotp-old.json.aes", nonce + AESGCM(digest.finalize()).encrypt(nonce, plain, None),
          "old andotp secret", good, 3, 1, ANDOTP_NEWER)


def many(count):
    entries = [{"secret": b32(secret(i, 20)), "issuer": "Service %d" % i, "label": "user%d" % i,
                "digits": 6, "type": "TOTP", "algorithm": "SHA1", "period": 30, "tags": []}
               for i in range(count)]
    with open(os.path.join(OUT, "many.json"), "w") as f:
        json.dump(entries, f)


# --- Aegis -----------------------------------------------------------------------------------
def aegis():
    good = [tok("Git: gus", secret(11)), tok("Shop: hal", secret(12), "hotp", 6, counter=7),
            tok("Work: ida", secret(13, 32), digits=8, period=45)]

    def entry(kind, name, issuer, info):
        return {"type": kind, "uuid": str(uuid.uuid4()), "name": name, "issuer": issuer,
                "note": "", "favorite": False, "icon": None, "info": info, "groups": []}
    entries = [
        entry("totp", "gus", "Git", {"secret": b32(secret(11)), "algo": "SHA1", "digits": 6,
                                     "period": 30}),
        entry("hotp", "hal", "Shop", {"secret": b32(secret(12)), "algo": "SHA1", "digits": 6,
                                      "counter": 7}),
        entry("totp", "ida", "Work", {"secret": b32(secret(13, 32)), "algo": "SHA1",
                                      "digits": 8, "period": 45}),
        entry("totp", "jon", "Vault", {"secret": b32(secret(14)), "algo": "SHA512",
                                       "digits": 6, "period": 30}),
        entry("steam", "kim", "Steam", {"secret": b32(secret(15)), "algo": "SHA1",
                                        "digits": 5, "period": 30}),
        entry("motp", "lea", "Legacy", {"secret": "abcdef0123", "algo": "MD5", "digits": 6,
                                        "period": 10, "pin": "1234"}),
        entry("totp", "max", "Odd", {"secret": b32(secret(16)), "algo": "SHA1", "digits": 6,
                                     "period": 40000}),
    ]
    db = {"version": 2, "entries": entries, "groups": []}
    plain = {"version": 1, "header": {"slots": None, "params": None}, "db": db}
    newer = [tok("Vault: jon", secret(14), "totp-sha512"), tok("Steam: kim", secret(15), "steam", 5)]
    write("aegis.json", json.dumps(plain, indent=4), None, good, 4, 0, newer)

    # A random master key seals the database; each password slot holds it sealed under a key
    # that scrypt derives from the password.
    master = os.urandom(32)
    salt = os.urandom(32)
    derived = Scrypt(salt=salt, length=32, n=32768, r=8, p=1).derive(b"aegis secret")
    slot_nonce = os.urandom(12)
    sealed_key = AESGCM(derived).encrypt(slot_nonce, master, None)
    db_nonce = os.urandom(12)
    sealed_db = AESGCM(master).encrypt(db_nonce, json.dumps(db).encode(), None)
    vault = {
        "version": 1,
        "header": {
            "slots": [
                {"type": 1, "uuid": str(uuid.uuid4()), "key": sealed_key[:-16].hex(),
                 "key_params": {"nonce": slot_nonce.hex(), "tag": sealed_key[-16:].hex()},
                 "n": 32768, "r": 8, "p": 1, "salt": salt.hex(), "repaired": True,
                 "is_backup": False}],
            "params": {"nonce": db_nonce.hex(), "tag": sealed_db[-16:].hex()}},
        "db": base64.b64encode(sealed_db[:-16]).decode()}
    write("aegis_encrypted.json", json.dumps(vault, indent=4), "aegis secret", good, 4, 0, newer)


# --- 2FAS ------------------------------------------------------------------------------------
def twofas():
    good = [tok("Forum: nia", secret(21)), tok("Games: oli", secret(22), digits=8, period=30)]

    def service(name, key, otp):
        return {"name": name, "secret": key, "updatedAt": 1700000000000, "serviceTypeID": None,
                "otp": otp, "order": {"position": 0}, "icon": {"selected": "Label",
                                                               "label": {"text": "XX",
                                                                         "backgroundColor":
                                                                         "Orange"}}}
    services = [
        service("Forum", b32(secret(21)), {"label": "nia", "account": "nia", "issuer": "Forum",
                                           "digits": 6, "period": 30, "algorithm": "SHA1",
                                           "tokenType": "TOTP", "source": "Manual"}),
        service("Games", b32(secret(22)), {"account": "oli", "digits": 8, "period": 30,
                                           "algorithm": "SHA1", "tokenType": "TOTP",
                                           "source": "Link"}),
        service("Steam", b32(secret(23)), {"account": "pia", "digits": 5, "period": 30,
                                           "algorithm": "SHA1", "tokenType": "STEAM",
                                           "source": "Manual"}),
        service("Broken", "not base32!", {"account": "quin", "digits": 6, "period": 30,
                                          "algorithm": "SHA1", "tokenType": "TOTP"}),
    ]
    write("backup.2fas", json.dumps({"services": services, "groups": [], "updatedAt": 1,
                                     "schemaVersion": 4, "appVersionCode": 5000029,
                                     "appVersionName": "5.3.0", "appOrigin": "android"}),
          None, good, 2, 0, [tok("Steam: pia", secret(23), "steam", 5)])


def twofas_encrypted():
    # servicesEncrypted = base64(ciphertext+tag):base64(salt):base64(nonce), the key
    # PBKDF2-HMAC-SHA256 (10,000 iterations, 32 bytes); reference is a known text sealed with the
    # same key and salt under its own nonce.
    good = [tok("Forum: nia", secret(21)), tok("Games: oli", secret(22), digits=8, period=30)]
    services = [
        {"name": "Forum", "secret": b32(secret(21)), "updatedAt": 1700000000000,
         "otp": {"label": "nia", "account": "nia", "issuer": "Forum", "digits": 6,
                 "period": 30, "algorithm": "SHA1", "tokenType": "TOTP"},
         "order": {"position": 0}},
        {"name": "Games", "secret": b32(secret(22)), "updatedAt": 1700000000000,
         "otp": {"account": "oli", "digits": 8, "period": 30, "algorithm": "SHA1",
                 "tokenType": "TOTP"}, "order": {"position": 1}},
        {"name": "Steam", "secret": b32(secret(23)), "updatedAt": 1700000000000,
         "otp": {"account": "pia", "digits": 5, "period": 30, "algorithm": "SHA1",
                 "tokenType": "STEAM"}, "order": {"position": 2}},
    ]
    salt = os.urandom(256)
    key = pbkdf2("2fas secret", salt, 10000, 32, hashes.SHA256())

    def seal(data):
        nonce = os.urandom(12)
        sealed = AESGCM(key).encrypt(nonce, data, None)
        return ":".join(base64.b64encode(part).decode() for part in (sealed, salt, nonce))
    backup = {"services": [], "groups": [], "updatedAt": 1, "schemaVersion": 4,
              "appVersionCode": 5000029, "appVersionName": "5.3.0", "appOrigin": "android",
              "servicesEncrypted": seal(json.dumps(services).encode()),
              "reference": seal(b"a known text that tells the password")}
    write("backup_encrypted.2fas", json.dumps(backup), "2fas secret", good, 1, 0,
          [tok("Steam: pia", secret(23), "steam", 5)])


# --- Bitwarden -------------------------------------------------------------------------------
def bitwarden():
    good = [tok("Hosting: rob", secret(31)), tok("Photos: sue", secret(32), digits=8, period=60)]

    def item(name, user, totp):
        return {"id": str(uuid.uuid4()), "organizationId": None, "folderId": None, "type": 1,
                "reprompt": 0, "name": name, "notes": None, "favorite": False,
                "login": {"uris": [], "username": user, "password": "pw", "totp": totp},
                "collectionIds": None}
    items = [
        item("Hosting", "rob", b32(secret(31))),
        item("Photos", "sue", "otpauth://totp/Photos:sue?secret=%s&issuer=Photos&digits=8"
             "&period=60" % b32(secret(32))),
        item("Plain password", "tom", None),
        item("Steam", "uma", "steam://" + b32(secret(33))),
        item("Crypto", "val", "otpauth://totp/Crypto:val?secret=%s&algorithm=SHA256"
             % b32(secret(34))),
        {"id": str(uuid.uuid4()), "type": 2, "name": "A note", "notes": "text",
         "secureNote": {"type": 0}},
    ]
    write("bitwarden.json", json.dumps({"encrypted": False, "folders": [], "items": items},
                                       indent=2), None, good, 2, 0,
          [tok("Steam: uma", secret(33), "steam", 5), tok("Crypto: val", secret(34), "totp-sha256")])


def bitwarden_csv():
    good = [tok("Hosting: rob", secret(31)), tok("Photos: sue", secret(32), digits=8, period=60)]
    import csv
    import io
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["folder", "favorite", "type", "name", "notes", "fields", "reprompt",
                     "login_uri", "login_username", "login_password", "login_totp"])
    writer.writerow(["", "", "login", "Hosting", "", "", "0", "https://host.example", "rob",
                     "pw, with \"quotes\"", b32(secret(31))])
    writer.writerow(["", "1", "login", "Photos", "two\nlines", "", "0", "", "sue", "pw",
                     "otpauth://totp/Photos:sue?secret=%s&issuer=Photos&digits=8&period=60"
                     % b32(secret(32))])
    writer.writerow(["", "", "login", "Plain password", "", "", "0", "", "tom", "pw", ""])
    writer.writerow(["", "", "login", "Steam", "", "", "0", "", "uma", "pw",
                     "steam://" + b32(secret(33))])
    writer.writerow(["", "", "note", "A note", "text", "", "0", "", "", "", ""])
    write("bitwarden.csv", out.getvalue(), None, good, 1, 0, [tok("Steam: uma", secret(33), "steam", 5)])


# --- Proton Authenticator, FreeOTP+, Authenticator Pro ------------------------------------------
def proton():
    good = [tok("Mail: pa", secret(81)), tok("Chat: pb", secret(82), digits=8, period=60)]

    def entry(uri, kind, name):
        return {"id": str(uuid.uuid4()), "content": {"uri": uri, "entry_type": kind,
                                                     "name": name}, "note": None}
    entries = [
        entry("otpauth://totp/Mail:pa?secret=%s&issuer=Mail&algorithm=SHA1&digits=6&period=30"
              % b32(secret(81)), "Totp", "Mail"),
        entry("otpauth://totp/Chat:pb?secret=%s&issuer=Chat&digits=8&period=60"
              % b32(secret(82)), "Totp", "Chat"),
        entry("steam://" + b32(secret(83)), "Steam", "Steam"),
        entry("otpauth://totp/Hash:pc?secret=%s&algorithm=SHA512" % b32(secret(84)), "Totp",
              "Hash"),
    ]
    write("proton-authenticator.json", json.dumps({"version": 1, "entries": entries}), None,
          good, 2, 0, [tok("Steam", secret(83), "steam", 5), tok("Hash: pc", secret(84), "totp-sha512")])


def signed_bytes(raw):
    return [b - 256 if b > 127 else b for b in raw]


def freeotp_plus():
    good = [tok("Shop: fa", secret(85)), tok("Door: fb", secret(86), "hotp", 7, counter=12)]
    tokens = [
        {"algo": "SHA1", "counter": 0, "digits": 6, "issuerExt": "Shop", "issuerInt": "Shop",
         "label": "fa", "period": 30, "secret": signed_bytes(secret(85)), "type": "TOTP"},
        {"algo": "SHA1", "counter": 12, "digits": 7, "issuerExt": "Door", "label": "fb",
         "period": 30, "secret": signed_bytes(secret(86)), "type": "HOTP"},
        {"algo": "SHA256", "counter": 0, "digits": 6, "issuerExt": "Hash", "label": "fc",
         "period": 30, "secret": signed_bytes(secret(87)), "type": "TOTP"},
    ]
    order = ["Shop:fa", "Door:fb", "Hash:fc"]
    write("freeotp-plus.json", json.dumps({"tokenOrder": order, "tokens": tokens}), None, good,
          1, 0, [tok("Hash: fc", secret(87), "totp-sha256")])


def authenticator_pro():
    good = [tok("Games: aa", secret(91)), tok("Bank: ab", secret(92), "hotp", 6, counter=5),
            tok("Work: ac", secret(93), digits=8, period=60)]

    def entry(kind, issuer, user, key, algorithm=0, digits=6, period=30, counter=0):
        return {"Type": kind, "Icon": None, "Issuer": issuer, "Username": user, "Secret": key,
                "Pin": None, "Algorithm": algorithm, "Digits": digits, "Period": period,
                "Counter": counter, "Ranking": 0, "CopyCount": 0}
    entries = [
        entry(2, "Games", "aa", b32(secret(91))),
        entry(1, "Bank", "ab", b32(secret(92)), counter=5),
        entry(2, "Work", "ac", b32(secret(93)), digits=8, period=60),
        entry(2, "Hash", "ad", b32(secret(94)), algorithm=1),
        entry(4, "Steam", "ae", b32(secret(95)), digits=5),
        entry(3, "Mobile", "af", "0123456789abcdef"),
    ]
    backup = json.dumps({"Authenticators": entries, "Categories": [],
                         "AuthenticatorCategories": [], "CustomIcons": []})
    newer = [tok("Hash: ad", secret(94), "totp-sha256"), tok("Steam: ae", secret(95), "steam", 5)]
    write("authenticator-pro.json", backup, None, good, 3, 0, newer)
    # "AUTHENTICATORPRO", salt (16), nonce (12), AES-256-GCM ciphertext and tag; the key
    # Argon2id of the password (3 passes, 64 MiB, 4 lanes, 32 bytes).
    from argon2.low_level import Type, hash_secret_raw
    salt, nonce = os.urandom(16), os.urandom(12)
    key = hash_secret_raw(b"authpro secret", salt, time_cost=3, memory_cost=65536,
                          parallelism=4, hash_len=32, type=Type.ID)
    write("authenticator-pro.authpro", b"AUTHENTICATORPRO" + salt + nonce +
          AESGCM(key).encrypt(nonce, backup.encode(), None), "authpro secret", good, 3, 0, newer)


def unrecognised():
    # Duo's export is a list too, but of otpGenerator objects: not andOTP.
    duo = [{"otpGenerator": {"otpSecret": b32(secret(99)), "counter": None},
            "name": "Duo", "accountType": "OtpAccount", "logoUri": None}]
    write("duo.json", json.dumps(duo), None, [], 0)


# --- Links and transfer codes ------------------------------------------------------------------
def links():
    good = [tok("Wiki: wes", secret(41)), tok("Mesh: xia", secret(42), "hotp", 6, counter=3)]
    text = "\n".join([
        # FreeOTP+ repeats issuer= with the same value
        "otpauth://totp/Wiki:wes?secret=%s&issuer=Wiki&issuer=Wiki&algorithm=SHA1&digits=6"
        "&period=30" % b32(secret(41)),
        "otpauth://hotp/Mesh:xia?secret=%s&issuer=Mesh&counter=3" % b32(secret(42)),
        "otpauth://totp/Sha:yan?secret=%s&algorithm=SHA512" % b32(secret(43)),
        "otpauth://totp/Short:zed?secret=%s&digits=5" % b32(secret(44)),
    ]) + "\n"
    write("freeotp.txt", text, None, good, 2, 0, [tok("Sha: yan", secret(43), "totp-sha512")])


def varint(n):
    out = bytearray()
    n &= (1 << 64) - 1
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, wire, payload):
    key = varint(number << 3 | wire)
    if wire == 0:
        return key + varint(payload)
    return key + varint(len(payload)) + payload


def otp_parameters(key, name, issuer, algorithm, digits, kind, counter=0):
    return (field(1, 2, key) + field(2, 2, name.encode()) + field(3, 2, issuer.encode()) +
            field(4, 0, algorithm) + field(5, 0, digits) + field(6, 0, kind) +
            field(7, 0, counter))


def migration_link(parameters, size, index, batch):
    payload = b"".join(field(1, 2, p) for p in parameters)
    payload += field(2, 0, 1) + field(3, 0, size) + field(4, 0, index) + field(5, 0, batch)
    from urllib.parse import quote
    return "otpauth-migration://offline?data=" + quote(base64.b64encode(payload).decode(),
                                                       safe="")


def migration():
    good = [tok("Docs: ava", secret(51)), tok("Repo: bo", secret(52), "hotp", 8, counter=9),
            tok("Plain: cy", secret(53, 10))]
    first = migration_link([
        otp_parameters(secret(51), "Docs:ava", "Docs", 1, 1, 2),
        otp_parameters(secret(52), "Repo:bo", "Repo", 1, 2, 1, 9),
    ], 2, 0, 1234)
    second = migration_link([
        otp_parameters(secret(53, 10), "cy", "Plain", 0, 0, 2),
        otp_parameters(secret(54), "Hash:dee", "Hash", 2, 1, 2),
        otp_parameters(secret(55), "Old:eli", "Old", 4, 1, 2),
    ], 2, 1, 1234)
    write("migration.txt", first + "\n" + second + "\n", None, good, 2, 0,
          [tok("Hash: dee", secret(54), "totp-sha256")])
    write("migration_part.txt", second + "\n", None, [], 0)
    with open(os.path.join(OUT, "migration_links.txt"), "w") as f:
        f.write(first + "\n" + second + "\n")
    # One code holding a whole batch, for a QR image.
    single = migration_link([otp_parameters(secret(56), "Solo:fin", "Solo", 1, 1, 2),
                             otp_parameters(secret(57), "Solo:gil", "Solo", 1, 2, 1, 4)], 1, 0, 77)
    with open(os.path.join(OUT, "migration_single.txt"), "w") as f:
        f.write(single + "\n")


# --- PSKC --------------------------------------------------------------------------------------
def pskc_files():
    import pskc
    good = [tok("Vendor: 100001", secret(61), "hotp", 6, counter=0),
            tok("Vendor: 100002", secret(62), "hotp", 8, counter=17),
            tok("Vendor: 100003", secret(63), digits=6, period=60)]

    def container(password):
        c = pskc.PSKC()
        for n, (serial, algorithm, digits, counter, interval) in enumerate([
                ("100001", "hotp", 6, 0, None), ("100002", "hotp", 8, 17, None),
                ("100003", "totp", 6, None, 60)]):
            key = c.add_key(id=str(n + 1), serial=serial, issuer="Vendor",
                            algorithm="urn:ietf:params:xml:ns:keyprov:pskc:" + algorithm,
                            response_length=digits, response_encoding="DECIMAL",
                            secret=secret(61 + n))
            if counter is not None:
                key.counter = counter
            if interval is not None:
                key.time_interval = interval
        c.add_key(id="4", serial="100004", issuer="Vendor",
                  algorithm="urn:ietf:params:xml:ns:keyprov:pskc:hotp", response_length=6,
                  response_encoding="ALPHANUMERIC", secret=secret(64), counter=0)
        c.add_key(id="5", serial="100005", issuer="Vendor",
                  algorithm="urn:ietf:params:xml:ns:keyprov:pskc#OCRA-1:HOTP-SHA1-6:QN08",
                  response_length=6, response_encoding="DECIMAL", secret=secret(65))
        if password:
            c.encryption.setup_pbkdf2(password, iterations=2000)
        return c
    for name, password in (("tokens.pskc", None), ("tokens_encrypted.pskc", "pskc secret")):
        path = os.path.join(OUT, name)
        container(password).write(path)
        with open(path) as f:
            text = f.read()
        os.remove(path)
        write(name, text, password, good, 2)


def order_in(text, label):
    return text.find(label.split(": ")[1])


def pskc_vendor():
    # Two faults of other writers' files: a ResponseFormat without Encoding (values are digits)
    # and a time-based key whose steps are counted from another start (Time), which is refused.
    import pskc
    c = pskc.PSKC()
    c.add_key(id="1", serial="SN-66", issuer="Maker",
              algorithm="urn:ietf:params:xml:ns:keyprov:pskc:hotp", response_length=8,
              secret=secret(66), counter=3)
    late = c.add_key(id="2", serial="SN-67", issuer="Maker",
                     algorithm="urn:ietf:params:xml:ns:keyprov:pskc:totp", response_length=6,
                     response_encoding="DECIMAL", secret=secret(67))
    late.time_offset = 1000
    late.time_interval = 30
    path = os.path.join(OUT, "vendor.pskc")
    c.write(path)
    with open(path) as f:
        text = f.read()
    os.remove(path)
    write("vendor.pskc", text, None, [tok("Maker: SN-66", secret(66), "hotp", 8, counter=3)], 1)


# --- KeePassXC ---------------------------------------------------------------------------------
def keepassxc():
    tool = shutil.which("keepassxc-cli")
    if tool is None:
        return
    good = [tok("Mail: kp-ann", secret(71)), tok("Bank: kp-ben", secret(72), digits=8, period=60)]

    def entry(title, user, otp):
        strings = "".join(
            "<String><Key>%s</Key><Value>%s</Value></String>" % (k, v)
            for k, v in (("Title", title), ("UserName", user), ("Password", "pw")))
        if otp:
            strings += "<String><Key>otp</Key><Value>%s</Value></String>" % otp.replace(
                "&", "&amp;")
        return "<Entry><UUID>%s</UUID>%s</Entry>" % (
            base64.b64encode(uuid.uuid4().bytes).decode(), strings)
    def legacy(title, user, seed, settings):
        strings = "".join(
            "<String><Key>%s</Key><Value>%s</Value></String>" % (k, v)
            for k, v in (("Title", title), ("UserName", user), ("Password", "pw"),
                         ("TOTP Seed", seed), ("TOTP Settings", settings)))
        return "<Entry><UUID>%s</UUID>%s</Entry>" % (
            base64.b64encode(uuid.uuid4().bytes).decode(), strings)
    good += [tok("Old: kp-eve", secret(74), digits=8, period=60),
             tok("Kee: kp-fay", secret(75), digits=8, period=45)]
    entries = "".join([
        legacy("Old", "kp-eve", b32(secret(74)), "60;8"),
        entry("Kee", "kp-fay", "key=%s&size=8&step=45" % b32(secret(75))),
        legacy("Steam", "kp-gus", b32(secret(76)), "30;S"),
        entry("Mail", "kp-ann", "otpauth://totp/Mail:kp-ann?secret=%s&period=30&digits=6"
              "&issuer=Mail" % b32(secret(71))),
        entry("Bank", "kp-ben", "otpauth://totp/Bank:kp-ben?secret=%s&period=60&digits=8"
              "&issuer=Bank" % b32(secret(72))),
        entry("Forum", "kp-cat", None),
        entry("Cloud", "kp-dan", "otpauth://totp/Cloud:kp-dan?secret=%s&period=30&digits=6"
              "&issuer=Cloud&algorithm=SHA256" % b32(secret(73))),
    ])
    xml = ('<?xml version="1.0" encoding="UTF-8"?><KeePassFile><Meta><Generator>fixture'
           '</Generator></Meta><Root><Group><UUID>%s</UUID><Name>Root</Name>%s</Group></Root>'
           '</KeePassFile>' % (base64.b64encode(uuid.uuid4().bytes).decode(), entries))
    source = os.path.join(OUT, "keepass-source.xml")
    database = os.path.join(OUT, "keepass.kdbx")
    with open(source, "w") as f:
        f.write(xml)
    subprocess.run([tool, "import", "-q", "-p", source, database], input="pw\npw\n",
                   text=True, check=True, capture_output=True)
    os.remove(source)
    for fmt, name in (("xml", "keepass.xml"), ("csv", "keepass.csv")):
        out = subprocess.run([tool, "export", "-q", "-f", fmt, database], input="pw\n",
                             text=True, check=True, capture_output=True).stdout
        # KeePassXC lists its entries in its own order: the manifest follows the file.
        # Its XML keeps the legacy attributes (a Steam token here), its CSV only the otp column.
        newer = [tok("Cloud: kp-dan", secret(73), "totp-sha256")]
        if fmt == "xml":
            newer.append(tok("Steam: kp-gus", secret(76), "steam", 5))
        write(name, out, None, sorted(good, key=lambda t: order_in(out, t["label"])), 2, 0, newer)
    os.remove(database)


os.makedirs(OUT, exist_ok=True)
if len(sys.argv) > 2:
    many(int(sys.argv[2]))
    sys.exit(0)
andotp()
andotp_other_forms()
aegis()
twofas()
twofas_encrypted()
bitwarden()
bitwarden_csv()
proton()
freeotp_plus()
authenticator_pro()
unrecognised()
links()
migration()
pskc_files()
pskc_vendor()
keepassxc()
with open(os.path.join(OUT, "manifest.txt"), "w") as f:
    f.write("\n".join(MANIFEST) + "\n")

#!/usr/bin/python3
"""A reader of zentrova5.dat written from docs/store-format.md alone, independent of the
program's code: Argon2id from python3-argon2 (hash_secret_raw), Blowfish-CBC, SHA and HMAC from
python3-cryptography and hashlib.

    store_reader.py STORE PIN_FILE [DEVICE_KEY_FILE] [MACHINE_ID_FILE]

PIN_FILE holds the PIN on its first line. Prints a line for the file (version, key derivation, content flags,
whether the file tag matches, the Argon2id cost), then one per record: label, serial, type,
digits, counter, timer and user key in hexadecimal, separated by tabs.
Exits 1 with a reason when the file cannot be read or the PIN (or device key) is wrong.
"""
import hashlib
import hmac
import struct
import sys
import warnings

from argon2.low_level import Type, hash_secret_raw

warnings.simplefilter("ignore")  # Blowfish is deprecated in cryptography, which is our point here
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402


def fail(reason):
    print(reason, file=sys.stderr)
    sys.exit(1)


def blowfish_cbc_decrypt(key, data):
    decryptor = Cipher(algorithms.Blowfish(key), modes.CBC(bytes(8))).decryptor()
    return decryptor.update(data) + decryptor.finalize()


def blowfish_cbc_encrypt(key, data):
    pad = 8 - len(data) % 8
    encryptor = Cipher(algorithms.Blowfish(key), modes.CBC(bytes(8))).encryptor()
    return encryptor.update(data + bytes([pad]) * pad) + encryptor.finalize()


def pin_text(pin):
    data = pin.encode("utf-8")
    if len(data) <= 63:
        return data
    cut = 63
    while cut > 0 and (data[cut] & 0xC0) == 0x80:  # never inside a character
        cut -= 1
    return data[:cut]


def original_store_key(pin, machine_id_file):
    with open(machine_id_file) as f:
        machine_id = bytes.fromhex(f.read().strip())
    device = hmac.new(machine_id, b"KESTREL4Z9Q", hashlib.sha256).digest()[:20]
    device = device.split(b"\0", 1)[0]
    return hashlib.sha1(pin + device).digest()


def parse_key_block(data):
    if data[:4] != b"ZKB3":
        fail("key block: wrong magic")
    (length, derivation, flags, memory, passes, lanes) = struct.unpack_from("<HHIIII", data, 4)
    block = {
        "blockLength": length,
        "keyDerivation": derivation,
        "contentFlags": flags,
        "argon2MemoryKiB": memory,
        "argon2Passes": passes,
        "argon2Lanes": lanes,
        "argon2Salt": data[24:56],
        "deviceKeyId": data[56:72],
    }
    public_size = struct.unpack_from("<H", data, 106)[0]
    private_size = struct.unpack_from("<H", data, 108 + public_size)[0]
    if length != 110 + public_size + private_size or length > len(data):
        fail("key block: lengths do not add up")
    return block


def main():
    if len(sys.argv) < 3:
        fail(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        pin = pin_text(f.readline().rstrip("\n"))
    if len(data) < 188:
        fail("shorter than a header")
    version, pin_enabled = struct.unpack_from("<HB", data, 0)
    verifier = data[3:23]
    record_key_cipher = data[23:39]
    token_count = struct.unpack_from("<I", data, 40)[0]
    frames_at = 188
    block = None
    if version == 3:
        block = parse_key_block(data[188:])
        frames_at += block["blockLength"]
    elif version != 2:
        fail("version %d is not read here" % version)
    if not pin_enabled:
        pin = b"531864"

    if block is None or block["keyDerivation"] == 0:
        machine_id = sys.argv[4] if len(sys.argv) > 4 else "/etc/machine-id"
        store_key = original_store_key(pin, machine_id)
    elif block["keyDerivation"] == 1:
        if len(sys.argv) < 4:
            fail("a key-file store needs the device key file")
        with open(sys.argv[3], "rb") as f:
            device_key = f.read()
        if len(device_key) != 32:
            fail("the device key file is not 32 bytes")
        key_id = hashlib.sha256(b"zentrova device key id" + device_key).digest()[:16]
        if key_id != block["deviceKeyId"]:
            fail("another device key")
        pin_key = hash_secret_raw(
            secret=pin,
            salt=block["argon2Salt"],
            time_cost=block["argon2Passes"],
            memory_cost=block["argon2MemoryKiB"],
            parallelism=block["argon2Lanes"],
            hash_len=32,
            type=Type.ID,
            version=0x13,
        )
        store_key = hmac.new(device_key, b"zentrova store key" + pin_key, hashlib.sha256).digest()[:20]
    else:
        fail("key derivation %d needs the TPM" % block["keyDerivation"])

    message = hashlib.md5(b"ZENTROVADB\0").digest()
    if hashlib.sha1(blowfish_cbc_encrypt(store_key, message)[:16]).digest() != verifier:
        fail("wrong PIN")
    record_key = blowfish_cbc_decrypt(store_key, record_key_cipher)[:15]

    # The file tag (reserved2[0..16)) over the whole file with tag and witness taken as zero.
    tag_key = hmac.new(store_key, b"zentrova store tag", hashlib.sha256).digest()
    blanked = data[:60] + bytes(24) + data[84:]
    tag_matches = hmac.new(tag_key, blanked, hashlib.sha256).digest()[:16] == data[60:76]

    records = []
    offset = frames_at
    for _ in range(token_count):
        (length,) = struct.unpack_from("<I", data, offset)
        plain = blowfish_cbc_decrypt(record_key, data[offset + 4 : offset + 4 + length])[:968]
        offset += 4 + length

        def text(at, size):
            return plain[at : at + size].split(b"\0", 1)[0].decode("utf-8")

        user_key_length = struct.unpack_from("<H", plain, 320)[0]
        records.append(
            {
                "label": text(0, 64),
                "serialNumber": text(160, 32),
                "tokenType": plain[289],
                "digits": plain[290],
                "counter": struct.unpack_from("<Q", plain, 296)[0],
                "timer": struct.unpack_from("<I", plain, 304)[0],
                "userKey": plain[324 : 324 + user_key_length].hex(),
            }
        )
    # One line for the file, then one per record, fields separated by tabs.
    print(
        "version %d\tderivation %s\tflags %d\ttag %d\targon2 %s"
        % (
            version,
            block["keyDerivation"] if block else "-",
            block["contentFlags"] if block else 0,
            tag_matches,
            "%d/%d/%d" % (block["argon2MemoryKiB"], block["argon2Passes"], block["argon2Lanes"])
            if block
            else "-",
        )
    )
    for r in records:
        print(
            "\t".join(
                str(r[k])
                for k in ("label", "serialNumber", "tokenType", "digits", "counter", "timer", "userKey")
            )
        )

main()

#!/usr/bin/env python3
"""Reads <value> elements with Python's standard xmlrpc.client.loads and compares each with a
Python expression.

The input file holds one case per line: the element's bytes in hexadecimal, a tab, and the
expression it must equal (types included: 1 is not True, a list is not a tuple). Prints one line
per case, "ok" or "FAIL <index>: <what was read> != <expected>", and exits 0 when all agree.
"""
import datetime  # noqa: F401  (used by the expressions)
import sys
import xmlrpc.client


def same(got, expected):
    if type(got) is not type(expected):
        return False
    if isinstance(got, list):
        return len(got) == len(expected) and all(same(a, b) for a, b in zip(got, expected))
    if isinstance(got, dict):
        return got.keys() == expected.keys() and all(same(got[k], expected[k]) for k in got)
    return got == expected


def main():
    failures = 0
    with open(sys.argv[1], encoding="ascii") as cases:
        for index, line in enumerate(cases):
            hex_xml, expression = line.rstrip("\n").split("\t", 1)
            element = bytes.fromhex(hex_xml)
            document = (b"<?xml version='1.0'?><methodResponse><params><param>" + element +
                        b"</param></params></methodResponse>")
            try:
                got = xmlrpc.client.loads(document, use_builtin_types=True)[0][0]
            except Exception as error:  # noqa: BLE001  (reported, not hidden)
                got = error
            expected = eval(expression)
            if same(got, expected):
                print("ok")
            else:
                failures += 1
                print(f"FAIL {index}: {got!r} != {expected!r}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

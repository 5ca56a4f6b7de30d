#!/usr/bin/env python3
"""Holds the layers of src/ to the map in docs/architecture.md.

The map's table names each layer in its first column and the layers it may call in its last
("nothing of ours" for none). Every `#include "<folder>/..."` in src/<layer>/ must name the layer
itself or one it may call; a folder of src/ that the map does not name is an error too, so a new
layer enters the map in the same change as its code.

  tools/check_layers.py              check this checkout
  tools/check_layers.py --root DIR   check another tree (the same layout)
  tools/check_layers.py --self-test  show that a forbidden arrow and an unmapped folder fail
"""
import argparse
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.MULTILINE)
NAME = re.compile(r"`([A-Za-z0-9_]+)`")
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}


def read_map(map_file: pathlib.Path) -> dict[str, set[str]]:
    """Layer -> the layers it may call, from the table under the map's first heading."""
    allowed: dict[str, set[str]] = {}
    in_table = False
    for line in map_file.read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if line.startswith("| layer"):
            in_table = True
            continue
        if not in_table:
            continue
        if not line.startswith("|"):
            break
        if set(cells[0]) <= set("- :"):
            continue
        layers = NAME.findall(cells[0])
        callees = set() if "nothing of ours" in cells[-1] else set(NAME.findall(cells[-1]))
        for layer in layers:
            allowed[layer] = callees
    if not allowed:
        raise SystemExit(f"{map_file}: no layer table found")
    return allowed


def check(root: pathlib.Path) -> list[str]:
    allowed = read_map(root / "docs" / "architecture.md")
    problems = []
    for folder in sorted(p for p in (root / "src").iterdir() if p.is_dir()):
        layer = folder.name
        if layer not in allowed:
            problems.append(f"src/{layer}/ is not a layer of the map in docs/architecture.md")
            continue
        for source in sorted(folder.rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES:
                continue
            text = source.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                callee = match.group(1)
                if callee == layer or callee in allowed[layer]:
                    continue
                if not (root / "src" / callee).is_dir():
                    continue  # a library's header, not one of our layers
                line = text.count("\n", 0, match.start()) + 1
                problems.append(f"{source.relative_to(root)}:{line}: {layer} includes {callee}, "
                                f"which the map does not let it call")
    return problems


def self_test() -> int:
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        (root / "docs").mkdir()
        (root / "docs" / "architecture.md").write_text(
            "# Map\n\n| layer | holds | may call |\n| --- | --- | --- |\n"
            "| `low` | x | nothing of ours |\n| `high` | y | `low` |\n\nText.\n", encoding="utf-8")
        for layer, include in (("low", '#include "low/a.h"\n#include <vector>\n'),
                               ("high", '#include "low/a.h"\n#include "high/b.h"\n')):
            (root / "src" / layer).mkdir(parents=True)
            (root / "src" / layer / "a.cpp").write_text(include, encoding="utf-8")
        failures = []
        if check(root):
            failures.append(f"allowed arrows reported: {check(root)}")
        (root / "src" / "low" / "up.cpp").write_text('#include "high/b.h"\n', encoding="utf-8")
        if not any("low includes high" in p for p in check(root)):
            failures.append("an upward include was not reported")
        (root / "src" / "low" / "up.cpp").unlink()
        (root / "src" / "extra").mkdir()
        if not any("src/extra/" in p for p in check(root)):
            failures.append("a folder missing from the map was not reported")
    for failure in failures:
        print(f"self-test: {failure}", file=sys.stderr)
    print("self-test: " + ("failed" if failures else "a forbidden arrow and an unmapped folder fail"))
    return 1 if failures else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent)
    parser.add_argument("--self-test", action="store_true")
    arguments = parser.parse_args()
    if arguments.self_test:
        return self_test()
    problems = check(arguments.root)
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"layers: {len(problems)} arrow(s) outside the map")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

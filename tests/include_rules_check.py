#!/usr/bin/env python3
"""Fails when a source file includes from a folder its layer may not use.

Each folder below may include from itself and from the folders listed for
it, so a lower layer builds and tests without the upper ones. The README's
layout table says the same in words.
"""
import re
import subprocess
import sys
from pathlib import Path

MAY_INCLUDE = {
    "src/core": set(),
    "src/movie": set(),
    "src/net": {"core"},
    "src/platform": {"core"},
    "src/workfolder": {"core"},
    "src/store": {"net", "core"},
    "src/update": {"workfolder", "net", "platform", "core"},
    "src/controls": set(),
    "src/player": {"movie", "net", "core"},
    "src/family": {"platform", "core"},
    "src/signin": {"update", "store", "controls", "movie", "net", "platform", "core"},
    "src/lessons": {"update", "store", "player", "controls", "family", "movie", "net", "platform",
                    "core"},
    "src/feedback": {"player", "controls", "movie", "net", "platform", "core"},
    "src/app": {"lessons", "signin", "store", "feedback", "family", "update", "player", "controls",
                "movie", "net", "platform", "workfolder", "core"},
    "updater": {"workfolder", "net", "platform", "controls", "core"},
    "tools": {"lessons", "movie", "net", "updater", "core"},
    "server": {"core"},
    # Benchmarks and fuzz targets reach what they measure or feed, and the
    # tests' helpers (tests/support); a benchmark's own subfolders are its own.
    "bench": {"lessons", "store", "player", "controls", "movie", "net", "platform", "update",
              "updater", "core", "support"},
    "fuzz": {"lessons", "store", "family", "movie", "core", "support"},
}
TOP_LEVEL = ("updater", "tools", "server", "bench", "fuzz")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/', re.M)


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    files = subprocess.run(["git", "-C", str(root), "ls-files", "src", *TOP_LEVEL],
                           check=True, capture_output=True, text=True).stdout.split()
    wrong = []
    for name in files:
        if not name.endswith((".cpp", ".h")):
            continue
        parts = name.split("/")
        layer = "/".join(parts[:2]) if parts[0] == "src" else parts[0]
        if layer not in MAY_INCLUDE:
            wrong.append(f"{name}: its folder has no include rule here")
            continue
        own = parts[1] if parts[0] == "src" else parts[0]
        for module in INCLUDE.findall((root / name).read_text(encoding="utf-8")):
            if layer == "bench" and (root / "bench" / module).is_dir():
                continue
            if module != own and module not in MAY_INCLUDE[layer]:
                wrong.append(f"{name} includes from {module}/")
    for line in wrong:
        print(line)
    print(f"{len(files)} files checked, {len(wrong)} against the include rules")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

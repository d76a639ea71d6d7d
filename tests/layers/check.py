#!/usr/bin/env python3
"""The layers as the build keeps them apart.

For every source the build compiles (compile_commands.json), lists which
layers' headers its include paths reach, and fails when one reaches a layer
that its target does not link, directly or through what it links. What a
target links, and which folder each layer's headers are in, come from
layer_map.json, written by the build itself (cmake/layers.cmake). An include
that climbs out of its folder ("../") would get round the include paths, so
any in a layer's folder fails too.

A source's own folder is always searched for quoted includes; every other
layer can only be reached through an include path, which is what is read.
Include folders outside the source and build trees (the system's) hold no
layer and are not walked.

Usage: check.py BUILD_DIR
"""
import json
import os
import re
import shlex
import sys

HEADER = re.compile(r"\.(h|hh|hpp)$")
INCLUDE_FLAGS = ("-I", "-isystem", "-iquote", "-idirafter")
SKIPPED = {".git", "node_modules"}


def include_dirs(entry):
    """The include folders of one compile command, as absolute paths."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    found = []
    for i, arg in enumerate(args):
        for flag in INCLUDE_FLAGS:
            if arg == flag and i + 1 < len(args):
                found.append(args[i + 1])
            elif arg.startswith(flag) and len(arg) > len(flag):
                found.append(arg[len(flag):])
    return [os.path.realpath(os.path.join(entry["directory"], d)) for d in found]


def target_of(entry):
    """The CMake target a compile command belongs to, from its object file."""
    text = entry.get("output") or entry.get("command", "")
    match = re.search(r"CMakeFiles/([^/\s]+)\.dir/", text)
    return match.group(1) if match else None


def inside(path, folder):
    return path == folder or path.startswith(folder + os.sep)


class Layers:
    def __init__(self, layer_map):
        self.folders = {name: os.path.realpath(d) for name, d in layer_map["layers"].items()}
        self.targets = layer_map["targets"]
        self.reach_cache = {}

    def layer_of(self, path):
        """The layer whose folder holds `path` (the deepest), or None."""
        best = None
        for name, folder in self.folders.items():
            if inside(path, folder) and (best is None or len(folder) > len(self.folders[best])):
                best = name
        return best

    def reach(self, directory):
        """The layers with a header that `#include "a/b.h"` can name from `directory`."""
        if directory not in self.reach_cache:
            layers = set()
            seen = set()
            for top, dirs, files in os.walk(directory, followlinks=True):
                real = os.path.realpath(top)
                if real in seen:
                    dirs[:] = []
                    continue
                seen.add(real)
                dirs[:] = [d for d in dirs if d not in SKIPPED]
                for f in files:
                    if HEADER.search(f):
                        layer = self.layer_of(os.path.realpath(os.path.join(top, f)))
                        if layer:
                            layers.add(layer)
            self.reach_cache[directory] = layers
        return self.reach_cache[directory]

    def linked(self, target):
        """Every target that `target` links, directly or through others."""
        done, todo = set(), [target]
        while todo:
            t = todo.pop()
            if t in done or t not in self.targets:
                continue
            done.add(t)
            todo.extend(self.targets[t]["links"])
        return done

    def allowed(self, target):
        """The layers of the folders of `target` and of all it links."""
        dirs = {os.path.realpath(self.targets[t]["dir"]) for t in self.linked(target)}
        return {name for name, folder in self.folders.items() if folder in dirs}


def climbing_includes(layers):
    """Includes in a layer's folder that leave it by "../" or an absolute path."""
    bad = []
    for name, folder in sorted(layers.folders.items()):
        for f in sorted(os.listdir(folder)):
            path = os.path.join(folder, f)
            if not os.path.isfile(path) or not re.search(r"\.(h|hh|hpp|c|cc|cpp)$", f):
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    m = re.match(r'\s*#\s*include\s*[<"]([^>"]+)[>"]', line)
                    if m and (m.group(1).startswith("/") or ".." in m.group(1).split("/")):
                        bad.append(f"{path}:{number}: {line.strip()}")
    return bad


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    build = os.path.realpath(sys.argv[1])
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    with open(os.path.join(build, "layer_map.json")) as f:
        layers = Layers(json.load(f))
    source_root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))

    rows, failures = [], []
    for entry in commands:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if inside(source, build) or not inside(source, source_root):
            continue  # generated code (the embedded data) includes nothing of its own
        target = target_of(entry)
        if target not in layers.targets:
            failures.append(f"{source}: no target of the build compiles it")
            continue
        reached = set()
        for d in include_dirs(entry):
            if inside(d, source_root) or inside(d, build):
                reached |= layers.reach(d)
        home = layers.layer_of(source)
        allowed = layers.allowed(target) | ({home} if home else set())
        others = sorted(reached - {home})
        wrong = sorted(reached - allowed)
        rel = os.path.relpath(source, source_root)
        rows.append((rel, target, ", ".join(others) or "-",
                     "ok" if not wrong else "NOT LINKED: " + ", ".join(wrong)))
        if wrong:
            failures.append(f"{rel} ({target}) reaches {', '.join(wrong)} without linking it")

    rows.sort()
    widths = [max(len(r[i]) for r in rows + [("source", "target", "other layers reached", "")]) for i in range(3)]
    print(f"{'source':<{widths[0]}}  {'target':<{widths[1]}}  {'other layers reached':<{widths[2]}}  verdict")
    for r in rows:
        print(f"{r[0]:<{widths[0]}}  {r[1]:<{widths[1]}}  {r[2]:<{widths[2]}}  {r[3]}")

    failures += [f"{b}: leaves its folder" for b in climbing_includes(layers)]
    if failures:
        print("\nlayer check: FAILED", file=sys.stderr)
        for f in failures:
            print("  " + f, file=sys.stderr)
        return 1
    print(f"\nlayer check: {len(rows)} sources, each reaches only its own layer and those it links")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Reads the include lines of app/ and runner/ and reports how the folders lean
on each other: feature folders that include each other, the largest include
loop among features, and edges that point upward (a shared layer reaching
into a feature, anything reaching into the app's or the runner's shell).

  tools/include_layers.py                  figures and the edges behind them
  tools/include_layers.py --check FILE     fail on an edge FILE does not allow,
                                           or on an allowance no longer needed

FILE lists allowed edges one a line, "from -> to" as this tool prints them;
'#' starts a comment. It holds today's exceptions and only ever shrinks.
"""
import argparse
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_EXT = (".h", ".cpp", ".hpp", ".cc")
# The app's shared layers: they sit below every feature.
APP_LOWER = ("app/widgets", "app/services", "app/utils", "app/native")
# The app's top: it builds the features and may include any of them.
APP_TOP = ("app/main.cpp", "app/main.h", "app/entry")


def sources(root, top):
    for base, dirs, files in os.walk(os.path.join(root, top)):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_EXT):
                path = os.path.join(base, name)
                yield os.path.relpath(path, root).replace(os.sep, "/")


def includes(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def feature_of(rel):
    parts = rel.split("/")
    if len(parts) > 3 and parts[0] == "app" and parts[1] == "features":
        return parts[2]
    return None


def strongly_connected(nodes, edges):
    """Tarjan's algorithm, iterative so a long chain cannot overflow the stack."""
    index, low, on_stack, stack, result = {}, {}, set(), [], []
    counter = 0
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, it = work[-1]
            advanced = False
            for nxt in it:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(edges[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                result.append(sorted(component))
    return result


def analyse(root):
    feature_edges = defaultdict(set)
    features = set()
    upward = set()
    for rel in sources(root, "app"):
        own = feature_of(rel)
        if own:
            features.add(own)
        for inc in includes(root, rel):
            if not inc.startswith("features/"):
                continue
            target = inc.split("/")[1]
            features.add(target)
            if own and own != target:
                feature_edges[own].add(target)
            if rel.startswith(APP_LOWER):
                upward.add((rel, "features/" + target))
            if target == "shell" and own != "shell" and not rel.startswith(APP_TOP):
                upward.add((rel, "features/shell"))
    for rel in sources(root, "runner"):
        if rel.startswith("runner/shell/"):
            continue
        for inc in includes(root, rel):
            if inc.startswith("runner/shell/"):
                upward.add((rel, "runner/shell"))
    for f in features:
        feature_edges.setdefault(f, set())
    mutual = sorted((a, b) for a in feature_edges for b in feature_edges[a]
                    if a < b and a in feature_edges[b])
    loops = [c for c in strongly_connected(features, feature_edges) if len(c) > 1]
    loops.sort(key=len, reverse=True)
    return mutual, loops, sorted(upward)


def edge_lines(mutual, upward):
    lines = ["features/%s <-> features/%s" % pair for pair in mutual]
    lines += ["%s -> %s" % edge for edge in upward]
    return lines


def read_allowed(path):
    allowed = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                allowed.add(line)
    return allowed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--check", metavar="FILE")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    mutual, loops, upward = analyse(root)
    largest = loops[0] if loops else []

    print("mutual pairs of feature folders: %d" % len(mutual))
    print("largest include loop: %d features%s" % (
        len(largest), (" (" + " ".join(largest) + ")") if largest else ""))
    print("upward edges: %d" % len(upward))
    if not args.check:
        for line in edge_lines(mutual, upward):
            print("  " + line)
        return 0

    allowed = read_allowed(args.check)
    found = set(edge_lines(mutual, upward))
    new = sorted(found - allowed)
    stale = sorted(allowed - found)
    for line in new:
        print("new edge (not allowed): " + line)
    for line in stale:
        print("allowance no longer needed, remove it from %s: %s" % (args.check, line))
    return 1 if new or stale else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Finds co_await expressions whose operand is not a named task: the house rule
is `auto reply = api.get(path); co_await reply;`, because GCC 12 destroys a
temporary awaited inside a full expression before (or twice after) the value
is read.

  tools/coawait_named.py                 every unnamed await, "path:line: text"
  tools/coawait_named.py --check FILE    fail where a file holds more unnamed
                                         awaits than FILE allows, or fewer

FILE lists "path count" one a line; '#' starts a comment. It holds today's
exceptions and only ever shrinks.
"""
import argparse
import os
import re
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_layers  # noqa: E402  (the same walk over the source folders)

TOPS = ("app", "runner", "engine", "platform")
# A named operand: a plain name, or a name handed over with std::move, then
# anything but a call, a member access, an index or a braced initialiser.
NAMED = re.compile(r"co_await\s+(?:std::move\(\s*[A-Za-z_][\w.\[\]]*\s*\)|[A-Za-z_]\w*\b(?!\s*(?:\(|\.|->|\[|\{|::|<)))")
AWAIT = re.compile(r"\bco_await\b")


def blank_comments_and_strings(text):
    """Replaces comments and string or character literals by spaces, keeping
    line breaks, so the offsets still map to lines."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i) and not (i and (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or (c == "'" and not (i and text[i - 1].isdigit())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sources(root):
    for top in TOPS:
        yield from include_layers.sources(root, top)


def unnamed_awaits(root):
    for rel in sources(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            raw = f.read()
        code = blank_comments_and_strings(raw)
        lines = raw.split("\n")
        for m in AWAIT.finditer(code):
            if NAMED.match(code, m.start()):
                continue
            line = code.count("\n", 0, m.start()) + 1
            yield rel, line, lines[line - 1].strip()


def read_allowed(path):
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if line:
                rel, count = line.rsplit(None, 1)
                allowed[rel] = int(count)
    return allowed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--check")
    parser.add_argument("--counts", action="store_true", help="print 'path count' lines")
    args = parser.parse_args()
    found = list(unnamed_awaits(args.root))
    counts = Counter(rel for rel, _, _ in found)
    if args.counts:
        for rel in sorted(counts):
            print(f"{rel} {counts[rel]}")
        return 0
    if not args.check:
        for rel, line, text in found:
            print(f"{rel}:{line}: {text}")
        print(f"{len(found)} unnamed awaits in {len(counts)} files")
        return 0
    allowed = read_allowed(args.check)
    failed = False
    for rel, line, text in found:
        if counts[rel] > allowed.get(rel, 0):
            print(f"{rel}:{line}: awaits a temporary; name the task first: {text}")
            failed = True
    for rel, count in sorted(allowed.items()):
        if counts.get(rel, 0) < count:
            print(f"{rel}: allows {count} unnamed awaits, holds {counts.get(rel, 0)}; lower the allowance")
            failed = True
    print(f"{len(found)} unnamed awaits in {len(counts)} files")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A cache in front of moc, for CMake's automatic moc.

A fresh build tree (every CI run) runs moc over every Q_OBJECT header again,
and moc follows each header's includes into Qt and the standard library: some
0.6 s a header, more than a warm compile. The compiler cache does not see moc,
so this keeps moc's outputs.

Usage: moc_cache.py <moc> <moc arguments...>

An entry is keyed by moc itself, the whole command line (which names the
output), the input and the forced includes; it is used only while every file
moc read for it (its dependency file) is as it was. Files under /usr are
compared by size and time, others by content (a new clone has new times).
A call that is not "moc -o <out> --output-dep-file <input>" goes straight to
moc. The cache is capped (VANTREL_MOC_CACHE_MAX_MB, 256 by default): the
least recently used entries go first.
"""
import os
import stat
import sys

try:  # the built-in module: hashlib loads OpenSSL, a third of a cached call
    from _sha1 import sha1
except ImportError:
    from hashlib import sha1

SYSTEM_PREFIX = "/usr/"
MAX_BYTES = int(os.environ.get("VANTREL_MOC_CACHE_MAX_MB", "256")) * 1024 * 1024
# Far above any moc output; a larger entry is not ours and is not read.
MAX_ENTRY_BYTES = 16 * 1024 * 1024


def cache_dir():
    d = os.environ.get("VANTREL_MOC_CACHE_DIR")
    if d:
        return d
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "vantrel-moc")


def signature(path):
    """How a file moc read is compared next time; None when it is gone or
    is not a regular file (an entry never makes this read a device)."""
    try:
        st = os.stat(path)
        if not stat.S_ISREG(st.st_mode):
            return None
        if path.startswith(SYSTEM_PREFIX):
            return "t%d:%d" % (st.st_size, st.st_mtime_ns)
        h = sha1()
        with open(path, "rb") as f:
            h.update(f.read())
        return "c" + h.hexdigest()
    except OSError:
        return None


def read_entry(path):
    """An entry's bytes: a regular file, not a link, within the entry cap."""
    fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
    with os.fdopen(fd, "rb") as f:
        st = os.fstat(f.fileno())
        if not stat.S_ISREG(st.st_mode) or st.st_size > MAX_ENTRY_BYTES:
            raise ValueError("not an entry")
        return f.read(MAX_ENTRY_BYTES + 1)


def parse_deps(text):
    """The prerequisites of a make-style dependency file."""
    body = text.replace("\\\n", " ")
    _, _, rest = body.partition(": ")
    deps, cur, i = [], [], 0
    while i < len(rest):
        c = rest[i]
        if c == "\\" and i + 1 < len(rest) and rest[i + 1] == " ":
            cur.append(" ")
            i += 2
            continue
        if c.isspace():
            if cur:
                deps.append("".join(cur))
                cur = []
        else:
            cur.append(c)
        i += 1
    if cur:
        deps.append("".join(cur))
    return deps


def write_atomic(path, data):
    d = os.path.dirname(path) or "."
    os.makedirs(d, exist_ok=True)
    tmp = os.path.join(d, ".tmp-%d-%s" % (os.getpid(), os.path.basename(path)))
    try:
        fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def prune(root):
    entries, total = [], 0
    for sub in os.listdir(root):
        subdir = os.path.join(root, sub)
        if not os.path.isdir(subdir):
            continue
        for name in os.listdir(subdir):
            p = os.path.join(subdir, name)
            try:
                st = os.stat(p)
            except OSError:
                continue
            entries.append((st.st_mtime, st.st_size, p))
            total += st.st_size
    if total <= MAX_BYTES:
        return
    entries.sort()
    for _, size, p in entries:
        if total <= MAX_BYTES * 3 // 4:
            break
        try:
            os.unlink(p)
            total -= size
        except OSError:
            pass


def run_moc(moc, args, err_path):
    """moc's exit status and error output (copied to ours), by way of err_path."""
    fd = os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    pid = os.fork()
    if pid == 0:
        try:
            os.dup2(fd, 2)
            os.execv(moc, [moc] + args)
        finally:
            os._exit(127)
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    with open(err_path, "rb") as f:
        err_data = f.read()
    sys.stderr.buffer.write(err_data)
    return os.waitstatus_to_exitcode(status), err_data


def pack(deps, out_data, dep_data, err_data):
    head = "".join("%s\t%s\n" % (s, p) for p, s in deps) + "\n%d %d %d\n" % (
        len(out_data), len(dep_data), len(err_data))
    return head.encode("utf-8", "surrogateescape") + out_data + dep_data + err_data


def unpack(blob):
    """(deps, out, dep, err) of an entry; ValueError when it is damaged."""
    split = blob.index(b"\n\n")
    lines = blob[:split].decode("utf-8", "surrogateescape").split("\n") if split else []
    deps = [tuple(reversed(line.split("\t", 1))) for line in lines]
    rest = blob[split + 2:]
    nl = rest.index(b"\n")
    n_out, n_dep, n_err = (int(x) for x in rest[:nl].split())
    body = rest[nl + 1:]
    if len(body) != n_out + n_dep + n_err or any(len(d) != 2 for d in deps):
        raise ValueError("damaged entry")
    return deps, body[:n_out], body[n_out:n_out + n_dep], body[n_out + n_dep:]


def main():
    moc, args = sys.argv[1], sys.argv[2:]
    out, forced = None, []
    for i, a in enumerate(args):
        if a == "-o" and i + 1 < len(args):
            out = args[i + 1]
        elif a == "--include" and i + 1 < len(args):
            forced.append(args[i + 1])
    source = args[-1] if args else ""
    if out is None or "--output-dep-file" not in args or not os.path.isfile(source) \
            or os.environ.get("VANTREL_MOC_CACHE") == "0":
        os.execv(moc, [moc] + args)
    dep_path = out + ".d"

    key = sha1()
    st = os.stat(moc)
    key.update(("%s\0%d\0%d\0" % (moc, st.st_size, st.st_mtime_ns)).encode())
    key.update("\0".join(args).encode())
    for p in [source] + forced:
        key.update(b"\0" + (signature(p) or "-").encode())
    digest = key.hexdigest()
    root = cache_dir()
    entry_path = os.path.join(root, digest[:2], digest[2:])

    try:
        deps, out_data, dep_data, err_data = unpack(read_entry(entry_path))
        if all(signature(p) == s for p, s in deps):
            write_atomic(out, out_data)
            write_atomic(dep_path, dep_data)
            sys.stderr.buffer.write(err_data)
            os.utime(entry_path)
            return 0
    except (OSError, ValueError):
        pass

    err_path = out + ".moc-err"
    code, err_data = run_moc(moc, args, err_path)
    try:
        if code != 0:
            return code
        with open(out, "rb") as f:
            out_data = f.read()
        with open(dep_path, "rb") as f:
            dep_data = f.read()
        deps = []
        for p in parse_deps(dep_data.decode("utf-8", "surrogateescape")):
            s = signature(p)
            if s is None:
                return 0  # a file moc read is already gone: nothing safe to keep
            deps.append((p, s))
        write_atomic(entry_path, pack(deps, out_data, dep_data, err_data))
        if os.urandom(1)[0] < 5:  # about one store in fifty
            prune(root)
    except OSError:
        pass  # the cache is an aid: moc's own outputs are written
    finally:
        try:
            os.unlink(err_path)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

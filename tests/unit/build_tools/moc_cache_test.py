"""tools/moc_cache.py against a stand-in moc that counts its runs."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "..", "tools", "moc_cache.py")

# Writes <input + each quoted include> to -o and the files it read to -o.d,
# like moc's --output-dep-file; a line "FAIL" in the input makes it fail.
FAKE_MOC = textwrap.dedent("""\
    #!%s
    import os, re, sys
    args = sys.argv[1:]
    out, src = args[args.index("-o") + 1], args[-1]
    with open(os.environ["FAKE_MOC_RUNS"], "a") as f:
        f.write(src + "\\n")
    text = open(src).read()
    if "FAIL" in text:
        sys.stderr.write("moc: error in " + src + "\\n")
        sys.exit(1)
    read = [src] + [os.path.join(os.path.dirname(src), m)
                    for m in re.findall(r'#include "([^"]+)"', text)]
    with open(out, "w") as f:
        f.write("".join(open(p).read() for p in read))
    with open(out + ".d", "w") as f:
        f.write(out + ": " + " \\\\\\n  ".join(p.replace(" ", "\\\\ ") for p in read) + "\\n")
    sys.stderr.write("note: moc read " + src + "\\n")
    """) % sys.executable


class MocCacheTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        self.moc = os.path.join(d, "moc")
        with open(self.moc, "w") as f:
            f.write(FAKE_MOC)
        os.chmod(self.moc, 0o755)
        self.runs = os.path.join(d, "runs")
        self.src_dir = os.path.join(d, "src dir")
        os.makedirs(self.src_dir)
        self.header = self.write("Widget.h", '#include "Base.h"\nclass Widget;\n')
        self.write("Base.h", "class Base;\n")
        self.out = os.path.join(d, "build", "moc_Widget.cpp")
        os.makedirs(os.path.dirname(self.out))
        self.env = dict(os.environ, FAKE_MOC_RUNS=self.runs,
                        VANTREL_MOC_CACHE_DIR=os.path.join(d, "cache"))

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.src_dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def read(self, name):
        with open(os.path.join(self.src_dir, name)) as f:
            return f.read()

    def moc_runs(self):
        if not os.path.exists(self.runs):
            return 0
        with open(self.runs) as f:
            return len(f.read().splitlines())

    def call(self, *extra):
        for p in (self.out, self.out + ".d"):
            if os.path.exists(p):
                os.unlink(p)
        args = [sys.executable, TOOL, self.moc, "-DX", *extra, "--output-dep-file",
                "-o", self.out, self.header]
        r = subprocess.run(args, env=self.env, capture_output=True, text=True)
        outputs = None
        if r.returncode == 0:
            with open(self.out) as f, open(self.out + ".d") as g:
                outputs = (f.read(), g.read())
        return r, outputs

    def test_a_repeated_call_is_served_from_the_cache_with_moc_s_outputs(self):
        first, outputs = self.call()
        self.assertEqual(first.returncode, 0)
        again, cached = self.call()
        self.assertEqual(again.returncode, 0)
        self.assertEqual(self.moc_runs(), 1)
        self.assertEqual(cached, outputs)
        self.assertIn("note: moc read", again.stderr)

    def test_any_change_to_what_moc_read_or_was_told_runs_it_again(self):
        changes = [
            ("the header", lambda: self.write("Widget.h", '#include "Base.h"\nclass Widget2;\n'), ()),
            ("a file the header includes", lambda: self.write("Base.h", "class Base2;\n"), ()),
            ("the command line", lambda: None, ("-DY",)),
        ]
        for name, change, extra in changes:
            with self.subTest(name):
                self.call()
                before = self.moc_runs()
                change()
                r, outputs = self.call(*extra)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(self.moc_runs(), before + 1)
                expected = self.read("Widget.h") + self.read("Base.h")
                self.assertEqual(outputs[0], expected)

    def test_a_failing_moc_is_reported_and_never_kept(self):
        self.write("Widget.h", "FAIL\n")
        for _ in range(2):
            r, _ = self.call()
            self.assertEqual(r.returncode, 1)
            self.assertIn("moc: error in", r.stderr)
        self.assertEqual(self.moc_runs(), 2)

    def test_a_damaged_entry_is_a_miss_not_a_wrong_output(self):
        _, outputs = self.call()
        cache = self.env["VANTREL_MOC_CACHE_DIR"]
        for sub in os.listdir(cache):
            for name in os.listdir(os.path.join(cache, sub)):
                path = os.path.join(cache, sub, name)
                with open(path, "r+b") as f:
                    f.truncate(os.path.getsize(path) - 3)
        r, again = self.call()
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.moc_runs(), 2)
        self.assertEqual(again, outputs)

    def test_a_link_in_place_of_an_entry_is_not_followed(self):
        _, outputs = self.call()
        cache = self.env["VANTREL_MOC_CACHE_DIR"]
        for sub in os.listdir(cache):
            for name in os.listdir(os.path.join(cache, sub)):
                path = os.path.join(cache, sub, name)
                os.rename(path, path + ".real")
                os.symlink(path + ".real", path)
        r, again = self.call()
        self.assertEqual(r.returncode, 0)
        self.assertEqual(self.moc_runs(), 2)
        self.assertEqual(again, outputs)

    def test_pruning_drops_the_least_recently_used_entries_first(self):
        sys.path.insert(0, os.path.dirname(TOOL))
        import moc_cache
        root = os.path.join(self.dir.name, "pruned")
        for i in range(8):
            path = os.path.join(root, "%02d" % i, "entry")
            os.makedirs(os.path.dirname(path))
            with open(path, "wb") as f:
                f.write(b"x" * 1000)
            os.utime(path, (1000 + i, 1000 + i))
        moc_cache.MAX_BYTES = 4000
        moc_cache.prune(root)
        left = sorted(int(sub) for sub in os.listdir(root) if os.listdir(os.path.join(root, sub)))
        self.assertEqual(left, [5, 6, 7])  # at most three quarters of the cap stay


if __name__ == "__main__":
    unittest.main()

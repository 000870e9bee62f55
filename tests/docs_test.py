"""Keeps the documents and the program together.

Every option that --help or the usage line names is described in the manual
page and in the README; every command in the README's, the examples'
README's and the manual's examples runs, and the output they show is what
the program prints; the program's lines that the documents quote are the
ones it prints; the units of the -x table are what its numbers are; and the
examples' scripts (generators and plots) run.

Usage: docs_test.py MIRVO_BINARY SOURCE_DIR

The commands run in a scratch folder that holds a copy of examples/ (the
plots write into it) and build/mirvo; the Python ones with the interpreter
the module was built for (from the build's CMakeCache.txt) and the build's
package on PYTHONPATH. What needs the module, matplotlib or gnuplot is
skipped, saying so, where that is missing.
"""
import ast
import json
import math
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from collections import Counter

MIRVO = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.abspath(sys.argv.pop(1))
BUILD = os.path.dirname(MIRVO)


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def cache_value(name):
    """A variable of the build's CMakeCache.txt, or None."""
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                if key.split(":")[0] == name:
                    return value
    except OSError:
        pass
    return None


# The Python the module was built for, when the build has the module.
MODULE_PYTHON = None
if cache_value("MIRVO_PYTHON") in ("ON", "TRUE", "1", "YES") and os.path.isdir(
        os.path.join(BUILD, "python", "mirvo")):
    MODULE_PYTHON = (cache_value("Python3_EXECUTABLE") or cache_value("_Python3_EXECUTABLE")
                     or "/usr/bin/python3")


def python_has(module):
    return MODULE_PYTHON is not None and subprocess.run(
        [MODULE_PYTHON, "-c", "import " + module], capture_output=True,
        env=dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python"))).returncode == 0


def program_options():
    """The options of --help and of the usage line after an error."""
    help_text = subprocess.run([MIRVO, "--help"], capture_output=True, text=True).stdout
    usage = subprocess.run([MIRVO], capture_output=True, text=True).stderr
    options = set(re.findall(r"(?<![\w-])(--?[A-Za-z@][\w-]*)", help_text))
    options |= set(re.findall(r"\[(-\w+)", usage))
    return options


def code_blocks(markdown):
    """The fenced code blocks of a Markdown text as (lines, heading): the
    heading is the last '#' line before the block."""
    blocks, lines, heading, inside = [], None, "", False
    for line in markdown.splitlines():
        if line.startswith("```"):
            inside = not inside
            if inside:
                lines = []
            else:
                blocks.append((lines, heading))
            continue
        if inside:
            lines.append(line)
        elif line.startswith("#"):
            heading = line
    return blocks


# The first words of the commands the documents show that are run here:
# the program (as the READMEs call it from the checkout, and as the manual
# calls it installed), the data on the way into it, and the examples'
# scripts. Building, installing and the test script have their own tests.
README_PREFIXES = ("./build/mirvo ", "printf ", "awk ", "head ", "cat ", "/usr/bin/python3 ",
                   "examples/plot-final.sh ")
MANUAL_PREFIXES = ("mirvo ", "awk ")


def commands_of(lines, prefixes):
    """The commands of a block's lines: (command, output lines shown after
    it). A command is a line that starts with a runnable word, after '$ ' in
    a transcript, with the lines after one that ends in '|' or '\\'; in a
    transcript the lines up to the next '$ ' are its output."""
    commands = []
    transcript = any(line.startswith("$ ") for line in lines)
    i = 0
    while i < len(lines):
        line = lines[i]
        if transcript:
            if not line.startswith("$ "):
                if commands:
                    commands[-1][1].append(line)
                i += 1
                continue
            line = line[2:]
        text = line.split("  #")[0].rstrip()
        i += 1
        if not text.startswith(prefixes):
            continue
        while text.endswith(("|", "\\")) and i < len(lines):
            text += "\n" + lines[i]
            i += 1
        commands.append((text, []))
    return commands


class Scratch:
    """A scratch folder with a copy of examples/ and build/mirvo."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="mirvo-docs-")
        shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(self.path, "examples"))
        os.mkdir(os.path.join(self.path, "build"))
        os.symlink(MIRVO, os.path.join(self.path, "build", "mirvo"))
        os.mkdir(os.path.join(self.path, "bin"))
        os.symlink(MIRVO, os.path.join(self.path, "bin", "mirvo"))
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.path)

    def run(self, command):
        """Runs a shell command there: (status, stdout, stderr)."""
        if command.startswith("/usr/bin/python3 ") and MODULE_PYTHON:
            command = shlex.quote(MODULE_PYTHON) + command[len("/usr/bin/python3"):]
        env = dict(os.environ, MIRVO=MIRVO,
                   PATH=os.path.join(self.path, "bin") + os.pathsep + os.environ["PATH"],
                   PYTHONPATH=os.path.join(BUILD, "python"))
        r = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=self.path, env=env,
                           capture_output=True, text=True, errors="replace", timeout=600)
        return r.returncode, r.stdout, r.stderr


def skip_reason(command):
    """Why a command cannot run on this build, or None."""
    if "python3 " in command.split("|")[0] and "plot_entropies" in command:
        if not python_has("mirvo"):
            return "the Python module is not built"
        if not python_has("matplotlib"):
            return "no matplotlib for %s" % MODULE_PYTHON
    elif command.startswith("/usr/bin/python3 ") and not python_has("mirvo"):
        return "the Python module is not built"
    if command.startswith("examples/plot-final.sh") and not shutil.which("gnuplot"):
        return "no gnuplot"
    return None


def shown_in(shown, printed):
    """The shown lines that are not, in order, lines of what was printed
    ('...' stands for lines left out)."""
    printed = [line.rstrip() for line in printed.splitlines()]
    at, missing = 0, []
    for line in shown:
        line = line.rstrip()
        if line in ("", "..."):
            continue
        try:
            at = printed.index(line, at) + 1
        except ValueError:
            missing.append(line)
    return missing


class OptionsTest(unittest.TestCase):
    def test_help_names_the_options(self):
        options = program_options()
        for option in ["-c", "-p", "-cnz", "-Ar", "-Ae", "-Az", "-Ao", "-csv", "-json", "-@",
                       "-tokens", "-max", "-x", "-order", "-skip", "-shuffle", "-seed",
                       "-threads", "-h", "--help", "--version"]:
            self.assertIn(option, options)

    def test_every_option_is_documented(self):
        page = read("doc/mirvo.1")
        readme = read("README.md")
        for option in sorted(program_options()):
            with self.subTest(option=option):
                self.assertIn(option.replace("-", "\\-"), page, "manual page")
                self.assertRegex(readme, r"`%s[` ]" % re.escape(option), "README")


def unescape(roff):
    """The text of a line of the manual's source."""
    return roff.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\")


class QuotedLinesTest(unittest.TestCase):
    """The program's lines that the README and the manual quote are the lines
    it prints: (what, lines' first words in the documents, command whose
    standard output and error must hold them)."""

    # 3000 codes, more than the 2700 of the defaults' line.
    LONG = "".join("ABCD"[(i * i + i // 3) % 4] for i in range(3000))
    CASES = [
        ("usage line", "MIRVO usage:", [MIRVO, "-bogus"], None),
        ("-x head", "   C          p   log10(p)",
         [MIRVO, os.path.join(SOURCE, "examples", "sample.txt"), "-x"], None),
        ("-x units", "                            bits/code",
         [MIRVO, os.path.join(SOURCE, "examples", "sample.txt"), "-x"], None),
        ("long-series defaults", "MIRVO: Past 2700 codes without -c",
         [MIRVO, "-", "-max", "5000"], LONG),
        ("many-states warning", "MIRVO warning: the 60 states look like",
         [MIRVO, "-", "-tokens", "-c", "1", "-p", "0"], " ".join(str(i % 60) for i in range(200))),
    ]

    def test_quoted_lines_are_printed(self):
        documents = {"README.md": read("README.md").splitlines(),
                     "doc/mirvo.1": [unescape(l) for l in read("doc/mirvo.1").splitlines()]}
        for what, start, command, data in self.CASES:
            r = subprocess.run(command, input=data, capture_output=True, text=True)
            printed = (r.stdout + r.stderr).splitlines()
            for name, lines in documents.items():
                with self.subTest(what=what, document=name):
                    quoted = [i for i, line in enumerate(lines) if line.startswith(start)]
                    self.assertTrue(quoted, "%s quotes no line starting %r" % (name, start))
                    for i in quoted:
                        # A quoted message may go on, indented, on the next line.
                        for line in [lines[i]] + [l for l in lines[i + 1:i + 2]
                                                  if l.startswith("       ") and l.strip()]:
                            self.assertIn(line.rstrip(), [p.rstrip() for p in printed])


class UnitsTest(unittest.TestCase):
    """The units under the -x head are the units of its numbers: four equally
    likely codes have 2 bits = ln 4 = 1.386 nats of entropy per code, and
    2700 of them leave every estimate at C = 1 within 0.01 of it."""

    def test_units_line(self):
        out = subprocess.run([MIRVO, os.path.join(SOURCE, "examples", "iid4.txt"), "-c", "1",
                              "-p", "-1", "-x"], capture_output=True, text=True).stdout
        lines = out.splitlines()
        head = next(i for i, l in enumerate(lines) if l.startswith("   C          p"))
        names, units = lines[head].split(), lines[head + 1]
        row = lines[head + 3].split()
        # Each unit stands right-aligned under its column's name.
        unit_of = {}
        for name in names:
            end = lines[head].index(" " + name + " " if name != names[-1] else " " + name)
            end += len(name) + 1
            unit_of[name] = units[max(0, end - 10):end].strip()
        values = dict(zip(names, row))
        expected = {"bits/code": 2.0, "nats": 1.3862944}
        for name in ("h", "Hs_MM", "Hs_CS", "Hs_NSB"):
            with self.subTest(column=name):
                self.assertIn(unit_of[name], expected)
                self.assertAlmostEqual(float(values[name]), expected[unit_of[name]], delta=0.01)
        self.assertEqual(unit_of["E"], "bits")
        self.assertEqual(unit_of["sd_NSB"], "nats")
        self.assertEqual(unit_of["p"], "")

    @unittest.skipUnless(python_has("pandas"), "no Python module with pandas")
    def test_frames_say_the_same_units(self):
        # attrs["units"] of the final frame against the program's head.
        script = ("import mirvo, pathlib; r = mirvo.analyze(pathlib.Path(%r), c=2, extended=True);"
                  "print(r.to_pandas()['final'].attrs['units'])"
                  % os.path.join(SOURCE, "examples", "iid4.txt"))
        out = subprocess.run([MODULE_PYTHON, "-c", script], capture_output=True, text=True,
                             env=dict(os.environ, PYTHONPATH=os.path.join(BUILD, "python")))
        self.assertEqual(out.returncode, 0, out.stderr)
        units = ast.literal_eval(out.stdout)
        words = {"bits/code": "bits per code", "bits": "bits", "nats": "nats"}
        for column, unit in {"h": "bits/code", "E": "bits", "Hs_MM": "nats", "Hs_CS": "nats",
                             "Hs_NSB": "nats", "sd_NSB": "nats"}.items():
            self.assertEqual(units[column], words[unit], column)
        self.assertEqual((units["Hs"], units["Ht"]), ("nats", "bits per code"))


LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def many_states_cases():
    """(what, options, data, the series as its states' names), each with
    more than 52 states; the names come from Python, not from the program."""
    rng = random.Random(7)
    words = ['say"hi' if i == 3 else "w%d" % i for i in range(70)]
    tokens = [rng.choice(words) for _ in range(600)]
    fields = [rng.choice(words[4:]) for _ in range(500)]
    values = [rng.random() for _ in range(1500)]
    ordinal = ["".join(str(i) for i in sorted(range(5), key=lambda i: values[t + i]))
               for t in range(len(values) - 4)]
    # Integers 0 .. 64 in 64 bins of width 1 (edges k / 64 * 64, exact in
    # binary); 63 and 64 share the last.
    ints = [0, 64] + [rng.randrange(65) for _ in range(700)]
    bins = ["[63,64]" if v >= 63 else "[%d,%d)" % (v, v + 1) for v in ints]
    return [
        ("tokens", ["-tokens"], " ".join(tokens), tokens),
        ("column", ["-column", "stage"], "epoch,stage\n" + "".join(
            "%d,%s\n" % (i, f) for i, f in enumerate(fields)), fields),
        ("ordinal", ["-ordinal", "5"], "\n".join(map(repr, values)), ordinal),
        ("bins", ["-bins", "64", "-binning", "width"], " ".join(map(str, ints)), bins),
    ]


class ManyStatesTest(unittest.TestCase):
    """A series of more than 52 states, as "Many states" of the manual and
    the README describe it."""

    def run_mirvo(self, options, data):
        return subprocess.run([MIRVO, "-"] + options, input=data, capture_output=True,
                              text=True)

    def test_names_joined_null_codes_and_doubles(self):
        # Patterns are the states' names joined by "|" with their counts,
        # states past the 52nd have no letter, and Hs is -sum p ln p in
        # double precision, not a float's 7 digits.
        for what, options, data, series in many_states_cases():
            with self.subTest(what=what):
                r = self.run_mirvo(options + ["-c", "2", "-p", "2", "-json"], data)
                self.assertEqual(r.returncode, 0, r.stderr)
                doc = json.loads(r.stdout)
                names = list(dict.fromkeys(series))
                self.assertGreater(len(names), 52)
                self.assertEqual([t["token"] for t in doc["tokens"]], names)
                self.assertEqual([t["code"] for t in doc["tokens"]],
                                 list(LETTERS) + [None] * (len(names) - 52))
                for C in (1, 2):
                    counts = Counter("|".join(series[t:t + C])
                                     for t in range(len(series) - C + 1))
                    table = doc["partial"][C - 1]["patterns"]
                    self.assertEqual({p["text"]: p["count"] for p in table}, dict(counts))
                    W = len(series) - C + 1
                    Hs = -math.fsum(n / W * math.log(n / W) for n in counts.values())
                    self.assertAlmostEqual(doc["final"][C - 1]["Hs"], Hs, delta=Hs * 1e-13)

    def test_numbers_as_states_warning(self):
        warning = "MIRVO warning: the %d states look like measured values"
        for options, data, K in [
                (["-tokens"], " ".join(str(i % 60) for i in range(200)), 60),
                (["-tokens"], " ".join("w%d" % (i % 60) for i in range(200)), None),
                (["-tokens"], " ".join(str(i % 52) for i in range(200)), None),
                (["-bins", "60"], " ".join(str(i % 60) for i in range(200)), None),
                (["-ordinal", "5"], " ".join(str((i * 37) % 101) for i in range(2000)), None)]:
            with self.subTest(options=options, data=data[:20]):
                r = self.run_mirvo(options + ["-c", "1", "-p", "0"], data)
                self.assertEqual(r.returncode, 0, r.stderr)
                if K is None:
                    self.assertNotIn("MIRVO warning", r.stderr)
                else:
                    self.assertIn(warning % K, r.stderr)

    def test_limits(self):
        # 65535 states, not one more; the plain letters keep their 52.
        def tokens(n):
            return " ".join("t%d" % i for i in range(n))
        values = " ".join(str(i) for i in range(2000))
        for options, data, error in [
                (["-tokens", "-max", "70000"], tokens(65535), None),
                (["-tokens", "-max", "70000"], tokens(65536),
                 'Max = 65535, token 65536 is "t65535" on line 1.'),
                (["-bins", "65535"], values, None),
                (["-bins", "65536"], values, "Invalid value for optional argument -bins:  65536")]:
            with self.subTest(options=options, states=len(data.split())):
                r = self.run_mirvo(options + ["-c", "1", "-p", "0", "-csv"], data)
                if error is None:
                    self.assertEqual(r.returncode, 0, r.stderr)
                else:
                    self.assertNotEqual(r.returncode, 0)
                    self.assertIn(error, r.stderr)


class DocumentedCommandsTest(unittest.TestCase):
    def run_blocks(self, name, blocks, prefixes=README_PREFIXES, check_following_blocks=False):
        """Runs every command of the blocks, and every block of Python; a
        transcript's output, and under check_following_blocks the blocks
        after a command block up to the next one in the same section, must be
        lines of what it printed."""
        ran = 0
        with Scratch() as scratch:
            last = None  # (heading, the output of the last command block)
            for lines, heading in blocks:
                if lines and lines[0].startswith("import "):
                    with self.subTest(document=name, python=lines[:2]):
                        if not python_has("pandas"):
                            self.skipTest("no Python module with pandas")
                        with open(os.path.join(scratch.path, "block.py"), "w") as f:
                            f.write("\n".join(lines) + "\n")
                        status, out, err = scratch.run("/usr/bin/python3 block.py")
                        ran += 1
                        self.assertEqual(status, 0, err)
                    continue
                commands = commands_of(lines, prefixes)
                if not commands:
                    if check_following_blocks and last and last[0] == heading:
                        with self.subTest(document=name, shown=lines[0]):
                            self.assertEqual(shown_in(lines, last[1]), [])
                    continue
                printed = ""
                for command, shown in commands:
                    with self.subTest(document=name, command=command):
                        reason = skip_reason(command)
                        if reason:
                            self.skipTest(reason)
                        status, out, err = scratch.run(command)
                        ran += 1
                        self.assertEqual(status, 0, err)
                        self.assertTrue(out or ">" in command, "no output")
                        self.assertEqual(shown_in(shown, out), [], "shown but not printed")
                        printed += out
                last = (heading, printed)
        return ran

    def test_readme(self):
        self.assertGreater(self.run_blocks("README.md", code_blocks(read("README.md"))), 15)

    def test_examples_readme(self):
        blocks = code_blocks(read("examples/README.md"))
        self.assertGreater(self.run_blocks("examples/README.md", blocks,
                                           check_following_blocks=True), 8)

    def test_manual_examples(self):
        page = read("doc/mirvo.1")
        examples = page[page.index(".SH EXAMPLES"):]
        blocks = [([unescape(l) for l in block.strip("\n").splitlines()], "")
                  for block in re.findall(r"^\.EX\n(.*?)^\.EE", examples, re.M | re.S)]
        self.assertEqual(self.run_blocks("doc/mirvo.1", blocks, MANUAL_PREFIXES), len(blocks))

    def test_generators_write_the_examples(self):
        # The "Made by" column of the examples' table, run in examples/.
        table = re.findall(r"^\| `([\w.]+)` \|.*\| `python3 (gen/\w+\.py(?: --\w+)?) > \1` \|$",
                           read("examples/README.md"), re.M)
        self.assertGreaterEqual(len(table), 7)
        for name, command in table:
            with self.subTest(file=name):
                r = subprocess.run([sys.executable] + command.split(), capture_output=True,
                                   cwd=os.path.join(SOURCE, "examples"))
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(os.path.join(SOURCE, "examples", name), "rb") as f:
                    self.assertEqual(r.stdout, f.read())


def sparse_lengths(codes, longest):
    """The lengths C = 1 .. longest that are sparse by the rule the
    documents state (Cochran's): at C = 1 the K codes expect N / K each,
    sparse below 5; at C > 1 the cells are every context of C - 1 codes by
    every code, expecting n'(v) m(a) / W over the W windows (n'(v) the
    windows that start with v, m(a) those that end with a), sparse when one
    expects less than 1 (a context never seen expects 0) or more than 20%
    expect less than 5."""
    n = len(codes)
    K = len(set(codes))
    sparse = set()
    for C in range(1, longest + 1):
        if C == 1:
            if n / K < 5:
                sparse.add(C)
            continue
        windows = n - C + 1
        contexts = Counter(codes[i:i + C - 1] for i in range(windows))
        last = Counter(codes[i + C - 1] for i in range(windows))
        expected = [v * a / windows for v in contexts.values() for a in last.values()]
        if (len(contexts) < K ** (C - 1) or len(last) < K or min(expected) < 1
                or sum(e < 5 for e in expected) > 0.2 * len(expected)):
            sparse.add(C)
    return sparse


class ExampleScriptsTest(unittest.TestCase):
    """The plotting scripts run, write a PNG, and shade where the rule they
    state says: Ht from the first C whose 2C is sparse, all three curves
    from the first sparse C."""

    CASES = [  # (data file, how its codes are read, script options)
        ("logistic.txt", "letters", []),
        ("hypnogram.txt", "tokens", ["-tokens", "-c", "8", "-shuffle", "19", "-keep", "1"]),
    ]

    @unittest.skipUnless(python_has("mirvo") and python_has("matplotlib"),
                         "no Python module with matplotlib")
    def test_plot_entropies(self):
        with Scratch() as scratch:
            for name, mode, options in self.CASES:
                with self.subTest(data=name):
                    png = os.path.join(scratch.path, name + ".png")
                    status, out, err = scratch.run(
                        "/usr/bin/python3 examples/plot_entropies.py examples/%s %s %s"
                        % (name, png, " ".join(options)))
                    self.assertEqual(status, 0, err)
                    with open(png, "rb") as f:
                        self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
                    text = read("examples/" + name)
                    if mode == "tokens":
                        words = [w for line in text.splitlines() if not line.startswith("#")
                                 for w in line.split()]
                        letters = {w: chr(65 + i) for i, w in enumerate(dict.fromkeys(words))}
                        codes = "".join(letters[w] for w in words)
                    else:
                        codes = "".join(ch for ch in text if ch.isalpha())
                    c = int(options[options.index("-c") + 1]) if "-c" in options else 16
                    sparse = sparse_lengths(codes, min(2 * c, len(codes) // 2))
                    ht_from = next((C for C in range(1, c + 1)
                                    if 2 * C in sparse or 2 * C > len(codes) // 2), None)
                    all_from = next((C for C in range(1, c + 1) if C in sparse), None)
                    self.assertIn("Ht untrustworthy from C = %s, all three from C = %s"
                                  % (ht_from or "-", all_from or "-"), out)

    @unittest.skipUnless(shutil.which("gnuplot"), "no gnuplot")
    def test_plot_final(self):
        with Scratch() as scratch:
            for options in (["-c", "12"], ["-tokens", "-c", "6"]):
                with self.subTest(options=options):
                    name = "logistic.txt" if "-tokens" not in options else "hypnogram.txt"
                    png = os.path.join(scratch.path, "final.png")
                    status, out, err = scratch.run("examples/plot-final.sh examples/%s %s %s"
                                                   % (name, png, " ".join(options)))
                    self.assertEqual(status, 0, err)
                    with open(png, "rb") as f:
                        self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
                    os.remove(png)


if __name__ == "__main__":
    unittest.main(verbosity=2)

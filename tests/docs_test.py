"""Keeps the documents and the program together.

Every option that --help or the usage line names is described in the manual
page and in the README, and every mirvo command in the README's code blocks
runs with status 0 on the bundled examples.

Usage: docs_test.py MIRVO_BINARY SOURCE_DIR
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

MIRVO = os.path.abspath(sys.argv.pop(1))
SOURCE = os.path.abspath(sys.argv.pop(1))


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def program_options():
    """The options of --help and of the usage line after an error."""
    help_text = subprocess.run([MIRVO, "--help"], capture_output=True, text=True).stdout
    usage = subprocess.run([MIRVO], capture_output=True, text=True).stderr
    options = set(re.findall(r"(?<![\w-])(--?[A-Za-z@][\w-]*)", help_text))
    options |= set(re.findall(r"\[(-\w+)", usage))
    return options


def readme_commands():
    """The mirvo command lines in the README's fenced code blocks."""
    commands = []
    in_block = False
    for line in read("README.md").splitlines():
        if line.startswith("```"):
            in_block = not in_block
            continue
        if not in_block:
            continue
        line = line[2:] if line.startswith("$ ") else line
        if line.startswith("./build/mirvo "):
            commands.append(line.split("  #")[0].strip())
    return commands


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


class ReadmeCommandsTest(unittest.TestCase):
    def test_commands_run(self):
        commands = readme_commands()
        self.assertGreater(len(commands), 5)
        work = tempfile.mkdtemp(prefix="mirvo-docs-")
        try:
            os.symlink(os.path.join(SOURCE, "examples"), os.path.join(work, "examples"))
            for command in commands:
                with self.subTest(command=command):
                    args = shlex.split(command.split(">")[0])
                    r = subprocess.run([MIRVO] + args[1:], cwd=work, capture_output=True)
                    self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                    self.assertGreater(len(r.stdout), 0)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""How far long work has come: a line on the program's terminal, a callback
in the module; never in a report, never on a standard error that is not a
terminal, never under -csv into a pipe."""

import fcntl
import os
import pty
import random
import signal
import struct
import subprocess
import termios
import time

import pytest

import mirvo

MIRVO = os.environ.get("MIRVO_BINARY")


def _series(n, seed):
    rng = random.Random(seed)
    return [rng.choice("ACGT") for _ in range(n)]


def test_the_callback_follows_the_surrogates_to_their_end():
    seen = []
    mirvo.analyze(_series(2700, 1), c=6, shuffle=3000, threads=2,
                  progress=lambda *reading: seen.append(reading))
    assert seen and seen[-1] == ("surrogates", 3000, 3000)
    surrogates = [done for stage, done, total in seen if stage == "surrogates"]
    assert surrogates == sorted(surrogates)

    def stop(stage, done, total):
        raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        mirvo.analyze(_series(2700, 2), c=6, shuffle=10 ** 6, threads=2, progress=stop)
    with pytest.raises(TypeError, match="progress"):
        mirvo.analyze("ABAB", progress=3)


def test_many_series_are_followed_by_count():
    series = {k: _series(300, k) for k in range(500)}
    seen = []
    mirvo.analyze_many(series, c=3, progress=lambda *reading: seen.append(reading))
    assert seen[-1] == ("series", 500, 500)
    # Series analysed one by one in Python (measured values) are followed too.
    values = {k: [random.Random(k).random() for _ in range(50)] for k in range(20)}
    seen = []
    mirvo.analyze_many(values, ordinal=3, c=2, progress=lambda *reading: seen.append(reading))
    assert seen[-1] == ("series", 20, 20)


def _run_on_terminal(args, stdout, columns=0, interrupt_after=None, status=0):
    """The program with standard error on a terminal (of `columns` columns
    where given, interrupted as by Ctrl-C after `interrupt_after` seconds):
    what reached it."""
    master, slave = pty.openpty()
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    p = subprocess.Popen(args, stdout=stdout, stderr=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    if interrupt_after is not None:
        time.sleep(interrupt_after)
        p.send_signal(signal.SIGINT)
    data = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    assert p.wait() == status
    return data


@pytest.mark.skipif(MIRVO is None, reason="MIRVO_BINARY not set")
def test_the_programs_line_on_a_terminal_only(tmp_path):
    data = tmp_path / "series.txt"
    data.write_text("".join(_series(2700, 3)))
    # Long enough (some seconds) for the line to show.
    args = [MIRVO, str(data), "-c", "8", "-p", "-1", "-shuffle", "30000", "-threads", "2"]
    with open(tmp_path / "out.txt", "wb") as out:
        shown = _run_on_terminal(args, out)
    assert b"\rmirvo: surrogates " in shown and shown.endswith(b"\r\x1b[K")
    report = (tmp_path / "out.txt").read_bytes()
    assert b"mirvo: surrogates" not in report
    # Standard error a file: nothing there.
    with open(tmp_path / "err.txt", "wb") as err:
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=err, check=True)
    assert (tmp_path / "err.txt").read_bytes() == b""
    # -csv into a pipe: no line, though standard error is a terminal.
    pipe_args = args + ["-csv"]
    r, w = os.pipe()
    reader = subprocess.Popen(["cat"], stdin=r, stdout=subprocess.DEVNULL)
    os.close(r)
    shown = _run_on_terminal(pipe_args, w)
    os.close(w)
    reader.wait()
    assert shown == b""


@pytest.mark.skipif(MIRVO is None, reason="MIRVO_BINARY not set")
def test_the_line_fits_the_terminal_and_goes_with_ctrl_c(tmp_path):
    data = tmp_path / "series.txt"
    data.write_text("".join(_series(2700, 4)))
    # Far longer than the wait: the run is ended by the signal.
    args = [MIRVO, str(data), "-c", "8", "-p", "-1", "-shuffle", "10000000", "-threads", "2"]
    shown = _run_on_terminal(args, subprocess.DEVNULL, columns=24, interrupt_after=2.5,
                             status=-signal.SIGINT)
    draws = [d.split(b"\x1b[K")[0] for d in shown.split(b"\r")[1:]]
    texts = [d for d in draws if d]
    # Every redraw shorter than the terminal (so none wraps onto a new row),
    # and the last thing written takes the line off.
    assert texts and all(len(d) <= 23 for d in texts), texts
    assert texts[0].startswith(b"mirvo: surrogates")
    assert shown.endswith(b"\r\x1b[K")

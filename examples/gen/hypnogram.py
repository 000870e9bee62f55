"""Writes one night of sleep stages in 30-second epochs, in one of two shapes.

The stages W (wake), N1, N2, N3 and REM follow a first-order Markov chain
whose transition probabilities are of the size reported for healthy adults
(stages persist from one epoch to the next, N1 leads into N2, N3 and REM are
entered from N2), drawn with the examples' own generator so the files depend
on the seed alone.

    python3 examples/gen/hypnogram.py > examples/hypnogram.txt
    python3 examples/gen/hypnogram.py --csv > examples/hypnogram.csv

hypnogram.txt holds the stages as words, 20 epochs (ten minutes) to a line,
under two '#' comment lines: a file for mirvo -tokens. hypnogram.csv holds
the same night as sleep-scoring programs export it: a header, epoch,onset_s,
stage, then one epoch per record (its number from 1, its onset in seconds,
its stage), comma-separated with CRLF line ends: a table for
mirvo -column stage.
"""
import sys

from lcg import Lcg64

STAGES = ["W", "N1", "N2", "N3", "REM"]
# P(next | current), rows in the order of STAGES.
TRANSITIONS = {
    "W":   [0.90, 0.08, 0.02, 0.00, 0.00],
    "N1":  [0.04, 0.76, 0.18, 0.00, 0.02],
    "N2":  [0.01, 0.02, 0.92, 0.03, 0.02],
    "N3":  [0.01, 0.00, 0.05, 0.94, 0.00],
    "REM": [0.02, 0.02, 0.02, 0.00, 0.94],
}
EPOCHS = 960  # eight hours
SEED = 30


def main():
    rng = Lcg64(SEED)
    stage = "W"
    night = []
    for _ in range(EPOCHS):
        night.append(stage)
        u = rng.uniform()
        cumulative = 0.0
        for nxt, p in zip(STAGES, TRANSITIONS[stage]):
            cumulative += p
            if u < cumulative:
                stage = nxt
                break
    if sys.argv[1:] == ["--csv"]:
        out = sys.stdout.buffer
        out.write(b"epoch,onset_s,stage\r\n")
        for i, stage in enumerate(night):
            out.write(b"%d,%d,%s\r\n" % (i + 1, 30 * i, stage.encode()))
        return
    print("# hypnogram, subject 12, night 1: one sleep stage per 30-second epoch")
    print("# stages: W, N1, N2, N3, REM")
    for start in range(0, EPOCHS, 20):
        print(" ".join(night[start:start + 20]))


if __name__ == "__main__":
    main()

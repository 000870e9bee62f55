"""Writes examples/hypnogram.txt: one night of sleep stages in 30-second epochs.

The stages W (wake), N1, N2, N3 and REM follow a first-order Markov chain
whose transition probabilities are of the size reported for healthy adults
(stages persist from one epoch to the next, N1 leads into N2, N3 and REM are
entered from N2), drawn with the examples' own generator so the file depends
on the seed alone. One stage per line, 20 epochs (ten minutes) per line, with
a comment header, as hypnogram exports look.

    python3 examples/gen/hypnogram.py > examples/hypnogram.txt
"""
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
    print("# hypnogram, subject 12, night 1: one sleep stage per 30-second epoch")
    print("# stages: W, N1, N2, N3, REM")
    for start in range(0, EPOCHS, 20):
        print(" ".join(night[start:start + 20]))


if __name__ == "__main__":
    main()

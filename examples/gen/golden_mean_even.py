#!/usr/bin/env python3
"""Writes examples/golden_mean_even.txt: 2700 codes of the golden-mean shift
(B is never followed by B), drawn with equal odds after A.

The rule is that of golden_mean.txt, so the allowed words, the trace and the
topological entropy log2(phi) = 0.694 bit are the same; only the measure
differs: after A comes A or B with probability 1/2 each, after B always A,
started from the stationary law P(A) = 2/3. The entropy rate is then
P(A) x 1 bit = 2/3 bit per symbol, below the topological entropy, which only
the measure of maximal entropy reaches.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lcg import Lcg64, write_codes  # noqa: E402

LENGTH = 2700
SEED = 2718281828


def main():
    rng = Lcg64(SEED)
    state = "A" if rng.uniform() < 2.0 / 3.0 else "B"
    codes = []
    for _ in range(LENGTH):
        codes.append(state)
        if state == "B":
            state = "A"
        else:
            state = "A" if rng.uniform() < 0.5 else "B"
    write_codes("".join(codes))


if __name__ == "__main__":
    main()

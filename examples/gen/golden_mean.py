#!/usr/bin/env python3
"""Writes examples/golden_mean.txt: 2700 codes of the golden-mean shift, the
two-state system in which B is never followed by B.

The chain uses the shift's measure of maximal entropy (the Parry measure):
after A comes A with probability 1/phi and B with probability 1/phi^2, after
B always A, started from the stationary law P(A) = phi^2 / (1 + phi^2).
That measure spreads the probability as evenly as the rule allows, so every
allowed word turns up as early as it can, which is what a trace count wants.
Topological entropy: log2(phi) = 0.694 bit per symbol; the chain's own
entropy rate is ln(phi) = 0.481 nat per symbol.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lcg import Lcg64, write_codes  # noqa: E402

LENGTH = 2700
SEED = 1618033988
PHI = (1.0 + 5.0 ** 0.5) / 2.0


def main():
    rng = Lcg64(SEED)
    stay = 1.0 / PHI
    state = "A" if rng.uniform() < PHI * PHI / (1.0 + PHI * PHI) else "B"
    codes = []
    for _ in range(LENGTH):
        codes.append(state)
        if state == "B":
            state = "A"
        else:
            state = "A" if rng.uniform() < stay else "B"
    write_codes("".join(codes))


if __name__ == "__main__":
    main()

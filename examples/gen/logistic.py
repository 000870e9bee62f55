#!/usr/bin/env python3
"""Writes examples/logistic.txt: 2700 codes of the logistic map x -> 4x(1-x),
A while x < 1/2 and B otherwise.

Iterating 4x(1-x) in floating point is useless for this: every step doubles
the rounding error, so a double orbit has nothing to do with the true one
after about 50 steps. The orbit is therefore computed exactly through the
conjugacy x = sin^2(pi t / 2), which carries the tent map
t -> 2t (t < 1/2), 2 - 2t (t >= 1/2) onto the logistic map and t < 1/2 onto
x < 1/2. The start t0 = m / 2**L is a dyadic rational with L random bits from
the LCG, and the tent map keeps it on the grid of 1/2**L exactly in integer
arithmetic: m -> 2m or 2**(L+1) - 2m. With L well above 2700 the first 2700
points are the exact orbit of x0 = sin^2(pi t0 / 2) and never reach the
fixed point 0 that every dyadic start ends in.

A start drawn uniformly on [0, 1) is a generic point of the tent map's
invariant (Lebesgue) measure, the image of the logistic map's arcsine
density; under it the itinerary is a fair coin, so the series is a
legitimate generic orbit of the full two-symbol shift, whose topological
entropy is 1 bit per symbol.

As a check on the conjugacy, the first 30 codes are compared with a direct
double-precision iteration from the same x0, which is still accurate there.
"""

import math
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lcg import Lcg64, write_codes  # noqa: E402

LENGTH = 2700
GRID_BITS = LENGTH + 64
SEED = 20240601


def main():
    rng = Lcg64(SEED)
    m = rng.bits(GRID_BITS) | 1  # odd: t0 is not on a coarser grid
    half = 1 << (GRID_BITS - 1)
    full2 = 1 << (GRID_BITS + 1)
    t0 = m / (1 << GRID_BITS)  # correctly rounded to a double

    codes = []
    for _ in range(LENGTH):
        if m < half:
            codes.append("A")
            m = 2 * m
        else:
            codes.append("B")
            m = full2 - 2 * m
    assert m != 0, "the orbit reached the dyadic fixed point"

    x = math.sin(math.pi * t0 / 2.0) ** 2
    for n in range(30):
        direct = "A" if x < 0.5 else "B"
        assert direct == codes[n], "conjugacy check failed at step %d" % n
        x = 4.0 * x * (1.0 - x)

    write_codes("".join(codes))


if __name__ == "__main__":
    main()

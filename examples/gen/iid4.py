#!/usr/bin/env python3
"""Writes examples/iid4.txt: 2700 independent codes, each of A, B, C, D with
probability 1/4 (the top two bits of each LCG output). The block entropy of
such a series is C ln 4 and chi^2 against independence is of the order of
its degrees of freedom.
"""

import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lcg import Lcg64, write_codes  # noqa: E402

LENGTH = 2700
SEED = 4444


def main():
    rng = Lcg64(SEED)
    write_codes("".join("ABCD"[rng.next32() >> 30] for _ in range(LENGTH)))


if __name__ == "__main__":
    main()

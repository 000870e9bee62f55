#!/usr/bin/env python3
"""The numpy reference for the long-series benchmark.

Usage: np_entropy.py FILE C_MAX

What a Python user would write for the Shannon entropy Hs (nats) of the
patterns of length C = 1 .. C_MAX of a letter series: each window as an
integer code, np.unique for the pattern counts, the codes re-densified at
every C so that they stay small. Prints one line "C Hs" per length.
"""

import sys

import numpy as np


def main(argv):
    path, cmax = argv[1], int(argv[2])
    data = np.frombuffer(open(path, "rb").read(), dtype=np.uint8)
    data = data[((data >= 65) & (data <= 90)) | ((data >= 97) & (data <= 122))]
    symbols, codes = np.unique(data, return_inverse=True)
    k = len(symbols)
    windows = codes.astype(np.int64)
    for c in range(1, cmax + 1):
        if c > 1:
            windows = windows[:-1] * k + codes[c - 1:]
        _, dense, counts = np.unique(windows, return_inverse=True, return_counts=True)
        windows = dense.astype(np.int64)
        p = counts / counts.sum()
        print(c, float(-(p * np.log(p)).sum()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Deterministic letter-sequence generator for the mirvo benchmark.

Usage: gen_sequence.py N K SEED [WIDTH]

Writes N letter codes drawn uniformly from the first K letters of
"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz" to standard output,
WIDTH letters per line (default 60; 0 writes one line). The random numbers
come from SplitMix64, implemented here, so the output depends only on the
arguments and never on the Python version or its `random` module.
"""

import sys

ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
MASK64 = (1 << 64) - 1


class SplitMix64:
    """Steele, Lea and Flood's SplitMix64: a 64-bit state, one output per step."""

    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def below(self, k):
        """A value in [0, k), uniform up to 2^-64 bias (multiply-high)."""
        return (self.next() * k) >> 64


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write("usage: gen_sequence.py N K SEED [WIDTH]\n")
        return 2
    try:
        n, k, seed = int(argv[1]), int(argv[2]), int(argv[3])
        width = int(argv[4]) if len(argv) == 5 else 60
    except ValueError:
        sys.stderr.write("gen_sequence.py: N, K, SEED and WIDTH must be integers\n")
        return 2
    if n < 0 or not 1 <= k <= len(ALPHABET) or width < 0:
        sys.stderr.write("gen_sequence.py: need N >= 0, 1 <= K <= 52, WIDTH >= 0\n")
        return 2
    rng = SplitMix64(seed)
    letters = "".join(ALPHABET[rng.below(k)] for _ in range(n))
    if width == 0:
        lines = [letters]
    else:
        lines = [letters[i:i + width] for i in range(0, n, width)]
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

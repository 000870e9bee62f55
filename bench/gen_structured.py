#!/usr/bin/env python3
"""Structured and long series for the mirvo benchmark.

Usage: gen_structured.py KIND N SEED

KIND is one of
  repeat    a uniform random block of N/3 codes over 26 letters, three times
  periodic  ABCDEFGHIJ repeated, each code replaced by one of K..P with
            probability 0.02 (98% dominated by the period)
  fibonacci the Fibonacci word over A, B (A -> AB, B -> A), cut to N codes
  iid4      N independent codes, A C G T equally likely (numpy is not used)
  markov4   N codes of a first-order chain over A C G T that stays with
            probability 0.7 and moves to each other code with 0.1
  twice52   a uniform random block of N/2 codes over 52 letters, twice: every
            pattern occurs exactly twice
  text52    text-like: words of 1 to 12 of the 52 letters from a vocabulary
            of 20000, drawn with Zipf's law (the k-th word has weight 1/k)
            and written one after the other, cut to N codes

The random numbers come from SplitMix64 as in gen_sequence.py, so a file
depends only on its arguments. Written in chunks, so that 10^8 codes need no
more memory than a chunk.
"""

import sys

from gen_sequence import SplitMix64

CHUNK = 1 << 20


def emit(parts, out):
    out.write("".join(parts))
    parts.clear()


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    kind, n, seed = argv[1], int(argv[2]), int(argv[3])
    rng = SplitMix64(seed)
    out = sys.stdout
    parts = []
    if kind == "repeat":
        block = "".join(chr(65 + rng.below(26)) for _ in range(n // 3))
        out.write((block * 3)[:n])
    elif kind == "periodic":
        out.write("".join("ABCDEFGHIJ"[i % 10] if rng.below(100) >= 2 else "KLMNOP"[rng.below(6)]
                          for i in range(n)))
    elif kind == "fibonacci":
        a, b = "A", "AB"
        while len(b) < n:
            a, b = b, b + a
        out.write(b[:n])
    elif kind in ("iid4", "markov4"):
        state = 0
        for i in range(n):
            if kind == "iid4":
                state = rng.below(4)
            else:
                u = rng.below(10)
                if u >= 7:
                    state = (state + u - 6) % 4
            parts.append("ACGT"[state])
            if len(parts) == CHUNK:
                emit(parts, out)
        emit(parts, out)
    elif kind == "twice52":
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
        block = "".join(letters[rng.below(52)] for _ in range(n // 2))
        out.write(block)
        out.write(block)
        out.write(block[: n - 2 * len(block)])
    elif kind == "text52":
        import bisect
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
        words = ["".join(letters[rng.below(52)] for _ in range(1 + rng.below(12)))
                 for _ in range(20000)]
        cumulative, total = [], 0.0
        for k in range(1, len(words) + 1):
            total += 1.0 / k
            cumulative.append(total)
        written = 0
        while written < n:
            u = rng.below(1 << 53) / float(1 << 53) * total
            word = words[min(bisect.bisect_right(cumulative, u), len(words) - 1)]
            word = word[: n - written]
            parts.append(word)
            written += len(word)
            if len(parts) == CHUNK:
                emit(parts, out)
        emit(parts, out)
    else:
        sys.stderr.write("gen_structured.py: unknown KIND %s\n" % kind)
        return 2
    out.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

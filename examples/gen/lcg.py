"""The pseudo-random source shared by the example generators.

A 64-bit linear congruential generator (multiplier 6364136223846793005,
increment 1442695040888963407, modulus 2**64) written out here, so that the
example files depend only on the seed and never on the Python version or its
random module. Only the upper 32 bits of the state are used: the low bits of
a power-of-two LCG have short periods.
"""

MASK64 = (1 << 64) - 1
MULTIPLIER = 6364136223846793005
INCREMENT = 1442695040888963407


class Lcg64:
    def __init__(self, seed):
        self.state = seed & MASK64

    def next32(self):
        """The next 32-bit output: the upper half of the new state."""
        self.state = (self.state * MULTIPLIER + INCREMENT) & MASK64
        return self.state >> 32

    def uniform(self):
        """A number in [0, 1) with 32 random bits."""
        return self.next32() / 4294967296.0

    def bits(self, count):
        """An integer of `count` random bits, 32 at a time."""
        value = 0
        for _ in range((count + 31) // 32):
            value = (value << 32) | self.next32()
        return value >> (-count % 32)


def write_codes(codes, width=60, stream=None):
    """Writes a code string as lines of `width` letters (the reader skips line ends)."""
    import sys

    stream = stream or sys.stdout
    for start in range(0, len(codes), width):
        stream.write(codes[start:start + width] + "\n")

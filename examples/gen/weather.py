#!/usr/bin/env python3
"""Writes examples/weather.txt: a year of 360 made-up daily weather records,
one line of three letters per day, for the aggregated mode.

Letter 1, sky: S sunny, C cloudy, R rain, T thunderstorm.
Letter 2, temperature: H hot, M mild, L low.
Letter 3, wind: N calm, W windy, G gale.

The sky follows a persistent Markov chain (weather tends to last a few days),
temperature follows the season with daily noise and is lowered by rain,
thunderstorms come only out of rain on hot days, and wind and gales are
likelier in rain. Common combinations such as SHN or CMN repeat many times,
while a few (a gale on a hot day, say) occur once, which is what -Az pools
into the code z. At most 4 x 3 x 3 = 36 combinations exist, fewer than the
51 line codes available without -Az.
"""

import math
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lcg import Lcg64  # noqa: E402

DAYS = 360
SEED = 365

# Probability of tomorrow's sky given today's, rows and columns S, C, R.
SKY_STEP = {
    "S": (0.70, 0.22, 0.08),
    "C": (0.30, 0.45, 0.25),
    "R": (0.15, 0.35, 0.50),
}


def pick(rng, weights, letters):
    u = rng.uniform()
    for weight, letter in zip(weights, letters):
        if u < weight:
            return letter
        u -= weight
    return letters[-1]


def main():
    rng = Lcg64(SEED)
    sky = "C"
    for day in range(DAYS):
        sky = pick(rng, SKY_STEP[sky], "SCR")
        season = -math.cos(2.0 * math.pi * day / DAYS)  # -1 midwinter, +1 midsummer
        warmth = season + 0.8 * (rng.uniform() - 0.5)
        if sky == "R":
            warmth -= 0.3
        temp = "H" if warmth > 0.4 else ("L" if warmth < -0.4 else "M")
        shown = "T" if sky == "R" and temp == "H" and rng.uniform() < 0.4 else sky
        windy, gale = (0.45, 0.06) if sky == "R" else (0.2, 0.01)
        wind = pick(rng, (1.0 - windy - gale, windy, gale), "NWG")
        sys.stdout.write(shown + temp + wind + "\n")


if __name__ == "__main__":
    main()

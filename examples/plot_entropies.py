"""Plots the entropies of one series against the pattern length C, through the
Python module mirvo and matplotlib (Debian: apt-get install python3-matplotlib):

    python3 examples/plot_entropies.py examples/logistic.txt examples/plot_entropies.png
    python3 examples/plot_entropies.py examples/hypnogram.txt night.png --tokens -c 10

Three curves, all in bits per code on one axis: Hs/C, the Shannon entropy of
the patterns of length C per code (mirvo gives Hs in nats; divided by ln 2),
h, the entropy rate (the uncertainty of a code given the C - 1 before it,
from -x), and Ht, the topological entropy (a gap where trM = 0, so Ht is
undefined). The dotted line is log2 K, what K equally likely independent codes
would give on all three.

The shaded lengths are those where the windows are too few for the
estimates: fewer than two windows per distinct pattern, N* / m < 2, with N*
= N - C + 1 the windows and m the number of distinct patterns of length C
that occur (the rows of the partial table). There Hs is capped by ln N*
and biased low, h falls towards 0, and Ht has long dropped, because the
series is too short, not because it is regular. The rule counts the patterns
the series has, not all K^C conceivable ones, so a series with forbidden
patterns is followed further than one that can do anything.

With --shuffle B the surrogates' band is drawn behind h and Hs/C: between
the 2.5% and 97.5% quantiles of B shuffled copies of the series (--keep k:
copies that keep the count of every pattern of k + 1 codes, so memory up to
order k). A curve below its band at some C shows structure that such copies
do not have: memory beyond order k. (The band's h is each surrogate's
(Hs(C) - Hs(C - 1)) / ln 2.)

The module is imported from the installed package, else from build/python of
this checkout (cmake -S . -B build -DMIRVO_PYTHON=ON && cmake --build build).
"""
import argparse
import math
import pathlib
import sys


def import_mirvo():
    try:
        import mirvo
    except ImportError:
        sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "build" / "python"))
        try:
            import mirvo
        except ImportError:
            sys.exit("%s: the Python module mirvo is not installed and not built in build/python "
                     "(see the README, section Python)" % sys.argv[0])
    return mirvo


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("series", type=pathlib.Path, help="a data file")
    parser.add_argument("png", nargs="?", default="plot_entropies.png", help="the picture to write")
    parser.add_argument("--tokens", action="store_true", help="a token file, as mirvo -tokens")
    parser.add_argument("-c", type=int, default=16,
                        help="plot C = 1 .. c (default 16, at most half the series)")
    parser.add_argument("--shuffle", type=int, metavar="B",
                        help="draw the band of B surrogates behind h and Hs/C")
    parser.add_argument("--keep", type=int, default=0, metavar="k",
                        help="with --shuffle: the surrogates keep order k (default 0)")
    args = parser.parse_args()

    mirvo = import_mirvo()
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.exit("%s: needs matplotlib: apt-get install -y python3-matplotlib" % sys.argv[0])

    try:
        r = mirvo.analyze(args.series, mode="tokens" if args.tokens else "letters", c=args.c,
                          extended=True, patterns=True, shuffle=args.shuffle,
                          keep=args.keep if args.shuffle else None)
    except (OSError, ValueError) as e:
        sys.exit("%s: %s" % (args.series, e))
    if len(r.final) < 2:
        sys.exit("%s: too short to plot (N = %d)" % (args.series, r.N))

    C = [row.C for row in r.final]
    hs = [row.Hs / row.C / math.log(2) for row in r.final]
    h = [row.h for row in r.final]
    ht = [math.nan if row.Ht is None else row.Ht for row in r.final]
    too_few = [row.N_star / len(r.patterns(row.C)) < 2 for row in r.final]

    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=110)
    first = next((c for c, few in zip(C, too_few) if few), None)
    if first is not None:
        ax.axvspan(first - 0.5, C[-1] + 0.5, color="0.88", lw=0,
                   label="N* / patterns < 2: too few windows")
    band = r.surrogates.rows if r.surrogates is not None else None
    if band and band[0].q025_h is not None:
        what = "shuffled" if args.keep == 0 else "order-%d" % args.keep
        ax.fill_between(C, [b.q025_h for b in band], [b.q975_h for b in band], color="C1",
                        alpha=0.2, lw=0, label="h of %d %s surrogates (95%%)" % (r.surrogates.B, what))
        ax.fill_between(C, [b.q025_Hs / b.C / math.log(2) for b in band],
                        [b.q975_Hs / b.C / math.log(2) for b in band], color="C0", alpha=0.2,
                        lw=0, label="Hs / C of the surrogates (95%)")
    ax.plot(C, hs, "o-", label="Hs / C (Shannon, per code)")
    ax.plot(C, h, "s-", label="h (entropy rate)")
    ax.plot(C, ht, "^-", label="Ht (topological)")
    if r.K > 1:
        ax.axhline(math.log2(r.K), color="0.4", ls=":", lw=1, label="log2 K = %.3g" % math.log2(r.K))
    ax.set_xlim(C[0] - 0.5, C[-1] + 0.5)
    ax.set_ylim(0, 1.1 * max([math.log2(max(r.K, 2))] + hs + h))
    ax.set_xticks(C)
    ax.set_xlabel("pattern length C")
    ax.set_ylabel("bits per code")
    ax.set_title("%s: N = %d codes, K = %d states" % (args.series.name, r.N, r.K))
    ax.legend(loc="best", fontsize=8, framealpha=0.9)
    fig.tight_layout()
    fig.savefig(args.png)


if __name__ == "__main__":
    main()

"""Plots the entropies of one series against the pattern length C, through the
Python module mirvo and matplotlib.

    /usr/bin/python3 examples/plot_entropies.py examples/logistic.txt examples/plot_entropies.png
    /usr/bin/python3 examples/plot_entropies.py examples/hypnogram.txt night.png -tokens -c 10

Run it with the Python the module was built for (the README builds it for
Debian's /usr/bin/python3, whose matplotlib is apt-get install -y
python3-matplotlib). The options are spelt as the program's: -tokens, -c N,
-shuffle B, -keep k.

Three curves, all in bits per code on one axis: Hs/C, the Shannon entropy of
the patterns of length C per code (mirvo gives Hs in nats; divided by ln 2),
h, the entropy rate (the uncertainty of a code given the C - 1 before it,
from -x), and Ht, the topological entropy. Where trM = 0 Ht is undefined: it
is not drawn, and the legend names those lengths. The dotted line is log2 K,
what K equally likely independent codes would give on all three.

The shading marks where the estimates stop being trustworthy, by mirvo's own
sparse rule (the sparse column of -x): a length is sparse when its patterns
seen more than once expect fewer than 5 windows on average. h and Hs/C rest
on the patterns of length C, Ht on the doubled patterns of length 2C (the
trace counts the patterns whose doubled form occurs), so the light shade
starts at the first C whose 2C is sparse (Ht no longer trustworthy) and the
dark one at the first sparse C (none of the three is). There the values drop
because the series is too short, not because it is regular. The script
prints both lengths.

With -shuffle B the surrogates' band is drawn behind h and Hs/C: between
the 2.5% and 97.5% quantiles of B shuffled copies of the series (-keep k:
copies that keep the count of every pattern of k + 1 codes, so memory up to
order k). A curve below its band at some C shows structure that such copies
do not have: memory beyond order k. (The band's h is each surrogate's
(Hs(C) - Hs(C - 1)) / ln 2.)

The module is imported from the installed package, else from build/python of
this checkout (cmake -S . -B build -DMIRVO_PYTHON=ON
-DPython3_EXECUTABLE=/usr/bin/python3 && cmake --build build).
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
        except ImportError as e:
            sys.exit("%s: the Python module mirvo does not import into %s (%s): it is not "
                     "installed, not built in build/python, or built for another Python; run "
                     "this script with the one it was built for, /usr/bin/python3 in the README "
                     "(section Python)" % (sys.argv[0], sys.executable, e))
    return mirvo


def first(lengths, flags):
    """The first length whose flag is set, or None."""
    return next((C for C, flag in zip(lengths, flags) if flag), None)


def untrusted_from(r, analyze):
    """(first C whose 2C is sparse, first sparse C) among the rows of r, by
    the -x sparse column; 2C past the rows of r is read from a run up to 2c
    (`analyze(c)`), and past half the series counts as sparse."""
    C = [row.C for row in r.final]
    longest = min(2 * C[-1], r.N // 2)
    rows = r.final if longest <= C[-1] else analyze(longest).final
    sparse = {row.C: row.sparse for row in rows}
    return (first(C, [sparse.get(2 * c, True) for c in C]),
            first(C, [sparse[c] for c in C]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0], allow_abbrev=False)
    parser.add_argument("series", type=pathlib.Path, help="a data file")
    parser.add_argument("png", nargs="?", default="plot_entropies.png", help="the picture to write")
    parser.add_argument("-tokens", action="store_true", help="a token file, as mirvo -tokens")
    parser.add_argument("-c", type=int, default=16,
                        help="plot C = 1 .. c (default 16, at most half the series)")
    parser.add_argument("-shuffle", type=int, metavar="B",
                        help="draw the band of B surrogates behind h and Hs/C")
    parser.add_argument("-keep", type=int, default=0, metavar="k",
                        help="with -shuffle: the surrogates keep order k (default 0)")
    args = parser.parse_args()

    mirvo = import_mirvo()
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.exit("%s: needs matplotlib in %s (for Debian's /usr/bin/python3: apt-get install -y "
                 "python3-matplotlib; for another: %s -m pip install matplotlib)"
                 % (sys.argv[0], sys.executable, sys.executable))

    mode = "tokens" if args.tokens else "letters"
    try:
        r = mirvo.analyze(args.series, mode=mode, c=args.c, extended=True, shuffle=args.shuffle,
                          keep=args.keep if args.shuffle else None)
        if len(r.final) < 2:
            sys.exit("%s: too short to plot (N = %d)" % (args.series, r.N))
        ht_from, all_from = untrusted_from(
            r, lambda c: mirvo.analyze(args.series, mode=mode, c=c, extended=True))
    except (OSError, ValueError) as e:
        sys.exit("%s: %s" % (args.series, e))

    C = [row.C for row in r.final]
    hs = [row.Hs / row.C / math.log(2) for row in r.final]
    h = [row.h for row in r.final]
    ht = [math.nan if row.Ht is None else row.Ht for row in r.final]
    undefined = [row.C for row in r.final if row.Ht is None]

    fig, ax = plt.subplots(figsize=(9, 4.6), dpi=110)
    if ht_from is not None:
        ax.axvspan(ht_from - 0.5, C[-1] + 0.5, color="0.93", lw=0,
                   label="Ht untrustworthy: length 2C sparse")
    if all_from is not None:
        ax.axvspan(all_from - 0.5, C[-1] + 0.5, color="0.84", lw=0,
                   label="all untrustworthy: length C sparse")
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
    if undefined:
        # An empty entry: the legend's note on the Ht not drawn.
        ax.plot([], [], " ", label="Ht undefined (trM = 0), not drawn: C = %s"
                % _ranges(undefined))
    if r.K > 1:
        ax.axhline(math.log2(r.K), color="0.4", ls=":", lw=1, label="log2 K = %.3g" % math.log2(r.K))
    ax.set_xlim(C[0] - 0.5, C[-1] + 0.5)
    ax.set_ylim(0, 1.1 * max([math.log2(max(r.K, 2))] + hs + h))
    ax.set_xticks(C)
    ax.set_xlabel("pattern length C")
    ax.set_ylabel("bits per code")
    ax.set_title("%s: N = %d codes, K = %d states" % (args.series.name, r.N, r.K))
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize=8, frameon=False)
    fig.text(0.01, 0.01, "Shaded by mirvo's sparse rule (-x): a length is sparse when its "
             "patterns seen more than once expect on average fewer than 5 windows.",
             fontsize=7, color="0.3")
    fig.tight_layout(rect=(0, 0.03, 1, 1))
    fig.savefig(args.png)
    print("%s: Ht untrustworthy from C = %s, all three from C = %s (mirvo's sparse rule)"
          % (args.png, ht_from or "-", all_from or "-"))


def _ranges(lengths):
    """1, 2, 3, 5 as "1-3, 5"."""
    parts, start = [], lengths[0]
    for a, b in zip(lengths, lengths[1:] + [None]):
        if b != a + 1:
            parts.append(str(start) if start == a else "%d-%d" % (start, a))
            start = b
    return ", ".join(parts)


if __name__ == "__main__":
    main()

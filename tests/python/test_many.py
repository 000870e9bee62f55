"""Many series at once: each as analyze alone gives it, or pooled."""

import collections
import random

import numpy
import pandas
import pytest

import mirvo


def _nights(count, seed):
    rng = random.Random(seed)
    return {"night%d" % k: [rng.choice("WNR") for _ in range(rng.randint(20, 60))]
            for k in range(count)}


def _text(result, C, values):
    """A result's pattern counts of length C, by the states' values."""
    value_of = {rec.code: value for value, rec in result.codes.items()}
    return collections.Counter({tuple(value_of[ch] for ch in row.text): row.count
                                for row in result.patterns(C)})


def test_each_series_as_analyze_gives_it():
    nights = _nights(7, 1)
    frame = mirvo.analyze_many(nights, c=4, extended=True)
    assert list(frame.columns[:3]) == ["series", "C", "trM"]
    assert frame.error.isna().all()
    for name, values in nights.items():
        alone = mirvo.analyze(values, c=4, extended=True).to_pandas()["final"]
        rows = frame[frame.series == name].drop(columns=["series", "error"]).reset_index(drop=True)
        pandas.testing.assert_frame_equal(rows, alone[rows.columns], check_dtype=False)
    # A whole-valued statistic stays a float (E = 0 at C = 1), counts are ints.
    assert frame.E.dtype == numpy.float64 and frame.E.iloc[0] == 0.0
    assert frame.chi2.dtype == numpy.float64 and frame.Ht.dtype == numpy.float64
    assert frame.N_star.dtype == numpy.int64 and frame["sparse"].dtype == bool
    assert frame.attrs["units"]["Hs"] == "nats"


def test_a_long_frame_by_its_id_column():
    nights = _nights(4, 2)
    # The nights' rows interleaved at random, each night's in its order.
    rng, left, rows = random.Random(9), {n: list(v) for n, v in nights.items()}, []
    while left:
        name = rng.choice(sorted(left))
        rows.append((name, left[name].pop(0)))
        if not left[name]:
            del left[name]
    long = pandas.DataFrame(rows, columns=["night", "stage"])
    by_frame = mirvo.analyze_many(long, by="night", column="stage", c=3)
    by_dict = mirvo.analyze_many({name: nights[name] for name in long.night.unique()}, c=3)
    pandas.testing.assert_frame_equal(by_frame, by_dict)
    with pytest.raises(TypeError, match="by="):
        mirvo.analyze_many(long, column="stage")


def test_pooled_counts_are_the_sum_of_each_series_counts():
    nights = _nights(5, 4)
    pooled = mirvo.analyze_many(nights, c=3, pooled=True, patterns=True)
    for C in (1, 2, 3):
        total = collections.Counter()
        for values in nights.values():
            total += _text(mirvo.analyze(values, c=3, patterns=True), C, values)
        assert _text(pooled, C, None) == total, C
        # Not the counts of the series joined end to end.
        windows = sum(max(0, len(v) - C + 1) for v in nights.values())
        assert pooled.final[C - 1].N_star == windows


def test_surrogates_do_not_depend_on_how_the_work_is_split():
    nights = _nights(6, 5)
    one = mirvo.analyze_many(nights, c=2, shuffle=39, seed=7, workers=1)
    many = mirvo.analyze_many(dict(reversed(list(nights.items()))), c=2, shuffle=39, seed=7,
                              workers=4)
    key = ["series", "C"]
    pandas.testing.assert_frame_equal(one.set_index(key).sort_index(),
                                      many.set_index(key).sort_index())
    # Series night3 draws from the seed of (7, "night3"), whatever runs beside it.
    alone = mirvo.analyze(nights["night3"], c=2, shuffle=39,
                          seed=mirvo._series_seed(7, "night3"))
    assert one[one.series == "night3"].p_Hs.tolist() == [r.p_Hs for r in alone.surrogates.rows]
    # And the seeds of two series differ.
    assert mirvo._series_seed(7, "night3") != mirvo._series_seed(7, "night4")


def test_first_calls_on_many_threads_at_once_do_not_deadlock():
    # A fresh interpreter, whose first arrays are made by several threads at
    # once: this hung when the extension met numpy's C API first there.
    import os
    import subprocess
    import sys
    script = ("import mirvo\n"
              "mirvo.analyze_many({i: list('WNNRRWWNR') for i in range(40)}, c=2, workers=8)\n")
    for _ in range(5):
        subprocess.run([sys.executable, "-c", script], check=True, timeout=60,
                       env=dict(os.environ))


def test_counts_add_up_to_the_analysis_of_the_whole():
    rng = random.Random(8)
    long = [rng.choice("ACGT") for _ in range(6000)]
    c = 5
    # Chunks of 1000 codes, each running on by 2c - 1 codes.
    total = mirvo.PatternCounts(c)
    for part, start in enumerate(range(0, len(long), 1000)):
        total = total + mirvo.PatternCounts.of_chunk(long[start:start + 1000 + 2 * c - 1], 1000, c,
                                                     part, "chr")
    one = mirvo.PatternCounts.of(long, c)
    for C in range(1, c + 1):
        assert ({k: e[:2] for k, e in total.tables[C - 1].items()}
                == {k: e[:2] for k, e in one.tables[C - 1].items()}), C
    # The rows of one run of the whole series (longer than 2700 codes: in
    # double), bit for bit.
    want = mirvo.analyze(long, c=c, max_length=len(long)).to_pandas()["final"]
    got = total.finalize()
    pandas.testing.assert_frame_equal(got, want[got.columns], check_dtype=False, check_exact=True)
    # Two parts of many series.
    nights = _nights(8, 9)
    halves = (mirvo.PatternCounts.of(dict(list(nights.items())[:4]), 3, part=0)
              + mirvo.PatternCounts.of(dict(list(nights.items())[4:]), 3, part=1))
    pooled = mirvo.analyze_many(nights, c=3, pooled=True).to_pandas()["final"]
    pandas.testing.assert_frame_equal(halves.finalize(), pooled[got.columns], check_dtype=False,
                                      check_exact=True)


def test_the_programs_series_draw_the_same_surrogates(tmp_path):
    # The program's -by series and analyze_many's derive each series' seed
    # from (seed, name) alike: the same p-values, and not one stream for all.
    import os
    import subprocess
    nights = _nights(4, 6)
    table = tmp_path / "nights.csv"
    table.write_text("night,stage\n" + "".join("%s,%s\n" % (name, s) for name, stages
                                               in nights.items() for s in stages))
    out = subprocess.run([os.environ["MIRVO_BINARY"], str(table), "-column", "stage", "-by",
                          "night", "-c", "2", "-shuffle", "39", "-seed", "7", "-csv"],
                         check=True, capture_output=True, text=True).stdout
    program = pandas.read_csv(__import__("io").StringIO(out), float_precision="round_trip")
    frame = mirvo.analyze_many(nights, c=2, shuffle=39, seed=7)
    # The quantiles of the surrogates' Hs are continuous: a different
    # stream would show in them.
    for column in ("p_Hs", "q025_Hs", "q975_Hs", "q975_chi2"):
        assert program[column].tolist() == frame[column].tolist(), column
    assert program.series.tolist() == frame.series.tolist()
    assert len(set(mirvo._series_seed(7, n) for n in nights)) == len(nights)


def test_pooled_states_are_the_values_they_are():
    # By value across the series (1, 1.0 and True one state), never trimmed.
    pooled = mirvo.analyze_many({"x": [1, "a", 1.0, "a "], "y": [" a", True, "a", 2]}, c=1,
                                pooled=True)
    assert {v: c.count for v, c in pooled.codes.items()} == {1: 3, "a": 2, "a ": 1, " a": 1, 2: 1}
    assert pooled.K == 5
    # Past the letters each state is named by its text, as it is.
    names = [" s%d" % i for i in range(30)] + ["s%d " % i for i in range(30)]
    many = mirvo.analyze_many({"x": names, "y": names[::-1] + ['"q, r"']}, c=1, pooled=True)
    assert many.K == 61
    assert {v: c.count for v, c in many.codes.items()} == dict({n: 2 for n in names},
                                                                **{'"q, r"': 1})
    with pytest.raises(ValueError, match=r"series 'x', element 61 and series 'y', element 1, "
                                         r"1 and '1', are two states written alike"):
        mirvo.analyze_many({"x": names + [1], "y": ["1"]}, c=1, pooled=True)


@pytest.mark.parametrize("missing", [None, float("nan")], ids=["None", "NaN"])
def test_pooled_missing_values_are_refused_or_skipped(missing):
    series = {"x": ["a", missing, "b", "a"], "y": ["b", "b", missing]}
    with pytest.raises(ValueError, match=r"series 'x': element 2 of data is"):
        mirvo.analyze_many(series, c=2, pooled=True)
    got = mirvo.analyze_many(series, c=2, pooled=True, missing="skip")
    want = mirvo.analyze_many({"x": ["a", "b", "a"], "y": ["b", "b"]}, c=2, pooled=True)
    assert (got.final, got.codes) == (want.final, want.codes)
    counts = mirvo.PatternCounts.of(series, 2, missing="skip")
    assert counts.segments == {(0, "x"): 3, (0, "y"): 2}
    assert {k: e[0] for k, e in counts.tables[1].items()} == {("a", "b"): 1, ("b", "a"): 1,
                                                              ("b", "b"): 1}


# Names that a split at every '|' would cut, and that hold the escape itself.
_PIPED = ["a", "b", "a|b", "b|a", "|", "\\", "\\|", "a\\", "|a|", "\\\\b"]


@pytest.mark.parametrize("source", ["values", "file"])
def test_counts_of_state_names_holding_the_separator(source, tmp_path):
    rng = random.Random(12)
    states = _PIPED + ["s%d" % i for i in range(60 - len(_PIPED))]
    series = [rng.choice(states[:12]) if rng.random() < 0.6 else rng.choice(states)
              for _ in range(900)]
    assert len(set(series)) > 52
    if source == "file":
        path = tmp_path / "piped.txt"
        path.write_text("\n".join(series) + "\n")
        counts = mirvo.PatternCounts.of(path, 3, mode="tokens")
    else:
        counts = mirvo.PatternCounts.of(series, 3)
    for C in (1, 2, 3):
        windows = collections.Counter(tuple(series[i:i + C]) for i in range(len(series) - C + 1))
        assert {k: e[0] for k, e in counts.tables[C - 1].items()} == windows, C
    assert counts.segments == {(0, 0): len(series)}


def test_permutation_entropies_of_ordinal_series():
    """Under ordinal= and extended=True each series' permutation entropies
    are columns of analyze_many's frame, equal to its own analyze's, and
    analyze gives them as permutation_entropy; the weighted one by hand for
    4 7 9 10 6 11 3 (variances 38/9, 14/9, 26/9, 42/9, 98/9 of the patterns
    012 012 201 102 201)."""
    import math
    import numpy
    values = {"a": [4, 7, 9, 10, 6, 11, 3], "b": [0.5, 0.1, 0.9, 0.3, 0.7, 0.2, 0.8, 0.4]}
    frame = mirvo.analyze_many(values, ordinal=3, extended=True, c=2, progress=False)
    for name, series in values.items():
        pe = mirvo.analyze(series, ordinal=3, extended=True, c=2).permutation_entropy
        rows = frame[frame.series == name]
        for column, want in (("PE", pe.H), ("WPE", pe.weighted.H),
                             ("AAPE_normalized", pe.amplitude_aware.normalized)):
            assert numpy.allclose(rows[column], want, rtol=0, atol=0), (name, column)
    shares = [52 / 218, 124 / 218, 42 / 218]
    wpe = -sum(p * math.log(p) for p in shares)
    assert abs(frame[frame.series == "a"].WPE.iloc[0] - wpe) < 1e-14
    assert frame.attrs["units"]["WPE"] == "nats"
    assert mirvo.many_schema(True, None, 3).keys() >= {"PE", "WPE", "AAPE"}
    assert "PE" not in mirvo.many_schema(True, None, None)
    # The keywords of the options that go with them.
    r = mirvo.analyze([2, 1, 2, 2, 0, 1, 2, 2], ordinal=3, extended=True, c=1, ties="random",
                      seed=5, amplitude=1)
    assert r.permutation_entropy.A == 1 and r.permutation_entropy.tied_windows >= 1
    with pytest.raises(ValueError, match="ties"):
        mirvo.analyze([1, 2, 3], ordinal=2, ties="chance")
    with pytest.raises(ValueError, match="^amplitude must be from 0 to 1"):
        mirvo.analyze([1, 2, 3], ordinal=2, extended=True, amplitude=2)
    assert mirvo.analyze([1, 3, 2, 4, 3, 5, 4], ordinal=2, c=2,
                         shuffle=19).surrogates.shuffled == "values"


@pytest.mark.parametrize("options", [{}, {"extended": True, "shuffle": 9}, {"ordinal": 2}],
                         ids=["threads", "surrogates", "one-by-one"])
def test_a_series_without_rows_has_one_saying_why(options):
    numbers = {"a": [0.5, 1.5, 0.2, 0.9, 1.1, 0.3, 0.8], "b": [1.0], "bad": [0.1, None, 0.3],
               "c": [0.2, 0.1, 0.4, 0.3, 0.6]}
    labels = {"a": list("WNNRW"), "b": ["W"], "bad": ["W", None, "N"], "c": list("NNW")}
    series = numbers if "ordinal" in options else labels
    # By default a failure ends the call, the series named.
    with pytest.raises(ValueError, match="series 'bad'"):
        mirvo.analyze_many(series, c=2, progress=False, **options)
    frame = mirvo.analyze_many(series, c=2, progress=False, errors="skip", **options)
    assert frame.series.unique().tolist() == ["a", "b", "bad", "c"]
    one = frame.groupby("series", sort=False)
    assert one.size().to_dict()["b"] == 1 and one.size().to_dict()["bad"] == 1
    reason = one.error.first()
    assert reason["b"].startswith("nothing to analyse: N = ")
    # The element (or the line of numbers the program read) that failed.
    assert ("element 2" in reason["bad"] or "line 2" in reason["bad"])
    assert reason[["a", "c"]].isna().all()
    empty = frame[frame.series.isin(["b", "bad"])]
    assert (empty.C == 0).all() and (empty.N_star == 0).all() and empty.Hs.isna().all()
    # The others are what they are alone.
    alone = mirvo.analyze_many({k: series[k] for k in ("a", "c")}, c=2, progress=False,
                               **options)
    kept = frame[frame.series.isin(["a", "c"])].reset_index(drop=True)
    pandas.testing.assert_frame_equal(kept, alone)


def test_pooled_series_that_fail_are_left_out_and_named():
    series = {"a": list("WNNRW"), "bad": ["W", None], "c": list("NNWR")}
    with pytest.raises(ValueError, match="series 'bad'"):
        mirvo.analyze_many(series, c=2, pooled=True)
    pooled = mirvo.analyze_many(series, c=2, pooled=True, errors="skip")
    want = mirvo.analyze_many({"a": series["a"], "c": series["c"]}, c=2, pooled=True)
    assert pooled.final == want.final and list(pooled.errors) == ["bad"]
    counts = mirvo.PatternCounts.of(series, 2, errors="skip")
    assert list(counts.errors) == ["bad"] and "element 2" in counts.errors["bad"]
    assert counts.finalize().attrs["errors"] == counts.errors
    with pytest.raises(ValueError, match="series 'bad'"):
        mirvo.PatternCounts.of(series, 2)
    # Names of a list are its places, which add as any name does; a name
    # that fails in two parts keeps both messages.
    listed = mirvo.PatternCounts.of([[1, 2, 1, 2, 1], [1, None, 2]], 2, errors="skip")
    twice = listed + mirvo.PatternCounts.of([[1, None]], 2, part=1, errors="skip")
    assert list(twice.errors) == [1, 0] and twice.finalize().N_star.tolist() == [5, 4]
    again = twice + mirvo.PatternCounts.of([[None]], 2, part=2, errors="skip")
    assert list(again.errors) == [1, 0, (0, 2)]

"""The Python module against the program: the same numbers as its JSON
document, token input of any hashable values, the error paths, and no leak.

Run by CTest with PYTHONPATH at the build's package and MIRVO_BINARY at the
built program (default: <source>/build/mirvo).
"""
import collections
import json
import math
import os
import pathlib
import subprocess
import sys

import pytest

import mirvo

SOURCE = pathlib.Path(os.environ.get("MIRVO_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
BINARY = os.environ.get("MIRVO_BINARY", str(SOURCE / "build" / "mirvo"))
EXAMPLES = SOURCE / "examples"
# The published series, found by the build beside the source tree.
PUBLISHED = pathlib.Path(os.environ.get("MIRVO_PUBLISHED_DATA", SOURCE / "tests" / "data"))


def program(path, args):
    """The program's JSON document of `path` with `args`."""
    r = subprocess.run([BINARY, str(path), *args, "-json"], capture_output=True, check=True)
    return json.loads(r.stdout)


# (case, file, module keywords, the same as program options)
DOCUMENT_CASES = [
    ("sample", EXAMPLES / "sample.txt", {}, []),
    ("sample_order_shuffle", EXAMPLES / "sample.txt",
     dict(extended=True, order=2, shuffle=20, seed=7, threads=2),
     ["-x", "-order", "2", "-shuffle", "20", "-seed", "7", "-threads", "2"]),
    ("logistic", EXAMPLES / "logistic.txt", dict(c=12, extended=True), ["-c", "12", "-x"]),
    ("golden_mean", EXAMPLES / "golden_mean.txt", dict(c=12), ["-c", "12"]),
    ("golden_mean_cnz", EXAMPLES / "golden_mean.txt", dict(cnz=True, p=2), ["-cnz", "-p", "2"]),
    ("iid4", EXAMPLES / "iid4.txt", dict(c=8, p=3), ["-c", "8", "-p", "3"]),
    ("weather_even", EXAMPLES / "weather.txt", dict(mode="even"), ["-Ae"]),
    ("weather_pooled", EXAMPLES / "weather.txt", dict(mode="ragged", pool_singles=True, c=6),
     ["-Ar", "-Az", "-c", "6"]),
    ("hypnogram", EXAMPLES / "hypnogram.txt", dict(mode="tokens", c=10, extended=True),
     ["-tokens", "-c", "10", "-x"]),
    ("koeberg", PUBLISHED / "koeberg.txt", dict(mode="tokens", p=-1, order=3),
     ["-tokens", "-p", "-1", "-order", "3"]),
    ("koeberg_observed", PUBLISHED / "koeberg.txt",
     dict(mode="tokens", p=-1, order=3, params="observed"),
     ["-tokens", "-p", "-1", "-order", "3", "-params", "observed"]),
    ("koeberg_partial", PUBLISHED / "koeberg.txt", dict(mode="tokens", c=8, extended=True),
     ["-tokens", "-c", "8", "-x"]),
    ("seizures", PUBLISHED / "seizures.txt", dict(mode="tokens", extended=True, shuffle=50),
     ["-tokens", "-x", "-shuffle", "50"]),
    # A table's file: column= is the program's -column.
    ("hypnogram_csv", EXAMPLES / "hypnogram.csv", dict(column="stage", c=6, extended=True),
     ["-column", "stage", "-c", "6", "-x"]),
]


def check_same_as_document(r, doc):
    # Without patterns= or p= the call keeps no table (p = -1) and computes
    # each one when asked.
    assert (r.N, r.K, r.c) == (doc["N"], doc["K"], doc["c"])
    assert r.p in (doc["p"], -1)
    assert r.final == doc["final"]
    assert [r.patterns(t["C"]) for t in doc["partial"]] == [t["patterns"] for t in doc["partial"]]
    assert r.lempel_ziv == doc.get("lempel_ziv")
    assert r.markov_order == doc.get("markov_order")
    assert r.surrogates == doc.get("surrogates")
    codes = [(state, rec.code, rec.count) for state, rec in r.codes.items()]
    if doc["aggregation"] is not None:
        assert codes == [(l["text"], l["code"], l["count"]) for l in doc["aggregation"]["lines"]]
        assert r.line_entropy == doc["aggregation"].get("H_ks")
    elif "tokens" in doc:
        assert codes == [(t["token"], t["code"], t["count"]) for t in doc["tokens"]]
    elif doc["partial"]:
        # Letters are their own codes; their counts are the C = 1 table's.
        assert sorted(codes) == sorted((p["text"], p["text"], p["count"])
                                       for p in doc["partial"][0]["patterns"])


@pytest.mark.parametrize("path,kwargs,args", [c[1:] for c in DOCUMENT_CASES],
                         ids=[c[0] for c in DOCUMENT_CASES])
def test_numbers_equal_the_programs_document(path, kwargs, args):
    if not path.exists():
        pytest.skip("%s is absent" % path)
    doc = program(path, args)
    check_same_as_document(mirvo.analyze(path, **kwargs), doc)
    # The file's text passed as a str is the same data.
    check_same_as_document(mirvo.analyze(path.read_text(encoding="utf-8"), **kwargs), doc)


LETTERS = "ABACBBCAABCCBACABBBACCAB"
_TO = {"A": "rain", "B": 7, "C": (1, "x")}
# (case, the same series as values; each appears first in the letters' order)
TOKEN_CASES = [
    ("strings", [{"A": "rain", "B": "sun", "C": "fog"}[ch] for ch in LETTERS]),
    ("integers", [{"A": 10, "B": -3, "C": 2**70}[ch] for ch in LETTERS]),
    ("mixed", [_TO[ch] for ch in LETTERS]),
    # None is a missing value, not a state: bytes stand beside the str here.
    ("tuple", tuple({"A": 0.5, "B": b"0.5", "C": "0.5"}[ch] for ch in LETTERS)),
    ("token_text", " ".join({"A": "W", "B": "N1", "C": "REM"}[ch] for ch in LETTERS)),
]


@pytest.mark.parametrize("values", [c[1] for c in TOKEN_CASES], ids=[c[0] for c in TOKEN_CASES])
def test_tokens_give_the_statistics_of_the_letters(values):
    letters = mirvo.analyze(LETTERS, extended=True, order=2)
    tokens = mirvo.analyze(values, mode="tokens", extended=True, order=2)
    assert (tokens.N, tokens.K) == (letters.N, letters.K)
    assert tokens.final == letters.final
    assert [tokens.patterns(C) for C in range(1, 4)] == [letters.patterns(C) for C in range(1, 4)]
    assert tokens.markov_order == letters.markov_order
    states = values.split() if isinstance(values, str) else list(values)
    first = {}
    for state, ch in zip(states, LETTERS):
        first.setdefault(state, ch)
    assert {s: (r.code, r.count) for s, r in tokens.codes.items()} == {
        s: (ch, LETTERS.count(ch)) for s, ch in first.items()}


def test_arrays_and_series_are_token_sequences():
    np = pytest.importorskip("numpy")
    pd = pytest.importorskip("pandas")
    ints = [3, 1, 3, 3, 1, 1, 3, 1]  # ABAABBAB
    expected = mirvo.analyze("ABAABBAB")
    for values in (np.array(ints), pd.Series(ints), pd.Series([str(v) for v in ints],
                                                              dtype="category")):
        r = mirvo.analyze(values)
        assert r.final == expected.final
        assert [(s, c.code, c.count) for s, c in r.codes.items()] == [
            (values[0], "A", 4), (values[1], "B", 4)]


def test_lines_as_a_sequence():
    lines = ["SLN", "CLN", "SLN", "RLW", "SLN", "CLN", "CLW"]
    for mode in ("ragged", "even"):
        from_list = mirvo.analyze(lines, mode=mode, pool_singles=True)
        from_text = mirvo.analyze(" ".join(lines), mode=mode, pool_singles=True)
        assert from_list.final == from_text.final
        assert from_list.codes == from_text.codes
        assert from_list.codes["RLW"].code == "z"


def test_nothing_to_do():
    # As the program: N <= 1 leaves no lengths to analyse and no tables.
    for data in ("", [], "A", "12 ;", ["only"]):
        r = mirvo.analyze(data, extended=True)
        assert r.final == [] and r.N <= 1
        with pytest.raises(ValueError, match="no partial table"):
            r.patterns(1)


def test_to_pandas():
    pytest.importorskip("pandas")
    r = mirvo.analyze(EXAMPLES / "sample.txt", extended=True, order=1, shuffle=5, patterns=True)
    tables = r.to_pandas()
    final = tables["final"]
    assert list(final.columns) == list(r.final[0])
    assert final["chi2"].tolist() == [row.chi2 for row in r.final]
    assert final["Ht"].isna().tolist() == [row.Ht is None for row in r.final]
    assert tables["patterns"].groupby("C")["count"].sum().tolist() == [
        sum(p.count for p in r.patterns(C)) for C in range(1, r.p + 1)]
    assert tables["codes"].to_dict("list") == {"state": ["A", "B"], "code": ["A", "B"],
                                                "count": [4, 4]}
    assert len(tables["markov_order"]) == 2 and len(tables["surrogates"]) == len(r.final)
    # Every column of every frame has its unit: the program takes natural
    # logarithms for Hs and its estimates, base 2 for Ht, h and E.
    for name, table in tables.items():
        assert list(table.attrs["units"]) == list(table.columns), name
    assert {k: v for k, v in final.attrs["units"].items() if v} == {
        "C": "codes", "Ht": "bits per code", "Hs": "nats", "h": "bits per code", "E": "bits",
        "Hs_MM": "nats", "Hs_CS": "nats", "Hs_NSB": "nats", "sd_NSB": "nats"}
    # ABAABBAB at C = 1: Hs = ln 2 nats, which is h = 1 bit.
    assert abs(final["Hs"][0] - math.log(2)) < 1e-6 and abs(final["h"][0] - 1) < 1e-12


def test_tables_kept_or_computed_when_asked():
    # A default call keeps no partial table; asked for one, it computes it,
    # with the numbers of a call that kept them all.
    lean = mirvo.analyze(EXAMPLES / "iid4.txt", c=6)
    full = mirvo.analyze(EXAMPLES / "iid4.txt", c=6, patterns=True)
    assert lean.p == -1 and full.p == 6
    assert lean.to_pandas()["patterns"].empty
    assert list(lean.to_pandas()["patterns"].columns) == list(full.to_pandas()["patterns"].columns)
    for C in (1, 4, 6):
        assert lean.patterns(C) == full.patterns(C)
    with pytest.raises(ValueError, match="no partial table for C = 7"):
        lean.patterns(7)
    # Whole-valued statistics are floats (E = 0 at C = 1, p = 1).
    x = mirvo.analyze("ABABABAB", extended=True, c=2)
    assert type(x.final[0].E) is float and type(x.final[0].p) is float


def test_frames_and_arrays_without_a_python_loop():
    np = pytest.importorskip("numpy")
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"night": [1] * 8, "stage": list("WWNRNWWR")})
    with pytest.raises(TypeError, match="column="):
        mirvo.analyze(frame)
    r = mirvo.analyze(frame, column="stage")
    assert r.final == mirvo.analyze("AABCBAAC").final
    # Float, integer, boolean and object arrays: first-appearance order,
    # equal values one state, NaN refused with its element.
    for values in (np.array([2.5, -0.0, 2.5, 0.0]), np.array([7, 3, 7, 3]),
                   np.array([True, False, True, False]), np.array(["x", "y", "x", "y"], dtype=object)):
        got = mirvo.analyze(values)
        assert [c.code for c in got.codes.values()] == ["A", "B"] and got.N == 4
    with pytest.raises(ValueError, match=r"element 3 of data is NaN"):
        mirvo.analyze(np.array([1.0, 2.0, np.nan]))
    # Strided views: a column of a 2-D array, a reversed array.
    grid = pd.DataFrame(np.array([[0, 5], [0, 6], [1, 7], [1, 8], [2, 9], [2, 10]]),
                        columns=["stage", "other"])
    assert {k: (v.code, v.count) for k, v in mirvo.analyze(grid, column="stage").codes.items()} == {
        0: ("A", 2), 1: ("B", 2), 2: ("C", 2)}
    backwards = mirvo.analyze(np.arange(6.0)[::-1])
    assert list(backwards.codes) == [5.0, 4.0, 3.0, 2.0, 1.0, 0.0]


def test_integer_arrays_near_and_far_apart():
    # Small integers go through a table, spread ones through a hash map:
    # both give the states in order of first appearance, as a dict does.
    np = pytest.importorskip("numpy")
    rng = np.random.default_rng(4)
    for values in (rng.integers(-5, 8, 500), rng.choice([-(2**62), 0, 3, 2**62], 500),
                   np.array([np.iinfo(np.int64).min, np.iinfo(np.int64).max] * 3)):
        order = list(dict.fromkeys(values.tolist()))
        got = mirvo.analyze(values)
        assert list(got.codes) == order
        assert [c.count for c in got.codes.values()] == [values.tolist().count(v) for v in order]
    # A 53rd state is refused by the encoding (analyze then takes the
    # series as tokens), either way.
    for values in (np.arange(60), np.arange(60) * 10**15):
        with pytest.raises(ValueError, match=r"token 53 is 52\d* on line 53"):
            mirvo._mirvo._encode(values)


def test_pandas_is_never_required():
    script = ("import sys; sys.modules['pandas'] = None\n"
              "import mirvo\n"
              "r = mirvo.analyze('ABAABBAB')\n"
              "try:\n    r.to_pandas()\nexcept ImportError as e:\n    print('ImportError', e)\n")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         check=True).stdout
    assert out.startswith("ImportError to_pandas needs pandas")


# (case, arguments, exception, what the message says)
ERROR_CASES = [
    ("unknown_mode", dict(data="AB", mode="binary"), ValueError, "mode must be one of"),
    ("mode_not_str", dict(data="AB", mode=1), TypeError, "mode must be a str"),
    ("c_float", dict(data="ABAB", c=1.5), TypeError, "c must be an integer"),
    ("p_str", dict(data="ABAB", p="1"), TypeError, "p must be an integer"),
    ("seed_bool", dict(data="ABAB", shuffle=2, seed=True), TypeError, "seed must be an integer"),
    ("flag_not_bool", dict(data="ABAB", extended="yes"), TypeError, "extended must be True"),
    ("pool_letters", dict(data="AB AB", pool_singles=True), ValueError, "pool_singles needs"),
    ("bad_params", dict(data="ABAB", order=1, params="seen"), ValueError, "params must be"),
    ("data_number", dict(data=5), TypeError, "data must be a str, bytes, a path"),
    ("data_set", dict(data={"a", "b"}), TypeError, "ordered sequence"),
    ("data_dict", dict(data={"a": 1}), TypeError, "ordered sequence"),
    ("unhashable", dict(data=["a", ["b"]]), TypeError, r"element 2 of data is not hashable"),
    ("nan", dict(data=[1.0, float("nan")]), ValueError, r"element 2 of data is NaN"),
    ("line_not_str", dict(data=["AB", 1], mode="ragged"), TypeError, r"\(element 2\)"),
    ("line_with_space", dict(data=["AB", "A B"], mode="even"), ValueError, r"element 2 of data is 'A B'"),
    ("too_many_tokens", dict(data=[f"s{i}" for i in range(65536)], max_length=70000), ValueError,
     "Maximum number of distinct tokens exceeded:  Max = 65535, token 65536 is \"s65535\" on "
     "line 65536."),
    ("too_many_lines", dict(data=[a + b for a in "ABCDEFGH" for b in "ABCDEFG"], mode="ragged"),
     ValueError, "Maximum number of distinct aggregated lines exceeded"),
    ("too_long_tokens", dict(data=[0, 1] * 6, max_length=10), ValueError,
     "Maximum list length exceeded:  Max = 10, length = 12."),
    ("p_above_c", dict(data="ABAB", c=1, p=2), ValueError,
     "Specified partials p cannot be larger than specified c."),
    ("bad_letter_in_line", dict(data="AB A1", mode="ragged"), ValueError,
     "Character out of bounds"),
    ("uneven", dict(data="ABC AB", mode="even"), ValueError, "Unexpected ragged data"),
    # The options as the module names them.
    ("bad_max", dict(data="ABAB", max_length=0), mirvo.Error,
     "^max_length must be from 1 to 1000000000, not 0$"),
    ("skip_alone", dict(data="ABAB", skip=1), mirvo.Error, "^skip needs order$"),
    ("seed_alone", dict(data="ABAB", seed=3), mirvo.Error,
     r"^seed needs shuffle, bootstrap or ties='random'$"),
    ("column_with_lines", dict(data="AB BA", mode="ragged", column=1), mirvo.Error,
     r"^column cannot be combined with mode='ragged'$"),
    ("keep_ordinal", dict(data=[1.0, 2.0, 0.5], ordinal=2, shuffle=3, keep=1), mirvo.Error,
     "^keep cannot be combined with ordinal$"),
    ("amplitude_type", dict(data=[1.0, 2.0], ordinal=2, amplitude="1"), TypeError,
     "^amplitude must be a number, not str$"),
    ("order_too_long", dict(data="ABAB", order=2, skip=4), ValueError,
     "Series too short for optional argument order:  N = 4, and order=2 with skip=4"),
    ("negative_seed", dict(data="ABAB", shuffle=2, seed=-1), ValueError,
     "^seed must be from 0 to 18446744073709551615, not -1$"),
]


@pytest.mark.parametrize("kwargs,error,message", [c[1:] for c in ERROR_CASES],
                         ids=[c[0] for c in ERROR_CASES])
def test_errors(kwargs, error, message, capfd):
    with pytest.raises(error, match=message) as caught:
        mirvo.analyze(**kwargs)
    text = str(caught.value)
    assert "MIRVO" not in text and "Exiting" not in text and "\n" not in text
    assert capfd.readouterr() == ("", "")


def test_no_length_limit_unless_asked():
    # The module reads any length; max_length= still sets a bound.
    r = mirvo.analyze("AB" * 1351, c=2)
    assert (r.N, r.K) == (2702, 2)
    assert mirvo.analyze(["x", "y"] * 1600, c=1).N == 3200
    with pytest.raises(mirvo.Error, match=r"^Maximum list length exceeded:  Max = 2701, length = 2702\.$"):
        mirvo.analyze("AB" * 1351, max_length=2701)


def test_missing_labels_and_gaps():
    # A hypnogram export: "Unscored" epochs and a blank one.
    table = "epoch,stage\n1,W\n2,W\n3,Unscored\n4,N1\n5,\n6,N2\n7,N2\n8,Unscored\n9,W\n"
    r = mirvo.analyze(table, column="stage", na="Unscored", missing="split", c=2)
    assert (r.N, r.K) == (6, 3)
    assert (r.document.missing, r.document.segments) == (3, 4)
    # Windows of 2 inside the segments W W | N1 | N2 N2 | W only.
    assert [(row.C, row.N_star) for row in r.final] == [(1, 6), (2, 2)]
    r = mirvo.analyze("a b ? c a NA b", mode="tokens", na=["?", "NA"], missing="skip", c=1)
    assert {k: v.count for k, v in r.codes.items()} == {"a": 2, "b": 2, "c": 1}
    assert "missing" not in mirvo.analyze("a b a", mode="tokens").document
    with pytest.raises(mirvo.Error, match='"\\?" on line 1 is a label read as missing'):
        mirvo.analyze("a ? b", mode="tokens", na="?")
    with pytest.raises(ValueError, match="in a sequence a missing value is None or NaN"):
        mirvo.analyze(["a", None, "b"], missing="split")
    with pytest.raises(mirvo.Error, match="^missing='split' cannot be combined with ordinal$"):
        mirvo.analyze("1 2 3 4", ordinal=2, missing="split")


def test_messages_name_the_keywords():
    # The program's messages about data name its options; the module's the
    # keywords of the same options.
    for kwargs, message in (
            (dict(data="e,s\n1,a\n2,\n", column="s"),
             "(use missing='skip' to drop such fields)"),
            (dict(data="1\n2,5\n", ordinal=2), "(use decimal='comma' for a decimal comma,"),
            (dict(data="a ? b", mode="tokens", na="?"), "(use missing='skip' or missing='split')"),
    ):
        with pytest.raises(mirvo.Error) as caught:
            mirvo.analyze(**kwargs)
        assert message in str(caught.value) and "-missing" not in str(caught.value)
    r = mirvo.analyze("1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5 1.5")
    assert r.warnings == ["the data look like measured values, not letters; turn them into "
                          "states with ordinal=M or bins=N (or mode='tokens' if each number is "
                          "a label)."]


def test_what_a_caller_gets_wrong_is_said():
    pd = pytest.importorskip("pandas")
    with pytest.raises(ValueError, match="^column 'Stage' is not in the DataFrame; its columns "
                                         "are 'epoch', 'stage'$"):
        mirvo.analyze(pd.DataFrame({"epoch": [1, 2], "stage": ["W", "N"]}), column="Stage")
    path = EXAMPLES / "sample.txt"
    with pytest.warns(UserWarning, match="names a file: a path is given as pathlib.Path"):
        r = mirvo.analyze(str(path))
    assert r.N == sum(ch.isalpha() for ch in str(path))
    # Another interpreter (no numpy) is told what is missing.
    script = "import sys; sys.modules['numpy'] = None\nimport mirvo\n"
    err = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True).stderr
    assert "mirvo cannot load its extension: numpy cannot be imported by this Python" in err


def test_options_are_never_read_back_as_words():
    # A column whose name reads as an option, and a table computed later:
    # the options go to the engine as values, never as words to parse.
    table = "-x,-c\n" + "".join("%s,1\n" % s for s in "ABAABBABAB")
    r = mirvo.analyze(table, column="-x", c=3)
    assert r.N == 10 and r.K == 2
    assert [p.text for p in r.patterns(2)] == ["AB", "BA", "AA", "BB"]
    assert [p.count for p in r.patterns(2)] == [4, 3, 1, 1]


def test_unreadable_path_and_missing_table():
    with pytest.raises(FileNotFoundError):
        mirvo.analyze(pathlib.Path("/nonexistent/series.txt"))
    r = mirvo.analyze("ABAABBAB", c=3, p=2)
    with pytest.raises(ValueError, match="C = 3"):
        r.patterns(3)
    with pytest.raises(TypeError):
        r.patterns("1")


def test_warnings_are_returned_not_written(capfd):
    r = mirvo.analyze("AB,BA 12")
    assert r.N == 4
    assert r.warnings == ["3 bytes that are neither a letter nor white space ignored, the first "
                          "',' on line 1; for states written as words or numbers use mode='tokens'."]
    assert capfd.readouterr() == ("", "")


def test_threads_run_at_once():
    # The run releases the interpreter lock: runs in parallel must not share state.
    from concurrent.futures import ThreadPoolExecutor
    path = EXAMPLES / "golden_mean.txt"
    expected = mirvo.analyze(path, c=8, extended=True).final
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda _: mirvo.analyze(path, c=8, extended=True).final,
                                range(64)))
    assert all(r == expected for r in results)


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def test_no_leak_over_ten_thousand_calls():
    def calls(n):
        for i in range(n):
            mirvo.analyze(["x", "y", "x", "x", "y", "y", "x", "y"], extended=True)
            try:
                mirvo.analyze("ABAB", c=1, p=2)
            except ValueError:
                pass

    calls(500)  # warm-up: allocator pools, caches
    before = rss_bytes()
    calls(5000)  # 10,000 calls, half of them errors
    assert rss_bytes() - before < 5 * 2**20


def test_plot_script_writes_a_picture(tmp_path):
    pytest.importorskip("matplotlib")
    png = tmp_path / "night.png"
    subprocess.run([sys.executable, str(EXAMPLES / "plot_entropies.py"),
                    str(EXAMPLES / "hypnogram.txt"), str(png), "-tokens", "-c", "6"], check=True)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_measured_values():
    # Four rises and two falls: H(2/3, 1/3) = 0.9182958340544896 bits,
    # the normalised permutation entropy with patterns of 2 values.
    r = mirvo.analyze([4, 7, 9, 10, 6, 11, 3], ordinal=2, extended=True, c=1)
    pe = r.document["permutation_entropy"]
    # Six windows are too few to call an unseen pattern forbidden.
    assert pe["m"] == 2 and pe["unseen"] == 0 and pe["forbidden"] is None
    assert abs(pe["normalized"] - 0.9182958340544896) < 1e-15
    assert r.codes["01"].count == 4 and r.codes["10"].count == 2
    # Floats of any sequence, NaN dropped on request; quantile bins of
    # 1 .. 6 in two are [1,4) and [4,6].
    values = [1.0, 2.0, float("nan"), 3.0, 4.0, 5.0, 6.0]
    # The program's "line 3" is the third element, as the module's own
    # "element 3" is.
    with pytest.raises(ValueError, match="line 3"):
        mirvo.analyze(values, bins=2)
    with pytest.raises(ValueError, match="element 3 of data is NaN"):
        mirvo.analyze(values)
    b = mirvo.analyze(values, bins=2, missing="skip", c=1)
    assert {k: v.count for k, v in b.codes.items()} == {"[1,4)": 3, "[4,6]": 3}
    with pytest.raises(TypeError, match=r"\(element 2\)"):
        mirvo.analyze([1.0, "x"], ordinal=2)


def test_ctrl_c_stops_a_long_call():
    # 10^7 surrogates take hours; SIGINT one second in must end the call
    # with KeyboardInterrupt at once, and the interpreter carries on.
    import signal
    import time
    script = ("import mirvo, time\n"
              "print('start', flush=True)\n"
              "try:\n"
              "    mirvo.analyze('ABAABBABBA' * 50, c=4, shuffle=10**7)\n"
              "except KeyboardInterrupt:\n"
              "    print('interrupted', time.monotonic(), flush=True)\n")
    proc = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline() == "start\n"
    time.sleep(1)
    sent = time.monotonic()
    proc.send_signal(signal.SIGINT)
    out, _ = proc.communicate(timeout=30)
    assert out.startswith("interrupted"), out
    assert float(out.split()[1]) - sent < 1.0


def test_columns_have_fixed_dtypes():
    np = pytest.importorskip("numpy")
    for data, kwargs in (("ABAABBAB", dict(extended=True, order=1, shuffle=9)),
                         ("ABAB" * 1000, dict(max_length=4000, c=3, extended=True))):
        r = mirvo.analyze(data, **kwargs)
        final = r.columns["final"]
        for name in ("C", "trM", "df", "N_star"):
            assert final[name].dtype == np.int64, name
        for name in ("Ht", "Dl", "chi2", "Phi2", "Hs", "p", "h", "E", "Hs_MM", "Hs_CS",
                     "log10_p", "Hs_NSB", "sd_NSB"):
            assert final[name].dtype == np.float64, name
        assert final["sparse"].dtype == np.bool_
        # The columns hold the rows' numbers, NaN where a row has None.
        for i, row in enumerate(r.final):
            for name, column in final.items():
                want = row[name]
                got = column[i].item()
                assert (want is None and got != got) or got == want, (name, i)
    r = mirvo.analyze("ABAABBAB", order=1, shuffle=9)
    assert r.columns["markov_order"]["orders"]["AIC"].dtype == np.float64
    assert r.columns["surrogates"]["rows"]["p_Hs"].dtype == np.float64
    # What the program refuses is a mirvo.Error, a ValueError.
    with pytest.raises(mirvo.Error, match="cannot be larger"):
        mirvo.analyze("ABAB", c=1, p=2)
    assert issubclass(mirvo.Error, ValueError)


def test_categorical_codes_are_read_directly():
    pd = pytest.importorskip("pandas")
    stages = pd.Series(list("WNNRWNRR"), dtype="category")
    r = mirvo.analyze(stages)
    # First appearance orders the states, not the categories' order.
    assert [(k, v.code, v.count) for k, v in r.codes.items()] == [
        ("W", "A", 2), ("N", "B", 3), ("R", "C", 3)]
    assert r.final == mirvo.analyze("ABBCABCC").final
    with pytest.raises(ValueError, match=r"element 2 of data is NaN"):
        mirvo.analyze(pd.Series(["W", None, "N"], dtype="category"))


def test_more_states_than_letters(tmp_path):
    # 97 distinct integers: numbered by the program, named by their values,
    # a pattern's states joined by "|"; the same document as a token file.
    data = [(i * 7 + i // 97) % 97 for i in range(2000)]
    path = tmp_path / "many.txt"
    path.write_text("".join("%d\n" % v for v in data))
    doc = program(path, ["-tokens", "-c", "3", "-p", "2"])
    r = mirvo.analyze(data, c=3, p=2)
    assert (r.N, r.K) == (2000, 97)
    assert r.final == doc["final"]
    assert r.patterns(2) == doc["partial"][1]["patterns"]
    first = r.patterns(2)[0].text.split("|")
    assert len(first) == 2 and all(int(v) in set(data) for v in first)
    assert list(r.codes)[:3] == [0, 7, 14]
    # Past the letters a state has no letter code.
    assert [rec.code for rec in r.codes.values()][51:53] == ["z", None]
    assert any("look like measured values" in w for w in r.warnings)
    with pytest.raises(ValueError, match="cannot be a label"):
        mirvo.analyze(["a b"] + ["s%d" % i for i in range(60)])


def _missing_values():
    """(case, a missing value): every kind the module must not take for a state."""
    import decimal
    np = pytest.importorskip("numpy")
    pd = pytest.importorskip("pandas")
    return [("None", None), ("pd_NA", pd.NA), ("pd_NaT", pd.NaT),
            ("numpy_NaT", np.datetime64("NaT")), ("Decimal_NaN", decimal.Decimal("NaN")),
            ("Decimal_sNaN", decimal.Decimal("sNaN")), ("float_NaN", float("nan")),
            ("float32_NaN", np.float32("nan")), ("complex_NaN", complex("nan"))]


MISSING_CASES = ["None", "pd_NA", "pd_NaT", "numpy_NaT", "Decimal_NaN", "Decimal_sNaN",
                 "float_NaN", "float32_NaN", "complex_NaN"]
# (case, the series with a missing value at element 3 (None stands for it),
#  analyze's keywords, what the refusal says)
MISSING_SERIES = [
    ("labels", ["a", "b", None, "a", "b", "b"], {}, "element 3 of data is"),
    ("many_labels", ["s%d" % i for i in range(2)] + [None] + ["s%d" % i for i in range(2, 60)],
     {}, "element 3 of data is"),
    # Measured values go to the program as nan, which it refuses by line.
    ("numbers", [1.0, 4.0, None, 2.0, 3.0, 5.0], dict(bins=2), "line 3"),
]


@pytest.mark.parametrize("missing_case", MISSING_CASES)
@pytest.mark.parametrize("series,kwargs,message", [c[1:] for c in MISSING_SERIES],
                         ids=[c[0] for c in MISSING_SERIES])
def test_missing_values_are_refused_or_skipped(missing_case, series, kwargs, message):
    missing = dict(_missing_values())[missing_case]
    data = [missing if v is None else v for v in series]
    with pytest.raises(ValueError, match=message):
        mirvo.analyze(data, **kwargs)
    # Dropped, they leave the series without them.
    want = mirvo.analyze([v for v in series if v is not None], **kwargs)
    got = mirvo.analyze(data, missing="skip", **kwargs)
    assert (got.N, got.final, got.codes) == (want.N, want.final, want.codes)
    # The same in a numpy array of objects.
    np = pytest.importorskip("numpy")
    array = np.empty(len(data), dtype=object)
    array[:] = data
    assert mirvo.analyze(array, missing="skip", **kwargs).final == want.final


def test_labels_are_the_values_they_are():
    # 1, 1.0 and True are one state; labels are never trimmed; two values
    # written alike past the letters are refused, not merged.
    r = mirvo.analyze([1, "a", 1.0, "a ", True, " a"])
    assert [(v, c.count) for v, c in r.codes.items()] == [(1, 3), ("a", 1), ("a ", 1), (" a", 1)]
    many = ["s%d" % i for i in range(60)]
    r = mirvo.analyze(many + [1, 1.0, True])
    assert r.K == 61 and r.codes[1].count == 3
    with pytest.raises(ValueError, match=r"element 61 of data and element 62 of data, 1 and '1', "
                                         r"are two states"):
        mirvo.analyze(many + [1, "1"])


@pytest.mark.parametrize("column", ["-x", "-c", "-tokens", "-json"])
def test_patterns_computed_later_keep_a_column_named_like_an_option(column):
    stages = list("WNNRWNRRNW")
    text = "%s,other\n" % column + "".join("%s,%d\n" % (s, i) for i, s in enumerate(stages))
    r = mirvo.analyze(text, column=column, c=3)
    name_of = {rec.code: state for state, rec in r.codes.items()}
    for C in (1, 2, 3):
        windows = collections.Counter(tuple(stages[i:i + C]) for i in range(len(stages) - C + 1))
        got = collections.Counter({tuple(name_of[ch] for ch in p.text): p.count
                                   for p in r.patterns(C)})
        assert got == windows, C


def test_bootstrap_limits_are_the_programs(tmp_path):
    import random
    rng = random.Random(17)
    text = "".join(rng.choice("ABC") for _ in range(800))
    path = tmp_path / "boot.txt"
    path.write_text(text)
    out = subprocess.run([os.environ["MIRVO_BINARY"], str(path), "-c", "3", "-bootstrap", "99",
                          "-keep", "2", "-seed", "6", "-json"], check=True, capture_output=True,
                         text=True).stdout
    want = json.loads(out)["bootstrap"]
    got = mirvo.analyze(text, c=3, bootstrap=99, keep=2, seed=6)
    assert got.bootstrap.B == 99 and got.bootstrap.keep == 2
    assert got.bootstrap.interval == want["interval"] == "bias-corrected percentile"
    assert [dict(r) for r in got.bootstrap.rows] == want["rows"]
    frame = got.to_pandas()["bootstrap"]
    assert frame.attrs["units"]["ci025_Hs"] == "nats"
    assert frame.attrs["units"]["ci975_h"] == "bits per code"
    # Each limit below the other, and the many-series frame carries them.
    assert (frame.ci025_Hs < frame.ci975_Hs).all() and (frame.ci025_h < frame.ci975_h).all()
    many = mirvo.analyze_many({"x": list(text)}, c=3, bootstrap=99, keep=2, seed=6,
                              progress=False)
    assert list(many.columns[-5:]) == ["ci025_Hs", "ci975_Hs", "ci025_h", "ci975_h", "error"]


def test_transfer_entropy_and_mutual_information_are_the_programs(tmp_path):
    import csv
    import io
    import random
    rng = random.Random(23)
    x = [rng.choice("PQR") for _ in range(600)]
    y = ["A"] + [x[t] if rng.random() < 0.4 else rng.choice("PQR") for t in range(599)]
    w = [rng.choice("uv") for _ in range(600)]
    path = tmp_path / "pair.csv"
    path.write_text("y,x,w\n" + "".join("%s,%s,%s\n" % row for row in zip(y, x, w)))
    out = subprocess.run([os.environ["MIRVO_BINARY"], str(path), "-column", "y", "-te", "x",
                          "-given", "w", "-shuffle", "49", "-seed", "3", "-mi", "x", "-lags", "2",
                          "-csv"], check=True, capture_output=True, text=True).stdout
    te_table, mi_table = out.split("\n\n")
    program = next(csv.DictReader(io.StringIO(te_table)))
    got = mirvo.transfer_entropy(x, y, given=w, shuffle=49, seed=3)
    assert got.N == int(program["N"]) == 599
    assert got.TE == pytest.approx(float(program["TE"]), rel=1e-12)
    assert got.df == float(program["df"]) and got.p == pytest.approx(float(program["p"]), rel=1e-9)
    assert got.p_surrogate == float(program["p_surrogate"])
    rows = list(csv.DictReader(io.StringIO(mi_table)))
    frame = mirvo.mutual_information(x, y, lags=2)
    assert frame.lag.tolist() == [0, 1, 2]
    assert frame.MI.tolist() == pytest.approx([float(r["MI"]) for r in rows], rel=1e-12)
    assert frame.attrs["units"]["MI"] == "bits"
    # An ensemble: the members' counts pooled, no window across two.
    pooled = mirvo.transfer_entropy([x[:300], x[300:]], [y[:300], y[300:]])
    assert pooled.N == 598
    with pytest.raises(ValueError, match="differ in length"):
        mirvo.transfer_entropy(x, y[:-1])

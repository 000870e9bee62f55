"""The frames' columns, dtypes and units come from the extension's table of
result columns, the one the program's CSV and JSON are written from."""

import random

import numpy

import mirvo
from mirvo import _mirvo


def _table(name, form):
    return [c for c in _mirvo._columns if c["table"] == name and c[form]]


def _letters(n, seed):
    rng = random.Random(seed)
    return "".join(rng.choice("ABC") for _ in range(n))


def test_the_table_says_what_the_readers_know():
    # Units of the manual page and the help text, and dtypes the frames
    # have always had: guards the table against a slip in one entry.
    unit = {(c["table"], c["name"]): c["unit"] for c in _mirvo._columns}
    dtype = {(c["table"], c["name"]): c["dtype"] for c in _mirvo._columns}
    cases = [
        (("final", "Hs"), "nats", "float64"),
        (("final", "Ht"), "bits per code", "float64"),
        (("final", "C"), "codes", "int64"),
        (("final", "chi2"), "", "float64"),
        (("final", "N_star"), "", "int64"),
        (("extended", "E"), "bits", "float64"),
        (("extended", "h"), "bits per code", "float64"),
        (("extended", "sparse"), "", "bool"),
        (("surrogate", "q025_h"), "bits per code", "float64"),
        (("order", "k"), "codes", "int64"),
        (("order", "log_likelihood"), "nats", "float64"),
        (("partial", "shan"), "nats", "float64"),
        (("partial", "count"), "", "int64"),
    ]
    for key, want_unit, want_dtype in cases:
        assert (unit[key], dtype[key]) == (want_unit, want_dtype), key


def test_every_frame_column_has_the_unit_and_place_of_the_table():
    result = mirvo.analyze(_letters(400, 1), c=3, p=2, extended=True, shuffle=9, seed=3,
                           order=2)
    frames = result.to_pandas()
    expected = {
        "final": _table("final", "numpy") + _table("extended", "numpy"),
        "surrogates": _table("surrogate", "json"),
        "markov_order": _table("order", "json"),
        # The frame of all partial tables has each pattern's length first.
        "patterns": [c for c in _table("final", "json") if c["name"] == "C"]
                    + _table("partial", "json"),
    }
    for name, columns in expected.items():
        frame = frames[name]
        assert list(frame.columns) == [c["name"] for c in columns], name
        assert frame.attrs["units"] == {c["name"]: c["unit"] for c in columns}, name
    # The numpy columns are the table's dtypes as they are.
    for c in expected["final"]:
        assert frames["final"][c["name"]].dtype == numpy.dtype(c["dtype"]), c["name"]


def test_many_series_frame_is_the_csv_row_of_the_table():
    # A final row of many series gains the columns of each option, in the
    # order of the program's CSV head.
    rng = random.Random(2)
    series = {k: [round(rng.gauss(0, 1), 2) for _ in range(80)] for k in ("a", "b")}
    frame = mirvo.analyze_many(series, c=2, extended=True, shuffle=9, ordinal=3,
                               progress=False)
    tables = ("final", "extended", "surrogate", "permutation")
    columns = [c for t in tables for c in _table(t, "csv")]
    # The reason a series has no rows comes last.
    assert list(frame.columns) == ["series"] + [c["name"] for c in columns] + ["error"]
    schema = mirvo.many_schema(True, 9, 3)
    assert list(schema) == list(frame.columns)
    for c in columns:
        assert schema[c["name"]] == numpy.dtype(c["dtype"]) == frame[c["name"]].dtype, c["name"]
        assert frame.attrs["units"][c["name"]] == c["unit"], c["name"]
    # The series' own permutation entropy, on each of its rows.
    for name, rows in frame.groupby("series"):
        assert rows.PE.nunique() == 1 and 0 < rows.PE_normalized.iloc[0] <= 1, name

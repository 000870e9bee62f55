"""The Dask engine: the same tables as the serial run, pooled counts that
fold across workers, on a local cluster of two worker processes."""

import random

import numpy
import pandas
import pytest

import mirvo

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
import mirvo.dask  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def _series(count, seed):
    rng = random.Random(seed)
    return [("s%02d" % k, [rng.choice("ABC") for _ in range(rng.randint(30, 120))])
            for k in range(count)]


@pytest.mark.parametrize("npartitions", [1, 3, 17])
def test_the_table_is_the_serial_one(client, npartitions):
    series = _series(23, 1)
    serial = mirvo.analyze_many(dict(series), c=4, extended=True)
    frame = mirvo.dask.analyze_bag(series, npartitions=npartitions, c=4, extended=True)
    got = frame.compute().reset_index(drop=True)
    pandas.testing.assert_frame_equal(got, serial)
    # E = 0 at C = 1 stays a float, as the schema says.
    assert got.E.dtype == numpy.float64 and got.E.iloc[0] == 0.0
    assert dict(frame.dtypes) == dict(serial.dtypes)


def test_surrogates_do_not_change_with_partitions_or_workers(client):
    series = _series(9, 2)
    first = mirvo.dask.analyze_bag(series, npartitions=2, c=2, shuffle=49, seed=3).compute()
    second = mirvo.dask.analyze_bag(series, npartitions=5, c=2, shuffle=49, seed=3).compute()
    serial = mirvo.analyze_many(dict(series), c=2, shuffle=49, seed=3, workers=3)
    for got in (first, second):
        pandas.testing.assert_frame_equal(got.reset_index(drop=True), serial)


def test_pooled_counts_are_the_sum_of_each_series(client):
    series = _series(11, 3)
    for npartitions in (1, 4):
        counts = mirvo.dask.pooled_counts(series, 3, npartitions=npartitions).compute()
        for C in (1, 2, 3):
            total = {}
            for _, values in series:
                for i in range(len(values) - C + 1):
                    key = tuple(values[i:i + C])
                    total[key] = total.get(key, 0) + 1
            assert {k: e[0] for k, e in counts.tables[C - 1].items()} == total
        # The same rows as the program's pooled run of the series.
        want = mirvo.analyze_many(dict(series), c=3, pooled=True).to_pandas()["final"]
        pandas.testing.assert_frame_equal(counts.finalize(), want[counts.finalize().columns],
                                          check_dtype=False)


@pytest.mark.parametrize("as_bag", [False, True], ids=["list", "bag"])
def test_series_of_one_name_keep_their_rows(client, tmp_path, as_bag):
    path = tmp_path / "night.txt"
    path.write_text("W N N R W N R R N W\n")
    first, second, third = list("ABBABAAB"), list("CCACBACC"), list("ABCABCAB")
    elements = [("n", first), str(path), ("n", second), ("n#2", third), str(path)]
    # The later "n" takes n#3: n#2 is a name of the bag already.
    want = {"n": first, str(path): path, "n#3": second, "n#2": third, str(path) + "#2": path}
    serial = mirvo.analyze_many(want, c=2, mode="tokens")
    for npartitions in (1, 2, 5):
        bag = dask.bag.from_sequence(elements, npartitions=npartitions) if as_bag else elements
        with pytest.warns(UserWarning, match=r"2 series named as one before them"):
            frame = mirvo.dask.analyze_bag(bag, npartitions=npartitions, c=2, mode="tokens")
        got = frame.compute().reset_index(drop=True)
        pandas.testing.assert_frame_equal(got, serial)


def test_pooled_files_are_read_as_analyze_reads_them(client, tmp_path):
    # A byte-order mark is no part of the first state: two states, df 1.
    marked = tmp_path / "marked.txt"
    marked.write_bytes("\ufeffW N W N N W\n".encode("utf-8"))
    rows = mirvo.dask.analyze_pooled([marked], 1, mode="tokens")
    alone = mirvo.analyze(marked, mode="tokens", c=1)
    assert rows.df.tolist() == [1] == [row.df for row in alone.final]
    assert rows.N_star.tolist() == [6]
    # A file shorter than 2c codes still counts every window of each length.
    short = tmp_path / "short.txt"
    short.write_text("A B A\n")
    counts = mirvo.dask.pooled_counts([short, short], 3, mode="tokens").compute()
    assert [{k: e[0] for k, e in t.items()} for t in counts.tables] == [
        {("A",): 4, ("B",): 2}, {("A", "B"): 2, ("B", "A"): 2}, {("A", "B", "A"): 2}]

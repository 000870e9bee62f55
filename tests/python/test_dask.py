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


def _hypnograms(tmp_path, count, seed, length=(40, 90)):
    """CSV files of a sleep-stage column beside an epoch number, a few with
    an empty field, and their stages (the empty fields dropped)."""
    rng = random.Random(seed)
    paths, stages = [], []
    for k in range(count):
        night = [rng.choice("WNNRR") for _ in range(rng.randint(*length))]
        rows = ["%d,%s" % (i, s) for i, s in enumerate(night)]
        if k % 3 == 1:
            rows.insert(5, "5x,")
        path = tmp_path / ("night%02d.csv" % k)
        path.write_text("Epoch,Stage\n" + "\n".join(rows) + "\n")
        paths.append(path)
        stages.append(night)
    return paths, stages


def _program_pool(tmp_path, paths, c, *words):
    """The program's own -manifest -pool run of the files, as a frame."""
    import io
    import os
    import subprocess
    listed = tmp_path / "list.txt"
    listed.write_text("".join("%s\n" % p for p in paths))
    out = subprocess.run([os.environ["MIRVO_BINARY"], str(listed), "-manifest", "-pool", "-c",
                          str(c), "-csv", *words], check=True, capture_output=True,
                         text=True).stdout
    return pandas.read_csv(io.StringIO(out), float_precision="round_trip")


@pytest.mark.parametrize("npartitions", [1, 3, 17])
def test_pooled_files_are_the_programs_pool(client, tmp_path, npartitions):
    paths, _ = _hypnograms(tmp_path, 23, 5)
    want = _program_pool(tmp_path, paths, 5, "-column", "Stage", "-missing", "skip")
    got = mirvo.dask.analyze_pooled([str(p) for p in paths], 5, npartitions=npartitions,
                                    column="Stage", missing="skip", mode="tokens")
    # The same sums in the same order: equal to the last bit.
    for column in ("C", "trM", "df", "N_star", "Ht", "chi2", "Hs"):
        assert got[column].tolist() == want[column].tolist(), column


def test_bad_and_empty_files_are_named(client, tmp_path):
    paths, stages = _hypnograms(tmp_path, 6, 6)
    empty = tmp_path / "empty.csv"
    empty.write_text("Epoch,Stage\n")
    broken = tmp_path / "broken.csv"
    broken.write_text("Epoch,Sleep\n1,W\n")  # no column Stage
    missing = tmp_path / "gone.csv"
    elements = [str(p) for p in paths[:3]] + [str(empty), str(broken), str(missing)] + [
        str(p) for p in paths[3:]]
    # By default the first failure ends the job, the file named.
    with pytest.raises(ValueError, match="broken.csv"):
        mirvo.dask.analyze_bag(elements, npartitions=4, c=2, column="Stage",
                               missing="skip").compute()
    with pytest.raises(Exception, match="broken.csv|gone.csv"):
        mirvo.dask.analyze_pooled(elements, 2, npartitions=4, column="Stage", missing="skip")
    frame = mirvo.dask.analyze_bag(elements, npartitions=4, c=2, column="Stage", missing="skip",
                                   errors="skip").compute()
    # Every file has rows; the three without results one each, saying why.
    assert frame.series.unique().tolist() == elements
    reasons = frame.groupby("series", sort=False).error.first()
    assert reasons[str(empty)].startswith("nothing to analyse")
    assert "Stage" in reasons[str(broken)] and "gone.csv" in reasons[str(missing)]
    assert reasons[[str(p) for p in paths]].isna().all()
    assert (frame[frame.series == str(broken)].C == 0).all()
    # The index is unique over the frame.
    assert frame.index.is_unique
    # Pooled, the failures are left out and named; the rest pool as one.
    pooled = mirvo.dask.analyze_pooled(elements, 2, npartitions=4, column="Stage",
                                       missing="skip", errors="skip", mode="tokens")
    assert set(pooled.attrs["errors"]) == {str(broken), str(missing)}
    alone = _program_pool(tmp_path, paths, 2, "-column", "Stage", "-missing", "skip")
    assert pooled.Hs.tolist() == alone.Hs.tolist()


def test_every_option_of_analyze_reads_paths(client, tmp_path):
    paths, stages = _hypnograms(tmp_path, 5, 7)
    frame = mirvo.dask.analyze_bag(paths, npartitions=2, c=3, column="Stage",
                                   missing="skip", max_length=500).compute()
    serial = mirvo.analyze_many({str(p): p for p in paths}, c=3, column="Stage",
                                missing="skip", max_length=500)
    pandas.testing.assert_frame_equal(frame.reset_index(drop=True), serial)
    # The states each file's column holds, counted.
    for path, night in zip(paths, stages):
        alone = mirvo.analyze(path, c=3, column="Stage", missing="skip")
        assert alone.N == len(night)
    # max_length= is the limit it is for analyze.
    with pytest.raises(ValueError, match="Maximum list length exceeded"):
        mirvo.dask.analyze_pooled(paths, 2, column="Stage", missing="skip", max_length=10)
    # Measured values turned into states, pooled: each file's ordinal patterns.
    values = []
    for k in range(4):
        rng = random.Random(20 + k)
        x = [rng.gauss(0, 1) for _ in range(200)]
        path = tmp_path / ("signal%d.txt" % k)
        path.write_text("\n".join(repr(v) for v in x) + "\n")
        values.append(path)
    pooled = mirvo.dask.analyze_pooled(values, 2, npartitions=3, ordinal=3)
    want = _program_pool(tmp_path, values, 2, "-ordinal", "3")
    assert pooled.N_star.tolist() == want.N_star.tolist()
    assert pooled.Hs.tolist() == want.Hs.tolist()


def test_a_killed_worker_leaves_the_result_whole(tmp_path):
    import os
    import signal
    paths, _ = _hypnograms(tmp_path, 60, 8, length=(300, 600))
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None)
    with distributed.Client(cluster) as c:
        want = mirvo.dask.analyze_pooled(paths, 6, npartitions=30, column="Stage",
                                         missing="skip", mode="tokens")
        future = c.compute(mirvo.dask.pooled_counts(paths, 6, npartitions=30, column="Stage",
                                                    missing="skip", mode="tokens"))
        # One worker process dies while the counts go on; its nanny starts
        # another and the scheduler computes its lost tasks again.
        victim = sorted(c.scheduler_info()["workers"])[0]
        pid = c.run(os.getpid, workers=[victim])[victim]
        os.kill(pid, signal.SIGKILL)
        got = future.result(timeout=120).finalize()
    cluster.close()
    pandas.testing.assert_frame_equal(got, want)


def test_counts_pickle_in_a_few_bytes_a_pattern():
    import pickle
    rng = random.Random(9)
    series = [rng.choice("ACGT") for _ in range(20000)]
    counts = mirvo.PatternCounts.of(series, 10)
    blob = pickle.dumps(counts)
    assert len(blob) / counts.patterns() < 10
    back = pickle.loads(blob)
    pandas.testing.assert_frame_equal(back.finalize(), counts.finalize())
    assert back.tables == counts.tables
    # Bytes that are not stored counts are refused, not read past their end.
    state = counts.__getstate__()
    for spoilt in (state["counts"][:-3], b"MIRVOPC\x01" + b"\xff" * 12, b""):
        with pytest.raises(ValueError):
            mirvo.PatternCounts.__new__(mirvo.PatternCounts).__setstate__(
                dict(state, counts=spoilt))

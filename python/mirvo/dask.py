"""Many series on a Dask cluster: the same tables as mirvo.analyze_many, a
partition of series per task, and pooled counts folded across workers.

    >>> from dask.distributed import Client
    >>> client = Client("tcp://scheduler:8786")   # or a LocalCluster
    >>> import mirvo.dask
    >>> frame = mirvo.dask.analyze_bag(paths, c=6, extended=True).compute()

Each element of the bag is a path (os.PathLike or str, one series read as
analyze reads a path, named by the path) or a (name, values) pair. Every
worker needs the package mirvo importable (installed, or on PYTHONPATH).
"""

import os
import pathlib
import re

import dask
import dask.bag
import dask.dataframe

import mirvo


def _items(partition):
    """(name, data) pairs of a partition's elements."""
    items = []
    for element in partition:
        if isinstance(element, (str, os.PathLike)):
            items.append((os.fspath(element), pathlib.Path(element)))
        else:
            name, values = element
            items.append((name, values))
    return items


def _read(path, mode):
    """The states of a file as the program's letters or -tokens read them."""
    text = path.read_text(errors="surrogateescape")
    if mode == "letters":
        return [ch for ch in text if ch.isascii() and ch.isalpha()]
    if mode != "tokens":
        raise ValueError("pooled counts read files as 'letters' or 'tokens', not %r" % mode)
    return [token for line in text.splitlines() if not line.lstrip().startswith("#")
            for token in re.split(r"[ \t\r\f\v,]+", line) if token]


def _frame(partition, options):
    items = _items(partition)
    schema = mirvo.many_schema(options.get("extended", False), options.get("shuffle"))
    if not items:
        return mirvo._long_frame([], [], schema)
    return mirvo.analyze_many(dict(items), workers=1, progress=False, **options)


def _counts(partition, part, c, options):
    items = _items(partition)
    counts = mirvo.PatternCounts(c)
    for k, (name, data) in enumerate(items):
        if isinstance(data, pathlib.Path):
            data = _read(data, options.get("mode", "letters"))
        counts = counts + mirvo.PatternCounts.of(
            list(data), c, part=(part, k), **{o: v for o, v in options.items() if o != "mode"})
    return counts


def _bag(paths_or_bag, npartitions):
    if isinstance(paths_or_bag, dask.bag.Bag):
        return paths_or_bag
    elements = list(paths_or_bag)
    return dask.bag.from_sequence(elements, npartitions=npartitions or max(1, min(len(elements), 64)))


def analyze_bag(paths_or_bag, npartitions=None, **options):
    """A Dask DataFrame of the final tables of every series, as
    mirvo.analyze_many gives them (its columns and dtypes, given as the
    frame's meta): equal, row for row, to that serial frame whatever the
    partitions. Surrogate seeds come from (seed, series name), so p-values
    do not depend on partitions or workers."""
    bag = _bag(paths_or_bag, npartitions)
    meta = mirvo._long_frame([], [], mirvo.many_schema(options.get("extended", False),
                                                       options.get("shuffle")))
    parts = [dask.delayed(_frame)(part, options) for part in bag.to_delayed()]
    return dask.dataframe.from_delayed(parts, meta=meta, verify_meta=False)


def pooled_counts(paths_or_bag, c, npartitions=None, **options):
    """A Delayed mirvo.PatternCounts of all series pooled: each partition
    mapped to its counts, the counts folded pairwise. finalize() of the
    result gives the final rows of the pooled analysis."""
    bag = _bag(paths_or_bag, npartitions)
    level = [dask.delayed(_counts)(part, k, c, options)
             for k, part in enumerate(bag.to_delayed())]
    while len(level) > 1:
        level = [dask.delayed(lambda a, b: a + b)(level[i], level[i + 1])
                 if i + 1 < len(level) else level[i] for i in range(0, len(level), 2)]
    return level[0] if level else dask.delayed(mirvo.PatternCounts)(c)


def analyze_pooled(paths_or_bag, c, npartitions=None, **options):
    """The final rows of all series pooled (a pandas DataFrame, computed):
    the analysis of their summed counts, no pattern spanning two series."""
    return pooled_counts(paths_or_bag, c, npartitions, **options).compute().finalize()

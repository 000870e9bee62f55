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
import warnings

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


def _names(partition):
    return [name for name, _ in _items(partition)]


def _unique(names):
    """The names of the series in bag order with every repeat made unique:
    the first series of a name keeps it, and each later one is named
    NAME#k, k the smallest number from 2 on that no series of the bag is
    named and no repeat was given before (a, a, a#2 gives a, a#3, a#2).
    Warns where a name repeats."""
    taken = {str(name) for name in names} | set(names)
    seen, out, renamed = set(), [], []
    for name in names:
        if name not in seen:
            seen.add(name)
            out.append(name)
            continue
        k = 2
        while "%s#%d" % (name, k) in taken:
            k += 1
        given = "%s#%d" % (name, k)
        taken.add(given)
        out.append(given)
        renamed.append("%r as %r" % (name, given))
    if renamed:
        warnings.warn("%d series named as one before them, kept under names of their own: %s"
                      % (len(renamed), ", ".join(renamed[:5]) + (", ..." if len(renamed) > 5
                                                                 else "")),
                      stacklevel=3)
    return out


def _frame(partition, names, options):
    items = _items(partition)
    if names is not None:
        items = [(name, data) for name, (_, data) in zip(names, items)]
    schema = mirvo.many_schema(options.get("extended", False), options.get("shuffle"),
                               options.get("ordinal"))
    if not items:
        return mirvo._long_frame([], [], schema)
    return mirvo.analyze_many(dict(items), workers=1, progress=False, **options)


def _counts(partition, part, c, options):
    counts = mirvo.PatternCounts(c)
    for k, (_, data) in enumerate(_items(partition)):
        # A path is read by the program's readers, as analyze reads it.
        counts = counts + mirvo.PatternCounts.of(
            data if isinstance(data, pathlib.Path) else list(data), c, part=(part, k), **options)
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
    do not depend on partitions or workers.

    Every series keeps its rows whatever its name: where a name (a path
    listed twice, two pairs of one name) repeats, the first series in bag
    order keeps it and each later one is named NAME#k, k the smallest
    number from 2 on that names no series of the bag and no repeat before
    it, with a warning. For a Bag (not a list) the names are gathered by
    computing them first, one small pass over its partitions."""
    if isinstance(paths_or_bag, dask.bag.Bag):
        bag = paths_or_bag
        parts = bag.to_delayed()
        given = dask.compute(*[dask.delayed(_names)(part) for part in parts])
        unique = iter(_unique([name for names in given for name in names]))
        names = [[next(unique) for _ in names] for names in given]
    else:
        items = _items(paths_or_bag)
        items = list(zip(_unique([name for name, _ in items]), (data for _, data in items)))
        bag = _bag(items, npartitions)
        parts = bag.to_delayed()
        names = [None] * len(parts)
    meta = mirvo._long_frame([], [], mirvo.many_schema(options.get("extended", False),
                                                       options.get("shuffle"),
                                                       options.get("ordinal")))
    frames = [dask.delayed(_frame)(part, given, options) for part, given in zip(parts, names)]
    return dask.dataframe.from_delayed(frames, meta=meta, verify_meta=False)


def pooled_counts(paths_or_bag, c, npartitions=None, **options):
    """A Delayed mirvo.PatternCounts of all series pooled: each partition
    mapped to its counts, the counts folded pairwise. finalize() of the
    result gives the final rows of the pooled analysis. A path is read by
    the program's readers (mode "letters" or "tokens"), as analyze reads
    it; every element counts, whatever its name."""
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

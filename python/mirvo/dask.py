"""Many series on a Dask cluster: the same tables as mirvo.analyze_many, a
partition of series per task, and pooled counts folded across workers.

    >>> from dask.distributed import Client
    >>> client = Client("tcp://scheduler:8786")   # or a LocalCluster
    >>> import mirvo.dask
    >>> frame = mirvo.dask.analyze_bag(paths, c=6, extended=True).compute()

Each element of the bag is a path (os.PathLike or str, one series read as
analyze reads a path, with the same options: column=, missing=, na=,
max_length=, ordinal=, bins=, ...; named by the path) or a (name, values)
pair. Every worker needs the package mirvo importable (installed, or on
PYTHONPATH).

Memory: a task of analyze_bag holds one partition's series and their rows;
a task of the pooled path one partition's series as it counts them, then
its counts (the engine's flat arrays: about 33 bytes a distinct pattern,
summed over the lengths, and a few bytes a pattern when pickled to move),
and each fold task the counts of two parts and their sum. More partitions
make each task smaller; the counts of a partition of many series hold the
distinct patterns of all of them, which is at most their windows times c.
"""

import os
import pathlib
import warnings

import dask
import dask.bag
import dask.dataframe

import mirvo

# Rows of partition k of analyze_bag's frame are numbered from k times this:
# an index unique over the frame, sorted, with known divisions.
_ROWS_PER_PARTITION = 1 << 32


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


def _meta(options):
    return mirvo._long_frame([], [], mirvo.many_schema(options.get("extended", False),
                                                       options.get("shuffle"),
                                                       options.get("ordinal"),
                                                       options.get("bootstrap")))


def _frame(partition, names, number, options):
    items = _items(partition)
    if names is not None:
        items = [(name, data) for name, (_, data) in zip(names, items)]
    if not items:
        frame = _meta(options)
    else:
        frame = mirvo.analyze_many(dict(items), workers=1, progress=False, **options)
    frame.index = range(number * _ROWS_PER_PARTITION, number * _ROWS_PER_PARTITION + len(frame))
    return frame


def _bag(paths_or_bag, npartitions):
    if isinstance(paths_or_bag, dask.bag.Bag):
        return paths_or_bag
    elements = list(paths_or_bag)
    return dask.bag.from_sequence(elements, npartitions=npartitions or max(1, min(len(elements), 64)))


def analyze_bag(paths_or_bag, npartitions=None, **options):
    """A Dask DataFrame of the final tables of every series, as
    mirvo.analyze_many gives them (its columns and dtypes, given as the
    frame's meta; errors= as there, a failed series' row naming it under
    errors="skip"): equal, row for row, to that serial frame whatever the
    partitions. Surrogate seeds come from (seed, series name), so p-values
    do not depend on partitions or workers. The index is unique and sorted:
    partition k's rows are numbered from k * 2**32 on (its divisions are
    known).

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
    frames = [dask.delayed(_frame)(part, given, k, options)
              for k, (part, given) in enumerate(zip(parts, names))]
    divisions = [k * _ROWS_PER_PARTITION for k in range(len(frames))]
    divisions.append(len(frames) * _ROWS_PER_PARTITION - 1)
    return dask.dataframe.from_delayed(frames, meta=_meta(options), divisions=divisions,
                                       verify_meta=False)


def _numbered(partition, k):
    """A partition's elements as (part, element): part k's j-th element is
    part k * 2**32 + j, which orders first windows as the bag orders them."""
    return [(k * _ROWS_PER_PARTITION + j, element) for j, element in enumerate(partition)]


def _partition_counts(numbered, c, errors, options):
    """The counts of a partition's (part, element) pairs, each series a
    segment of its own."""
    total = mirvo._Sum()
    for part, element in numbered:
        ((name, data),) = _items([element])
        total.add(mirvo.PatternCounts._of_one(name, data, c, part, 0, errors, options))
    return total.total(c)


def _fold(counts, c):
    """The sum of the counts of a fold's parts (two at most)."""
    return mirvo._add_all(list(counts), c)


def pooled_counts(paths_or_bag, c, npartitions=None, errors="raise", **options):
    """A Delayed mirvo.PatternCounts of all series pooled: each partition
    counted by the engine, the counts folded two at a time in a tree
    (Bag.reduction with split_every=2), so that a task holds at most two
    parts' counts and their sum. finalize() of the result gives the final
    rows of the pooled analysis. A path is read by the program's readers,
    as analyze reads it, with the same options (mode "letters" or
    "tokens", column=, missing=, max_length=, ordinal=, bins=, ...); every
    element counts, whatever its name. errors="raise" raises the first
    failure, the series or file named; errors="skip" leaves a failed series
    out and keeps its message in the counts' errors (and the finalised
    frame's attrs["errors"])."""
    if errors not in ("raise", "skip"):
        raise ValueError("errors must be 'raise' or 'skip', not %r" % (errors,))
    c = mirvo._integer("c", c)
    bag = _bag(paths_or_bag, npartitions)
    numbered = dask.bag.from_delayed([dask.delayed(_numbered)(part, k)
                                      for k, part in enumerate(bag.to_delayed())])
    return numbered.reduction(lambda part: _partition_counts(part, c, errors, options),
                              lambda parts: _fold(parts, c), split_every=2).to_delayed()


def analyze_pooled(paths_or_bag, c, npartitions=None, errors="raise", **options):
    """The final rows of all series pooled (a pandas DataFrame, computed):
    the analysis of their summed counts, no pattern spanning two series."""
    return pooled_counts(paths_or_bag, c, npartitions, errors, **options).compute().finalize()

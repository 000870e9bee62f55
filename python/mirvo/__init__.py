"""Symbolic analysis of categorical time series: the mirvo program's analysis
from Python.

    >>> import mirvo
    >>> r = mirvo.analyze("ABAABBAB")
    >>> r.final[1].chi2, r.final[1].df
    (1.5296414, 2)
    >>> [p.text for p in r.patterns(2)]
    ['AB', 'BA', 'AA', 'BB']

Every number is the one the program's JSON document (mirvo FILE -json) holds:
the package runs the program's own analysis on the data in memory and takes
its results as records (numpy columns built in the compiled extension, no
text in between), so the two never differ. Nothing here writes to standard
output; on standard error only analyze_many's progress bar (tqdm's, when
tqdm is installed; progress=False for none).
"""

import math
import numbers
import os
import sys
import warnings
from collections.abc import Mapping, Set

try:
    from . import _mirvo
except ImportError as _error:
    # Say what is missing: numpy, or an extension built for another Python.
    import glob as _glob
    _built = sorted(os.path.basename(f).split(".")[1] for f in
                    _glob.glob(os.path.join(os.path.dirname(__file__), "_mirvo.*")))
    try:
        from ._built_for import PYTHON as _python
    except ImportError:
        _python = ", ".join(_built) or "unknown"
    try:
        import numpy  # noqa: F401
        _cause = ("it was built for %s (%s), and this is %s (%s)"
                  % (_python, ", ".join(_built) or "none found", sys.executable,
                     sys.implementation.cache_tag))
    except ImportError:
        _cause = ("numpy cannot be imported by this Python (%s); install it (Debian: "
                  "python3-numpy) or use the Python the module was built for (%s)"
                  % (sys.executable, _python))
    raise ImportError("mirvo cannot load its extension: " + _cause) from _error

__version__ = _mirvo.__version__
__all__ = ["analyze", "analyze_many", "many_schema", "Analysis", "Error", "PatternCounts",
           "transfer_entropy", "mutual_information",
           "Record"]


# What the program refuses (its message, as the program's error line gives
# it, with the options named as this module's keywords): a ValueError.
Error = _mirvo.Error
Error.__module__ = "mirvo"
Error.__doc__ = ("What the program refuses (its message, as the program's error line gives "
                 "it, options named as the module's keywords): a ValueError.")

# The words each mode adds to the command line.
# The engine's options that each mode sets.
_MODES = {"letters": {}, "tokens": {"tokens": True}, "ragged": {"ragged": True},
          "even": {"even": True}}
# The keywords of the options that shape the series read and its pattern
# counts (a table computed later needs them again), from the options table.
_SHAPES = frozenset(keyword for keyword, shapes in _mirvo._option_keywords if shapes)
_LETTERS = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"

# The result columns, table by table, as the extension lists them: the one
# place their names, dtypes and units are written (src/report/result_columns.cc).
_TABLE_COLUMNS = {}
for _column in _mirvo._columns:
    _TABLE_COLUMNS.setdefault(_column["table"], []).append(_column)
del _column


def _names(table, form="numpy"):
    """The names of a table's columns written in `form` ("csv", "json",
    "numpy"), in order."""
    return tuple(c["name"] for c in _TABLE_COLUMNS[table] if c[form])


# The dtype of each column a final row of many series has.
_ROW_DTYPES = {c["name"]: c["dtype"] for table in ("final", "extended", "surrogate",
                                                   "permutation", "bootstrap")
               for c in _TABLE_COLUMNS[table] if c["csv"]}


class Record(dict):
    """One object of the document: a dict whose keys are also attributes
    (``row.Hs`` is ``row["Hs"]``). null is None, the program's infinity inf."""

    __slots__ = ()

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __dir__(self):
        return sorted(set(dir(dict)) | {k for k in self if k.isidentifier()})

    def __repr__(self):
        return "Record(%s)" % ", ".join("%s=%r" % item for item in self.items())


class Analysis:
    """The result of :func:`analyze`.

    Attributes:
      final         the final statistics, one Record per length C (C, trM, Ht
                    in bits per code, Dl, chi2, df, N_star, Phi2, Hs in nats;
                    with extended=True also p, log10_p, h in bits per code,
                    E in bits, Hs_MM, Hs_CS, Hs_NSB and sd_NSB in nats,
                    sparse); empty when the series has N <= 1
      codes         state -> Record(code, count[, frequency]), in order of
                    first appearance: each letter to itself (letters), the
                    original value or token text to its code (tokens), the
                    line to its code, 'z' if pool_singles pooled it (ragged,
                    even)
      N, K, c, p    codes, distinct codes, the lengths analysed and tabled
      lempel_ziv    Record(phrases, normalized) with extended=True, else None
      permutation_entropy
                    with ordinal= and extended=True: Record(m, delay,
                    forbidden, H, normalized, and from the values weighted
                    and amplitude_aware, each Record(H, normalized) or None,
                    A, tied_windows, windows), H in nats; else None
      markov_order  the -order selection (Record) when asked, else None
      surrogates    the -shuffle tests (Record) when asked, else None
      bootstrap     the -bootstrap limits (Record: B, seed, keep, interval,
                    level, rows of C, ci025_Hs, ci975_Hs, ci025_h,
                    ci975_h) when asked, else None
      line_entropy  H_ks of mode "even" (None where undefined or other modes)
      warnings      what the program would say on standard error after a
                    complete run, such as skipped bytes (list of str)
      document      the whole JSON document, as Records and lists
      columns       the same results as numpy columns (a dict per table:
                    "final", each of "partial", "markov_order" orders,
                    "surrogates" rows), float64 for every real number
                    (NaN where the document has null), int64 for counts
    """

    def __init__(self, document, codes, warnings, mode):
        self.document = document
        self.codes = codes
        self.warnings = warnings
        self.mode = mode
        self.final = document.final
        self.N = document.N
        self.K = document.K
        self.c = document.c
        self.p = document.p
        self.extended = "lempel_ziv" in document
        self.lempel_ziv = document.get("lempel_ziv")
        self.permutation_entropy = document.get("permutation_entropy")
        self.markov_order = document.get("markov_order")
        self.surrogates = document.get("surrogates")
        self.bootstrap = document.get("bootstrap")
        aggregation = document.aggregation
        self.line_entropy = aggregation.get("H_ks") if aggregation else None
        self._partial = {table.C: table.patterns for table in document.partial}
        # (the words that shape the series and its counts, data, name) to
        # compute a table not kept: recorded as the run was asked, so that
        # no word is ever read back as an option.
        self._rerun = None

    def patterns(self, C):
        """The partial table of length C: one Record per pattern (text, rep,
        count, expFreq, prObs, shan, sqDev), by descending count. Computed
        when asked if the call kept no tables."""
        C = _integer("C", C)
        if C not in self._partial and self._rerun is not None and 1 <= C <= self.c:
            shape, raw, name = self._rerun
            # The inference options change no table: only the shape's.
            records = _mirvo._records(dict(shape, c=C, p=C), raw, name)
            if records["status"] == 0:
                # That run made every table up to C: all are kept.
                for table in _document(records, name).partial:
                    self._partial.setdefault(table.C, table.patterns)
        if C not in self._partial:
            tables = "C = 1 .. %d" % max(self._partial) if self._partial else "none"
            raise ValueError("no partial table for C = %d: the tables are %s (p = %d, N = %d)"
                             % (C, tables, self.p, self.N))
        return self._partial[C]

    def to_pandas(self):
        """The tables as pandas DataFrames: a dict with "final", "patterns"
        (every partial table, with its length in column C) and "codes"
        (column state first), plus "markov_order", "surrogates" and "bootstrap" when they
        were asked for. Each frame's attrs["units"] gives the unit of every
        column: "nats" (Hs, Hs_MM, Hs_CS, Hs_NSB, sd_NSB, shan, the
        log-likelihood), "bits per code" (Ht, h), "bits" (E), "codes" (C, k)
        or "" for counts, probabilities and test statistics. Needs pandas;
        the rest of the package does not."""
        try:
            import pandas
        except ImportError:
            raise ImportError(
                "to_pandas needs pandas (apt-get install python3-pandas, or pip install "
                "pandas)") from None
        frame = pandas.DataFrame.from_records
        columns = getattr(self, "columns", None)
        tables = {
            # The numpy columns as they are, without a copy through records.
            "final": (pandas.DataFrame(columns["final"], copy=False) if columns is not None
                      else frame(self.final)),
            "patterns": frame([dict(C=C, **row) for C, rows in self._partial.items()
                               for row in rows],
                              columns=["C", *_PARTIAL_COLUMNS]),
            "codes": frame([dict(state=state, **rec) for state, rec in self.codes.items()]),
        }
        if self.markov_order is not None:
            tables["markov_order"] = frame(self.markov_order.orders)
        if self.surrogates is not None:
            tables["surrogates"] = frame(self.surrogates.rows)
        if self.bootstrap is not None:
            tables["bootstrap"] = frame(self.bootstrap.rows)
        for table in tables.values():
            _with_units(table)
        return tables

    def __repr__(self):
        return "<mirvo.Analysis N=%d K=%d c=%d p=%d mode=%r>" % (
            self.N, self.K, self.c, self.p, self.mode)


def _options(mode, p, patterns, pool_singles, **keywords):
    """analyze's keywords as the engine's options, by the keywords of its
    options table, as (shape, inference, whether tables are kept): the
    options that shape the series and its pattern counts, which a table
    computed later needs again, and the rest. The engine checks their
    values and how they go together."""
    keep_tables = _flag("patterns", patterns) or p is not None
    if not keep_tables:
        # No table is kept; patterns(C) computes one when asked.
        p = -1
    if _flag("pool_singles", pool_singles):
        if mode not in ("ragged", "even"):
            raise ValueError("pool_singles needs mode 'ragged' or 'even', not %r" % mode)
    options = dict(_MODES[mode], p=p, pool_singles=pool_singles, **keywords)
    shape, inference = {}, {}
    for keyword, value in options.items():
        if value is None or value is False:
            continue
        (shape if keyword in _SHAPES else inference)[keyword] = value
    if options.get("ties") == "random" and "seed" in inference:
        # The seed decides the patterns then: a table computed later needs it.
        shape["seed"] = inference.pop("seed")
    return shape, inference, keep_tables


def _series_bytes(data, column, mode, measured, missing, shape):
    """analyze's data as the bytes of a data file the engine reads, with
    its name, and for a sequence of values the values by code number (or
    by label, past the letters) and their counts; `shape` (the options
    that shape the series) is set as these bytes are to be read. Returns
    (raw, name, values, counts, labelled, mode)."""
    name = b"memory"
    values = None  # the original values of a sequence, by code number
    labelled = None  # or, for more states than letters, by label
    counts = None
    if column is not None and isinstance(data, (os.PathLike, str, bytes, bytearray, memoryview)):
        # A table's file or text: the program reads the column itself.
        shape["column"] = column
    if isinstance(data, os.PathLike):
        path = os.fsencode(data)
        with open(path, "rb") as f:
            raw = f.read()
        # A name that starts with '-' would read as an option or standard input.
        name = b"./" + path if path.startswith(b"-") else path
    elif isinstance(data, str):
        if "\n" not in data and len(data) < 4096 and os.path.isfile(data):
            warnings.warn("data %r is analysed as the text of a series, and it names a file: a "
                          "path is given as pathlib.Path(%r)" % (data, data), stacklevel=3)
        raw = data.encode("utf-8")
    elif isinstance(data, (bytes, bytearray, memoryview)):
        raw = bytes(data)
    else:
        if isinstance(data, (Mapping, Set)):
            raise TypeError("data must be an ordered sequence, not %s" % type(data).__name__)
        if _is_frame(data):
            if column is None:
                raise TypeError("data is a DataFrame: say which column holds the series "
                                "(column=...)")
            if column not in data.columns:
                raise ValueError("column %r is not in the DataFrame; its columns are %s"
                                 % (column, ", ".join(repr(c) for c in data.columns)))
            data = data[column]
        elif column is not None:
            raise TypeError("column= is for a DataFrame or a table's file, not %s"
                            % type(data).__name__)
        if not _is_categorical(data):
            data = _plain(data)
        if mode in ("ragged", "even"):
            raw = _lines(list(data))
        elif measured:
            raw = _numbers(list(data))
        else:
            # Labels: missing values are found and dropped as the values are
            # coded, so the program reads no -missing of its own here.
            if missing == "split" or shape.get("na"):
                raise ValueError("na= and missing='split' take a file's text or a table's "
                                 "column; in a sequence a missing value is None or NaN, and a "
                                 "gap splits it into series of their own (analyze_many)")
            skip_missing = missing == "skip"
            shape.pop("missing", None)
            categories = None
            if _is_categorical(data):
                # The codes of a Categorical, coded straight from their
                # array; -1 is a missing value.
                categories = list(data.cat.categories)
                data = data.cat.codes.to_numpy()
                absent = (data < 0).nonzero()[0]
                if skip_missing:
                    data = data[data >= 0]
                elif len(absent):
                    raise ValueError("element %d of data is NaN: a missing value is no state "
                                     "(fill it with one, such as 'missing', first, or drop it "
                                     "with missing=\"skip\")" % (absent[0] + 1))
            try:
                raw, values, counts = _mirvo._encode(data, skip_missing)
                if categories is not None:
                    values = [categories[int(v)] for v in values]
                # The states arrive as letters.
                shape.pop("tokens", None)
            except TypeError as e:
                if "of data is" in str(e):
                    raise
                raise TypeError("data must be a str, bytes, a path or a sequence of values, "
                                "not %s" % type(data).__name__) from None
            except ValueError as e:
                if not str(e).startswith("Maximum number of distinct tokens exceeded"):
                    raise
                # More states than letters: the values go as labels, one a
                # line, and the program numbers them.
                if categories is not None:
                    data = [categories[int(v)] for v in data]
                raw, labelled = _labels(data, skip_missing)
                values = None
                shape["tokens"] = True
            mode = "tokens"

    return raw, name, values, counts, labelled, mode


def analyze(data, c=None, p=None, mode="letters", pool_singles=False, extended=False,
            cnz=False, max_length=None, order=None, skip=None, params=None, shuffle=None,
            seed=None, threads=None, ordinal=None, delay=None, bins=None, binning=None,
            missing=None, patterns=False, column=None, keep=None, progress=None, ties=None,
            amplitude=None, decimal=None, na=None, bootstrap=None, _extra=None):
    """Analyses one categorical series as ``mirvo FILE -json`` would.

    data:
      str or bytes   the text of a data file, read as `mode` says: "letters"
                     (every ASCII letter one code), "tokens" (every run of
                     bytes other than white space and commas one event, '#'
                     lines comments), "ragged" or "even" (every word one
                     line of letters, each distinct line one code). A str is
                     never taken for a file name.
      os.PathLike    a file (pathlib.Path), read in the same way.
      any other sequence (list, tuple, numpy array, pandas Series, ...) of
                     hashable values: each value one event and each distinct
                     value one state, coded A, B, ... in order of first
                     appearance, as the program's -tokens; values that
                     compare equal (1, 1.0, True) are one state, and no
                     label is trimmed ('a' and 'a ' are two). A missing
                     value (None, pd.NA, NaT, any NaN: float, numpy,
                     Decimal) is refused, or dropped with missing="skip".
                     With mode "ragged" or "even" each element is a str,
                     one line.

    The keywords are the program's options: c (-c), p (-p: the partial
    tables C = 1 .. p are computed and kept; see below for the default),
    pool_singles (-Az, with mode "ragged" or "even"),
    extended (-x), cnz (-cnz), max_length (-max), order (-order), skip
    (-skip), params (-params: "full" or "observed"), shuffle (-shuffle), keep
    (-keep: the surrogates keep order k; with bootstrap, the order of the
    chain fitted), bootstrap (-bootstrap B: 95% limits of Hs and h from B
    series drawn from that chain),
    seed (-seed), threads (-threads), and for measured values ordinal
    (-ordinal m), delay (-delay), bins (-bins n), binning (-binning:
    "quantile" or "width"), ties (-ties: "order" or "random", ties between
    equal values broken by chance from seed), amplitude (-amplitude A of the
    amplitude-aware permutation entropy under extended=True), decimal
    (-decimal: "point" or "comma", for a str or file of numbers) and missing
    (-missing: "skip" drops missing
    values, labels' and numbers' alike, and infinities of numbers; "split"
    also ends a segment at each, for a file's text or a table's column), and
    na (-na: a label, or a list of labels, read as missing in a file's text
    or a table's column; a sequence marks missing values with None or NaN).
    No input is held to a length unless max_length= sets one. With
    ordinal or bins a sequence holds numbers (floats), and a str or bytes the
    text of a file of numbers.

    Partial tables are kept only with patterns=True or an explicit p; without
    them `patterns(C)` computes the table of that length when asked (so a
    default call costs what the program's -p -1 run does). Kept tables stay
    in memory with the result, and they grow about as N^2 rows: every table
    of 2700 codes over 52 letters (patterns=True) takes about 4 GB, where the
    default call takes a few megabytes beyond numpy's. A pandas
    DataFrame needs column= (the column that holds the states or values).
    A long call stops on Ctrl-C (KeyboardInterrupt) within a fraction of a
    second. progress, a callable, is called as progress(stage, done, total)
    a few times a second while the work goes on ("counting patterns" over
    the lengths, "surrogates" over -shuffle's); an exception it raises
    ends the call as Ctrl-C does.

    A series of N <= 1 codes has nothing to analyse: the result has an empty
    `final` and no partial tables, as the program's document.

    Raises TypeError or ValueError for arguments of the wrong type or value,
    ValueError with the program's message for anything the program refuses
    (mirvo.Error; its options named as these keywords: "skip needs order")
    (a sequence's elements are counted from 1 in every message: "line i"
    in the program's and "element i" in the module's own is data[i - 1]),
    MemoryError when memory runs out, RuntimeError when the system refuses
    a resource, and OSError when a path cannot be read.
    """
    if not isinstance(mode, str):
        raise TypeError("mode must be a str, not %s" % type(mode).__name__)
    if mode not in _MODES:
        raise ValueError("mode must be one of %s, not %r" % (", ".join(map(repr, _MODES)), mode))
    shape, inference, keep_tables = _options(
        mode, p, patterns, pool_singles, c=c, extended=extended, cnz=cnz, max_length=max_length,
        order=order, skip=skip, params=params, shuffle=shuffle, seed=seed, threads=threads,
        ordinal=ordinal, delay=delay, bins=bins, binning=binning, missing=missing, keep=keep,
        ties=ties, amplitude=amplitude, decimal=decimal, na=na, bootstrap=bootstrap)
    measured = ordinal is not None or bins is not None
    shape.update(_extra or {})

    raw, name, values, counts, labelled, mode = _series_bytes(data, column, mode, measured,
                                                              missing, shape)
    if progress is not None and not callable(progress):
        raise TypeError("progress must be a callable, not %s" % type(progress).__name__)
    records = _mirvo._records(dict(shape, **inference), raw, name, progress)
    status, err = records["status"], records["err"]
    err = err.decode("utf-8", "replace")
    if status != 0:
        _raise_program(err)
    warnings = [line[len("MIRVO warning: "):] for line in err.splitlines()
                if line.startswith("MIRVO warning: ")]
    document = _document(records, name)
    if values is not None:
        codes = {v: Record(code=_LETTERS[i:i + 1].decode(), count=n)
                 for i, (v, n) in enumerate(zip(values, counts))}
    else:
        codes = _codes(document, records)
        if labelled is not None:
            codes = {labelled.get(k, k): r for k, r in codes.items()}
    result = Analysis(document, codes, warnings, mode)
    # The letters' counts are in `codes`.
    records.pop("letters", None)
    result.columns = records
    if not keep_tables:
        result._rerun = (shape, raw, name)
    return result


# The integer columns of the final table; every other is float64 (sparse
# bool).
_FINAL_INTEGERS = tuple(c["name"] for c in _TABLE_COLUMNS["final"] if c["dtype"] == "int64")


def _series_seed(seed, name):
    """The surrogate seed of one series: from the run's seed and the series'
    name (its text) alone, so that a result never depends on how the work
    was split; the program's own for a series of -by, -fasta or -manifest
    of that name. The first output of SplitMix64 from seed xor the 64-bit
    FNV-1a hash of the name's UTF-8 bytes."""
    mask = (1 << 64) - 1
    h = 0xcbf29ce484222325
    for byte in str(name).encode("utf-8"):
        h = ((h ^ byte) * 0x100000001b3) & mask
    z = ((seed ^ h) + 0x9E3779B97F4A7C15) & mask
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
    return z ^ (z >> 31)


def _many_inputs(series, by, column):
    """(name, values) pairs of a dict, a list or a long DataFrame."""
    if _is_frame(series):
        if by is None or column is None:
            raise TypeError("a DataFrame needs by= (the id column) and column= (the states)")
        # Groups in order of first appearance, rows in frame order.
        return [(name, group[column]) for name, group in series.groupby(by, sort=False)]
    if by is not None or column is not None:
        raise TypeError("by= and column= are for a DataFrame, not %s" % type(series).__name__)
    if isinstance(series, Mapping):
        return list(series.items())
    if isinstance(series, (str, bytes)) or not hasattr(series, "__iter__"):
        raise TypeError("series must be a dict, a list of sequences or a DataFrame, not %s"
                        % type(series).__name__)
    return list(enumerate(series))


def analyze_many(series, by=None, column=None, pooled=False, workers=None, progress=None,
                 errors="raise", **options):
    """Analyses many series, each as :func:`analyze` would, on all cores.

    series: a dict of name -> values, a list of sequences (named 0, 1, ...),
    or a long pandas DataFrame with by= (the id column; series in order of
    first appearance, rows in frame order) and column= (the states or
    values). options are those of analyze (c, extended, shuffle, seed, ...).

    Returns a pandas DataFrame in long form, one row per series and length:
    "series", then the columns of the final table (C, trM, df and N_star
    int64; every other float64, whole or not, NaN where undefined), then
    with extended=True the extended ones, and with shuffle= the surrogate
    tests (p_Hs, p_Ht, p_chi2 and the quantiles), and last "error": None on
    the rows of a series analysed, else why it has none. A series with
    nothing to analyse (N <= 1) or that failed under errors="skip" is one
    row of C = 0 (every count 0, every real NaN) giving the reason there, so
    that no series is ever silently absent. The frame's attrs["units"] gives
    each column's unit as Analysis.to_pandas does.

    errors="raise" (the default) raises the error of the first series that
    fails, its name in the message; errors="skip" analyses the others and
    gives each failed series its row with the message.

    With a dict or list of paths (or of a table's texts), column= names the
    column each file's states are read from, as analyze's column= does.

    With pooled=True the series are one analysis of their summed counts
    (the program's -pool): no pattern spans two series, and the states are
    pooled by value, as analyze codes one sequence (1 and 1.0 one state, no
    label trimmed; past 52 states each is named by its text, and two values
    written alike are refused). It returns that one Analysis.

    The series run on `workers` threads (default: one per core); the
    analysis itself holds no interpreter lock. progress: a callable, called
    as progress("series", done, total) while the series are analysed; by
    default a tqdm bar (tqdm.auto) when tqdm is installed; False for none. With shuffle=, series k's
    surrogates use the seed derived from (seed, its name), never from its
    place in the work, so a result is the same however the work is split.
    """
    if errors not in ("raise", "skip"):
        raise ValueError("errors must be 'raise' or 'skip', not %r" % (errors,))
    if column is not None and by is None and not _is_frame(series):
        # Files (or texts) of tables: each series' column, read as analyze reads it.
        options["column"], column = column, None
    inputs = _many_inputs(series, by, column)
    # One pooled analysis has no series to follow.
    progress, close = _series_progress(False if pooled else progress, len(inputs))
    try:
        return _analyze_many(inputs, pooled, workers, progress, options, errors)
    finally:
        close()


def _series_progress(progress, total):
    """The callable that follows the series, and what closes it."""
    if progress is False:
        return None, lambda: None
    if progress is not None:
        if not callable(progress):
            raise TypeError("progress must be a callable or False, not %s"
                            % type(progress).__name__)
        return progress, lambda: None
    try:
        from tqdm.auto import tqdm
    except ImportError:
        return None, lambda: None
    bar = tqdm(total=total, unit="series", leave=False)

    def update(stage, done, total):
        bar.update(done - bar.n)
    return update, bar.close


def _analyze_many(inputs, pooled, workers, progress, options, errors):
    import concurrent.futures
    if _flag("pooled", pooled):
        # One table of (series, value) for the program's -by and -pool.
        measured = options.get("ordinal") is not None or options.get("bins") is not None
        if measured:
            raise ValueError("pooled=True takes labelled states, not ordinal= or bins=")
        failed = {} if errors == "skip" else None
        table, labels, _ = _pooled_table(inputs, options.get("missing") == "skip", failed)
        result = analyze(table, mode="tokens", column="state", _extra={"by": "series", "pooled": True},
                         **options)
        result.codes = {labels.get(k, k): r for k, r in result.codes.items()}
        result.errors = failed or {}
        return result
    seed = options.pop("seed", None)
    shuffle = options.get("shuffle")
    workers = workers or os.cpu_count() or 1
    schema = many_schema(options.get("extended", False), shuffle, options.get("ordinal"),
                         options.get("bootstrap"))
    fast = _many_fast(inputs, options, seed, workers, schema, progress, errors)
    if fast is not None:
        return fast

    def one(item):
        name, values = item
        try:
            if shuffle is not None:
                return analyze(values, seed=_series_seed(1 if seed is None else seed, name),
                               **options)
            return analyze(values, seed=seed, **options)
        except (Error, ValueError, TypeError, OSError) as e:
            if errors == "skip":
                return str(e)
            raise type(e)("series %r: %s" % (name, e)) from None

    results = []
    if workers == 1 or len(inputs) <= 1:
        for item in inputs:
            results.append(one(item))
            if progress is not None:
                progress("series", len(results), len(inputs))
    else:
        with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
            for result in pool.map(one, inputs):
                results.append(result)
                if progress is not None:
                    progress("series", len(results), len(inputs))
    return _long_frame([name for name, _ in inputs], results,
                       many_schema(options.get("extended", False), shuffle,
                                   options.get("ordinal"), options.get("bootstrap")))


# The options of analyze that the runs of many series in one call take
# (the rest, such as measured values or kept tables, go series by series).
_MANY_FAST_OPTIONS = frozenset(["c", "mode", "extended", "cnz", "max_length", "order", "skip",
                                "params", "shuffle", "keep", "threads"])


def _many_fast(inputs, options, seed, workers, schema, progress, errors):
    """analyze_many's frame from one call of the extension that runs every
    series on its threads, for series of labelled values (each coded as
    analyze codes a sequence) and the options that take; None where a
    series or an option needs analyze itself."""
    import numpy
    import pandas
    if not set(options) <= _MANY_FAST_OPTIONS or options.get("mode", "letters") not in (
            "letters", "tokens") or not inputs:
        return None
    opts = dict(options)
    opts.pop("mode", None)
    shuffle = opts.get("shuffle")
    if shuffle is not None and opts.get("threads") is None:
        # The series run side by side already; a run's surrogates need no
        # threads of their own (their streams do not depend on threads).
        opts["threads"] = 1
    shape, inference, _ = _options("letters", None, False, False, **opts)
    base = dict(shape, **inference)
    datas, runs = [], []
    for name, values in inputs:
        if isinstance(values, (str, bytes, bytearray, memoryview, os.PathLike, Mapping, Set)):
            return None
        if _is_frame(values) or _is_categorical(values):
            return None
        try:
            raw, _, _ = _mirvo._encode(_plain(values))
        except (TypeError, ValueError):
            return None  # more states than letters, NaN, a type analyze explains
        datas.append(raw)
        run = dict(base)
        if shuffle is not None:
            run["seed"] = _series_seed(1 if seed is None else seed, name)
        elif seed is not None:
            run["seed"] = seed
        runs.append(run)
    result = _mirvo._many(runs, datas, workers, progress)
    reasons = [None] * len(inputs)
    for k, status in enumerate(result["status"]):
        if status != 0:
            message = _program_message(result["err"][k].decode("utf-8", "replace"))
            if errors != "skip":
                raise Error("series %r: %s" % (inputs[k][0], message))
            reasons[k] = message
    rows = numpy.asarray(result["rows"], dtype=numpy.int64)
    parts = {}
    names = numpy.empty(len(inputs), dtype=object)
    names[:] = [name for name, _ in inputs]
    for key, dtype in schema.items():
        if key == "series":
            column = numpy.repeat(names, rows)
        elif key == "error":
            column = numpy.full(int(rows.sum()), None, dtype=object)
        elif key in _SURROGATE_COLUMNS:
            column = result["surrogates"][key]
        else:
            column = result["final"][key]
        parts[key] = numpy.asarray(column).astype(dtype, copy=False)
    # A series without rows gets one that says why, in its place.
    empty = (rows == 0).nonzero()[0]
    if len(empty):
        at = numpy.cumsum(rows)[empty] - rows[empty]
        lengths = [len(d) for d in datas]
        for key, dtype in schema.items():
            if key == "series":
                fill = names[empty]
            elif key == "error":
                fill = numpy.array([reasons[k] if reasons[k] is not None
                                    else _nothing_to_analyse(lengths[k]) for k in empty],
                                   dtype=object)
            else:
                fill = numpy.full(len(empty), _EMPTY_ROW.get(dtype.kind, None), dtype=dtype)
            parts[key] = numpy.insert(parts[key], at, fill)
    return _with_units(pandas.DataFrame(parts))


# The values of the row of a series without results: counts 0, reals NaN,
# marks False.
_EMPTY_ROW = {"i": 0, "f": float("nan"), "b": False}


def _nothing_to_analyse(N):
    return "nothing to analyse: N = %d codes" % N


_FINAL_COLUMNS = _names("final")
_PARTIAL_COLUMNS = _names("partial", "json")
_EXTENDED_COLUMNS = _names("extended")
# Those a final row gains (its length is the row's own).
_SURROGATE_COLUMNS = _names("surrogate", "csv")
_BOOTSTRAP_COLUMNS = _names("bootstrap", "csv")
# The permutation entropies of a series of ordinal patterns, by the key of
# the engine's record: the plain one, the weighted and the amplitude-aware.
_PERMUTATION_COLUMNS = _names("permutation", "csv")
_PERMUTATION_KEYS = {"PE": (None, "H"), "PE_normalized": (None, "normalized"),
                     "WPE": ("weighted", "H"), "WPE_normalized": ("weighted", "normalized"),
                     "AAPE": ("amplitude_aware", "H"),
                     "AAPE_normalized": ("amplitude_aware", "normalized")}


def _permutation_value(columns, key):
    """One permutation entropy of a result, NaN where there is none."""
    pe = columns.get("permutation_entropy")
    part, field = _PERMUTATION_KEYS[key]
    if pe is not None and part is not None:
        pe = pe.get(part)
    return float("nan") if pe is None else pe[field]


def many_schema(extended=False, shuffle=None, ordinal=None, bootstrap=None):
    """The columns of analyze_many's frame and their dtypes, in order, for
    these options: the same whatever the data (a Dask frame's meta). Under
    extended=True with ordinal=M the series' permutation entropies follow,
    the same on each of its rows, and with bootstrap= its limits; "error"
    (object) comes last."""
    import numpy
    keys = ("series",) + _FINAL_COLUMNS
    if extended:
        keys += _EXTENDED_COLUMNS
    if shuffle is not None:
        keys += _SURROGATE_COLUMNS
    if extended and ordinal:
        keys += _PERMUTATION_COLUMNS
    if bootstrap is not None:
        keys += _BOOTSTRAP_COLUMNS
    keys += ("error",)
    return {k: numpy.dtype(object if k in ("series", "error") else _ROW_DTYPES[k]) for k in keys}


def _long_frame(names, results, schema):
    """The final tables of many results as one long frame of `schema`."""
    import numpy
    import pandas
    # A result that is a str is the error of a series that failed.
    counts = [0 if isinstance(r, str) else len(r.columns["final"].get("C", ())) for r in results]
    reasons = [r if isinstance(r, str) else _nothing_to_analyse(r.N) for r in results]
    parts = {}
    for key, dtype in schema.items():
        if key == "series":
            column = numpy.empty(sum(max(n, 1) for n in counts), dtype=object)
            column[:] = [name for name, n in zip(names, counts) for _ in range(max(n, 1))]
        elif key == "error":
            column = numpy.empty(sum(max(n, 1) for n in counts), dtype=object)
            column[:] = [None if n else reason for reason, n in zip(reasons, counts)
                         for _ in range(max(n, 1))]
        else:
            chunks = []
            for r, n in zip(results, counts):
                if n == 0:
                    chunks.append(numpy.full(1, _EMPTY_ROW.get(dtype.kind, None), dtype=dtype))
                    continue
                table = r.columns["final"]
                if key in _SURROGATE_COLUMNS:
                    table = r.columns["surrogates"]["rows"] if "surrogates" in r.columns else {}
                if key in _BOOTSTRAP_COLUMNS:
                    table = r.columns["bootstrap"]["rows"] if "bootstrap" in r.columns else {}
                if key in _PERMUTATION_COLUMNS:
                    table = {key: numpy.full(n, _permutation_value(r.columns, key))}
                chunks.append(numpy.asarray(table[key], dtype=dtype) if key in table
                              else numpy.full(n, numpy.nan).astype(dtype))
            column = numpy.concatenate(chunks) if chunks else numpy.empty(0, dtype=dtype)
        parts[key] = column.astype(dtype, copy=False)
    return _with_units(pandas.DataFrame(parts))


def _ensemble(series, what):
    """A sequence, or a list of sequences (an ensemble), as a list."""
    if isinstance(series, (str, bytes)) or not hasattr(series, "__iter__"):
        raise TypeError("%s must be a sequence of states or a list of them, not %s"
                        % (what, type(series).__name__))
    series = list(series) if not _is_categorical(series) else [series]
    if series and all(hasattr(s, "__iter__") and not isinstance(s, (str, bytes))
                      for s in series):
        return series
    return [series]


def _coupled(pairs):
    """The members (target, source, given) as state numbers, each variable
    coded by value over all members (as pooled=True codes states)."""
    import numpy
    names = [name for name, _ in pairs]
    lists = {name: (_ensemble(v, name) if v is not None else None) for name, v in pairs}
    count = len(lists[names[0]])
    for name in names:
        if lists[name] is not None and len(lists[name]) != count:
            raise ValueError("%s holds %d series and %s %d" % (names[0], count, name,
                                                               len(lists[name])))
    coded = {}
    for name in names:
        if lists[name] is None:
            coded[name] = [None] * count
            continue
        index, firsts, counts, out = {}, [], [], []
        for k, values in enumerate(lists[name]):
            values = list(values) if _is_categorical(values) else _plain(values)
            try:
                out.append(numpy.asarray(_mirvo._states(values, False, index, firsts, counts),
                                         dtype=numpy.uint32))
            except (TypeError, ValueError) as e:
                raise type(e)("%s, series %d: %s" % (name, k, e)) from None
        coded[name] = out
    result = []
    for k in range(count):
        lengths = {name: len(coded[name][k]) for name in names if coded[name][k] is not None}
        if len(set(lengths.values())) > 1:
            raise ValueError("series %d: %s differ in length (%s)" % (
                k, " and ".join(lengths), ", ".join("%d" % n for n in lengths.values())))
        result.append(tuple(coded[name][k] for name in names))
    return result


def transfer_entropy(source, target, k=1, given=None, shuffle=None, keep=None, seed=None,
                     threads=None):
    """The transfer entropy TE(source -> target) = I(Y_{t+1}; X_t | Y_t^(k))
    in bits (Schreiber 2000), conditional on W_t as well with given=, as
    the program's -te: source, target (and given) are sequences of states
    of one length (states by value, as analyze codes them), or lists of
    them, an ensemble whose counts are pooled (no window crosses from one
    series to the next).

    Returns a Record: k, N (observations), TE, G = 2 N TE ln 2, df =
    (K_Y - 1)(K_X - 1) K_Y^k (times K_W), p and log10_p (the chi-square
    tail of G), sparse (fewer than 5 observations a cell of the table),
    and with shuffle=B the surrogate test: B sources drawn keeping their own
    counts of every (keep + 1)-pattern (keep=1 by default; 0 a permutation),
    p_surrogate = (1 + those whose TE is at least the series') / (B + 1),
    q025_TE and q975_TE, from the seed (default 1) on `threads` threads."""
    k = _integer("k", k)
    if k < 1:
        raise ValueError("k must be at least 1, not %d" % k)
    B = 0 if shuffle is None else _integer("shuffle", shuffle)
    if B < 0:
        raise ValueError("shuffle must be at least 1, not %d" % B)
    keep = 1 if keep is None else _integer("keep", keep)
    seed = 1 if seed is None else _integer("seed", seed)
    threads = (os.cpu_count() or 1) if threads is None else _integer("threads", threads)
    members = _coupled([("target", target), ("source", source), ("given", given)])
    d = _mirvo._transfer_entropy(members, k, B, keep, seed, threads)
    record = {key: (value[0].item() if hasattr(value, "__len__") else value)
              for key, value in d.items()}
    for key in ("p_surrogate", "q025_TE", "q975_TE"):
        if B == 0:
            record[key] = None
    return Record(record)


def mutual_information(x, y, lags=0):
    """The lagged mutual information I(X_t; Y_{t+lag}) in bits for lag = 0 ..
    lags, as the program's -mi: a pandas DataFrame of lag, N (pairs), MI,
    G = 2 N MI ln 2, df = (K_X - 1)(K_Y - 1), p and log10_p. x and y are
    sequences of one length, or lists of them (an ensemble, pooled)."""
    import pandas
    lags = _integer("lags", lags)
    if lags < 0:
        raise ValueError("lags must be at least 0, not %d" % lags)
    members = _coupled([("y", y), ("x", x), ("given", None)])
    return _with_units(pandas.DataFrame(_mirvo._mutual_information(members, lags)))


class PatternCounts:
    """The pattern counts of lengths C = 1 .. c of one or more series, in a
    form that adds: counts of parts (the partitions of many series, or the
    chunks of one long series) added with + and finalised give the final
    rows of one analysis of the whole, as the program's -pool run of the
    same series gives them where that run is in double (several segments,
    more than 2700 codes or more than 52 states).

    The counts are the engine's, in flat arrays: per length, each distinct
    pattern's key (its prefix of one code less and its last state), count,
    whether its doubled form occurs and where it first occurs (part,
    offset), with no Python object per pattern. Adding two is one merge of
    each length in C++; pickling gives a compact byte string (a few bytes a
    pattern). Beside them: `states`, the value of each state number (states
    are keyed by value as analyze_many(pooled=True) codes them: 1 and 1.0
    one state; a file's by their text), `segments`, the codes of each
    segment by its key (no pattern spans two), and `errors`, the series left
    out under errors="skip", by name, with the reason.
    """

    def __init__(self, c):
        self.c = _integer("c", c)
        if self.c < 1:
            raise ValueError("c must be at least 1, not %d" % self.c)
        self._counts = _mirvo._Counts(self.c)
        self.states = []
        self.segments = {}
        self.errors = {}

    @classmethod
    def of(cls, series, c, part=0, errors="raise", **options):
        """The counts of `series` as part number `part` of the whole: one
        sequence, or a dict or list of them (each a segment of its own), or
        a path (a file read by the program's readers as analyze reads it:
        mode "letters" or "tokens", column=, missing=, na=, ordinal=,
        bins=, max_length= and the rest as there). First windows are
        (part, offset), the offset counted over the segments of the part
        one after the other, as a pooled run reads them. States are keyed
        by value (1 and 1.0 are one), a file's by their text; missing values
        are refused, or dropped with missing="skip".

        errors="raise" (the default) raises the first series' error, its
        name in the message; errors="skip" leaves a series that fails out
        and keeps its name and message in `errors`. An empty series is a
        segment of 0 codes."""
        counts = cls(c)
        part = _integer("part", part)
        if errors not in ("raise", "skip"):
            raise ValueError("errors must be 'raise' or 'skip', not %r" % (errors,))
        if isinstance(series, os.PathLike):
            inputs = [(0, series)]
        else:
            # Many segments: a dict, or a list whose elements are sequences.
            many = isinstance(series, Mapping) or (
                isinstance(series, (list, tuple)) and len(series) > 0
                and not isinstance(series[0], (str, bytes)) and hasattr(series[0], "__iter__"))
            inputs = _many_inputs(series, None, None) if many else [(0, series)]
        total, offset = _Sum(), 0
        for name, data in inputs:
            piece = cls._of_one(name, data, counts.c, part, offset, errors, options,
                                named=len(inputs) > 1 or isinstance(series, Mapping))
            offset += sum(piece.segments.values())
            total.add(piece)
        return total.total(counts.c)

    @classmethod
    def _of_one(cls, name, data, c, part, offset, errors, options, named=True):
        """The counts of one series as part `part` from `offset` on, its
        segment keyed (part, name); under errors="skip" a failure is empty
        counts that keep the message under the name."""
        try:
            piece, codes = cls._count_one(data, c, part, offset, -1, options)
        except (Error, ValueError, TypeError, OSError) as e:
            if errors == "skip":
                piece = cls(c)
                piece.errors = {name: str(e)}
                return piece
            if not named:
                raise
            raise type(e)("series %r: %s" % (name, e)) from None
        piece.segments = {(part, name): codes}
        return piece

    @classmethod
    def of_chunk(cls, values, own, c, part, segment, **options):
        """The counts of the windows that start in values[:own] of a chunk
        of a long series: `values` runs on past them by the chunk's overlap,
        at least 2c - 1 codes (c - 1 for the counts, 2c - 1 for the doubled
        marks), or to the end of the series. `segment` names the series,
        so that its chunks add up to one segment; `part` orders the chunks.
        Counted in the engine, which reads only the chunk."""
        own = _integer("own", own)
        if own < 0:
            raise ValueError("own must be at least 0, not %d" % own)
        counts, codes = cls._count_one(values, _integer("c", c), _integer("part", part), 0, own,
                                       options)
        counts.segments = {segment: codes}
        return counts

    @classmethod
    def _count_one(cls, data, c, part, offset, own, options):
        """The counts of one series (a path, a text or a sequence) read as
        analyze reads it, and the codes it counted."""
        options = dict(options)
        mode = options.pop("mode", "letters")
        if mode not in ("letters", "tokens"):
            raise ValueError("pattern counts read 'letters' or 'tokens', not %r" % (mode,))
        column = options.pop("column", None)
        for keyword in ("p", "patterns", "pool_singles", "progress"):
            if options.pop(keyword, None) not in (None, False):
                raise TypeError("pattern counts take no %s=" % keyword)
        if not isinstance(data, (os.PathLike, str, bytes, bytearray, memoryview)) and not (
                _is_frame(data) or _is_categorical(data)):
            data = list(_plain(data))
        shape, inference, _ = _options(mode, None, False, False, c=c, **options)
        measured = options.get("ordinal") is not None or options.get("bins") is not None
        raw, name, values, _, labelled, _ = _series_bytes(data, column, mode, measured,
                                                          options.get("missing"), shape)
        got = _mirvo._count(dict(shape, **inference), raw, name, c, part, offset, own)
        if got["status"] != 0:
            _raise_program(got["err"].decode("utf-8", "replace"))
        names = [n.decode("utf-8", "surrogateescape") for n in got["states"]]
        if values is not None:
            # A sequence's states as letters, by first appearance.
            states = [values[_LETTERS.index(n.encode())] for n in names]
        elif labelled is not None:
            states = [labelled.get(n, n) for n in names]
        else:
            states = names
        counts = cls(c)
        counts._counts = got["counts"]
        counts.states = states
        return counts, int(sum(got["segments"]))

    def __add__(self, other):
        if not isinstance(other, PatternCounts):
            return NotImplemented
        if other.c != self.c:
            raise ValueError("counts of c = %d and c = %d do not add" % (self.c, other.c))
        total = PatternCounts(self.c)
        # The sum numbers self's states as self does and other's new ones
        # after them, by value.
        index = {v: k for k, v in enumerate(self.states)}
        total.states = list(self.states)
        numbers = []
        for v in other.states:
            k = index.get(v)
            if k is None:
                k = index[v] = len(total.states)
                total.states.append(v)
            numbers.append(k)
        total._counts = self._counts.add(other._counts, numbers, len(total.states))
        total.segments = dict(self.segments)
        for key, n in other.segments.items():
            total.segments[key] = total.segments.get(key, 0) + n
        total.errors = _joined_errors(self.errors, other.errors)
        return total

    __radd__ = lambda self, other: self if other == 0 else NotImplemented

    def __getstate__(self):
        return {"c": self.c, "counts": self._counts.to_bytes(), "states": self.states,
                "segments": self.segments, "errors": self.errors}

    def __setstate__(self, state):
        self.c = state["c"]
        self._counts = _mirvo._Counts.from_bytes(state["counts"])
        self.states = state["states"]
        self.segments = state["segments"]
        self.errors = state["errors"]

    def patterns(self):
        """How many distinct patterns are held, over all lengths."""
        return self._counts.patterns()

    @property
    def tables(self):
        """For inspection (a Python object per pattern): per length C - 1,
        {tuple of state values: [count, doubled, (part, offset)]}."""
        out = []
        for C in range(1, self.c + 1):
            t = self._counts.table(C)
            rows = {}
            for key, n, d, p, o in zip(t["states"].tolist(), t["count"].tolist(),
                                       t["doubled"].tolist(), t["part"].tolist(),
                                       t["offset"].tolist()):
                rows[tuple(self.states[s] for s in key)] = [n, bool(d), (p, o)]
            out.append(rows)
        return out

    def finalize(self):
        """The final rows as a pandas DataFrame (the columns of analyze's
        final table, C = 1 .. c, as far as any segment has a window),
        computed by the library's statistics from the counts. With series
        left out under errors="skip", attrs["errors"] names them."""
        import numpy
        import pandas
        lengths = [n for n in self.segments.values() if n > 0]
        final = self._counts.final(lengths)["final"]
        schema = many_schema()
        frame = _with_units(pandas.DataFrame({k: numpy.asarray(final[k], dtype=schema[k])
                                              for k in _FINAL_COLUMNS}))
        if self.errors:
            frame.attrs["errors"] = dict(self.errors)
        return frame


def _joined_errors(a, b):
    """The failed series of two counts: a name that fails in both keeps
    each message, the later one under (name, 2), (name, 3), ..."""
    joined = dict(a)
    for name, message in b.items():
        key, k = name, 2
        while key in joined:
            key, k = (name, k), k + 1
        joined[key] = message
    return joined


class _Sum:
    """Counts added as they come, as a binary counter adds: a stack of sums
    of 1, 2, 4, ... pieces, the top two merged whenever they sum as many.
    Each pattern is merged about log2(pieces) times, as in a tree, and the
    pieces alive at once hold little more than the sum does (not every
    piece kept until the end)."""

    def __init__(self):
        self._stack = []  # (pieces summed, counts)

    def add(self, counts):
        self._stack.append((1, counts))
        while len(self._stack) > 1 and self._stack[-1][0] >= self._stack[-2][0]:
            (n, top), (m, below) = self._stack.pop(), self._stack.pop()
            self._stack.append((n + m, below + top))

    def total(self, c):
        out = None
        while self._stack:
            _, counts = self._stack.pop()
            out = counts if out is None else counts + out
        return out if out is not None else PatternCounts(c)


def _add_all(pieces, c=1):
    """The sum of many counts (in order), added as _Sum adds them."""
    total = _Sum()
    for piece in pieces:
        total.add(piece)
    return total.total(c)


def _raise_program(err):
    """Raises the error of the program's message `err`, as analyze does."""
    message = _program_message(err)
    # What the machine refused is no fault of the arguments.
    if message.startswith("malloc out memory") or message.startswith("Malloc out memory"):
        raise MemoryError(message)
    if message.startswith("System error in Main") or message.startswith("Internal error in Main"):
        raise RuntimeError(message)
    raise Error(message)


def _program_message(err):
    """The program's error lines without their lead, or its whole text."""
    return "; ".join(line[len("MIRVO error: "):].strip() for line in err.splitlines()
                     if line.startswith("MIRVO error: ")) or err.strip()


def _with_units(frame):
    """`frame` with attrs["units"]: the unit of every column that has a
    known one (a column of no known unit is left out, not guessed)."""
    frame.attrs["units"] = {k: _UNITS.get(k, "") for k in frame.columns
                            if k in _UNITS or k in _UNITLESS}
    return frame


def _value(v):
    """A number of a column as the document has it: NaN is null."""
    v = v.item() if hasattr(v, "item") else v
    return None if isinstance(v, float) and math.isnan(v) else v


def _rows(columns, keys=None):
    """The rows of a dict of equally long columns, as Records."""
    keys = list(columns) if keys is None else keys
    n = len(columns[keys[0]]) if keys else 0
    lists = [columns[k].tolist() if hasattr(columns[k], "tolist") else list(columns[k])
             for k in keys]
    return [_record([(k, _value(col[i])) for k, col in zip(keys, lists)]) for i in range(n)]


def _document(r, name):
    """The JSON document of the run (mirvo FILE -json), from the records the
    extension returns: the same keys and numbers, built without text."""
    doc = Record(file=os.fsdecode(name))
    if "missing" in r:
        # What na= and missing="split" made of the series, as the program's.
        doc["missing"], doc["segments"] = r["missing"], r["segments"]
    doc.update(N=r["N"], K=r["K"], c=r["c"], p=r["p"])
    if r["aggregated"]:
        n = r["n_lines"]
        doc["aggregation"] = Record(
            lines=[Record(text=t, code=c, count=k, frequency=k / n) for t, c, k in r["lines"]],
            H_ks=r["H_ks"])
    else:
        doc["aggregation"] = None
    if r["tokens"]:
        tokens = []
        for raw, code, count in r["tokens"]:
            try:
                tokens.append(Record(token=raw.decode("utf-8"), code=code, count=count))
            except UnicodeDecodeError:
                tokens.append(Record(token=raw.decode("utf-8", "replace"), bytes=raw.hex(),
                                     code=code, count=count))
        doc["tokens"] = tokens
    doc["partial"] = [Record(C=t["C"], patterns=_rows(t, _PARTIAL_COLUMNS))
                      for t in r["partial"]]
    doc["final"] = _rows(r["final"])
    for key in ("lempel_ziv", "permutation_entropy"):
        if key in r:
            doc[key] = None if r[key] is None else Record(
                {k: Record(v) if isinstance(v, dict) else v for k, v in r[key].items()})
    if "markov_order" in r:
        m = dict(r["markov_order"])
        m["orders"] = _rows(m["orders"])
        for row in m["orders"]:
            row["parameters"] = int(row["parameters"])
            if row["df"] is not None:
                row["df"] = int(row["df"])
        m["chosen"] = Record(m["chosen"])
        doc["markov_order"] = Record(m)
    if "surrogates" in r:
        t = dict(r["surrogates"])
        t["rows"] = _rows(t["rows"])
        if t.get("familywise") is not None:
            t["familywise"] = Record(t["familywise"])
        doc["surrogates"] = Record(t)
    if "bootstrap" in r:
        t = dict(r["bootstrap"])
        t["rows"] = _rows(t["rows"])
        doc["bootstrap"] = Record(t)
    return doc


def _flag(name, value):
    if not isinstance(value, bool):
        raise TypeError("%s must be True or False, not %s" % (name, type(value).__name__))
    return value


def _integer(name, value):
    if isinstance(value, bool):
        raise TypeError("%s must be an integer, not bool" % name)
    try:
        return int(value.__index__())
    except (AttributeError, TypeError):
        raise TypeError("%s must be an integer, not %s" % (name, type(value).__name__)) from None


def _record(pairs):
    r = Record(pairs)
    # "p" is a probability in a row, the tables' limit in the document.
    row = "C" in r or "k" in r
    for key, value in r.items():
        if key in _FLOAT_KEYS and type(value) is int and (row or key != "p"):
            r[key] = float(value)
    return r


def _is_categorical(data):
    return type(data).__name__ == "Series" and str(getattr(data, "dtype", "")) == "category"


def _is_frame(data):
    return type(data).__name__ == "DataFrame" and hasattr(data, "columns")


def _plain(data):
    """A pandas Series as its values (a Categorical's codes stay its
    categories), anything else as it is."""
    if type(data).__name__ == "Series" and hasattr(data, "to_numpy"):
        return data.to_numpy()
    return data


def _state_names(firsts, where):
    """The text of each state (its first value: a str as it is, bytes as
    UTF-8, anything else as str() writes it), which must tell the states
    apart: two distinct values written alike (1 and '1') are an error, not
    one state. where(k) says where state k first stands, for the message."""
    names = [v.decode("utf-8", "surrogateescape") if isinstance(v, bytes) else str(v)
             for v in firsts]
    if len(set(names)) < len(names):
        seen = {}
        for k, label in enumerate(names):
            if label in seen:
                raise ValueError("%s and %s, %r and %r, are two states written alike (%r): give "
                                 "them names of their own" % (where(seen[label]), where(k),
                                                              firsts[seen[label]], firsts[k],
                                                              label))
            seen[label] = k
    return names


def _labels(data, skip_missing):
    """The values of a sequence of more states than letters as the lines of a
    token file: equal values (1, 1.0, True) are one state, named as written
    first; a label the program would split or refuse is an error here. A
    dropped missing value leaves its line empty, so that line i is still
    element i in the program's messages."""
    import numpy
    firsts, counts = [], []
    codes = _mirvo._states(data, skip_missing, {}, firsts, counts)

    def where(k):
        return "element %d of data" % (int(numpy.argmax(codes == k)) + 1)
    names = _state_names(firsts, where)
    for k, label in enumerate(names):
        if not label or any(ch.isspace() or ch == "," for ch in label) or label.startswith("#"):
            raise ValueError("%s, %r, cannot be a label of more states than letters (no white "
                             "space, comma or leading '#')" % (where(k), label))
    lines = numpy.array(names + [""], dtype=object)[codes]  # -1: the empty line
    return (("\n".join(lines) + "\n").encode("utf-8", "surrogateescape"),
            dict(zip(names, firsts)))


def _pooled_table(inputs, skip_missing, failed=None):
    """The table of many series that the program's -by and -pool read
    (columns series and state), and (state name -> value, codes each series
    kept). The states are coded over all series by value, as analyze codes
    one sequence (1 and 1.0 one state, 'a' and 'a ' two), and named by a
    letter where there are no more than letters, else by their text (which
    must tell them apart), quoted, so that the table's reader takes every
    name as it is. With `failed` (a dict) a series that cannot be coded is
    left out, its message kept there under its name."""
    import numpy
    index, firsts, counts, codes, coded = {}, [], [], [], []
    for name, values in inputs:
        values = list(values) if _is_categorical(values) else _plain(values)
        try:
            if failed is not None:
                # Coded apart first, so that a failure leaves no state behind.
                _mirvo._states(values, skip_missing, dict(index), list(firsts), list(counts))
            codes.append(_mirvo._states(values, skip_missing, index, firsts, counts))
            coded.append(name)
        except (TypeError, ValueError) as e:
            if failed is not None:
                failed[name] = str(e)
                continue
            raise type(e)("series %r: %s" % (name, e)) from None
    kept = [c[c >= 0] for c in codes]
    if len(firsts) <= len(_LETTERS):
        names = [chr(ch) for ch in _LETTERS[:len(firsts)]]
    else:
        def where(k):
            s = next(s for s, c in enumerate(kept) if (c == k).any())
            return "series %r, element %d" % (coded[s], int(numpy.argmax(codes[s] == k)) + 1)
        names = _state_names(firsts, where)
        for k, label in enumerate(names):
            if not label:
                raise ValueError("%s is the empty text, which names no state" % where(k))
    quoted = numpy.array(['"%s"' % n.replace('"', '""') for n in names], dtype=object)
    rows = ["series,state"]
    for s, c in enumerate(kept):
        prefix = "%d," % s
        rows.extend(prefix + q for q in quoted[c])
    table = ("\n".join(rows) + "\n").encode("utf-8", "surrogateescape")
    return table, dict(zip(names, firsts)), [len(c) for c in kept]


def _numbers(items):
    """The file of a sequence of measured values, one per line (so that a
    message's line is the element, from 1), each as the shortest text that
    reads back as the same double; a missing value (None, pd.NA, NaT, any
    NaN) is written nan, which the program refuses or drops as it does
    NaN."""
    out = []
    for i, v in enumerate(items):
        try:
            out.append(repr(float(v)))
        except (TypeError, ValueError):
            if _mirvo._missing(v):
                out.append("nan")
                continue
            raise TypeError("with ordinal or bins each element of data is a number, not %s "
                            "(element %d)" % (type(v).__name__, i + 1)) from None
    return "\n".join(out).encode("ascii")


def _lines(items):
    """The aggregated file of a sequence of lines, one per element."""
    for i, v in enumerate(items):
        if not isinstance(v, str):
            raise TypeError("with mode 'ragged' or 'even' each element of data is a str (one "
                            "line), not %s (element %d)" % (type(v).__name__, i + 1))
        if not v or v.split() != [v]:
            raise ValueError("element %d of data is %r: a line is one word of letters" % (i + 1, v))
    return "\n".join(items).encode("utf-8")


# The unit of every column of the frames: entropies in nats (natural
# logarithms) or bits (base 2), lengths and orders in codes, and "" for
# counts, probabilities and test statistics, which have none. The result
# columns' come from the extension's table; the document's other keys
# (the states' table, the aggregation) are named here.
_UNITS = {c["name"]: c["unit"] for c in _mirvo._columns if c["unit"]}
_UNITLESS = frozenset(
    [c["name"] for c in _mirvo._columns if not c["unit"]]
    + "state code frequency bytes".split())

# The statistics that are real numbers: a whole value (E = 0 at C = 1)
# stays a float, so that a table of results has one dtype per column.
_FLOAT_KEYS = frozenset(
    [c["name"] for c in _mirvo._columns if c["type"] in ("stat", "real")]
    + "frequency H_ks normalized H".split())


def _codes(document, records):
    """state -> Record(code, count[, frequency]) from the document's tables,
    or, for letters, which are their own codes, as the engine counted them."""
    if document.aggregation is not None:
        return {line.text: Record(code=line.code, count=line.count, frequency=line.frequency)
                for line in document.aggregation.lines}
    if "tokens" in document:
        # A token that is not UTF-8 is keyed by its bytes.
        return {(bytes.fromhex(t.bytes) if "bytes" in t else t.token):
                Record(code=t.code, count=t.count) for t in document.tokens}
    return {ch: Record(code=ch, count=n) for ch, n in records["letters"]}

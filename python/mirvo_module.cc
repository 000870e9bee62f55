// The compiled half of the Python package: the run of the library entry
// with its results as numpy columns, stoppable by Ctrl-C, and the coding of
// a sequence of values into letters without a Python loop. Everything else (arguments, the document, errors)
// is Python, in mirvo/__init__.py.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <limits>
#include <numeric>
#include <optional>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mirvo/version.h"
#include "report/result_columns.h"
#include "run/library.h"
#include "run/option_rules.h"
#include "run/option_table.h"

namespace py = pybind11;

namespace {

// How often a running analysis looks for a pending signal.
constexpr auto kSignalPoll = std::chrono::milliseconds(50);
// The states a letters series can hold.
constexpr size_t kMaxStates = 52;
// Integer arrays whose values lie within this span are encoded through a
// table of one byte per value (at most 1 MiB).
constexpr uint64_t kDenseSpan = uint64_t{1} << 20;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A stored statistic as the number the program's CSV and JSON give: a float
// of a series of up to 2700 codes in its shortest decimal form (read back
// as a double), a double as it is; NaN for none.
double Stat(double v, bool wide) {
  if (wide || !std::isfinite(v)) return v;
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(v)).ptr;
  double back = 0;
  std::from_chars(text, end, back);
  return back;
}

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

template <typename T>
py::array_t<T> Column(const std::vector<T>& values) {
  py::array_t<T> a(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}

// The numpy columns of one result table, as result_columns.h lists them,
// filled row by row (one run's rows or many runs' one after the other):
// float64 for every real number (NaN for none), int64 for counts, bool.
// Text columns are the caller's, handed to Into.
class TableColumns {
 public:
  explicit TableColumns(mirvo::ResultTable table)
      : columns_(mirvo::ColumnsOf(table, mirvo::kInNumpy)), values_(columns_.size()) {}

  void Add(const mirvo::ColumnRow& row) {
    for (size_t i = 0; i < columns_.size(); ++i) {
      const mirvo::ResultColumn& c = *columns_[i];
      if (c.type == mirvo::ColumnType::kText) continue;
      const mirvo::ColumnValue value = c.value(row);
      values_[i].push_back(!value.v                                ? kNone
                           : c.type == mirvo::ColumnType::kStat ? Stat(*value.v, value.wide)
                                                                  : *value.v);
    }
  }

  // The columns into `d` in the table's order; a text column is texts[its name].
  void Into(py::dict& d, const py::dict& texts = py::dict()) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
      const mirvo::ResultColumn& c = *columns_[i];
      const py::str name(std::string(c.name));
      const std::vector<double>& v = values_[i];
      switch (c.type) {
        case mirvo::ColumnType::kText: d[name] = texts[name]; break;
        case mirvo::ColumnType::kCount:
          d[name] = Column(std::vector<int64_t>(v.begin(), v.end()));
          break;
        case mirvo::ColumnType::kBool:
          d[name] = Column(std::vector<uint8_t>(v.begin(), v.end())).attr("astype")("bool");
          break;
        case mirvo::ColumnType::kStat:
        case mirvo::ColumnType::kReal:
        case mirvo::ColumnType::kWhole: d[name] = Column(v); break;
      }
    }
  }

 private:
  std::vector<const mirvo::ResultColumn*> columns_;
  std::vector<std::vector<double>> values_;
};

// The columns of final tables, with the extended ones of -x.
struct FinalColumns {
  TableColumns final{mirvo::ResultTable::kFinal};
  TableColumns extended{mirvo::ResultTable::kExtended};

  void Append(const mirvo::LibraryRecords& r) {
    for (const mirvo::FinalStatsRecord& f : r.finals) {
      mirvo::ColumnRow row;
      row.final = &f;
      final.Add(row);
    }
    for (const mirvo::ExtendedStatsRecord& x : r.extended) {
      mirvo::ColumnRow row;
      row.extended = &x;
      extended.Add(row);
    }
  }

  py::dict ToDict(bool withExtended) const {
    py::dict d;
    final.Into(d);
    if (withExtended) extended.Into(d);
    return d;
  }
};

// The columns of surrogate tests; NaN where too many surrogates ran to
// keep their values.
struct SurrogateColumns {
  TableColumns rows{mirvo::ResultTable::kSurrogate};

  void Append(const mirvo::SurrogateTests& t) {
    for (const mirvo::SurrogateRow& s : t.rows) {
      mirvo::ColumnRow row;
      row.surrogate = &s;
      rows.Add(row);
    }
  }

  py::dict ToDict() const {
    py::dict d;
    rows.Into(d);
    return d;
  }
};

// The column table itself, for the package to name its columns, dtypes
// and units from: one dict per column.
py::list ColumnsToPython() {
  py::list columns;
  for (const mirvo::ResultColumn& c : mirvo::ResultColumns()) {
    py::dict d;
    d["name"] = std::string(c.name);
    d["unit"] = std::string(c.unit);
    d["type"] = std::string(mirvo::TypeName(c.type));
    d["dtype"] = std::string(mirvo::NumpyDtype(c.type));
    d["table"] = std::string(mirvo::TableName(c.table));
    d["option"] = std::string(c.option);
    d["csv"] = (c.where & mirvo::kInCsv) != 0;
    d["json"] = (c.where & mirvo::kInJson) != 0;
    d["numpy"] = (c.where & mirvo::kInNumpy) != 0;
    columns.append(d);
  }
  return columns;
}

// -ordinal's permutation entropies as a dict.
py::dict PermutationToPython(const mirvo::PermutationEntropy& p) {
  py::dict pe;
  pe["m"] = p.m;
  pe["delay"] = p.delay;
  pe["unseen"] = p.unseen;
  pe["forbidden"] = p.forbidden ? py::object(py::int_(*p.forbidden)) : py::object(py::none());
  pe["H"] = p.H;
  pe["normalized"] = p.normalized;
  if (p.tiedWindows >= 0) {
    const auto entropy = [](const std::optional<mirvo::PatternEntropy>& e) -> py::object {
      if (!e) return py::none();
      py::dict out;
      out["H"] = e->H;
      out["normalized"] = e->normalized;
      return out;
    };
    pe["weighted"] = entropy(p.weighted);
    pe["amplitude_aware"] = entropy(p.amplitudeAware);
    pe["A"] = p.amplitudeWeight;
    pe["tied_windows"] = p.tiedWindows;
    pe["windows"] = p.windows;
  }
  return pe;
}

// -order's chains: the criteria per order and the orders chosen.
py::dict OrderToPython(const mirvo::MarkovOrderSelection& m) {
  TableColumns columns(mirvo::ResultTable::kOrder);
  for (const mirvo::MarkovOrderRow& o : m.rows) {
    mirvo::ColumnRow row;
    row.order = &o;
    columns.Add(row);
  }
  py::dict orders;
  columns.Into(orders);
  py::dict chosen;
  chosen["BIC"] = m.byBic;
  chosen["AIC"] = m.byAic;
  chosen["HQC"] = m.byHqc;
  chosen["likelihood_ratio"] = m.byLikelihoodRatio;
  py::dict order;
  order["skip"] = m.skip;
  order["observations"] = m.observations;
  order["requested"] = m.requested;
  order["orders"] = orders;
  order["parameter_count"] = m.count == mirvo::ParameterCount::kFull ? "full" : "observed";
  order["states"] = m.states;
  order["chosen"] = chosen;
  order["search_may_be_too_short"] = m.atLimit();
  if (!m.homogeneity.empty()) {
    py::list rows;
    for (const mirvo::HomogeneityRow& h : m.homogeneity) {
      py::dict row;
      row["k"] = h.k;
      row["G"] = h.G;
      row["df"] = h.df;
      row["p"] = h.p ? py::object(py::float_(*h.p)) : py::object(py::none());
      rows.append(row);
    }
    order["series"] = m.series;
    order["homogeneity"] = rows;
  }
  return order;
}

// -shuffle's tests: their settings, the family-wise p and the rows.
py::dict SurrogatesToPython(const mirvo::SurrogateTests& t) {
  SurrogateColumns rows;
  rows.Append(t);
  py::dict s;
  s["B"] = t.B;
  s["seed"] = t.seed;
  s["keep"] = t.keep;
  s["shuffled"] = t.values ? "values" : "codes";
  s["resolution"] = t.resolution();
  s["se_near_0_05"] = t.errorNear005();
  if (t.familywise) {
    py::dict fw;
    fw["p_Hs"] = t.familywise->pHs;
    fw["p_chi2"] = t.familywise->pChi2;
    s["familywise"] = fw;
  } else {
    s["familywise"] = py::none();
  }
  s["rows"] = rows.ToDict();
  return s;
}

py::dict BootstrapToPython(const mirvo::BootstrapLimits& t) {
  TableColumns rows{mirvo::ResultTable::kBootstrap};
  for (const mirvo::BootstrapRow& b : t.rows) {
    mirvo::ColumnRow row;
    row.bootstrap = &b;
    rows.Add(row);
  }
  py::dict s;
  s["B"] = t.B;
  s["seed"] = t.seed;
  s["keep"] = t.keep;
  s["interval"] = "bias-corrected percentile";
  s["level"] = 0.95;
  py::dict columns;
  rows.Into(columns);
  s["rows"] = columns;
  return s;
}

// The records of a run as Python objects: each table a dict of numpy
// columns (float64 for every real number, NaN where the document has null;
// int64 for counts), the rest dicts and lists.
py::dict RecordsToPython(const mirvo::LibraryRecords& r) {
  py::dict d;
  d["status"] = r.status;
  d["err"] = py::bytes(r.err);
  d["N"] = r.N;
  d["K"] = r.K;
  d["c"] = r.c;
  d["p"] = r.p;
  {
    FinalColumns columns;
    columns.Append(r);
    d["final"] = columns.ToDict(!r.extended.empty() || (r.finals.empty() && r.lempelZiv));
  }
  py::list partials;
  for (const mirvo::LibraryRecords::Partial& t : r.partials) {
    TableColumns columns(mirvo::ResultTable::kPartial);
    py::list text, rep;
    for (size_t j = 0; j < t.records.size(); ++j) {
      const mirvo::PatternNode& n = t.records[j];
      text.append(py::str(t.texts[j]));
      rep.append(py::str(std::string(1, n.rep)));
      mirvo::ColumnRow row;
      row.pattern = &n;
      row.shown = static_cast<int>(j) <= t.cellLimit;
      row.wide = t.wide;
      columns.Add(row);
    }
    py::dict table;
    table["C"] = t.C;
    py::dict texts;
    texts["text"] = text;
    texts["rep"] = rep;
    columns.Into(table, texts);
    partials.append(table);
  }
  d["partial"] = partials;
  py::list tokens;
  for (const mirvo::TokenState& t : r.tokens) {
    // Past the letters a state has no letter code: None, as JSON's null.
    tokens.append(py::make_tuple(py::bytes(t.token),
                                 t.code == 0 ? py::object(py::none()) : py::object(py::str(std::string(1, t.code))),
                                 t.count));
  }
  d["tokens"] = tokens;
  py::list letters;
  for (const auto& [ch, n] : r.letters) letters.append(py::make_tuple(std::string(1, ch), n));
  d["letters"] = letters;
  if (r.missing) {
    d["missing"] = *r.missing;
    d["segments"] = *r.segments;
  }
  d["aggregated"] = r.aggregated;
  py::list lines;
  for (const mirvo::LibraryRecords::Line& l : r.lines) {
    lines.append(py::make_tuple(py::str(l.text), std::string(1, l.code), l.count));
  }
  d["lines"] = lines;
  d["n_lines"] = r.nLines;
  d["H_ks"] = r.H_ks ? py::object(py::float_(Stat(*r.H_ks, false))) : py::object(py::none());
  if (r.lempelZiv) {
    if (r.lempelZiv->computed) {
      py::dict lz;
      lz["phrases"] = r.lempelZiv->phrases;
      lz["normalized"] = r.lempelZiv->normalized ? py::object(py::float_(*r.lempelZiv->normalized))
                                                 : py::object(py::none());
      d["lempel_ziv"] = lz;
    } else {
      d["lempel_ziv"] = py::none();
    }
  }
  if (r.permutation) d["permutation_entropy"] = PermutationToPython(*r.permutation);
  if (r.order) d["markov_order"] = OrderToPython(*r.order);
  if (r.surrogates) d["surrogates"] = SurrogatesToPython(*r.surrogates);
  if (r.bootstrap) d["bootstrap"] = BootstrapToPython(*r.bootstrap);
  return d;
}

// Runs `call` on a thread of its own, without the interpreter lock, and
// returns what it returns; meanwhile this thread takes the lock every
// kSignalPoll to run Python's signal handlers, and a KeyboardInterrupt (or
// any exception a handler raises) cancels the run through `token`, waits
// for it and is raised.
//
// With `progress` (not None), `meter` is read at each poll and
// progress(stage, done, total) called when the reading changed; an
// exception it raises cancels the run as Ctrl-C does.
template <typename Result, typename Call>
Result RunPolling(Call call, mirvo::CancelToken* token, const py::object& progress = py::none(),
                  const mirvo::ProgressMeter* meter = nullptr) {
  Result result;
  bool interrupted = false;
  const bool watched = !progress.is_none() && meter != nullptr;
  {
    py::gil_scoped_release release;
    std::packaged_task<Result()> task(call);
    std::future<Result> done = task.get_future();
    std::thread worker(std::move(task));
    mirvo::ProgressMeter::Reading last;
    while (done.wait_for(kSignalPoll) != std::future_status::ready) {
      if (interrupted) continue;
      py::gil_scoped_acquire acquire;
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        token->Cancel();
        continue;
      }
      if (!watched) continue;
      const mirvo::ProgressMeter::Reading r = meter->Read();
      if (r.stage == nullptr || (r.stage == last.stage && r.done == last.done)) continue;
      last = r;
      if (PyObject_CallFunction(progress.ptr(), "sLL", r.stage, static_cast<long long>(r.done),
                                static_cast<long long>(r.total)) == nullptr) {
        interrupted = true;
        token->Cancel();
      }
    }
    worker.join();
    result = done.get();
    // The last reading, the work's end, is always told.
    if (watched && !interrupted) {
      const mirvo::ProgressMeter::Reading r = meter->Read();
      if (r.stage != nullptr && (r.stage != last.stage || r.done != last.done)) {
        py::gil_scoped_acquire acquire;
        if (PyObject_CallFunction(progress.ptr(), "sLL", r.stage, static_cast<long long>(r.done),
                                  static_cast<long long>(r.total)) == nullptr) {
          interrupted = true;
        }
      }
    }
  }
  if (interrupted) throw py::error_already_set();
  return result;
}

// What the engine refuses of a call's options: mirvo.Error, a ValueError.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The name of a Python object's type, for messages.
std::string TypeName(const py::handle& v) { return Py_TYPE(v.ptr())->tp_name; }

// An integer keyword's value as the text its option reads; TypeError for
// anything but an integer (numpy's included, bool not).
std::string IntegerText(const std::string& keyword, const py::handle& v) {
  if (PyBool_Check(v.ptr())) throw py::type_error(keyword + " must be an integer, not bool");
  PyObject* index = PyNumber_Index(v.ptr());
  if (index == nullptr) {
    PyErr_Clear();
    throw py::type_error(keyword + " must be an integer, not " + TypeName(v));
  }
  const py::object owned = py::reinterpret_steal<py::object>(index);
  return py::str(owned);
}

// What a keyword's value must be, for the message that refuses one.
std::string Expected(const mirvo::OptionEntry& entry) {
  switch (entry.kind) {
    case mirvo::OptionKind::kCount:
      return "from " + std::to_string(entry.least) + " to " + std::to_string(entry.most);
    case mirvo::OptionKind::kSeed:
      return "from 0 to 18446744073709551615";
    case mirvo::OptionKind::kWord:
      if (!entry.third.empty()) {
        return "'" + std::string(entry.otherwise) + "', '" + std::string(entry.word) + "' or '" +
               std::string(entry.third) + "'";
      }
      return "'" + std::string(entry.otherwise) + "' or '" + std::string(entry.word) + "'";
    case mirvo::OptionKind::kLabels:
      return "a str or a list of str, none empty";
    case mirvo::OptionKind::kWeight:
      return "from 0 to 1";
    default:
      return "valid";
  }
}

// The options of a module call: each keyword (its options table's name)
// set as the program's option would be, from the Python value; None
// leaves it unset. A value of the wrong type is a TypeError, one out of
// range or options that do not go together a ValueError, spelled as the
// module's keywords.
mirvo::RunOptions OptionsFromKeywords(const py::dict& keywords, const std::string& name) {
  mirvo::RunOptions options;
  options.dataFile = name;
  options.json = true;
  options.anyLength = true;
  options.keywords = true;
  for (const auto& [key, value] : keywords) {
    const std::string keyword = py::str(key);
    const mirvo::OptionEntry* entry = mirvo::FindKeyword(keyword);
    if (entry == nullptr) throw py::type_error("no option has the keyword " + keyword);
    if (value.is_none()) continue;
    std::string text;
    switch (entry->kind) {
      case mirvo::OptionKind::kFlag: {
        // Python's bool, or numpy's.
        const std::string type = TypeName(value);
        if (!PyBool_Check(value.ptr()) && type != "numpy.bool_" && type != "numpy.bool") {
          throw py::type_error(keyword + " must be True or False, not " + type);
        }
        if (!value.cast<bool>()) continue;
        break;
      }
      case mirvo::OptionKind::kLimit:
      case mirvo::OptionKind::kCount:
      case mirvo::OptionKind::kSeed:
        text = IntegerText(keyword, value);
        break;
      case mirvo::OptionKind::kWord:
        if (!py::isinstance<py::str>(value)) {
          throw py::type_error(keyword + " must be " + Expected(*entry) + ", not " +
                               TypeName(value));
        }
        text = py::str(value);
        break;
      case mirvo::OptionKind::kWeight: {
        if (PyBool_Check(value.ptr()) || !(PyFloat_Check(value.ptr()) || PyNumber_Check(value.ptr()))) {
          throw py::type_error(keyword + " must be a number, not " + TypeName(value));
        }
        const double weight = PyFloat_AsDouble(value.ptr());
        if (weight == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        char buffer[32];
        text.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, weight).ptr);
        break;
      }
      case mirvo::OptionKind::kLabels: {
        // A list keeps labels that hold commas whole.
        if (py::isinstance<py::str>(value)) {
          options.na.push_back(py::str(value));
        } else if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
          for (const py::handle& label : value) {
            if (!py::isinstance<py::str>(label)) {
              throw py::type_error(keyword + " must be a str or a list of str, not a list of " +
                                   TypeName(label));
            }
            options.na.push_back(py::str(label));
          }
        } else {
          throw py::type_error(keyword + " must be a str or a list of str, not " + TypeName(value));
        }
        for (const std::string& label : options.na) {
          if (label.empty()) throw Refused(keyword + " must be " + Expected(*entry) + ", not ''");
        }
        continue;
      }
      case mirvo::OptionKind::kText:
        if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
          text = py::str(value);
        } else if (py::isinstance<py::str>(value)) {
          text = py::str(value);
        } else {
          throw py::type_error(keyword + " must be a str or an int, not " + TypeName(value));
        }
        break;
    }
    if (!mirvo::SetOption(*entry, text, &options)) {
      throw Refused(keyword + " must be " + Expected(*entry) + ", not " +
                            std::string(py::repr(value)));
    }
  }
  if (const std::optional<mirvo::OptionProblem> problem = mirvo::ValidateOptions(options)) {
    std::string detail;
    throw Refused(problem->Message(mirvo::Spelling::kKeywords, options, &detail));
  }
  return options;
}

// The run's results as records (RecordsToPython); no report is written.
py::dict Records(const py::dict& keywords, const py::bytes& data, const py::bytes& name,
                 const py::object& progress) {
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  const std::string_view view(bytes, static_cast<size_t>(size));
  const mirvo::RunOptions options = OptionsFromKeywords(keywords, name);
  mirvo::CancelToken token;
  mirvo::ProgressMeter meter;
  const mirvo::LibraryRecords records = RunPolling<mirvo::LibraryRecords>(
      [&] {
        const mirvo::ScopedProgress watched(&meter);
        return mirvo::RunToRecords(options, view, &token);
      },
      &token, progress, &meter);
  return RecordsToPython(records);
}

// The options table as the module's keywords: (keyword, whether it shapes
// the series read, rather than what is inferred from it).
py::list OptionKeywords() {
  py::list out;
  for (const mirvo::OptionEntry& entry : mirvo::Options()) {
    if (!entry.keyword.empty()) out.append(py::make_tuple(entry.keyword, entry.shapes));
  }
  return out;
}

// Whether `v` is a missing value rather than a state: None, pandas' NA,
// and whatever does not equal itself (a NaN of any type: float, numpy,
// complex, Decimal; NaT). `na` is pandas.NA, or null where pandas is not
// loaded (then no value can be it).
bool IsMissing(PyObject* v, PyObject* na) {
  if (v == Py_None || (na != nullptr && v == na)) return true;
  if (PyUnicode_CheckExact(v) || PyLong_CheckExact(v) || PyBytes_CheckExact(v) || PyBool_Check(v)) {
    return false;
  }
  if (PyFloat_Check(v)) return std::isnan(PyFloat_AS_DOUBLE(v));
  if (PyComplex_Check(v)) {
    const Py_complex z = PyComplex_AsCComplex(v);
    return std::isnan(z.real) || std::isnan(z.imag);
  }
  PyObject* differs = PyObject_RichCompare(v, v, Py_NE);
  if (differs == nullptr) {
    // A signalling Decimal NaN refuses even this comparison.
    PyErr_Clear();
    PyObject* nan = PyObject_CallMethod(v, "is_nan", nullptr);
    if (nan == nullptr) {
      PyErr_Clear();
      return false;
    }
    const int truth = PyObject_IsTrue(nan);
    Py_DECREF(nan);
    if (truth < 0) PyErr_Clear();
    return truth == 1;
  }
  const int truth = PyObject_IsTrue(differs);
  Py_DECREF(differs);
  if (truth < 0) {
    // Neither true nor false: not a value this test can judge; hashing
    // decides whether it is a state.
    PyErr_Clear();
    return false;
  }
  return truth == 1;
}

// pandas.NA where pandas is loaded (no value can be it otherwise), as a
// borrowed reference kept alive by the module.
PyObject* PandasNA() {
  PyObject* pandas = PyImport_GetModule(py::str("pandas").ptr());
  if (pandas == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  PyObject* na = PyObject_GetAttrString(pandas, "NA");
  Py_DECREF(pandas);
  if (na == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  Py_DECREF(na);  // the module holds it
  return na;
}

[[noreturn]] void RefuseMissing(size_t i, const py::handle& v) {
  const std::string shown = PyFloat_Check(v.ptr()) ? "NaN" : py::repr(v).cast<std::string>();
  throw py::value_error("element " + std::to_string(i + 1) + " of data is " + shown +
                        ": a missing value is no state (fill it with one, such as 'missing', "
                        "first, or drop it with missing=\"skip\")");
}

// The states of a sequence in order of first appearance, as a dict's keys
// are (equal values, such as 1, 1.0 and True, are one state), each element
// handed to `take` as its state number, or as -1 for a missing value that
// `skipMissing` drops (otherwise it is refused, with its element).
// `index` maps each state's first value to its number; `firsts` and
// `counts` grow by one for each new state, which `fresh(i, value)` is told
// of first (it may refuse it).
template <typename Fresh, typename Take>
void CodeStates(const py::handle& values, bool skipMissing, const py::dict& index,
                py::list firsts, std::vector<int64_t>& counts, Fresh fresh, Take take) {
  PyObject* na = PandasNA();
  size_t i = 0;
  for (const py::handle item : values) {
    if (IsMissing(item.ptr(), na)) {
      if (!skipMissing) RefuseMissing(i, item);
      take(-1);
      ++i;
      continue;
    }
    PyObject* number = PyLong_FromSize_t(counts.size());
    PyObject* got = PyDict_SetDefault(index.ptr(), item.ptr(), number);
    Py_DECREF(number);
    if (got == nullptr) {
      if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        throw py::type_error("element " + std::to_string(i + 1) + " of data is not hashable: " +
                             std::string(Py_TYPE(item.ptr())->tp_name));
      }
      throw py::error_already_set();
    }
    const size_t state = PyLong_AsSize_t(got);
    if (state == counts.size()) {
      fresh(i, item);
      firsts.append(item);
      counts.push_back(0);
    }
    ++counts[state];
    take(static_cast<int64_t>(state));
    ++i;
  }
}

// The states of `values` in order of first appearance, each one letter:
// (codes, first value of each state, count of each state). Values are
// states as a dict's keys are: equal values (1, 1.0, True) are one state.
// A missing value (IsMissing) is refused, or dropped with `skipMissing`;
// a 53rd state is refused (ValueError with the element). A numpy array of
// integers or floats is read straight from its buffer.
py::tuple Encode(const py::object& values, bool skipMissing) {
  std::string codes;
  py::list firsts;
  std::vector<int64_t> counts;
  const auto tooMany = [&](size_t i, const py::handle& v) {
    throw py::value_error("Maximum number of distinct tokens exceeded:  Max = 52, token 53 is " +
                          py::repr(v).cast<std::string>() + " on line " + std::to_string(i + 1) +
                          ".");
  };
  if (py::isinstance<py::array>(values)) {
    const py::array array = values.cast<py::array>();
    const char kind = array.dtype().kind();
    if (array.ndim() == 1 && (kind == 'i' || kind == 'u' || kind == 'b' || kind == 'f')) {
      const bool isFloat = kind == 'f';
      // Contiguous copies where the array is strided (a column of a 2-D
      // array, a reversed view) or of another type: the loop reads
      // element i at data()[i].
      using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
      using Ints = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;
      const Doubles asDouble = isFloat ? Doubles(array) : Doubles();
      const Ints asInt = isFloat ? Ints() : Ints(array);
      const size_t n = static_cast<size_t>(array.shape(0));
      codes.reserve(n);
      // Equal numbers are one state; -0.0 is 0.0.
      std::unordered_map<double, size_t> byFloat;
      std::unordered_map<int64_t, size_t> byInt;
      const double* d = isFloat ? asDouble.data() : nullptr;
      const int64_t* k = isFloat ? nullptr : asInt.data();
      // A state first seen at element i (`shown` in the message if it is
      // one too many), and one element of a state.
      const auto newState = [&](size_t i, const py::object& shown) {
        if (counts.size() == kMaxStates) tooMany(i, shown);
        firsts.append(array[py::int_(i)]);
        counts.push_back(0);
      };
      const auto take = [&](size_t state) {
        ++counts[state];
        codes.push_back(kLetters[state]);
      };
      // Integers within a span of kDenseSpan take a table, not a hash map
      // (10^7 codes: about 0.25 s less): the states of such arrays are
      // small numbers, as a numpy array of codes holds them.
      if (!isFloat && n > 0) {
        const auto [low, high] = std::minmax_element(k, k + n);
        // Differences taken in unsigned arithmetic, exact for any two int64.
        const uint64_t base = static_cast<uint64_t>(*low);
        const uint64_t span = static_cast<uint64_t>(*high) - base;
        if (span < kDenseSpan) {
          std::vector<int8_t> stateOf(static_cast<size_t>(span) + 1, -1);
          for (size_t i = 0; i < n; ++i) {
            int8_t& slot = stateOf[static_cast<size_t>(static_cast<uint64_t>(k[i]) - base)];
            if (slot < 0) {
              slot = static_cast<int8_t>(counts.size());
              newState(i, array[py::int_(i)]);
            }
            take(static_cast<size_t>(slot));
          }
          return py::make_tuple(py::bytes(codes), firsts, counts);
        }
      }
      for (size_t i = 0; i < n; ++i) {
        size_t state;
        if (isFloat) {
          const double x = d[i];
          if (std::isnan(x)) {
            if (!skipMissing) RefuseMissing(i, py::float_(x));
            continue;
          }
          const auto [it, fresh] = byFloat.emplace(x == 0 ? 0.0 : x, byFloat.size());
          state = it->second;
          if (fresh) newState(i, py::float_(x));
        } else {
          const auto [it, fresh] = byInt.emplace(k[i], byInt.size());
          state = it->second;
          if (fresh) newState(i, array[py::int_(i)]);
        }
        take(state);
      }
      return py::make_tuple(py::bytes(codes), firsts, counts);
    }
  }
  // Any other sequence: its elements as the keys of a dict.
  CodeStates(
      values, skipMissing, py::dict(), firsts, counts,
      [&](size_t i, const py::handle& v) {
        if (counts.size() == kMaxStates) tooMany(i, v);
      },
      [&](int64_t state) {
        if (state >= 0) codes.push_back(kLetters[static_cast<size_t>(state)]);
      });
  return py::make_tuple(py::bytes(codes), firsts, counts);
}

// The state numbers of `values` (CodeStates, any number of states), -1 for
// a missing value dropped with `skipMissing`, as an int64 array. The states
// are numbered on from `index`, `firsts` and `counts`, which it extends: the
// series of one table called in turn share their states.
py::array_t<int64_t> States(const py::object& values, bool skipMissing, const py::dict& index,
                            py::list firsts, py::list counts) {
  std::vector<int64_t> known = counts.cast<std::vector<int64_t>>();
  std::vector<int64_t> codes;
  CodeStates(
      values, skipMissing, index, firsts, known, [](size_t, const py::handle&) {},
      [&](int64_t state) { codes.push_back(state); });
  for (size_t k = 0; k < known.size(); ++k) {
    if (k < counts.size()) {
      counts[k] = known[k];
    } else {
      counts.append(known[k]);
    }
  }
  return Column(codes);
}

// Many series, each a run of its options over its data, on
// `threads` threads without the interpreter lock: the final tables one
// after the other (rows[k] of them series k's), with the surrogate tests'
// columns where -shuffle ran, and per series its status and message.
py::dict Many(const py::list& keywords, const py::list& datas, int threads,
              const py::object& progress) {
  if (keywords.size() != datas.size()) throw py::value_error("one dict of options per series");
  std::vector<mirvo::RunOptions> options;
  options.reserve(keywords.size());
  for (const py::handle& k : keywords) {
    options.push_back(OptionsFromKeywords(py::reinterpret_borrow<py::dict>(k), "memory"));
  }
  std::vector<std::string_view> views;
  views.reserve(datas.size());
  for (const py::handle& data : datas) {
    char* bytes = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
    views.emplace_back(bytes, static_cast<size_t>(size));
  }
  std::vector<mirvo::LibraryRecords> results(views.size());
  mirvo::CancelToken token;
  mirvo::ProgressMeter meter;
  meter.Begin("series", static_cast<int64_t>(views.size()));
  RunPolling<int>(
      [&] {
        std::atomic<size_t> next{0};
        const auto work = [&] {
          for (size_t k = next++; k < views.size(); k = next++) {
            if (token.cancelled()) return;
            results[k] = mirvo::RunToRecords(options[k], views[k], &token);
            meter.Step();
          }
        };
        std::vector<std::thread> pool;
        const size_t n = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), views.size());
        for (size_t t = 1; t < n; ++t) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
        return 0;
      },
      &token, progress, &meter);
  FinalColumns final;
  std::vector<int64_t> rows, status;
  py::list errors;
  bool extended = false, shuffled = !results.empty();
  SurrogateColumns surrogates;
  for (const mirvo::LibraryRecords& r : results) {
    final.Append(r);
    rows.push_back(static_cast<int64_t>(r.finals.size()));
    status.push_back(r.status);
    errors.append(py::bytes(r.err));
    extended = extended || !r.extended.empty() || r.lempelZiv.has_value();
    if (!r.surrogates) {
      shuffled = false;
      continue;
    }
    surrogates.Append(*r.surrogates);
  }
  py::dict d;
  d["final"] = final.ToDict(extended);
  d["rows"] = Column(rows);
  d["status"] = Column(status);
  d["err"] = errors;
  if (shuffled) d["surrogates"] = surrogates.ToDict();
  return d;
}

// The pattern counts of one series read as analyze reads it: a dict of
// status, err, and where the read went well counts (a _Counts), states (the
// name of each state number, bytes), segments (the codes of each segment
// counted) and missing.
py::dict Count(const py::dict& keywords, const py::bytes& data, const py::bytes& name, int c,
               uint64_t part, uint64_t offset, int64_t own) {
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  const std::string_view view(bytes, static_cast<size_t>(size));
  if (c < 1) throw py::value_error("c must be at least 1, not " + std::to_string(c));
  const mirvo::RunOptions options = OptionsFromKeywords(keywords, name);
  mirvo::LibraryCounts counted;
  {
    py::gil_scoped_release release;
    counted = mirvo::CountOnMemory(options, view, c, {part, offset}, own);
  }
  py::dict d;
  d["status"] = counted.status;
  d["err"] = py::bytes(counted.err);
  if (counted.status != 0) return d;
  py::list states;
  for (const std::string& state : counted.states) states.append(py::bytes(state));
  d["states"] = states;
  d["segments"] = counted.segments;
  d["missing"] = counted.missing;
  d["counts"] = py::cast(std::move(counted.counts));
  return d;
}

// One length's patterns as numpy columns, ascending by key: the states of
// each (a row of C), its count, doubled mark and first window.
py::dict LengthTable(const mirvo::PatternCounts& counts, int C) {
  if (C < 1 || C > counts.c()) throw py::value_error("no length " + std::to_string(C));
  const size_t L = static_cast<size_t>(C) - 1;
  const mirvo::PatternCounts::Length& length = counts.lengths()[L];
  const size_t n = length.size();
  // Each pattern's states read back through its prefixes.
  py::array_t<uint32_t> table({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(C)});
  auto out = table.mutable_unchecked<2>();
  for (size_t i = 0; i < n; ++i) {
    size_t index = i;
    for (size_t k = L + 1; k-- > 0;) {
      const mirvo::PatternCounts::Length& level = counts.lengths()[k];
      out(static_cast<py::ssize_t>(i), static_cast<py::ssize_t>(k)) = level.last[index];
      index = level.parent[index];
    }
  }
  py::dict d;
  d["states"] = table;
  d["count"] = py::array_t<int64_t>(static_cast<py::ssize_t>(n), length.count.data());
  d["doubled"] = py::array_t<uint8_t>(static_cast<py::ssize_t>(n), length.doubled.data());
  py::array_t<uint64_t> part(static_cast<py::ssize_t>(n)), offset(static_cast<py::ssize_t>(n));
  for (size_t i = 0; i < n; ++i) {
    part.mutable_data()[i] = length.first[i].part;
    offset.mutable_data()[i] = length.first[i].offset;
  }
  d["part"] = part;
  d["offset"] = offset;
  return d;
}

// The members of an ensemble: a list of (target, source, given) of state
// numbers (given None for none), each of equal length.
std::vector<mirvo::CoupledSeries> Members(const py::list& members) {
  using Codes = py::array_t<uint32_t, py::array::c_style | py::array::forcecast>;
  std::vector<mirvo::CoupledSeries> out;
  for (const py::handle& item : members) {
    const py::tuple t = item.cast<py::tuple>();
    mirvo::CoupledSeries& m = out.emplace_back();
    const Codes target(t[0]), source(t[1]);
    m.target.assign(target.data(), target.data() + target.size());
    m.source.assign(source.data(), source.data() + source.size());
    if (!t[2].is_none()) {
      const Codes given(t[2]);
      m.given.assign(given.data(), given.data() + given.size());
    }
  }
  return out;
}

py::dict TransferEntropyPy(const py::list& members, int k, int B, int keep, uint64_t seed,
                           int threads) {
  const std::vector<mirvo::CoupledSeries> series = Members(members);
  mirvo::TransferEntropyResult r;
  {
    py::gil_scoped_release release;
    r = mirvo::TransferEntropyWithSurrogates(series, k, B, keep, seed, threads);
  }
  TableColumns columns(mirvo::ResultTable::kTransfer);
  mirvo::ColumnRow row;
  row.transfer = &r;
  columns.Add(row);
  py::dict d;
  columns.Into(d);
  d["B"] = r.B;
  d["keep"] = r.keep;
  d["seed"] = r.seed;
  return d;
}

py::dict MutualInformationPy(const py::list& members, int lags) {
  const std::vector<mirvo::CoupledSeries> series = Members(members);
  std::vector<mirvo::MutualInformationRow> rows;
  {
    py::gil_scoped_release release;
    rows = mirvo::LaggedMutualInformation(series, lags);
  }
  TableColumns columns(mirvo::ResultTable::kMutual);
  for (const mirvo::MutualInformationRow& r : rows) {
    mirvo::ColumnRow row;
    row.mutual = &r;
    columns.Add(row);
  }
  py::dict d;
  columns.Into(d);
  return d;
}

}  // namespace

PYBIND11_MODULE(_mirvo, m) {
  m.doc() = "The run of the mirvo program over a series in memory (use mirvo.analyze).";
  // pybind11 finds numpy's C API in a function-local static the first time
  // an array is made, importing numpy there; two threads that get there
  // first at once deadlock (one holds the static's guard and waits for the
  // interpreter lock the other holds). Done here, under the import lock.
  (void)py::array_t<double>(0);
  (void)py::array_t<int64_t>(0);
  (void)py::array_t<uint8_t>(0);
  m.def("_records", &Records, py::arg("options"), py::arg("data"),
        py::arg("name") = py::bytes("memory"), py::arg("progress") = py::none(),
        "_records(options, data, name=b'memory') -> dict: the run of options (a dict of the "
        "options table's keywords) over data, its results as numpy columns and dicts, no "
        "report written.");
  m.attr("_option_keywords") = OptionKeywords();
  py::register_exception<Refused>(m, "Error", PyExc_ValueError);
  m.def("_encode", &Encode, py::arg("values"), py::arg("skip_missing") = false,
        "_encode(values, skip_missing=False) -> (codes, firsts, counts): the states of a "
        "sequence as letters in order of first appearance, the first value and the count of "
        "each; a missing value refused or dropped.");
  m.def("_missing", [](const py::handle& v) { return IsMissing(v.ptr(), PandasNA()); },
        py::arg("value"),
        "_missing(value) -> bool: whether value is a missing value (None, pandas.NA, or one "
        "that does not equal itself: a NaN, NaT).");
  m.def("_states", &States, py::arg("values"), py::arg("skip_missing"), py::arg("index"),
        py::arg("firsts"), py::arg("counts"),
        "_states(values, skip_missing, index, firsts, counts) -> int64 array: the state number "
        "of each element (-1 for a dropped missing value), numbered on from index, firsts and "
        "counts, which it extends.");
  m.def("_many", &Many, py::arg("options"), py::arg("datas"), py::arg("threads"),
        py::arg("progress") = py::none(),
        "_many(options, datas, threads) -> dict: the run of each dict of options over its "
        "data, on threads, their final tables one after the other.");
  m.def("_count", &Count, py::arg("options"), py::arg("data"), py::arg("name"), py::arg("c"),
        py::arg("part"), py::arg("offset"), py::arg("own"),
        "_count(options, data, name, c, part, offset, own) -> dict: the pattern counts of "
        "lengths 1 .. c of the series data holds, read as _records reads it.");
  py::class_<mirvo::PatternCounts>(m, "_Counts",
                                   "Pattern counts of lengths 1 .. c that add (the engine's; "
                                   "use mirvo.PatternCounts).")
      .def(py::init<int>(), py::arg("c"))
      .def_property_readonly("c", &mirvo::PatternCounts::c)
      .def_property_readonly("K", &mirvo::PatternCounts::K)
      .def("patterns", &mirvo::PatternCounts::patterns)
      .def(
          "add",
          [](const mirvo::PatternCounts& a, const mirvo::PatternCounts& b,
             const std::vector<uint32_t>& states, int K) {
            py::gil_scoped_release release;
            return mirvo::PatternCounts::Add(a, b, states, K);
          },
          py::arg("other"), py::arg("states"), py::arg("K"),
          "add(other, states, K) -> _Counts: the sum, other's state s numbered states[s].")
      .def("to_bytes",
           [](const mirvo::PatternCounts& counts) {
             std::string bytes;
             {
               py::gil_scoped_release release;
               bytes = counts.Serialize();
             }
             return py::bytes(bytes);
           })
      .def_static("from_bytes",
                  [](const py::bytes& data) {
                    const std::string bytes = data;
                    py::gil_scoped_release release;
                    return mirvo::PatternCounts::Deserialize(bytes);
                  })
      .def(
          "final",
          [](const mirvo::PatternCounts& counts, const std::vector<int64_t>& segments) {
            mirvo::LibraryRecords records;
            {
              py::gil_scoped_release release;
              records = mirvo::RecordsFromCounts(counts, segments);
            }
            if (records.status != 0) throw py::value_error(records.err);
            return RecordsToPython(records);
          },
          py::arg("segments"),
          "final(segments) -> dict: the final rows over segments of these codes, as _records "
          "gives them.")
      .def("table", &LengthTable, py::arg("C"));
  m.def("_transfer_entropy", &TransferEntropyPy, py::arg("members"), py::arg("k"), py::arg("B"),
        py::arg("keep"), py::arg("seed"), py::arg("threads"),
        "_transfer_entropy(members, k, B, keep, seed, threads) -> dict: the transfer entropy "
        "from the sources to the targets of (target, source, given) state numbers, one row.");
  m.def("_mutual_information", &MutualInformationPy, py::arg("members"), py::arg("lags"),
        "_mutual_information(members, lags) -> dict: I(source_t; target_{t+lag}), lag = 0 .. "
        "lags.");
  m.attr("__version__") = std::string(mirvo::kVersion);
  m.attr("_columns") = ColumnsToPython();
}

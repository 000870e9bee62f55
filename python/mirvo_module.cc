// The compiled half of the Python package: the run of the library entry,
// stoppable by Ctrl-C, and the coding of a sequence of values into letters
// without a Python loop. Everything else (arguments, the document, errors)
// is Python, in mirvo/__init__.py.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mirvo/version.h"
#include "run/library.h"

namespace py = pybind11;

namespace {

// How often a running analysis looks for a pending signal.
constexpr auto kSignalPoll = std::chrono::milliseconds(50);
// The states a letters series can hold.
constexpr size_t kMaxStates = 52;
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Runs "mirvo NAME ARGS..." over `data` and returns (status, stdout,
// stderr) as bytes. The run goes on a thread of its own, without the
// interpreter lock; meanwhile this thread takes the lock every kSignalPoll
// to run Python's signal handlers, and a KeyboardInterrupt (or any
// exception a handler raises) cancels the run, waits for it and is raised.
py::tuple Run(const std::vector<std::string>& args, const py::bytes& data,
              const py::bytes& name) {
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  const std::string_view view(bytes, static_cast<size_t>(size));
  const std::string label = name;
  mirvo::CancelToken token;
  mirvo::LibraryRun run;
  bool interrupted = false;
  {
    py::gil_scoped_release release;
    std::packaged_task<mirvo::LibraryRun()> task(
        [&] { return mirvo::RunOnMemory(args, view, label, &token); });
    std::future<mirvo::LibraryRun> result = task.get_future();
    std::thread worker(std::move(task));
    while (result.wait_for(kSignalPoll) != std::future_status::ready) {
      if (interrupted) continue;
      py::gil_scoped_acquire acquire;
      if (PyErr_CheckSignals() != 0) {
        interrupted = true;
        token.Cancel();
      }
    }
    worker.join();
    run = result.get();
  }
  if (interrupted) throw py::error_already_set();
  return py::make_tuple(run.status, py::bytes(run.out), py::bytes(run.err));
}

// The states of `values` in order of first appearance, each one letter:
// (codes, first value of each state, count of each state). Values are
// states as a dict's keys are: equal values (1, 1.0, True) are one state.
// A float NaN is refused, as is a 53rd state (ValueError with the element).
// A numpy array of integers or floats is read straight from its buffer.
py::tuple Encode(const py::object& values) {
  std::string codes;
  py::list firsts;
  std::vector<int64_t> counts;
  const auto tooMany = [&](size_t i, const py::handle& v) {
    throw py::value_error("Maximum number of distinct tokens exceeded:  Max = 52, token 53 is " +
                          py::repr(v).cast<std::string>() + " on line " + std::to_string(i + 1) +
                          ".");
  };
  const auto nan = [](size_t i) {
    throw py::value_error("data[" + std::to_string(i) +
                          "] is NaN: a missing value is no state (fill it with one, such as "
                          "'missing', first)");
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
      for (size_t i = 0; i < n; ++i) {
        size_t state;
        if (isFloat) {
          const double x = d[i];
          if (std::isnan(x)) nan(i);
          const auto [it, fresh] = byFloat.emplace(x == 0 ? 0.0 : x, byFloat.size());
          state = it->second;
          if (fresh) {
            if (state == kMaxStates) tooMany(i, py::float_(x));
            firsts.append(array[py::int_(i)]);
            counts.push_back(0);
          }
        } else {
          const auto [it, fresh] = byInt.emplace(k[i], byInt.size());
          state = it->second;
          if (fresh) {
            if (state == kMaxStates) tooMany(i, array[py::int_(i)]);
            firsts.append(array[py::int_(i)]);
            counts.push_back(0);
          }
        }
        ++counts[state];
        codes.push_back(kLetters[state]);
      }
      return py::make_tuple(py::bytes(codes), firsts, counts);
    }
  }
  // Any other sequence: its elements as the keys of a dict.
  py::dict index;
  size_t i = 0;
  for (const py::handle item : values) {
    if (PyFloat_Check(item.ptr()) && std::isnan(PyFloat_AS_DOUBLE(item.ptr()))) nan(i);
    PyObject* fresh = PyLong_FromSize_t(index.size());
    PyObject* got = PyDict_SetDefault(index.ptr(), item.ptr(), fresh);
    Py_DECREF(fresh);
    if (got == nullptr) {
      if (PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        throw py::type_error("data[" + std::to_string(i) + "] is not hashable: " +
                             std::string(Py_TYPE(item.ptr())->tp_name));
      }
      throw py::error_already_set();
    }
    const size_t state = PyLong_AsSize_t(got);
    if (state == counts.size()) {
      if (state == kMaxStates) tooMany(i, item);
      firsts.append(item);
      counts.push_back(0);
    }
    ++counts[state];
    codes.push_back(kLetters[state]);
    ++i;
  }
  return py::make_tuple(py::bytes(codes), firsts, counts);
}

}  // namespace

PYBIND11_MODULE(_mirvo, m) {
  m.doc() = "The run of the mirvo program over a series in memory (use mirvo.analyze).";
  m.def("_run", &Run, py::arg("args"), py::arg("data"), py::arg("name") = py::bytes("memory"),
        "_run(args, data, name=b'memory') -> (status, out, err): the program's run with the "
        "option words `args` after the file name, `data` as the file's bytes.");
  m.def("_encode", &Encode, py::arg("values"),
        "_encode(values) -> (codes, firsts, counts): the states of a sequence as letters in "
        "order of first appearance, the first value and the count of each.");
  m.attr("__version__") = std::string(mirvo::kVersion);
}

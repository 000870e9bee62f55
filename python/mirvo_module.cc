// The compiled half of the Python package: one call into the run layer's
// library entry. Everything else (arguments, the document, errors) is
// Python, in mirvo/__init__.py.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <string_view>
#include <vector>

#include "mirvo/version.h"
#include "run/library.h"

namespace py = pybind11;

namespace {

// Runs "mirvo NAME ARGS..." over `data` and returns (status, stdout,
// stderr) as bytes. The run touches no Python object, so other threads may
// go on meanwhile; `data` is immutable and held by the caller throughout.
py::tuple Run(const std::vector<std::string>& args, const py::bytes& data,
              const py::bytes& name) {
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  const std::string_view view(bytes, static_cast<size_t>(size));
  const std::string label = name;
  mirvo::LibraryRun run;
  {
    py::gil_scoped_release release;
    run = mirvo::RunOnMemory(args, view, label);
  }
  return py::make_tuple(run.status, py::bytes(run.out), py::bytes(run.err));
}

}  // namespace

PYBIND11_MODULE(_mirvo, m) {
  m.doc() = "The run of the mirvo program over a series in memory (use mirvo.analyze).";
  m.def("_run", &Run, py::arg("args"), py::arg("data"), py::arg("name") = py::bytes("memory"),
        "_run(args, data, name=b'memory') -> (status, out, err): the program's run with the "
        "option words `args` after the file name, `data` as the file's bytes.");
  m.attr("__version__") = std::string(mirvo::kVersion);
}

#!/usr/bin/env bash
# Builds mirvo and its Python module and runs every test: the normal build
# (with the module's pytest suite), then the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then a short
# run of each fuzz target. With --quick only the normal build is tested.
# Installs missing build and test packages first (as root, non-interactive).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[[ "${1:-}" == "--quick" ]] && quick=1
jobs=$(nproc 2>/dev/null || echo 2)

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[[ -f /usr/include/boost/math/special_functions/gamma.hpp ]] || need+=(libboost-dev)
[[ -f /usr/include/gtest/gtest.h ]] || need+=(libgtest-dev)
command -v groff >/dev/null || need+=(groff-base)
command -v python3 >/dev/null || need+=(python3)
# The Python module is built and tested for Debian's python3.
[[ -x /usr/bin/python3 ]] || need+=(python3)
[[ -n $(ls /usr/include/python3*/Python.h 2>/dev/null) ]] || need+=(python3-dev)
[[ -f /usr/include/pybind11/pybind11.h ]] || need+=(pybind11-dev)
/usr/bin/python3 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
# The module's results are numpy columns; pandas is optional for it, but
# its Series and DataFrame paths are tested.
/usr/bin/python3 -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
/usr/bin/python3 -c 'import pandas' 2>/dev/null || need+=(python3-pandas)
# The Dask engine (mirvo.dask) is tested on a local cluster.
/usr/bin/python3 -c 'import dask.dataframe' 2>/dev/null || need+=(python3-dask)
/usr/bin/python3 -c 'import distributed' 2>/dev/null || need+=(python3-distributed)
# The -html page is parsed as HTML5 and rendered in a headless browser.
/usr/bin/python3 -c 'import html5lib' 2>/dev/null || need+=(python3-html5lib)
command -v chromium >/dev/null || need+=(chromium)
# analyze_many draws a tqdm bar when tqdm is there; its path is tested.
/usr/bin/python3 -c 'import tqdm' 2>/dev/null || need+=(python3-tqdm)
# The documents' test runs the examples' plotting scripts.
command -v gnuplot >/dev/null || need+=(gnuplot-nox)
/usr/bin/python3 -c 'import matplotlib' 2>/dev/null || need+=(python3-matplotlib)
if [[ $quick -eq 0 ]]; then
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-14/lib/clang/14*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need+=(libclang-rt-14-dev)
fi
source scripts/install_missing.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMIRVO_WERROR=ON \
  -DMIRVO_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error
[[ $quick -eq 1 ]] && exit 0

# The slow tests (streams of 2^31 letters) run in the normal build only.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DMIRVO_SANITIZE=ON -DMIRVO_WERROR=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j "$jobs" --output-on-failure --no-tests=error -LE slow

if [[ -f fuzz/run.sh ]]; then
  bash fuzz/run.sh 30
fi

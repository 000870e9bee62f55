#!/usr/bin/env bash
# Builds mirvo into build/ and runs it on the bundled example ABAABBAB.
# Installs what the build needs first when it is missing (as root,
# non-interactive): CMake, the C++ compiler and the Boost headers.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[[ -f /usr/include/boost/math/special_functions/gamma.hpp ]] || need+=(libboost-dev)
source scripts/install_missing.sh

cmake -S . -B build
cmake --build build -j
./build/mirvo examples/sample.txt

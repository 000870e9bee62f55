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
if [[ ${#need[@]} -gt 0 ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${need[*]} (install them with apt-get as root)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${need[@]}"
fi

cmake -S . -B build
cmake --build build -j
./build/mirvo examples/sample.txt

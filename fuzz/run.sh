#!/usr/bin/env bash
# Builds the libFuzzer targets into BUILD_DIR (default build-fuzz in the
# source tree) and runs each for SECONDS (default 30) on a scratch copy of
# its seed corpus; the source tree may be read-only when BUILD_DIR is
# elsewhere:
#   bash fuzz/run.sh [SECONDS [BUILD_DIR]]
# Exits non-zero if any target finds a crash, leak, timeout or broken
# invariant; the inputs of the last run's findings are kept in
# BUILD_DIR/fuzz-artifacts/<target>/.
set -euo pipefail

seconds=${1:-30}
case $seconds in
  '' | *[!0-9]* | 0) echo "run.sh: SECONDS must be a positive integer" >&2; exit 2 ;;
esac

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${2:-$root/build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)
targets=(fuzz_sequence fuzz_aggregated fuzz_args fuzz_tokens fuzz_fasta)

work=$(mktemp -d "${TMPDIR:-/tmp}/mirvo-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ------------------------------------------------------------- the toolchain
# True if clang++ can link a fuzzer with the sanitizer runtimes.
toolchain_ok() {
  command -v clang++ > /dev/null 2>&1 || return 1
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' \
    > "$work/probe.cc"
  clang++ -fsanitize=fuzzer,address,undefined "$work/probe.cc" -o "$work/probe" > /dev/null 2>&1
}

if ! toolchain_ok; then
  if [ "$(id -u)" != 0 ]; then
    echo "run.sh: clang++ with libFuzzer is missing;" \
      "as root: apt-get install -y clang libclang-rt-14-dev" >&2
    exit 2
  fi
  echo "run.sh: installing clang and libclang-rt-14-dev"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q < /dev/null
  apt-get install -y -q clang libclang-rt-14-dev < /dev/null
  toolchain_ok || { echo "run.sh: clang++ still cannot link a fuzzer" >&2; exit 2; }
fi

# ------------------------------------------------------------------ building
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DMIRVO_FUZZ=ON \
  -DMIRVO_BUILD_TESTS=OFF > "$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 2; }
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)" > "$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; exit 2; }

# ------------------------------------------------------------------- running
declare -A max_len=([fuzz_sequence]=4096 [fuzz_aggregated]=4096 [fuzz_args]=256 [fuzz_tokens]=4096
                 [fuzz_fasta]=4096)
artifacts=$build/fuzz-artifacts
failed=()
for t in "${targets[@]}"; do
  corpus=$work/$t/corpus
  rm -rf "${artifacts:?}/$t"
  mkdir -p "$corpus" "$work/$t/tmp" "$artifacts/$t"
  cp -R "$here/corpus/$t/." "$corpus/"
  log=$work/$t/log
  echo "== $t: ${seconds}s"
  status=0
  (cd "$work/$t" && TMPDIR=$work/$t/tmp "$build/fuzz/$t" \
    -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$t/" "$corpus" < /dev/null > "$log" 2>&1) ||
    status=$?
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$log" || true
  if [ "$status" != 0 ]; then
    echo "!! $t failed (status $status); last lines of its log:"
    tail -60 "$log"
    ls -1 "$artifacts/$t" 2> /dev/null | sed "s|^|   input: $artifacts/$t/|"
    failed+=("$t")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "run.sh: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "run.sh: no findings"

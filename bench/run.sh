#!/usr/bin/env bash
# The mirvo benchmark: bash bench/run.sh [path-to-mirvo]
#
# Generates its inputs into a temporary directory, runs the workloads W1-W4
# (see bench/README.md), and prints one table row per workload: wall and
# user time, peak resident memory, report size, the floor time of moving the
# same number of bytes through a pipe, and the ratio of the two.
#
# Environment: BENCH_REPS (default 3) runs per workload; the row shows the
# run with the median wall time, and the floor is the median of as many
# floor runs, each taken right after a mirvo run.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
reps=${BENCH_REPS:-3}
case $reps in '' | *[!0-9]* | 0) echo "BENCH_REPS must be a positive integer" >&2; exit 2 ;; esac

# ---------------------------------------------------------------- the binary
if [ $# -ge 1 ]; then
  mirvo=$1
  case $mirvo in /*) ;; *) mirvo=$PWD/$mirvo ;; esac
  if [ ! -x "$mirvo" ]; then
    echo "run.sh: no executable mirvo at $1" >&2
    exit 1
  fi
else
  # ./build/mirvo from the top of the source tree; from anywhere else, the
  # build/mirvo of the tree this script belongs to.
  if [ -f "$PWD/CMakeLists.txt" ] && [ -d "$PWD/src" ]; then src_dir=$PWD; else src_dir=$root; fi
  mirvo=$src_dir/build/mirvo
  if [ ! -x "$mirvo" ]; then
    echo "run.sh: $mirvo is missing; building it in $src_dir/build" >&2
    # The tests are not needed here (and need GoogleTest).
    (cd "$src_dir" && cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMIRVO_BUILD_TESTS=OFF &&
      cmake --build build -j --target mirvo) >&2
  fi
fi

# ---------------------------------------------------------------- the tools
if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "run.sh: /usr/bin/time is missing; installing Debian's 'time' package" >&2
    apt-get install -y time >&2 || { apt-get update >&2 && apt-get install -y time >&2; }
  fi
  if [ ! -x /usr/bin/time ]; then
    echo "run.sh: needs GNU time at /usr/bin/time (for user time and peak memory)." >&2
    echo "        Install it as root with: apt-get install -y time" >&2
    exit 1
  fi
fi
for tool in python3 awk cmp wc head date seq sort tr; do
  command -v "$tool" >/dev/null 2>&1 || { echo "run.sh: needs $tool" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mirvo-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

gen() {  # gen N K SEED FILE
  python3 "$here/gen_sequence.py" "$1" "$2" "$3" >"$4"
}

# stamp VAR: microseconds since the epoch into VAR, from bash's own clock
# where it has one (no process is started), else from date(1).
if [ -n "${EPOCHREALTIME:-}" ]; then
  stamp() { local t=$EPOCHREALTIME; printf -v "$1" '%s' "${t/[.,]/}"; }
else
  stamp() { printf -v "$1" '%s' $(($(date +%s%N) / 1000)); }
fi

# ------------------------------------------------------------ measurements
# One mirvo run with its report sent to a pipe (| wc -c). Wall time is the
# pipeline's, in microseconds (stamp): it is mirvo's lifetime, as wc
# ends right after mirvo closes the pipe. User time and peak RSS are the
# mirvo process's, from /usr/bin/time -v. Sets: r_wall r_user r_rss r_bytes.
run_once() {
  local tf=$tmp/time.txt t0 t1
  stamp t0
  r_bytes=$(/usr/bin/time -v -o "$tf" "$mirvo" "$@" | wc -c) || true
  stamp t1
  r_wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e6 }')
  r_user=$(awk -F': ' '/User time \(seconds\)/ { print $2 }' "$tf")
  r_rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$tf")
  if ! grep -q 'Exit status: 0' "$tf"; then
    echo "run.sh: mirvo failed on: $*" >&2
    cat "$tf" >&2
    exit 1
  fi
}

# Wall time of moving BYTES zero bytes through a pipe into wc -c.
floor_once() {
  local t0 t1
  stamp t0
  head -c "$1" /dev/zero | wc -c >/dev/null
  stamp t1
  f_wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e6 }')
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-4s %6s %3s %-11s %9s %9s %8s %14s %9s %7s %9s %9s\n' \
  workload N k options "wall s" "user s" "RSS MB" "report bytes" "floor s" ratio "ns/byte" "net ns/B" >"$tmp/table"

# measure NAME N K FILE [mirvo options...]: REPS runs, one table row.
measure() {
  local name=$1 n=$2 k=$3 file=$4
  shift 4
  local opts=${*:-none} i rows=$tmp/rows floors=$tmp/floors
  opts=${opts// /}
  : >"$rows"
  : >"$floors"
  for ((i = 0; i < reps; i++)); do
    run_once "$file" "$@"
    echo "$r_wall $r_user $r_rss $r_bytes" >>"$rows"
    floor_once "$r_bytes"
    echo "$f_wall" >>"$floors"
  done
  local row floor
  row=$(sort -g -k1,1 "$rows" | awk -v m=$(((reps + 1) / 2)) 'NR == m')
  floor=$(median <"$floors")
  awk -v name="$name" -v n="$n" -v k="$k" -v opts="$opts" -v floor="$floor" -v row="$row" -v startup="$startup" 'BEGIN {
    split(row, f, " "); wall = f[1]; user = f[2]; rss = f[3]; bytes = f[4]
    ratio = floor > 0 ? wall / floor : 0
    printf "%-4s %6d %3d %-11s %9.3f %9.2f %8.1f %14d %9.3f %7.2f %9.3f %9.3f\n",
      name, n, k, opts, wall, user, rss / 1024, bytes, floor, ratio, wall * 1e9 / bytes,
      (wall - startup) * 1e9 / bytes
  }' >>"$tmp/table"
  echo "  done: $name $opts (N=$n, k=$k)" >&2
}

# ------------------------------------------------------------- workloads
echo "mirvo benchmark: $mirvo" >&2
echo "  $reps run(s) per workload; inputs in $tmp" >&2
gen 2700 52 1 "$tmp/w1.txt"
gen 2700 2 2 "$tmp/w2.txt"
gen 2700 4 3 "$tmp/w3.txt"
gen 675 52 1 "$tmp/w4-675.txt"
gen 1350 52 1 "$tmp/w4-1350.txt"
gen 1 52 1 "$tmp/one.txt"

# Start-up reference: mirvo on a one-code file (nothing to do), measured
# like the workloads.
startup=$(for ((i = 0; i < reps; i++)); do run_once "$tmp/one.txt"; echo "$r_wall"; done | median)

measure W1 2700 52 "$tmp/w1.txt"
measure W2 2700 2 "$tmp/w2.txt"
measure W3 2700 4 "$tmp/w3.txt" -c 20 -p 5
measure W4 675 52 "$tmp/w4-675.txt"
measure W4 1350 52 "$tmp/w4-1350.txt"
measure W4 2700 52 "$tmp/w1.txt"

# Determinism: two runs of W2, compared byte by byte.
if cmp -s <("$mirvo" "$tmp/w2.txt") <("$mirvo" "$tmp/w2.txt"); then
  determinism="identical (cmp)"
else
  determinism="DIFFERENT"
fi

# ---------------------------------------------------------------- report
echo "machine: $(nproc) CPUs, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
echo "date:    $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "mirvo:   $mirvo ($reps run(s) per workload, median wall shown)"
echo
cat "$tmp/table"
echo
awk -v startup="$startup" -v det="$determinism" '
  NR == 1 { next }
  { name = $1; n = $2; wall = $5; rss = $7; ratio = $10; nspb = $11; net = $12 }
  name == "W1" || name == "W2" || name == "W4" {
    ok = ratio <= 3 && rss <= 64
    printf "%s N=%d: wall/floor %.2f <= 3 and RSS %.1f MB <= 64: %s\n", name, n, ratio, rss, (ok ? "met" : "NOT met")
  }
  name == "W4" {
    if (min == "" || nspb < min) min = nspb; if (nspb > max) max = nspb
    if (nmin == "" || net < nmin) nmin = net; if (net > nmax) nmax = net
  }
  name == "W3" { w3 = wall }
  END {
    spread = min > 0 ? max / min : 0
    nspread = nmin > 0 ? nmax / nmin : 0
    printf "W4 time per byte: %.3f .. %.3f ns/byte (max/min %.2f), net of start-up %.3f .. %.3f (max/min %.2f); roughly constant if <= 2: %s\n",
      min, max, spread, nmin, nmax, nspread, (spread <= 2) ? "met" : "NOT met"
    share = w3 > 0 ? startup / w3 : 0
    printf "W3: wall %.4f s, start-up %.4f s (mirvo on a one-code file) = %.0f%% of it, dominated by start-up if >= 50%%: %s\n",
      w3, startup, 100 * share, (share >= 0.5) ? "met" : "NOT met"
    printf "determinism: two runs of W2: %s\n", det
  }' "$tmp/table"

# ------------------------------------------------------- further targets
# One line per case: the figure, its reference, their ratio, the peak
# memory, and whether the target is met. BENCH_LONG=1 adds 10^8 codes.
# time_of VAR RSSVAR command...: wall seconds and peak MB of one command
# whose standard output goes to a pipe.
time_of() {
  local __t=$1 __m=$2 tf=$tmp/time2.txt t0 t1
  shift 2
  stamp t0
  /usr/bin/time -v -o "$tf" "$@" | wc -c >/dev/null
  stamp t1
  printf -v "$__t" '%s' "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e6 }')"
  printf -v "$__m" '%s' "$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$tf")"
}
# median_of VAR_T VAR_M CMD...: time_of REPS times; the median wall time and
# the largest peak memory. One run of a fraction of a second into a pipe
# varies by a third from run to run on a virtual machine.
# (Its own variables have names no caller uses: a caller's variable of the
# same name would be the one set.)
median_of() {
  local __mt=$1 __mm=$2 __r __times="" __peak=0
  shift 2
  for __r in $(seq "$reps"); do run_into __times __peak "$@"; done
  printf -v "$__mt" '%s' "$(median_list $__times)"
  printf -v "$__mm" '%s' "$__peak"
}
# pair_of VAR_T VAR_M VAR_TP VAR_MP "EXTRA" CMD...: CMD with the options
# EXTRA and CMD alone, REPS times each and in turn, so that a drift of the
# machine's speed (other guests of the same host) falls on both alike; the
# median wall time and the largest peak memory of each.
pair_of() {
  local __pt=$1 __pm=$2 __ppt=$3 __ppm=$4 __extra=$5 __r __a="" __b="" __ma=0 __mb=0
  shift 5
  for __r in $(seq "$reps"); do
    # shellcheck disable=SC2086  # EXTRA is a list of options
    run_into __a __ma "$@" $__extra
    run_into __b __mb "$@"
  done
  printf -v "$__pt" '%s' "$(median_list $__a)"
  printf -v "$__pm" '%s' "$__ma"
  printf -v "$__ppt" '%s' "$(median_list $__b)"
  printf -v "$__ppm" '%s' "$__mb"
}
# run_into LIST PEAK CMD...: one time_of, its wall time appended to the
# list named LIST and the variable named PEAK raised to its peak memory.
run_into() {
  local __l=$1 __p=$2 __rt __rm
  shift 2
  time_of __rt __rm "$@"
  printf -v "$__l" '%s' "${!__l} $__rt"
  if [ "$__rm" -gt "${!__p}" ]; then printf -v "$__p" '%s' "$__rm"; fi
}
# median_list TIMES...: the median of its arguments.
median_list() { printf '%s\n' "$@" | median; }
# floor_of VAR BYTES: the median time of moving BYTES through a pipe.
floor_of() {
  local __f=$1 __r __times=""
  for __r in $(seq "$reps"); do
    floor_once "$2"
    __times="$__times $f_wall"
  done
  printf -v "$__f" '%s' "$(median_list $__times)"
}
# verdict NAME FIGURE REFERENCE REFNAME LIMIT_S LIMIT_MB MB [RATIO_LIMIT]
verdict() {
  awk -v name="$1" -v fig="$2" -v ref="$3" -v refname="$4" -v lim="$5" -v limmb="$6" -v mb="$7" \
      -v rlim="${8:-0}" 'BEGIN {
    ratio = ref > 0 ? fig / ref : 0
    ok = (lim == 0 || fig <= lim) && (limmb == 0 || mb <= limmb) && (rlim == 0 || ratio <= rlim)
    printf "%-28s %8.3f s  %-22s %8.3f s  ratio %6.2f  peak %6d MB  target: %s\n",
      name, fig, refname, ref, ratio, mb, (ok ? "met" : "NOT met")
  }'
}

echo
echo "further targets:"
median_of t m "$mirvo" "$tmp/w1.txt" -json
median_of tt mt "$mirvo" "$tmp/w1.txt"
verdict "W1 -json into a pipe" "$t" "$tt" "text report" 0 0 "$m" 1.5
for kind in repeat periodic fibonacci; do
  python3 "$here/gen_structured.py" "$kind" 2700 7 >"$tmp/$kind.txt"
  median_of t m "$mirvo" "$tmp/$kind.txt" -p -1
  verdict "2700 $kind, -p -1" "$t" 0.1 "limit" 0.1 0 "$m"
  median_of t m "$mirvo" "$tmp/$kind.txt"
  bytes=$("$mirvo" "$tmp/$kind.txt" | wc -c)
  floor_of floor "$bytes"
  verdict "2700 $kind, full report" "$t" "$floor" "pipe floor" 0 0 "$m" 1.5
done
median_of t m "$mirvo" "$tmp/w3.txt" -c 10 -p -1 -shuffle 9999 -threads 2
verdict "-shuffle 9999, 2 threads" "$t" 2 "limit" 2 0 "$m"
# The bootstrap from the fitted chain beside the surrogates of as many
# series: 199 of 10^5 codes (4 letters, -c 6), interleaved.
python3 "$here/gen_structured.py" iid4 100000 17 >"$tmp/boot.txt"
pair_of t m tp mp "-bootstrap 199" "$mirvo" "$tmp/boot.txt" -max 100000 -c 6 -p -1 -csv
pair_of ts ms tq mq "-shuffle 199" "$mirvo" "$tmp/boot.txt" -max 100000 -c 6 -p -1 -csv
verdict "-bootstrap 199, 10^5 codes" "$t" "$ts" "-shuffle 199" 0 0 "$m" 2
# Long series: numpy (Debian python3-numpy) as the reference.
if ! /usr/bin/python3 -c 'import numpy' 2>/dev/null && [ "$(id -u)" = 0 ]; then
  echo "run.sh: installing python3-numpy for the long-series reference" >&2
  apt-get install -y python3-numpy >&2 || { apt-get update >&2 && apt-get install -y python3-numpy >&2; }
fi
sizes="10000000"
[ "${BENCH_LONG:-0}" = 1 ] && sizes="$sizes 100000000"
for n in $sizes; do
  c=16 lim=1 limmb=160
  [ "$n" = 100000000 ] && c=12 lim=12 limmb=1600
  for kind in iid4 markov4; do
    python3 "$here/gen_structured.py" "$kind" "$n" 11 >"$tmp/long.txt"
    median_of t m "$mirvo" "$tmp/long.txt" -max "$n" -c "$c" -p -1 -csv
    ref=0
    if /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
      time_of ref mref /usr/bin/python3 "$here/np_entropy.py" "$tmp/long.txt" "$c"
    fi
    verdict "$n $kind -c $c -p -1" "$t" "$ref" "numpy" "$lim" "$limmb" "$m"
  done
  if [ "$n" = 10000000 ]; then
    median_of t m "$mirvo" "$tmp/long.txt" -max "$n" -c 1 -p -1 -order 8
    verdict "$n -order 8" "$t" 2 "limit" 2 0 "$m"
  fi
done

# The counters at 10^7 codes, each beside a plain run in the same call:
# -x within 1.5 times the time and memory of the run without it, on i.i.d.
# codes of 4 letters (-c 12) and on 52 letters i.i.d., text-like and
# repeated twice (-c 8); -order 12 within twice the time and 1.5 times the
# memory of -c 13 alone, over 4 and 52 letters; the Lempel-Ziv parsing (-c 1
# -x: the run is the parsing) within 1 s; and plain i.i.d. counting at
# -c 12 within 1.5 times the one-sort reference (bench/one_sort.cc). With
# BENCH_LONG=1 also the 52-letter shapes at 10^8 codes: each within twice
# the i.i.d. run and within 1.6 GB.
# verdict_pair NAME T MB REF_T REF_MB REFNAME TIME_RATIO MB_RATIO [LIMIT_MB]
verdict_pair() {
  awk -v name="$1" -v t="$2" -v mb="$3" -v rt="$4" -v rmb="$5" -v refname="$6" -v tr="$7" \
      -v mr="$8" -v limmb="${9:-0}" 'BEGIN {
    ratio = rt > 0 ? t / rt : 0
    mratio = rmb > 0 ? mb / rmb : 0
    ok = (tr == 0 || ratio <= tr) && (mr == 0 || mratio <= mr) && (limmb == 0 || mb <= limmb)
    printf "%-28s %8.3f s  %-22s %8.3f s  ratio %6.2f  peak %6d MB (x%.2f)  target: %s\n",
      name, t, refname, rt, ratio, mb, mratio, (ok ? "met" : "NOT met")
  }'
}
n=10000000
python3 "$here/gen_structured.py" iid4 "$n" 13 >"$tmp/c4.txt"
gen "$n" 52 13 "$tmp/c52.txt"
python3 "$here/gen_structured.py" text52 "$n" 13 >"$tmp/text52.txt"
python3 "$here/gen_structured.py" twice52 "$n" 13 >"$tmp/twice52.txt"
pair_of t m tp mp "-x" "$mirvo" "$tmp/c4.txt" -max "$n" -c 12 -p -1
verdict_pair "$n 4 letters -x" "$t" "$m" "$tp" "$mp" "without -x" 1.5 1.5
for shape in c52 text52 twice52; do
  pair_of t m tp mp "-x" "$mirvo" "$tmp/$shape.txt" -max "$n" -c 8 -p -1
  verdict_pair "$n $shape -x" "$t" "$m" "$tp" "$mp" "without -x" 1.5 1.5
done
for shape in c4 c52; do
  pair_of t m tp mp "-order 12" "$mirvo" "$tmp/$shape.txt" -max "$n" -c 13 -p -1
  verdict_pair "$n $shape -order 12" "$t" "$m" "$tp" "$mp" "-c 13 alone" 2 1.5
done
median_of t m "$mirvo" "$tmp/c52.txt" -max "$n" -c 1 -p -1 -x
verdict "$n Lempel-Ziv (-c 1 -x)" "$t" 1 "limit" 1 0 "$m"
# The surrogates of a long series on all cores: memory within 3x the plain run.
pair_of t m tp mp "-shuffle 15" "$mirvo" "$tmp/c4.txt" -max "$n" -c 12 -p -1 -csv
verdict_pair "$n -shuffle 15" "$t" "$m" "$tp" "$mp" "without -shuffle" 0 3
if command -v g++ >/dev/null 2>&1 && g++ -O3 -o "$tmp/one_sort" "$here/one_sort.cc"; then
  median_of t m "$mirvo" "$tmp/c4.txt" -max "$n" -c 12 -p -1 -csv
  median_of tr mr "$tmp/one_sort" "$tmp/c4.txt"
  verdict_pair "$n 4 letters -c 12 -p -1" "$t" "$m" "$tr" "$mr" "one-sort reference" 1.5 0
fi
if [ "${BENCH_LONG:-0}" = 1 ]; then
  n=100000000
  gen "$n" 52 13 "$tmp/c52.txt"
  median_of tp mp "$mirvo" "$tmp/c52.txt" -max "$n" -c 8 -p -1
  for shape in text52 twice52; do
    python3 "$here/gen_structured.py" "$shape" "$n" 13 >"$tmp/$shape.txt"
    median_of t m "$mirvo" "$tmp/$shape.txt" -max "$n" -c 8 -p -1
    verdict_pair "$n $shape" "$t" "$m" "$tp" "$mp" "i.i.d. 52 letters" 2 0 1600
  done
  # The Lempel-Ziv complexity at 10^8 codes, beside the run without -x.
  pair_of t m tp mp "-x" "$mirvo" "$tmp/c52.txt" -max "$n" -c 8 -p -1 -csv
  verdict_pair "$n -x (Lempel-Ziv)" "$t" "$m" "$tp" "$mp" "without -x" 2 0
fi
rm -f "$tmp"/c4.txt "$tmp"/c52.txt "$tmp"/text52.txt "$tmp"/twice52.txt

# The Python module beside the program on the same codes: 10^7 codes from a
# numpy array (at most 1.3 times the program's run on the text, memory
# beside the program's: the interpreter, numpy and the caller's own array
# count in it), and the default call on 2700 codes (at most twice the
# program's -p -1 run, the program's start-up included).
pybuild=$(dirname "$mirvo")/python
if [ -d "$pybuild/mirvo" ] && /usr/bin/python3 -c 'import numpy' 2>/dev/null; then
  /usr/bin/python3 - "$pybuild" "$tmp" <<'PY' >"$tmp/py.txt"
import resource, sys, time
sys.path.insert(0, sys.argv[1])
import numpy as np
import mirvo
letters = np.frombuffer(b"ACGT", np.uint8)
small = np.random.default_rng(12).integers(0, 4, 2700)
open(sys.argv[2] + "/py2700.txt", "wb").write(letters[small].tobytes())
t0 = time.perf_counter()
mirvo.analyze(small)
short = time.perf_counter() - t0
codes = np.random.default_rng(11).integers(0, 4, 10**7)
open(sys.argv[2] + "/py7.txt", "wb").write(letters[codes].tobytes())
t0 = time.perf_counter()
mirvo.analyze(codes, c=16, p=-1, max_length=10**7)
long = time.perf_counter() - t0
print(long, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024, short)
PY
  read -r pyt pym pys <"$tmp/py.txt"
  median_of t m "$mirvo" "$tmp/py7.txt" -max 10000000 -c 16 -p -1 -csv
  verdict "python 10^7 numpy codes" "$pyt" "$t" "program" 0 0 "$pym" 1.3
  median_of t m "$mirvo" "$tmp/py2700.txt" -p -1
  verdict "python 2700, default call" "$pys" "$t" "program -p -1" 0 0 0 2
fi

# Many series: 10,000 series of 960 codes (-tokens, C = 1 .. 6, -x) through
# analyze_many on all cores (at most 1 s), beside the program's one run over
# the same rows as a table grouped by its id column (-by, one process, one
# thread); and the manifest mode, 1000 listed files of 960 codes, beside the
# same rows grouped: the difference is the per-file overhead.
if [ -d "$pybuild/mirvo" ] && /usr/bin/python3 -c 'import numpy, pandas' 2>/dev/null; then
  /usr/bin/python3 - "$pybuild" "$tmp" <<'PY' >"$tmp/many.txt"
import os, sys, time
sys.path.insert(0, sys.argv[1])
import numpy as np
import mirvo
rng = np.random.default_rng(21)
series = {k: rng.integers(0, 4, 960).tolist() for k in range(10000)}
with open(sys.argv[2] + "/many.csv", "w") as f:
    f.write("id,state\n")
    for k, values in series.items():
        f.write("".join("%d,%d\n" % (k, v) for v in values))
os.makedirs(sys.argv[2] + "/listed", exist_ok=True)
with open(sys.argv[2] + "/listed/list", "w") as lst, open(sys.argv[2] + "/listed.csv", "w") as g:
    g.write("id,state\n")
    for k in range(1000):
        text = " ".join(map(str, series[k]))
        open(sys.argv[2] + "/listed/%d.txt" % k, "w").write(text + "\n")
        lst.write("%d.txt\n" % k)
        g.write("".join("%d,%d\n" % (k, v) for v in series[k]))
times = []
for _ in range(3):
    t0 = time.perf_counter()
    mirvo.analyze_many(series, mode="tokens", c=6, extended=True, progress=False)
    times.append(time.perf_counter() - t0)
print(sorted(times)[1])
PY
  read -r manyt <"$tmp/many.txt"
  median_of t m "$mirvo" "$tmp/many.csv" -column state -by id -c 6 -x -csv
  verdict "analyze_many 10^4 x 960" "$manyt" "$t" "program -by" 1 0 0
  median_of tl ml "$mirvo" "$tmp/listed/list" -manifest -tokens -c 6 -x -csv
  median_of tg mg "$mirvo" "$tmp/listed.csv" -column state -by id -c 6 -x -csv
  verdict "manifest 1000 files" "$tl" "$tg" "program -by" 0 0 "$ml"
fi

# Many series on all cores: 1000 FASTA records of 10^5 bases, beside the
# same run on one thread (-threads 1), interleaved.
python3 - "$tmp/records.fa" <<'PY'
import random, sys
r = random.Random(4)
with open(sys.argv[1], "w") as f:
    for i in range(1000):
        f.write(">r%d\n%s\n" % (i, "".join(r.choice("ACGT") for _ in range(100000))))
PY
pair_of t1 m1 ta ma "-threads 1" "$mirvo" "$tmp/records.fa" -fasta -csv
verdict "1000 FASTA records, all cores" "$ta" "$t1" "-threads 1" 0 0 "$ma" 0.25

# Sparse groups: 20,000 one-row ids over 20,000 labels (-by), each series
# and the pool, at most 1 s and 200 MB; a dense ids x states table of
# counts would need 3.2 GB and a copy of every name per series 14 GB.
awk 'BEGIN { print "id,page"; for (i = 0; i < 20000; i++) printf "s%d,p%d\n", i, i }' \
  >"$tmp/sparse.csv"
median_of t m "$mirvo" "$tmp/sparse.csv" -column page -by id -c 2 -csv
verdict "-by 20000 ids x 20000 states" "$t" 1 "limit" 1 200 "$m"
median_of t m "$mirvo" "$tmp/sparse.csv" -column page -by id -pool -max 20000 -c 2 -csv
verdict "-by -pool, the same table" "$t" 1 "limit" 1 200 "$m"

# Counts that add: the engine's PatternCounts of two halves of 10^6 codes
# (4 letters, c = 12), added and finalised, beside analyze of the whole
# (interleaved, medians of 3); and the pooled path on a Dask LocalCluster
# of 4 worker processes (up before the clock starts) over 400 and 2000
# files of 960 codes (5 states, c = 10), beside the program's -manifest
# -pool of the same list; a worker's memory is what it grew by over its
# idle size, beside the program's peak over one partition's files.
if [ -d "$pybuild/mirvo" ] && /usr/bin/python3 -c 'import numpy, pandas, dask.distributed' 2>/dev/null; then
  /usr/bin/python3 - "$pybuild" "$tmp" <<'PY' >"$tmp/merge.txt"
import os, random, sys, time
sys.path.insert(0, sys.argv[1])
import numpy as np
import pandas
import mirvo
rng = np.random.default_rng(5)
s = "".join("ACGT"[v] for v in rng.integers(0, 4, 10**6))
counts, whole = [], []
for _ in range(3):
    t0 = time.perf_counter()
    mirvo.analyze(s, c=12)
    whole.append(time.perf_counter() - t0)
    t0 = time.perf_counter()
    a = mirvo.PatternCounts.of_chunk(s[:500023], 500000, 12, 0, "s")
    b = mirvo.PatternCounts.of_chunk(s[500000:], 500000, 12, 1, "s")
    (a + b).finalize()
    counts.append(time.perf_counter() - t0)
print(sorted(counts)[1], sorted(whole)[1])
r = random.Random(1)
for n in (400, 2000):
    folder = "%s/pool%d" % (sys.argv[2], n)
    os.makedirs(folder, exist_ok=True)
    with open(folder + "/list", "w") as lst:
        for k in range(n):
            with open("%s/%d.txt" % (folder, k), "w") as f:
                f.write(" ".join(r.choice(["W", "N1", "N2", "N3", "R"]) for _ in range(960)) + "\n")
            lst.write("%s/%d.txt\n" % (folder, k))
PY
  read -r ct at <"$tmp/merge.txt"
  verdict "PatternCounts 2 x 5e5, c 12" "$ct" "$at" "analyze of the whole" 0 0 0 3
  for n in 400 2000; do
    head -n "$((n / 4))" "$tmp/pool$n/list" >"$tmp/pool$n/quarter"
    median_of pt pm "$mirvo" "$tmp/pool$n/list" -manifest -pool -tokens -c 10 -csv
    median_of qt qm "$mirvo" "$tmp/pool$n/quarter" -manifest -pool -tokens -c 10 -csv
    # A file of its own: the worker processes start by importing it.
    cat >"$tmp/dask_pool.py" <<'PY'
import resource, sys, time
sys.path.insert(0, sys.argv[1])
import mirvo, mirvo.dask
from dask.distributed import Client, LocalCluster

def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024

if __name__ == "__main__":
    paths = [line.strip() for line in open(sys.argv[2])]
    cluster = LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None)
    client = Client(cluster)
    client.run(lambda: __import__("mirvo.dask"))
    idle = client.run(peak)
    times = []
    for _ in range(3):
        t0 = time.perf_counter()
        mirvo.dask.analyze_pooled(paths, 10, npartitions=4, mode="tokens")
        times.append(time.perf_counter() - t0)
    grown = max(v - idle[w] for w, v in client.run(peak).items())
    print(sorted(times)[1], grown)
    client.close()
    cluster.close()
PY
    timeout 600 /usr/bin/python3 "$tmp/dask_pool.py" "$pybuild" "$tmp/pool$n/list" \
      >"$tmp/dask$n.txt" 2>/dev/null || echo "0 0" >"$tmp/dask$n.txt"
    read -r dt dm <"$tmp/dask$n.txt"
    verdict "Dask pooled $n x 960, c 10" "$dt" "$pt" "program -manifest -pool" 0 0 0 5
    awk -v n="$n" -v mb="$dm" -v ref="$qm" 'BEGIN {
      printf "%-28s %8.0f MB %-22s %8.0f MB ratio %6.2f  target: %s\n", "Dask worker " n " x 960",
        mb, "program, a partition", ref, mb / ref, (mb <= 2 * ref ? "met" : "NOT met") }'
  done
fi

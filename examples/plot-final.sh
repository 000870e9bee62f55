#!/usr/bin/env bash
# Plots mirvo's final statistics for one data file:
#   examples/plot-final.sh EXAMPLE [OUT.png] [mirvo options]
# e.g. examples/plot-final.sh examples/logistic.txt examples/final-statistics.png -c 12
# The binary is $MIRVO, else build/mirvo of this checkout. The plot stops by
# itself where the series becomes too short for longer patterns (see
# plot-final.gp); PLOT_CMAX=N plots C = 1 .. N instead.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
mirvo="${MIRVO:-$root/build/mirvo}"

usage() {
  echo "usage: $0 EXAMPLE [OUT.png] [mirvo options]" >&2
  exit 2
}

[ $# -ge 1 ] || usage
case "$1" in -h | --help) usage ;; esac
example="$1"
shift
out="final-statistics.png"
# mirvo's options all start with '-', so anything else second is the image.
if [ $# -ge 1 ] && [ "${1#-}" = "$1" ]; then
  out="$1"
  shift
fi

if [ ! -x "$mirvo" ]; then
  echo "$0: no mirvo binary at $mirvo; build it with" >&2
  echo "  cmake -S $root -B $root/build -DCMAKE_BUILD_TYPE=Release && cmake --build $root/build -j" >&2
  echo "or point MIRVO at one." >&2
  exit 1
fi

if ! command -v gnuplot >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "$0: installing gnuplot-nox" >&2
    export DEBIAN_FRONTEND=noninteractive
    # A fresh machine may have no package lists yet.
    apt-get install -y gnuplot-nox >/dev/null ||
      { apt-get update >/dev/null && apt-get install -y gnuplot-nox >/dev/null; }
  else
    echo "$0: gnuplot is missing; install it with: sudo apt-get install -y gnuplot-nox" >&2
    exit 1
  fi
fi

cmax_setting=""
if [ -n "${PLOT_CMAX:-}" ]; then
  case "$PLOT_CMAX" in
    *[!0-9]* | 0*) echo "$0: PLOT_CMAX must be a positive integer" >&2; exit 2 ;;
  esac
  cmax_setting="; cmax=$PLOT_CMAX"
fi

# gnuplot string literals in single quotes escape a quote by doubling it.
gp_quote() { printf "'%s'" "${1//\'/\'\'}"; }

name="$(basename "$example")"
[ $# -eq 0 ] || name="$name $*"

# Hand gnuplot the table only once mirvo has succeeded, so a failed run
# leaves any earlier image alone instead of piping an empty table into it.
table="$("$mirvo" "$example" -csv "$@")"
printf '%s\n' "$table" |
  gnuplot -e "csv='-'; out=$(gp_quote "$out"); name=$(gp_quote "$name")$cmax_setting" "$here/plot-final.gp"
echo "$out"

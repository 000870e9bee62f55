#!/usr/bin/env bash
# Runs every file of examples/ through the program, end to end, and checks the
# statistics that the theory of the process behind each file predicts.
#
# Usage: examples_test.sh MIRVO_BINARY SOURCE_DIR
#
# The example series are fixed files, so every run gives the same numbers; the
# tolerances are nevertheless chosen so that a generic series of the same
# length from the same process would pass (about 999 times in 1000 or better),
# which is what makes them statements about the theory and not about one file.

set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 MIRVO_BINARY SOURCE_DIR" >&2
  exit 2
fi
MIRVO=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
SRC=$(cd "$2" && pwd)
EX=$SRC/examples
if [ ! -x "$MIRVO" ]; then
  echo "examples_test: no executable at $1" >&2
  exit 2
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0

fail() {
  echo "examples_test: FAIL: $1" >&2
  [ $# -gt 1 ] && printf '%s\n' "$2" | sed 's/^/    /' >&2
  failures=$((failures + 1))
}

# run NAME ARGS...: runs the program, keeps its output in $WORK/NAME.out and
# the rows of its final table in $WORK/NAME.final (C trM Ht Dl chi2 df N* Phi2 Hs),
# under -x each followed by its row of the extended table (C p h E Hs_MM Hs_CS).
run() {
  local name=$1
  shift
  local status=0
  "$MIRVO" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" || status=$?
  if [ "$status" -ne 0 ]; then
    fail "$name: exit status $status for: mirvo $*" "$(cat "$WORK/$name.err")"
  fi
  awk '/Final Statistics/ { inside = 1; next }
       /Extended Statistics/ { inside = 0 }
       inside && /^ *[0-9]+ +[0-9]+ / { print }' "$WORK/$name.out" >"$WORK/$name.rows"
  awk '/Extended Statistics/ { inside = 1; next }
       inside && /^ *[0-9]+ +[-0-9]/ { print }' "$WORK/$name.out" >"$WORK/$name.extended"
  paste -d ' ' "$WORK/$name.rows" "$WORK/$name.extended" >"$WORK/$name.final"
}

# expect NAME FIRST LAST CONDITION WHAT: CONDITION, an awk expression over the
# final-table columns C trM Ht Dl chi2 df nstar phi2 Hs and, under -x, the
# extended columns p log10(p) h E Hs_MM Hs_CS (as p lp h E MM CS), must hold on every
# row C = FIRST .. LAST, and those rows must all be there.
expect() {
  local name=$1 first=$2 last=$3 cond=$4 what=$5 bad
  bad=$(awk -v first="$first" -v last="$last" '
    function abs(x) { return x < 0 ? -x : x }
    { C = $1; trM = $2; Ht = $3; Dl = $4; chi2 = $5; df = $6; nstar = $7; phi2 = $8; Hs = $9
      if ($10 != "" && $10 != C) print "C=" C ": extended row of C=" $10
      p = $11; lp = $12; h = $13; E = $14; MM = $15; CS = $16 }
    C >= first && C <= last {
      seen[C] = 1
      if (!('"$cond"')) print "C=" C ": " $0
    }
    END { for (k = first; k <= last; k++) if (!(k in seen)) print "row C=" k " missing" }
  ' "$WORK/$name.final")
  [ -z "$bad" ] || fail "$name: $what [$cond]" "$bad"
}

# partial_codes NAME: "C code freq" for every row of every partial table.
partial_codes() {
  awk '/^ Code \(C=/ { C = substr($2, 4) + 0; getline; inside = 1; next }
       inside && /^$/ { inside = 0 }
       inside { print C, $1, $3 }' "$WORK/$1.out"
}

# ---------------------------------------------------------------------------
# The generators still produce the committed files (the logistic generator also
# re-checks its exact orbit against a short floating-point one).
if command -v python3 >/dev/null 2>&1; then
  for name in logistic golden_mean golden_mean_even iid4 weather; do
    if ! python3 "$EX/gen/$name.py" >"$WORK/$name.regen" 2>"$WORK/$name.regen.err"; then
      fail "generator examples/gen/$name.py failed" "$(cat "$WORK/$name.regen.err")"
    elif ! cmp -s "$WORK/$name.regen" "$EX/$name.txt"; then
      fail "examples/$name.txt differs from what examples/gen/$name.py writes"
    fi
  done
else
  echo "examples_test: python3 not found, generators not re-run" >&2
fi

# ---------------------------------------------------------------------------
# The README's first command: the hand-written series ABAABBAB (N = 8, so
# c = half = 4). Hand calculation: AA and BB both occur, so trM = 2 and
# Ht = log2(2) = 1 at C = 1; at C = 2 the cells AB 3 (expected 7/4), BA 2
# (7/4) and the pooled AA+BB 2 (expected 7/2) give
# chi^2 = 2(3 ln(12/7) + 2 ln(8/7) + 2 ln(4/7)) = 1.530 on df = 2, and
# Hs = -(3/7 ln 3/7 + 2/7 ln 2/7 + 2/7 ln 1/7) = 1.277; at C = 3 every pattern
# occurs once, one pooled cell, df = 0, chi^2 = 0.
run sample "$EX/sample.txt"
rows=$(awk '{ printf "%s ", $1 }' "$WORK/sample.final")
[ "$rows" = "1 2 3 4 " ] || fail "sample: final table rows are '$rows', expected C = 1 2 3 4"
expect sample 1 1 'trM == 2 && Ht == 1 && abs(Dl - 2.718) < 0.0015' "trace of ABAABBAB at C=1"
expect sample 2 2 'trM == 0 && Ht == "-" && df == 2 && abs(chi2 - 1.530) < 0.0015 && abs(Hs - 1.277) < 0.0015' \
  "C=2 of ABAABBAB"
expect sample 3 3 'df == 0 && chi2 == 0 && nstar == 6' "C=3 of ABAABBAB"

# ---------------------------------------------------------------------------
# Logistic map 4x(1-x) with the partition at 1/2: the full two-symbol shift.
# Every word w of length C is allowed together with ww, so the trace counts all
# 2^C words and Ht = 1 bit. In 2700 codes a given doubled word of length 2C
# has about 2700 / 4^C chances: at C <= 3 (at least 42, or 21 runs for AAAAAA)
# missing one is out of the question, at C = 4 (10.5) one may be missing,
# which still leaves Ht >= log2(13)/4 = 0.92 unless four are. The block
# entropy of a fair coin is C ln 2; its bias, about 2^C / (2 N), stays below
# 0.006 at C <= 5 and the spread below 0.004, so 0.01 on Hs/C.
run logistic "$EX/logistic.txt" -c 6 -p 1 -x
expect logistic 1 3 'trM == 2 ^ C && Ht == 1' "trace of the full shift, 2^C"
expect logistic 4 4 'Ht >= 0.9' "Ht close to 1 bit"
expect logistic 1 5 'abs(Hs / C - 0.693147) <= 0.01' "Hs/C = ln 2"
# Each code is a fair coin whatever came before: h = 1 bit. The estimate is
# low by about 2^(C-1) / (2 N ln 2) bits (0.004 at C = 5) and spreads by at
# most 0.0015 over series of 2700 codes, so 0.01.
expect logistic 1 5 'abs(h - 1) <= 0.01' "entropy rate h = 1 bit"

# ---------------------------------------------------------------------------
# Golden-mean shift (BB forbidden), drawn from its maximal-entropy measure.
# The words w with ww allowed are those whose cyclic form avoids BB: there are
# tr(A^C) of them, A = [[1,1],[1,0]], the Lucas numbers 1, 3, 4, 7, 11, 18.
# All their doubled words, of length <= 10, occur many times in 2700 codes,
# so trM is exact up to C = 5; at C = 6 one or two may be missing (trM >= 15
# still gives Ht >= 0.651). Ht = log2(L_C)/C tends to log2(phi) = 0.694 from
# 0.792 (C=2), 0.667, 0.702, 0.692, 0.695: within 0.1 on C = 2..6; at C = 1
# only AA recurs and Ht = 0.
run golden "$EX/golden_mean.txt" -c 8 -p 6 -x
expect golden 1 5 '(C == 1 && trM == 1) || (C == 2 && trM == 3) || (C == 3 && trM == 4) || (C == 4 && trM == 7) || (C == 5 && trM == 11)' \
  "trace = Lucas number"
expect golden 2 6 'abs(Ht - 0.694242) <= 0.1' "Ht = log2 of the golden ratio"
# For the stationary chain Hs(C) = H(X1) + (C-1) h with H(X1) = 0.5895
# (P(B) = 1/(1+phi^2)) and h = ln(phi) = 0.4812. Over many series of 2700
# codes H(X1) spreads by 0.0055 (so 0.02) and each increment of Hs by less
# than 0.001 (so 0.01).
expect golden 1 1 'abs(Hs - 0.5895) <= 0.02' "Hs at C=1 = entropy of the stationary law"
awk 'NR > 1 && $1 <= 6 && ($9 - prev - 0.481212 > 0.01 || prev - $9 + 0.481212 > 0.01) {
       print "C=" $1 ": Hs(C) - Hs(C-1) = " $9 - prev }
     { prev = $9 }' "$WORK/golden.final" >"$WORK/golden.bad"
[ -s "$WORK/golden.bad" ] && fail "golden: Hs must grow by ln(phi) = 0.481 per symbol" "$(cat "$WORK/golden.bad")"
# chi^2 at C = 2 against independent codes is 2 W I(X1;X2), with mutual
# information H(X1) - h = 0.1084: 585 for W = 2699, spread about 30, so +-100.
expect golden 2 2 'abs(chi2 - 585) <= 100' "chi^2 at C=2 = 2 W times the mutual information"
# The measure of maximal entropy has entropy rate h = log2(phi) = 0.694 bit,
# the topological entropy. A first-order chain has h(C) = h from C = 2 on;
# over many series of 2700 codes the estimate spreads by 0.0011 and is low
# by at most 0.0025 at C = 6, so 0.01. Ht, within 0.1 of the same number
# above, is counted from recurrences instead.
expect golden 2 6 'abs(h - 0.694242) <= 0.01' "entropy rate h = log2 of the golden ratio"
expect golden 1 1 'abs(h - 0.5895 / 0.693147) <= 0.03' "h at C=1 = entropy of the codes in bits"
# Excess entropy of a first-order chain: E = H(X1) - h, the mutual
# information 0.1084 nats = 0.1564 bits of two neighbours; H(X1) spreads by
# 0.008 bits, so 0.035 on C = 2..5.
expect golden 2 5 'abs(E - 0.1564) <= 0.035' "excess entropy E = mutual information of neighbours"
# The language has F(C+2) words of length C (2, 3, 5, 8, 13, 21), all frequent
# enough to occur, and none of them contains BB.
partial_codes golden >"$WORK/golden.codes"
bad=$(awk '$2 ~ /BB/ { print "C=" $1 ": forbidden pattern " $2 }' "$WORK/golden.codes")
[ -z "$bad" ] || fail "golden: a pattern with BB was reported" "$bad"
counts=$(awk '{ n[$1]++ } END { for (C = 1; C <= 6; C++) printf "%d ", n[C] }' "$WORK/golden.codes")
[ "$counts" = "2 3 5 8 13 21 " ] || fail "golden: patterns per length are '$counts', expected Fibonacci 2 3 5 8 13 21"

# ---------------------------------------------------------------------------
# The same shift with equal odds after A (P(A) = 2/3): the allowed words and
# so the trace are those of golden_mean.txt, Lucas numbers, and Ht again
# tends to 0.694, but the entropy rate is P(A) x 1 bit = 2/3 bit. The words
# of this measure are less even: the rarest doubled word of length 8, AAAAAAAA,
# is expected 14 times, so trM is exact up to C = 4. Over many series the
# estimate of h spreads by 0.0055 and is low by at most 0.003 at C = 6, so
# 0.025, which leaves 0.694 outside.
run golden_even "$EX/golden_mean_even.txt" -c 6 -p -1 -x
expect golden_even 1 4 '(C == 1 && trM == 1) || (C == 2 && trM == 3) || (C == 3 && trM == 4) || (C == 4 && trM == 7)' \
  "trace = Lucas number, as for the measure of maximal entropy"
expect golden_even 2 6 'abs(h - 0.666667) <= 0.025' "entropy rate h = 2/3 bit, below Ht"

# ---------------------------------------------------------------------------
# Four independent, equally likely codes. Hs/C = ln 4 = 1.386 with a bias of
# about 4^C / (2 N C) (0.004 at C = 3), so 0.02 at C = 1..3. At C = 1 all four
# codes recur (Ht = 2 bits); at C = 2 each doubled word of length 4 is
# expected 10.5 times, so one or two may be missing: Ht >= 1.9 (trM >= 14).
# chi^2 under the null hypothesis is roughly chi-square with 3 degrees of
# freedom at C = 1 and (K-1)^2 = 9 at C = 2 (the program's df counts cells,
# 3 and 15); the bounds are the 99.9% points 16.3 and 27.9.
run iid4 "$EX/iid4.txt" -c 4 -p 1 -x
expect iid4 1 3 'abs(Hs / C - 1.386294) <= 0.02' "Hs/C = ln 4"
# h = log2 4 = 2 bits, low by about (4^C - 4^(C-1)) / (2 N ln 2) (0.013 at
# C = 3) with a spread of 0.003, so 0.03.
expect iid4 1 3 'abs(h - 2) <= 0.03' "entropy rate h = 2 bits"
expect iid4 1 1 'trM == 4 && Ht == 2 && df == 3 && chi2 < 16.3' "C=1 of four equally likely codes"
expect iid4 2 2 'Ht >= 1.9 && df == 15 && chi2 < 27.9' "C=2 of four independent codes"

# ---------------------------------------------------------------------------
# Weather: 360 lines of three categorical variables, aggregated. The expected
# numbers are computed here from the file itself: the distinct lines, the
# entropy of order 3 of their distribution, ln(sum p^3) / (1 - 3), which the
# program prints as H_ks, and the entropy -sum p ln p, which must be Hs at
# C = 1 since every distinct line became one code.
read -r lines distinct renyi3 shannon <<<"$(awk '{ n[$1]++; total++ }
  END { for (l in n) { d++; p = n[l] / total; s3 += p ^ 3; h -= p * log(p) }
        printf "%d %d %.6f %.6f\n", total, d, log(s3) / (1 - 3), h }' "$EX/weather.txt")"
run weather "$EX/weather.txt" -Ae -c 4 -p 1
grep -q "The number of lines is $lines and number of aggregated codes is $distinct\.$" "$WORK/weather.out" ||
  fail "weather -Ae: expected $lines lines and $distinct aggregated codes"
hks=$(sed -n 's/.*H_ks = \([-0-9.]*\).*/\1/p' "$WORK/weather.out")
if [ -z "$hks" ]; then
  fail "weather -Ae: no H_ks line"
else
  awk -v a="$hks" -v b="$renyi3" 'BEGIN { exit !(a - b < 2e-5 && b - a < 2e-5) }' ||
    fail "weather -Ae: H_ks = $hks, the order-3 entropy of the lines is $renyi3"
fi
expect weather 1 4 'nstar == 361 - C' "aggregated run analyses the 360 coded lines"
expect weather 1 1 "abs(Hs - $shannon) < 0.0015" "Hs at C=1 = entropy of the line distribution ($shannon)"

# Under -Az the lines seen once share the code z: K = repeated lines + 1, the
# z row counts the single lines, and Hs at C = 1 is the entropy of the pooled
# distribution.
read -r repeated singles pooled <<<"$(awk '{ n[$1]++; total++ }
  END { for (l in n) if (n[l] > 1) { r++; p = n[l] / total; h -= p * log(p) } else s++
        p = s / total; if (s) h -= p * log(p)
        printf "%d %d %.6f\n", r, s, h }' "$EX/weather.txt")"
run weather_z "$EX/weather.txt" -Az -c 3 -p 1
grep -q "The number of lines is $lines and number of aggregated codes including 'z' is $((repeated + 1))\.$" \
  "$WORK/weather_z.out" || fail "weather -Az: expected $lines lines and $((repeated + 1)) codes including z"
zfreq=$(partial_codes weather_z | awk '$1 == 1 && $2 == "z" { print $3 }')
[ "$zfreq" = "$singles" ] || fail "weather -Az: code z has frequency '$zfreq', expected the $singles single lines"
expect weather_z 1 1 "abs(Hs - $pooled) < 0.0015" "Hs at C=1 = entropy with the single lines pooled ($pooled)"

# ---------------------------------------------------------------------------
if [ "$failures" -ne 0 ]; then
  echo "examples_test: $failures check(s) failed" >&2
  exit 1
fi
echo "examples_test: all examples agree with the theory"

# Plots the final statistics that `mirvo FILE -csv` prints: the Shannon
# entropy per code Hs/C (nats) and the topological entropy Ht (bits) against
# the pattern length C.
#
#   mirvo examples/logistic.txt -c 12 -csv > final.csv
#   gnuplot -e "csv='final.csv'; out='final.png'" examples/plot-final.gp
#   mirvo examples/logistic.txt -csv | gnuplot -e "csv='-'" examples/plot-final.gp
#
# Variables (all optional): csv   input table, '-' for standard input
#                           out   PNG to write
#                           name  what the title calls the series
#                           cmax  plot C = 1 .. cmax instead of the range below
# The two axes are tied by 1 bit = ln 2 nats, so where the allowed patterns
# are about equally frequent (Hs/C = Ht ln 2) the two curves lie on top of
# each other.
#
# Range of C: a table of every length up to N/2 (mirvo's default c) is
# mostly lengths at which the series is too short to say anything, so the
# plot stops by itself where the windows per pattern become too few. exp(Hs)
# is the effective number of distinct patterns of length C; once it exceeds
# N*/2, fewer than two windows fall on each pattern, Hs runs into its cap
# ln(N*) (it is biased low), and Ht, which needs the patterns of length 2C to
# occur, has already dropped. The plot runs up to the first C with
#     Hs > ln(N* / 2),
# that one included so that the bend shows, and never stops before the
# second row. A series that never reaches that point (a periodic one) is
# plotted to its last row. The rule uses the patterns the series actually
# has rather than all K^C conceivable ones (K is not in the table), so a
# series with forbidden patterns or unequal letters is followed further than
# one that can do anything. For examples/logistic.txt (two symbols, N = 2700)
# it gives C = 1 .. 12; for 2700 uniform codes over 52 letters C = 1 .. 2.

if (!exists("csv")) csv = 'final.csv'
if (!exists("out")) out = 'final-statistics.png'
if (!exists("name")) name = (csv eq '-') ? 'standard input' : csv

# The larger of two numbers, ignoring b when it is NaN.
max2(a, b) = (b != b || a >= b) ? a : b
ln2 = log(2)

# A plot of '-' would read inline data from this script, not from the pipe.
src = (csv eq '-') ? '/dev/stdin' : csv

# Read the table once into a datablock: standard input cannot be read twice,
# and the curves and the row count below then share one parse.
# Columns of $D: C, Ht (NaN where trM = 0 leaves it empty), Hs/C, 0 where
# Ht is missing (NaN elsewhere), to mark those C on the axis instead of
# letting the Ht curve just stop or break, then N* and Hs for the range.
# The header is skipped; the CR of each CRLF line end only ever follows Hs,
# the last field, where the number parser stops before it.
set datafile separator comma
set table $D
plot src skip 1 using (column(1)):(valid(3) ? column(3) : NaN):(column(9) / column(1)) \
     :(valid(3) ? NaN : 0):(column(7)):(column(9)) with table
unset table
set datafile separator whitespace

if (|$D| == 0) {
    print sprintf("plot-final.gp: no rows of mirvo -csv output in '%s'", name)
    exit status 1
}

# The last C plotted, by the rule at the top: rows come in rising C.
if (exists("cmax")) {
    c_max = cmax
} else {
    c_max = real(word($D[|$D|], 1))
    do for [i = 1:|$D|] {
        if (real(word($D[i], 6)) > log(real(word($D[i], 5)) / 2)) {
            c_max = real(word($D[i], 1))
            if (i == 1 && |$D| > 1) { c_max = real(word($D[2], 1)) }
            break
        }
    }
}
in_range(C) = (C <= c_max)

# Vertical range from the plotted rows; stats would skip every row whose Ht
# is missing. Both curves in nats, so series of more than two codes (Ht up to
# log2 K bits) fit, and ln 2 always shows.
y_max = ln2
do for [i = 1:|$D|] {
    if (in_range(real(word($D[i], 1)))) {
        y_max = max2(y_max, real(word($D[i], 3)))
        if (word($D[i], 2) ne 'nan') { y_max = max2(y_max, real(word($D[i], 2)) * ln2) }
    }
}
y_top = 1.15 * y_max

# A tick step of 1, 2 or 5 times a power of ten that gives at most `most`
# ticks over `span`.
nice_step(span, most) = (span <= most) ? 1 : \
    (span <= 2 * most) ? 2 : (span <= 5 * most) ? 5 : 10 * nice_step(span / 10.0, most)
x_step = nice_step(c_max, 20)
# The right axis in bits: 0.2 up to 2 bits, coarser for many codes (up to
# log2 52 = 5.7 bits).
y2_step = (y_top / ln2 <= 2) ? 0.2 : nice_step(y_top / ln2 * 10, 10) / 10.0
# Points only where they stay apart.
pt_scale = (c_max <= 40) ? 1 : 0.4

if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {
    set terminal pngcairo size 800,500 enhanced font 'Sans,10'
} else {
    set terminal png size 800,500 font 'Sans,9'
}
set output out

col_hs = '#1f5fa8'
col_ht = '#c0392b'

# noenhanced: file names such as golden_mean.txt are not markup.
set title sprintf("Entropy per code against pattern length C — %s", name) noenhanced
set xlabel 'pattern length C (codes)'
set ylabel 'Shannon entropy per code Hs/C  (nats)' textcolor rgb col_hs
set y2label 'topological entropy Ht  (bits per code)' textcolor rgb col_ht
set xrange [0.5 : c_max + 0.5]
set xtics 0, x_step nomirror
if (x_step > 1) { set mxtics (x_step <= 5 ? x_step : 5) }
set ytics nomirror format "%.1f" textcolor rgb col_hs
set y2tics 0, y2_step format "%.1f" textcolor rgb col_ht
set yrange [0 : y_top]
# Same height means the same entropy on both axes.
set link y2 via y / log(2) inverse y * log(2)
set grid xtics ytics lc rgb '#dddddd'
set bmargin 5
set key at screen 0.5, screen 0.015 center bottom horizontal samplen 3 width 2

set arrow 1 from graph 0, first ln2 to graph 1, first ln2 nohead \
    lc rgb '#555555' dt 2 lw 1.2 back
set label 1 'ln 2 = 0.693 nats = 1 bit per code (two equally likely codes)' \
    at graph 0.98, first ln2 offset 0, 0.8 right textcolor rgb '#555555'

# Rows past c_max are NaN: the curves end there instead of running off the
# edge of the graph.
plot $D using 1:(in_range($1) ? $3 : NaN) axes x1y1 with linespoints \
         lc rgb col_hs lw 2 pt 7 ps 1.0 * pt_scale title 'Hs/C  (nats, left axis)', \
     $D using 1:(in_range($1) ? $2 : NaN) axes x1y2 with linespoints \
         lc rgb col_ht lw 2 dt (4,3) pt 6 ps 1.8 * pt_scale title 'Ht  (bits, right axis)', \
     $D using 1:(in_range($1) ? $4 : NaN) axes x1y2 with points \
         lc rgb col_ht lw 2 pt 2 ps 1.6 * pt_scale title 'Ht undefined (trM = 0)'

unset output

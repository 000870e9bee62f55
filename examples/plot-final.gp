# Plots the final statistics that `mirvo FILE -csv` prints: the Shannon
# entropy per code Hs/C and the topological entropy Ht against the pattern
# length C, both in bits per code (Hs, in nats, is divided by ln 2).
#
#   mirvo examples/logistic.txt -c 12 -csv > final.csv
#   gnuplot -e "csv='final.csv'; out='final.png'" examples/plot-final.gp
#   mirvo examples/logistic.txt -csv | gnuplot -e "csv='-'" examples/plot-final.gp
#
# Variables (all optional): csv   input table, '-' for standard input
#                           out   PNG to write
#                           name  what the title calls the series
#                           cmax  plot C = 1 .. cmax instead of the range below
# Where the allowed patterns are about equally frequent (Hs/C = Ht) the two
# curves lie on top of each other. Ht is undefined where trM = 0: those
# lengths are left out of its curve, and a note under the graph names them.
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
# Columns of $D: C, Ht (NaN where trM = 0 leaves it empty), Hs/C in bits,
# then N* and Hs (nats) for the range.
# The header is skipped; the CR of each CRLF line end only ever follows Hs,
# the last field, where the number parser stops before it.
set datafile separator comma
set table $D
plot src skip 1 using (column(1)):(valid(3) ? column(3) : NaN):(column(9) / column(1) / ln2) \
     :(column(7)):(column(9)) with table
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
        if (real(word($D[i], 5)) > log(real(word($D[i], 4)) / 2)) {
            c_max = real(word($D[i], 1))
            if (i == 1 && |$D| > 1) { c_max = real(word($D[2], 1)) }
            break
        }
    }
}
in_range(C) = (C <= c_max)

# Vertical range from the plotted rows; stats would skip every row whose Ht
# is missing. 1 bit always shows. The lengths whose Ht is undefined are
# gathered for the note, runs of them as "a-b".
y_max = 1
undefined = ''
run_start = 0
run_end = 0
do for [i = 1:|$D|] {
    C = real(word($D[i], 1))
    if (in_range(C)) {
        y_max = max2(y_max, real(word($D[i], 3)))
        if (word($D[i], 2) ne 'nan') {
            y_max = max2(y_max, real(word($D[i], 2)))
        } else {
            if (run_end > 0 && C == run_end + 1) {
                run_end = C
            } else {
                if (run_end > 0) {
                    undefined = undefined . (strlen(undefined) ? ', ' : '') . \
                        (run_start == run_end ? sprintf('%d', run_start) : sprintf('%d-%d', run_start, run_end))
                }
                run_start = C
                run_end = C
            }
        }
    }
}
if (run_end > 0) {
    undefined = undefined . (strlen(undefined) ? ', ' : '') . \
        (run_start == run_end ? sprintf('%d', run_start) : sprintf('%d-%d', run_start, run_end))
}
y_top = 1.15 * y_max

# A tick step of 1, 2 or 5 times a power of ten that gives at most `most`
# ticks over `span`.
nice_step(span, most) = (span <= most) ? 1 : \
    (span <= 2 * most) ? 2 : (span <= 5 * most) ? 5 : 10 * nice_step(span / 10.0, most)
x_step = nice_step(c_max, 20)
# 0.2 bits up to 2 bits, coarser for many codes (up to log2 52 = 5.7 bits).
y_step = (y_top <= 2) ? 0.2 : nice_step(y_top * 10, 10) / 10.0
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
set ylabel 'entropy  (bits per code)'
set xrange [0.5 : c_max + 0.5]
set xtics 0, x_step nomirror
if (x_step > 1) { set mxtics (x_step <= 5 ? x_step : 5) }
set ytics 0, y_step format "%.1f"
set yrange [0 : y_top]
set grid xtics ytics lc rgb '#dddddd'
set bmargin (strlen(undefined) ? 6 : 5)
set key at screen 0.5, screen (strlen(undefined) ? 0.05 : 0.015) center bottom horizontal samplen 3 width 2

set arrow 1 from graph 0, first 1 to graph 1, first 1 nohead \
    lc rgb '#555555' dt 2 lw 1.2 back
set label 1 '1 bit per code (two equally likely codes)' \
    at graph 0.98, first 1 offset 0, 0.8 right textcolor rgb '#555555'
if (strlen(undefined)) {
    set label 2 sprintf('Ht is undefined (trM = 0) at C = %s and not drawn there.', undefined) \
        at screen 0.5, screen 0.012 center textcolor rgb col_ht noenhanced
}

# Rows past c_max are NaN: the curves end there instead of running off the
# edge of the graph.
plot $D using 1:(in_range($1) ? $3 : NaN) with linespoints \
         lc rgb col_hs lw 2 pt 7 ps 1.0 * pt_scale title 'Hs/C  (Shannon entropy per code)', \
     $D using 1:(in_range($1) ? $2 : NaN) with linespoints \
         lc rgb col_ht lw 2 dt (4,3) pt 6 ps 1.8 * pt_scale title 'Ht  (topological entropy)'

unset output

/*
 * Builds a page of HTML with inline SVG plots as one string and writes it to a file opened
 * beforehand. HtmlPage puts together the series' head, the table of states, the figures and the
 * text report's tables; the figure functions turn records into Curve and Band values, and Plot
 * fits one Axes to them and draws frame and series with it. HtmlReport passes results to the inner
 * writer first and then has HtmlFile write the page. An HtmlFile is used in a fixed order: opened
 * by its constructor, checked against the inputs by RefuseInput, then written once, since Write
 * closes the descriptor.
 */
#include "report/html_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/error.h"
#include "base/printable.h"
#include "report/stats_report.h"

namespace mirvo {

namespace {

// The plot's frame, in SVG user units.
constexpr double kWidth = 720;
constexpr double kHeight = 380;
// The four margins leave a plot area of 720 - 72 - 170 = 478 by 380 - 34 - 52 = 294 units.
constexpr double kLeft = 72;
constexpr double kRight = 170;  // room for the legend
constexpr double kTop = 34;
constexpr double kBottom = 52;
// Most ticks on the x axis: lengths or orders past it are labelled in steps.
constexpr int kMaxXTicks = 12;

std::string Number(double v) {
  char tmp[32];
  std::snprintf(tmp, sizeof tmp, "%.6g", v);
  return tmp;
}

// A coordinate, to a hundredth of a unit.
std::string Coord(double v) {
  char tmp[32];
  std::snprintf(tmp, sizeof tmp, "%.2f", v);
  return tmp;
}

// x is a whole number held as a double; DrawSeries compares neighbouring x for a step of exactly
// 1.
struct Point {
  double x = 0;
  double y = 0;
  std::string json;  // the statistic as the JSON document has it
};

// The points have to come in rising x, since DrawSeries joins a point to the one before it only
// where x grew by 1.
struct Curve {
  std::string name;
  std::string color;
  std::string dash;  // SVG stroke-dasharray, empty for a solid line
  std::vector<Point> points;
};

// The 2.5% - 97.5% band of the surrogates of a curve.
struct Band {
  std::string name;
  std::string color;
  // Parallel vectors: entry i of each belongs to the same x, and the readers take x.size() as the
  // length of all three. The bootstrap limits are held in the same form.
  std::vector<double> x, lo, hi;
};

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double NiceStep(double range, int ticks) {
  // The range has to be above 0 for the logarithm; FitAxes widens a flat one first. A range of 3.2
  // with 5 ticks gives raw 0.64 and power 0.1; 0.1, 0.2 and 0.5 all fall short of raw, so the step
  // is 10 * 0.1 = 1.
  const double raw = range / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// One line plot: x integer (lengths or orders), every finite point drawn
// as a circle carrying its values, consecutive x joined by a line, bands
// behind, and the x from `shadeFrom` on shaded.
// The plot's scales: the data's range, nice steps on y, and the map of
// data to picture coordinates.
struct Axes {
  // xMin and xMax are the data's own ends and carry the tick labels. xLo and xHi lie half a unit
  // outside them, so that a single length still gives X a width of 1 to divide by and the outer
  // points stay clear of the frame.
  double xMin, xMax, yMin, yMax, yStep;
  double xLo, xHi, plotW, plotH;
  double X(double x) const { return kLeft + (x - xLo) / (xHi - xLo) * plotW; }
  // SVG's y grows downwards, so yMax maps to kTop and yMin to the bottom edge of the plot.
  double Y(double y) const { return kTop + (yMax - y) / (yMax - yMin) * plotH; }
};

// The scales that hold every finite point of the curves and bands; none
// when there is no such point.
std::optional<Axes> FitAxes(const std::vector<Curve>& curves, const std::vector<Band>& bands) {
  // Minima start at plus infinity and maxima at minus infinity, so the first finite point sets all
  // four.
  double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin;
  double yMin = xMin, yMax = -xMin;
  const auto see = [&](double x, double y) {
    // The x of a point without a finite y is left out too, so a length with nothing to draw does
    // not widen the axis.
    if (!std::isfinite(y)) return;
    xMin = std::min(xMin, x);
    xMax = std::max(xMax, x);
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
  };
  for (const Curve& c : curves) {
    for (const Point& p : c.points) see(p.x, p.y);
  }
  for (const Band& b : bands) {
    for (size_t i = 0; i < b.x.size(); ++i) {
      see(b.x[i], b.lo[i]);
      see(b.x[i], b.hi[i]);
    }
  }
  // xMin is still infinite when no finite y was seen.
  if (!std::isfinite(xMin)) return std::nullopt;
  // With values from 0.4 to 1.0 the axis starts at 0, as 0.4 < 0.5; with values from 0.6 to 1.0 it
  // does not, since the curve would be squeezed into the upper part.
  if (yMin > 0 && yMin < yMax / 2) yMin = 0;  // from zero where that costs little
  // A flat curve would give NiceStep a range of 0 and Y a division by 0; half a unit each way
  // makes the range 1.
  if (yMax - yMin < 1e-12) {
    yMin -= 0.5;
    yMax += 0.5;
  }
  const double yStep = NiceStep(yMax - yMin, 5);
  // Widened to whole steps, so that the ticks begin and end on the frame: 0.63 to 1.07 has a step
  // of 0.1 and becomes 0.6 to 1.1.
  yMin = std::floor(yMin / yStep) * yStep;
  yMax = std::ceil(yMax / yStep) * yStep;
  // Filled by position: the order here has to follow the order of the fields in Axes.
  return Axes{xMin, xMax, yMin, yMax, yStep, xMin - 0.5, xMax + 0.5,
              kWidth - kLeft - kRight, kHeight - kTop - kBottom};
}

// The picture's frame: background, the shaded lengths, grid, ticks,
// labels and title.
std::string DrawFrame(const Axes& a, std::string_view title, std::string_view xLabel,
                      std::string_view yLabel, std::optional<double> shadeFrom,
                      std::string_view shadeNote) {
  // SVG paints in document order, so background, shade and grid come first and the curves that
  // DrawSeries appends lie over them. The svg element opened here is left open for Plot to close.
  std::string svg;
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + Coord(kWidth) + " " +
         Coord(kHeight) + "\" width=\"" + Coord(kWidth) + "\" height=\"" + Coord(kHeight) +
         "\" role=\"img\" aria-label=\"" + HtmlEscape(title) + "\">\n";
  svg += "<title>" + HtmlEscape(title) + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"" + Coord(kWidth) + "\" height=\"" + Coord(kHeight) +
         "\" fill=\"#ffffff\"/>\n";
  // A shade that begins past the last length would have no width inside the frame.
  if (shadeFrom && *shadeFrom <= a.xMax) {
    // Half a unit to the left, so that the first shaded length lies inside the shade: 5 begins at
    // 4.5. The maximum keeps the rectangle from starting left of the frame.
    const double from = std::max(*shadeFrom - 0.5, a.xLo);
    svg += "<rect class=\"shade\" x=\"" + Coord(a.X(from)) + "\" y=\"" + Coord(kTop) +
           "\" width=\"" + Coord(a.X(a.xHi) - a.X(from)) + "\" height=\"" + Coord(a.plotH) +
           "\" fill=\"#e8e8e8\"><title>" + HtmlEscape(shadeNote) + "</title></rect>\n";
  }
  // Grid and ticks.
  for (double y = a.yMin; y <= a.yMax + a.yStep / 2; y += a.yStep) {
    svg += "<line x1=\"" + Coord(kLeft) + "\" x2=\"" + Coord(kLeft + a.plotW) + "\" y1=\"" +
           Coord(a.Y(y)) + "\" y2=\"" + Coord(a.Y(y)) +
           "\" stroke=\"#d0d0d0\" stroke-width=\"0.5\"/>\n";
    // Adding steps can leave a tiny remainder where 0 is meant, which would be labelled like
    // 1e-17; below a millionth of a step the label is 0.
    svg += "<text x=\"" + Coord(kLeft - 6) + "\" y=\"" + Coord(a.Y(y) + 4) +
           "\" text-anchor=\"end\" font-size=\"12\">" +
           Number(std::fabs(y) < a.yStep / 1e6 ? 0 : y) + "</text>\n";
  }
  const int span = static_cast<int>(a.xMax - a.xMin);
  // The span divided by kMaxXTicks, rounded up, and at least 1 because a single length has span 0.
  // Lengths 1 to 31 give (30 + 11) / 12 = 3 and the labels 1, 4, 7 and so on to 31.
  const int xStep = std::max(1, (span + kMaxXTicks - 1) / kMaxXTicks);
  for (int x = static_cast<int>(a.xMin); x <= static_cast<int>(a.xMax); x += xStep) {
    svg += "<text x=\"" + Coord(a.X(x)) + "\" y=\"" + Coord(kTop + a.plotH + 18) +
           "\" text-anchor=\"middle\" font-size=\"12\">" + std::to_string(x) + "</text>\n";
  }
  svg += "<rect x=\"" + Coord(kLeft) + "\" y=\"" + Coord(kTop) + "\" width=\"" + Coord(a.plotW) +
         "\" height=\"" + Coord(a.plotH) + "\" fill=\"none\" stroke=\"#000000\"/>\n";
  svg += "<text x=\"" + Coord(kLeft + a.plotW / 2) + "\" y=\"" + Coord(kHeight - 12) +
         "\" text-anchor=\"middle\" font-size=\"13\">" + HtmlEscape(xLabel) + "</text>\n";
  // The label is turned about its own anchor, so the centre of the rotation repeats the text's x
  // and y.
  svg += "<text x=\"16\" y=\"" + Coord(kTop + a.plotH / 2) + "\" text-anchor=\"middle\" " +
         "font-size=\"13\" transform=\"rotate(-90 16 " + Coord(kTop + a.plotH / 2) + ")\">" +
         HtmlEscape(yLabel) + "</text>\n";
  svg += "<text x=\"" + Coord(kLeft) + "\" y=\"20\" font-size=\"14\" font-weight=\"bold\">" +
         HtmlEscape(title) + "</text>\n";
  return svg;
}

// The bands, the curves (each point a circle carrying its values,
// consecutive x joined by a line) and their legend.
std::string DrawSeries(const Axes& a, const std::vector<Curve>& curves,
                       const std::vector<Band>& bands) {
  std::string svg;
  // Bands go first, so that lines and circles are painted over them.
  for (const Band& b : bands) {
    std::string points;
    // The outline runs along the upper bounds from left to right and back along the lower ones,
    // which closes it into a strip that does not cross itself. A bound that is not finite is
    // dropped on its own.
    for (size_t i = 0; i < b.x.size(); ++i) {
      if (std::isfinite(b.hi[i])) points += Coord(a.X(b.x[i])) + "," + Coord(a.Y(b.hi[i])) + " ";
    }
    // The test reads i before the decrement, so three entries are visited as 2, 1, 0 and the
    // unsigned index does not wrap inside the body.
    for (size_t i = b.x.size(); i-- > 0;) {
      if (std::isfinite(b.lo[i])) points += Coord(a.X(b.x[i])) + "," + Coord(a.Y(b.lo[i])) + " ";
    }
    // Takes off the space after the last pair; pop_back on an empty string would be undefined.
    if (!points.empty()) points.pop_back();
    svg += "<polygon class=\"band\" data-curve=\"" + HtmlEscape(b.name) + "\" points=\"" + points +
           "\" fill=\"" + b.color + "\" fill-opacity=\"0.18\" stroke=\"none\"/>\n";
  }
  // Carried on from the curves to the bands below, so that the legend is one column with 18 units
  // between entries.
  double legendY = kTop + 8;
  for (const Curve& c : curves) {
    // Lines join neighbouring lengths only: a gap stays a gap.
    std::string line;
    // Ends the current run of neighbouring points. Each point was appended with a space after it,
    // so the test holds for a run that is not empty, and pop_back removes the last space.
    const auto flush = [&] {
      if (line.find(' ') != std::string::npos) {
        line.pop_back();
        svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + c.color +
               "\" stroke-width=\"1.8\"" +
               (c.dash.empty() ? std::string() : " stroke-dasharray=\"" + c.dash + "\"") + "/>\n";
      }
      line.clear();
    };
    // NaN equals nothing, so the first point takes the same branch as one after a gap; flushing
    // the empty line then draws nothing. For x = 1, 2, 4 the point at 2 extends the run, while 4
    // is not 2 + 1, so 1 to 2 is drawn and a new run begins.
    double before = std::numeric_limits<double>::quiet_NaN();
    for (const Point& p : c.points) {
      if (!(p.x == before + 1)) flush();
      line += Coord(a.X(p.x)) + "," + Coord(a.Y(p.y)) + " ";
      before = p.x;
    }
    // The last run has no later point to flush it.
    flush();
    // Circles follow the lines to lie on top of them. data-y holds the drawn value and data-json
    // the statistic's JSON text, which can be on another scale; the tooltip rounds to six digits.
    for (const Point& p : c.points) {
      svg += "<circle class=\"point\" cx=\"" + Coord(a.X(p.x)) + "\" cy=\"" + Coord(a.Y(p.y)) +
             "\" r=\"3\" fill=\"" + c.color + "\" data-curve=\"" + HtmlEscape(c.name) +
             "\" data-x=\"" + Number(p.x) + "\" data-y=\"" + ShortestDouble(p.y) +
             "\" data-json=\"" + HtmlEscape(p.json) + "\"><title>" + HtmlEscape(c.name) + " at " +
             Number(p.x) + ": " + Number(p.y) + "</title></circle>\n";
    }
    // The frame ends at 720 - 170 = 550, so the sample line runs from 564 to 590 and its name
    // starts at 596, inside the right margin.
    svg += "<line x1=\"" + Coord(kWidth - kRight + 14) + "\" x2=\"" + Coord(kWidth - kRight + 40) +
           "\" y1=\"" + Coord(legendY) + "\" y2=\"" + Coord(legendY) + "\" stroke=\"" + c.color +
           "\" stroke-width=\"2\"" +
           (c.dash.empty() ? std::string() : " stroke-dasharray=\"" + c.dash + "\"") + "/>\n";
    svg += "<text x=\"" + Coord(kWidth - kRight + 46) + "\" y=\"" + Coord(legendY + 4) +
           "\" font-size=\"12\">" + HtmlEscape(c.name) + "</text>\n";
    legendY += 18;
  }
  for (const Band& b : bands) {
    svg += "<rect x=\"" + Coord(kWidth - kRight + 14) + "\" y=\"" + Coord(legendY - 6) +
           "\" width=\"26\" height=\"12\" fill=\"" + b.color + "\" fill-opacity=\"0.18\"/>\n";
    svg += "<text x=\"" + Coord(kWidth - kRight + 46) + "\" y=\"" + Coord(legendY + 4) +
           "\" font-size=\"12\">" + HtmlEscape(b.name) + "</text>\n";
    legendY += 18;
  }
  return svg;
}

// A whole svg element, or a short paragraph when there is no finite point. Frame and series share
// one Axes, so that grid, bands and points line up, and the closing tag ends the element DrawFrame
// opened.
std::string Plot(std::string_view title, std::string_view xLabel, std::string_view yLabel,
                 const std::vector<Curve>& curves, const std::vector<Band>& bands,
                 std::optional<double> shadeFrom, std::string_view shadeNote) {
  const std::optional<Axes> axes = FitAxes(curves, bands);
  if (!axes) return "<p>Nothing to plot.</p>\n";
  return DrawFrame(*axes, title, xLabel, yLabel, shadeFrom, shadeNote) +
         DrawSeries(*axes, curves, bands) + "</svg>\n";
}

// Put as it stands into the page's style element, so the page needs no separate style sheet.
constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:2em;max-width:60em;color:#111}"
    "pre{background:#f6f6f6;padding:1em;overflow-x:auto;font-size:13px}"
    "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:2px 8px}"
    "td.n{text-align:right}figure{margin:1em 0}figcaption{font-size:14px;color:#333}";

}  // namespace

// Goes byte by byte, which keeps UTF-8 sequences whole: their bytes are 0x80 or above and match no
// case. Both quotes are replaced, so the result also fits inside attribute values. Apply it once
// only, since a second pass would show the references themselves.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

namespace {

// The figure of the entropies against the pattern length, with the
// surrogates' bands and the sparse lengths shaded.
std::string EntropyFigure(const std::vector<FinalStatsRecord>& finals, bool cnz,
                          const FinalExtras& extras) {
  std::string page;
  // The rows the final table shows, with their extended and surrogate rows.
  std::vector<Curve> curves = {{"Hs/C", "#1f5fbf", "", {}}, {"h", "#c0392b", "", {}},
                               {"Ht", "#2e8b57", "5 3", {}}};
  std::vector<Band> bands;
  Band hsBand{"Hs/C, surrogates", "#1f5fbf", {}, {}, {}};
  Band hBand{"h, surrogates", "#c0392b", {}, {}, {}};
  Band hsLimits{"Hs/C, 95% limits", "#7b3fbf", {}, {}, {}};
  Band hLimits{"h, 95% limits", "#e67e22", {}, {}, {}};
  std::optional<double> firstSparse;
  std::vector<int> undefinedHt;
  // Counts the shown rows only, because surrogate and bootstrap rows exist for those alone, while
  // the extended rows are indexed by i like finals. If the row at i = 1 is hidden, the one at i =
  // 2 takes extended row 2 but surrogate row 1.
  size_t shownRow = 0;
  for (size_t i = 0; i < finals.size(); ++i) {
    const FinalStatsRecord& r = finals[i];
    if (!FinalRowShown(r, cnz)) continue;
    const double C = r.C;
    // Hs is in nats: dividing by ln 2 and by C gives bits per code, so 2.079 at C = 3 is 3 bits
    // over 3 codes, or 1. The JSON text keeps Hs undivided.
    curves[0].points.push_back({C, r.Hs / kLn2 / r.C, JsonStat(r.Hs, r.wide)});
    // Without a trace Ht gets no point, which also breaks its line in DrawSeries; the caption
    // names the length instead.
    if (r.trM > 0) {
      curves[2].points.push_back({C, r.Ht, JsonStat(r.Ht, r.wide)});
    } else {
      undefinedHt.push_back(r.C);
    }
    if (extras.extended) {
      // at() throws where the extended table is shorter than finals, rather than reading past its
      // end.
      const ExtendedStatsRecord& x = extras.extended->rows.at(i);
      curves[1].points.push_back({C, x.h, ShortestDouble(x.h)});
      // Only the first sparse length is kept: the shade runs from there to the right edge,
      // whatever later lengths say.
      if (x.sparse && !firstSparse) firstSparse = C;
    }
    // A band's point at C, where it has one; Hs's as Hs/C in bits per code.
    const auto add = [&](Band* band, const std::optional<SurrogateRow::Band>& q, bool hs) {
      // A length without quantiles adds no corner, and the band's outline then runs straight
      // between its neighbours.
      if (!q) return;
      band->x.push_back(C);
      band->lo.push_back(hs ? q->q025 / kLn2 / r.C : q->q025);
      band->hi.push_back(hs ? q->q975 / kLn2 / r.C : q->q975);
    };
    if (extras.surrogates && shownRow < extras.surrogates->rows.size()) {
      add(&hsBand, extras.surrogates->rows[shownRow].Hs, true);
      add(&hBand, extras.surrogates->rows[shownRow].h, false);
    }
    if (extras.bootstrap && shownRow < extras.bootstrap->rows.size()) {
      add(&hsLimits, extras.bootstrap->rows[shownRow].Hs, true);
      add(&hLimits, extras.bootstrap->rows[shownRow].h, false);
    }
    ++shownRow;
  }
  // Left until the loop is done: removing h earlier would move Ht from index 2 to 1 while the loop
  // still fills it by number.
  if (!extras.extended) curves.erase(curves.begin() + 1);
  // DrawSeries gives even an empty band a legend entry, so only bands with points are passed on.
  if (!hsBand.x.empty()) bands.push_back(hsBand);
  if (!hBand.x.empty()) bands.push_back(hBand);
  // True only if some bootstrap row gave a point, so extras.bootstrap can be read wherever this
  // holds.
  const bool limits = !hsLimits.x.empty() || !hLimits.x.empty();
  if (!hsLimits.x.empty()) bands.push_back(hsLimits);
  if (!hLimits.x.empty()) bands.push_back(hLimits);
  const std::string sparseNote =
      "Shaded: the lengths from the first sparse one on, where the mean expected count of a "
      "length's own cells is below 5 and the estimates are no longer trustworthy.";
  page += "<h2>Entropies against pattern length</h2>\n<figure>\n";
  page += Plot("Entropies against pattern length C", "pattern length C",
               "entropy (bits per code)", curves, bands, firstSparse, sparseNote);
  page += "<figcaption>Hs/C: the block entropy per code; ";
  if (extras.extended) page += "h: the entropy rate; ";
  page += "Ht: the topological entropy; all in bits per code.";
  if (!hsBand.x.empty() || !hBand.x.empty()) {
    page += " Bands: from the 2.5% to the 97.5% quantile of the surrogates of -shuffle.";
  }
  if (limits) {
    page += " 95% limits: the bias-corrected percentile interval of -bootstrap, from series "
            "drawn from the Markov chain of order " + std::to_string(extras.bootstrap->keep) +
            " fitted to the series (h there is (Hs(C) - Hs(C - 1)) / ln 2).";
  }
  // With extended rows and no sparse length the caption says nothing; without them it tells the
  // reader which option would decide it.
  if (firstSparse) {
    page += " " + sparseNote;
  } else if (!extras.extended) {
    page += " The sparse lengths are shaded under -x, which decides them.";
  }
  if (!undefinedHt.empty()) {
    page += " Ht is undefined (trM = 0) and not drawn at C =";
    for (size_t k = 0; k < undefinedHt.size(); ++k) {
      page += (k == 0 ? " " : ", ") + std::to_string(undefinedHt[k]);
    }
    page += ".";
  }
  page += "</figcaption>\n</figure>\n";
  return page;
}

// The figure of the order criteria against the order.
std::string OrderFigure(const MarkovOrderSelection& order) {
  std::string page;
  std::vector<Curve> criteria = {{"AIC", "#1f5fbf", "", {}}, {"BIC", "#c0392b", "", {}},
                                 {"HQC", "#2e8b57", "5 3", {}}};
  for (const MarkovOrderRow& row : order.rows) {
    const double k = row.k;
    // In the order of the curves above, since j indexes both.
    const double values[3] = {row.aic, row.bic, row.hqc};
    for (int j = 0; j < 3; ++j) {
      // A criterion that is not finite leaves a gap in its own curve only.
      if (std::isfinite(values[j])) {
        criteria[static_cast<size_t>(j)].points.push_back({k, values[j], ShortestDouble(values[j])});
      }
    }
  }
  page += "<h2>Markov order</h2>\n<figure>\n";
  page += Plot("Order criteria against order k", "order k", "criterion (nats, lower is better)",
               criteria, {}, std::nullopt, "");
  // The likelihood-ratio choice has no curve, so the caption is where this figure gives it.
  page += "<figcaption>AIC, BIC and HQC of each order; the order each chooses is the lowest "
          "point of its curve (BIC " +
          std::to_string(order.byBic) + ", AIC " + std::to_string(order.byAic) +
          ", HQC " + std::to_string(order.byHqc) + ", likelihood-ratio tests " +
          std::to_string(order.byLikelihoodRatio) + ").</figcaption>\n</figure>\n";
  return page;
}

}  // namespace

std::string HtmlPage(std::string_view dataFile, int N, int K, std::span<const TokenState> tokens,
                     const std::vector<FinalStatsRecord>& finals, bool cnz,
                     const FinalExtras& extras) {
  // Text that is not UTF-8 is shown as the text report shows bytes.
  const auto shown = [](std::string_view text) {
    // Escaping comes last, so that it also covers whatever characters Printable puts in.
    return HtmlEscape(IsUtf8(text) ? std::string(text) : Printable(text));
  };
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<title>mirvo: " + shown(dataFile) + "</title>\n<style>" + std::string(kStyle) +
          "</style>\n</head>\n<body>\n";
  page += "<h1>mirvo report</h1>\n<p>Series <code>" + shown(dataFile) + "</code>: N = " +
          std::to_string(N) + " codes, K = " + std::to_string(K) + " states.</p>\n";
  if (!tokens.empty()) {
    page += "<table>\n<tr><th>State</th><th>Code</th><th>Count</th></tr>\n";
    for (const TokenState& t : tokens) {
      // A code of 0 is shown as a dash, as a NUL character is not allowed in HTML text.
      page += "<tr><td>" + shown(t.token) + "</td><td>" +
              (t.code == 0 ? std::string("-") : HtmlEscape(std::string(1, t.code))) +
              "</td><td class=\"n\">" + std::to_string(t.count) + "</td></tr>\n";
    }
    page += "</table>\n";
  }

  page += EntropyFigure(finals, cnz, extras);
  if (extras.order) page += OrderFigure(*extras.order);

  // The tables and notes as the text report prints them.
  Output text;
  // The report writes into a local Output instead of the run's own, and the pre element keeps the
  // spacing its columns depend on.
  TextReport report(text);
  report.Final(finals, cnz, extras);
  page += "<h2>Tables</h2>\n<pre>" + HtmlEscape(text.text()) + "</pre>\n";
  page += "</body>\n</html>\n";
  return page;
}

HtmlFile::HtmlFile(std::string path) : path_(std::move(path)) {
  // Created only where there is no file yet, so that a refused or failed
  // run removes nothing that was there.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // O_EXCL lets the first open succeed only if it made the file, so this flag marks a file the
  // destructor may remove.
  created_ = fd_ >= 0;
  // Neither O_CREAT nor O_TRUNC here: the old contents stay until Write, and a file that vanished
  // between the two calls is an error.
  if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) Fail(errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno);
  // Device and inode identify the file itself, so Same recognises it under another name or through
  // a link.
  device_ = st.st_dev;
  inode_ = st.st_ino;
  regular_ = S_ISREG(st.st_mode);
}

// After a completed Write neither branch acts. If writing failed midway, written_ is still false:
// a file created here is removed, while one that existed before stays as the failed write left it.
HtmlFile::~HtmlFile() {
  if (fd_ >= 0) ::close(fd_);
  if (created_ && !written_) ::unlink(path_.c_str());
}

// Inode numbers are unique only within one device, so both have to match.
bool HtmlFile::Same(const struct stat& other) const {
  return other.st_dev == device_ && other.st_ino == inode_;
}

// A given reason replaces the system's text and the error number is then ignored, which is why the
// RefuseInput calls pass 0.
void HtmlFile::Fail(int error, std::string_view why) const {
  ThrowFatal("Cannot write the HTML report: ",
             Printable(path_) + " (" + (why.empty() ? std::string(std::strerror(error)) : std::string(why)) + ")");
}

// Only a proven match refuses: a descriptor that fstat cannot examine passes.
void HtmlFile::RefuseInput(int fd) const {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && Same(st)) Fail(0, "it is the data file");
}

// stat follows links, so a listed link to the page is caught. The constructor has already created
// the file, so a listed name that did not exist before the run matches as well. A path that stat
// cannot read passes.
void HtmlFile::RefuseInput(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && Same(st)) Fail(0, "it is a listed data file");
}

void HtmlFile::Write(std::string_view page) {
  // Nothing was written before: the offset is still 0.
  if (regular_ && ::ftruncate(fd_, 0) != 0) Fail(errno);
  size_t done = 0;
  // write may take fewer bytes than asked: if 4096 of 10000 go out, the next call starts at 4096
  // and asks for 5904.
  while (done < page.size()) {
    const ssize_t n = ::write(fd_, page.data() + done, page.size() - done);
    // A signal came before a byte was written, so the same part is tried again.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno; it is reported as a full device instead of being retried
    // without end.
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  // Set before the close, since every byte has been handed over: the destructor then keeps the
  // file even if close reports an error.
  written_ = true;
  // Cleared first, so that the destructor does not close the same number again, which could by
  // then belong to another file.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(errno);
}

// inner and file are borrowed, not owned, and have to outlive this report.
HtmlReport::HtmlReport(ReportWriter* inner, const RunInfo& info, HtmlFile* file)
    : inner_(inner),
      dataFile_(info.dataFile),
      N_(info.N),
      K_(info.K),
      tokens_(info.tokens.begin(), info.tokens.end()),
      file_(file) {}

// Partial lists have no place on the page and go to the inner report alone.
void HtmlReport::Partial(const PatternList& list, const PatternText& text) {
  inner_->Partial(list, text);
}

void HtmlReport::Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
                       const FinalExtras& extras) {
  // The inner report goes first, so that it has its results even when writing the page fails.
  inner_->Final(finals, cnz, extras);
  WritePage(finals, cnz, extras);
}

// With no rows the entropy figure reads "Nothing to plot.", while an order selection in extras
// still gets its figure. A run calls either this or Final, as the file can be written once.
void HtmlReport::NothingToDo(const FinalExtras& extras) {
  inner_->NothingToDo(extras);
  WritePage({}, false, extras);
}

void HtmlReport::WritePage(const std::vector<FinalStatsRecord>& finals, bool cnz,
                           const FinalExtras& extras) {
  file_->Write(HtmlPage(dataFile_, N_, K_, tokens_, finals, cnz, extras));
}

}  // namespace mirvo

/*
 * Writes one run's results as text, CSV or JSON behind a common interface, along with the string
 * and number helpers those forms share. A caller passes the partial tables first and the final
 * rows last. JSON depends on that order: its constructor leaves the array of partial tables open,
 * each table adds one element, and the final step closes both the array and the document. CSV
 * ignores the partial tables and takes its columns from the shared column table, as JSON does for
 * its final, order, surrogate and bootstrap rows. The text form hands each section to that
 * section's own writer.
 */
#include "report/report_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "report/inference_report.h"
#include "report/result_columns.h"
#include "report/stats_report.h"

namespace mirvo {

namespace {

// A stored statistic in its shortest form: as the float it is, or (wide)
// as the double.
void WriteStat(double v, bool wide, Output& out) {
  if (wide) {
    out.ShortestDouble(v);
  } else {
    // The cast gives back the float that was stored, so the float nearest 0.1 prints as 0.1;
    // printed as a double it would read 0.10000000149011612.
    out.ShortestFloat(static_cast<float>(v));
  }
}

// A JSON number for a stored statistic. JSON has no infinity; 1e999 is a
// valid number that common parsers read as one.
void WriteJsonNumber(double v, bool wide, Output& out) {
  if (std::isnan(v)) {
    out.Write("null");
  } else if (std::isinf(v)) {
    out.Write(v > 0 ? "1e999" : "-1e999");
  } else {
    WriteStat(v, wide, out);
  }
}

}  // namespace

std::string JsonStat(double v, bool wide) {
  Output out;
  WriteJsonNumber(v, wide, out);
  return out.text();
}

namespace {

std::string JsonDouble(double v) {
  // std::to_chars would spell these values nan and inf, which are not JSON, so they are caught
  // before ShortestDouble sees them.
  if (std::isnan(v)) return "null";
  if (std::isinf(v)) return v > 0 ? "1e999" : "-1e999";
  return ShortestDouble(v);
}

// The extended record of the final row at index i, or null without -x.
const ExtendedStatsRecord* ExtendedRow(const ExtendedStats* extended, size_t i) {
  // i counts all final rows, including those not shown, because the extended records are one per
  // final row.
  return extended != nullptr ? &extended->rows.at(i) : nullptr;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0.
size_t Utf8Length(std::string_view s, size_t i) {
  // The cast matters where char is signed: a lead byte such as 0xE2 would be negative there and
  // pass for ASCII in the test against 0x80.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  size_t n;
  uint32_t cp;
  if (b < 0x80) return 1;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms of
  // ASCII, so two-byte leads begin at 0xC2. That is why the overlong check further down needs only
  // n == 3 and n == 4.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    // A lead of 0xF4 can still run past the last code point: F4 90 80 80 gives 0x110000, which the
    // range check below refuses.
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // Each continuation byte must look like 10xxxxxx and adds six bits: E2 82 AC takes cp from 0x02
  // to 0x82 to 0x20AC, the euro sign.
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ShortestDouble(double v) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the buffer cannot run out and the error code needs no look. to_chars writes no terminating
  // zero; result.ptr marks the end.
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

std::string JsonString(std::string_view text) {
  std::string s = "\"";
  // The order of the cases matters: quotes, backslashes and control bytes are valid one-byte UTF-8
  // themselves, so they must be escaped before the Utf8Length branch, which copies its bytes
  // unchanged.
  for (size_t i = 0; i < text.size();) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch == '"' || ch == '\\') {
      s += '\\';
      s += static_cast<char>(ch);
      ++i;
    } else if (ch < 0x20 || ch == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      s += "\\u00";
      s += kHex[ch >> 4];
      s += kHex[ch & 15];
      ++i;
    } else if (const size_t n = Utf8Length(text, i); n > 0) {
      s.append(text.substr(i, n));
      i += n;
    } else {
      // Each bad byte gives one U+FFFD and the scan goes on at the next byte, so a text that ends
      // in a cut-off E2 82 ends in two of them.
      s += "\\ufffd";
      ++i;
    }
  }
  return s + "\"";
}

void TextReport::Partial(const PatternList& list, const PatternText& text) {
  WritePartialStats(list, text, out_);
}

void TextReport::Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
                       const FinalExtras& extras) {
  WriteFinalStats(finals, cnz, out_);
  if (extras.ordinal && !finals.empty()) {
    out_.Write(
        "MIRVO: Ordinal patterns overlap: those at t and t + D share values, so even i.i.d.\n"
        "       values make chi^2 large beside df. chi^2 says nothing of memory here, and -x\n"
        "       gives no p; -shuffle tests against i.i.d. values.\n");
  }
  if (extras.extended) WriteExtendedStats(finals, *extras.extended, cnz, out_);
  if (extras.order) {
    WriteMarkovOrder(*extras.order, out_);
    if (extras.ordinal) {
      out_.Write(
          "MIRVO: The chains are fitted to overlapping ordinal patterns, which i.i.d. values\n"
          "       make dependent: an order above 0 is no evidence of memory in the values.\n");
    }
  }
  if (extras.surrogates) WriteSurrogateTests(*extras.surrogates, finals, cnz, out_);
  if (extras.bootstrap) WriteBootstrapLimits(*extras.bootstrap, finals, cnz, out_);
}

void CsvReport::Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
                      const FinalExtras& extras) {
  const PermutationEntropy* permutation =
      extras.extended && extras.extended->permutation ? &*extras.extended->permutation : nullptr;
  const std::vector<ResultTable> tables =
      CsvTables(extras.extended != nullptr, extras.surrogates != nullptr, permutation != nullptr,
                extras.bootstrap != nullptr);
  if (!headWritten_) {
    if (inSeries_) out_.Write("series,");
    out_.Write(CsvHead(tables));
    out_.Write("\r\n");
    // Outside a series this stays false and each call writes its own head. In a series one head
    // serves all later calls, so those must bring the same kinds of extras, or their fields would
    // not match it.
    headWritten_ = inSeries_;
  }
  std::vector<const ResultColumn*> columns;
  for (const ResultTable table : tables) {
    for (const ResultColumn* c : ColumnsOf(table, kInCsv)) columns.push_back(c);
  }
  // Two indexes run side by side: i finds the extended record, while shown counts the rows written
  // and finds the surrogate and bootstrap rows. If the second of three rows is not shown, the
  // third takes extended record 2 but surrogate row 1.
  size_t shown = 0;
  for (size_t i = 0; i < finals.size(); ++i) {
    const FinalStatsRecord& r = finals[i];
    if (!FinalRowShown(r, cnz)) continue;
    if (inSeries_) {
      out_.Write(CsvField(series_));
      out_.Char(',');
    }
    ColumnRow row;
    row.final = &r;
    row.extended = ExtendedRow(extras.extended, i);
    row.surrogate = extras.surrogates ? &extras.surrogates->rows[shown] : nullptr;
    row.bootstrap = extras.bootstrap ? &extras.bootstrap->rows[shown] : nullptr;
    row.permutation = permutation;
    WriteCsvFields(columns, row, out_);
    ++shown;
    out_.Write("\r\n");
  }
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

JsonReport::JsonReport(Output& out, const RunInfo& info) : out_(out) {
  const RunOptions& o = info.options;
  auto flag = [](bool b) { return b ? "true" : "false"; };
  if (info.inSeries) {
    out_.Write("{\"series\":");
    out_.Write(JsonString(info.series));
    out_.Printf(",\"segments\":%lld,\"dropped\":%lld,\"file\":",
                static_cast<long long>(info.segments), static_cast<long long>(info.dropped));
  } else {
    out_.Write("{\"file\":");
  }
  out_.Write(JsonString(info.dataFile));
  // A series has written its segments above already; the test on inSeries keeps that key from
  // appearing twice in one object.
  if (!info.inSeries && (o.splitMissing || !o.na.empty())) {
    // What -na and -missing split made of the series.
    out_.Printf(",\"missing\":%lld,\"segments\":%lld", static_cast<long long>(info.missing),
                static_cast<long long>(info.segments));
  }
  out_.Printf(",\"N\":%d,\"K\":%d,\"c\":%d,\"p\":%d", info.N, info.K, info.c, info.p);
  out_.Printf(",\"options\":{\"c\":%d,\"p\":%d,\"cnz\":%s,\"Ar\":%s,\"Ae\":%s,\"Az\":%s}",
              o.numcvalues, o.numpartials, flag(o.cnz), flag(o.Ar), flag(o.Ae), flag(o.Az));
  out_.Write(",\"aggregation\":");
  if (!info.aggregated) {
    out_.Write("null");
  } else {
    out_.Write("{\"lines\":[");
    bool first = true;
    for (const LineNode& node : info.lines) {
      out_.Write(first ? "{\"text\":" : ",{\"text\":");
      first = false;
      out_.Write(JsonString(node.text));
      out_.Write(",\"code\":");
      out_.Write(JsonString(std::string_view(&node.code, 1)));
      out_.Printf(",\"count\":%d,\"frequency\":", node.count);
      // The cast makes this a division of doubles; between ints, 3 lines of 8 would give 0 and not
      // 0.375.
      out_.Write(JsonDouble(static_cast<double>(node.count) / info.nLines));
      out_.Char('}');
    }
    out_.Write("],\"H_ks\":");
    const bool hasValue = info.entropy && info.entropy->H_ks;
    if (hasValue) {
      WriteJsonNumber(*info.entropy->H_ks, /*wide=*/false, out_);
    } else {
      out_.Write("null");
    }
    out_.Printf(",\"variables\":%d}", info.entropy ? info.entropy->variables : 0);
  }
  if (info.labelled) {
    out_.Write(",\"tokens\":[");
    bool first = true;
    for (const TokenState& state : info.tokens) {
      out_.Write(first ? "{\"token\":" : ",{\"token\":");
      first = false;
      out_.Write(JsonString(state.token));
      // A token that is not UTF-8 loses bytes in the string: its bytes
      // follow in hex, so that no two states read alike.
      if (!IsUtf8(state.token)) {
        out_.Write(",\"bytes\":\"");
        // Without the cast a signed char such as 0xE9 would widen to a negative int and print as
        // ffffffe9, not as two digits.
        for (const char ch : state.token) out_.Printf("%02x", static_cast<unsigned char>(ch));
        out_.Char('"');
      }
      out_.Write(",\"code\":");
      // A series of more states than letters codes them by number only.
      if (state.code == 0) {
        out_.Write("null");
      } else {
        out_.Write(JsonString(std::string_view(&state.code, 1)));
      }
      out_.Write(",\"count\":");
      out_.Int(state.count, 0);
      out_.Char('}');
    }
    out_.Char(']');
  }
  out_.Write(",\"partial\":[");
}

void JsonReport::Partial(const PatternList& list, const PatternText& text) {
  out_.Write(firstPartial_ ? "\n{\"C\":" : ",\n{\"C\":");
  firstPartial_ = false;
  out_.Int(list.length, 0);
  out_.Write(",\"patterns\":[");
  // As in the text report: past the pooled cell's first record there is no
  // expected frequency or deviation of its own.
  const int limit = list.cellLimit();
  // Pattern texts are code letters, which JSON takes as they are. The rows
  // past the pooled cell's first record end alike; their tail is written
  // once and copied, as in the text report.
  Output tail;
  const PatternNode* tailOf = nullptr;
  int j = 0;
  for (const PatternNode& node : list.records) {
    const bool shown = j <= limit;
    out_.Write(j == 0 ? "{\"text\":\"" : ",{\"text\":\"");
    if (text.letters()) {
      out_.Write(text.Of(node.offset, list.length));
    } else {
      // Names joined, quoted as JSON wants; the closing quote comes with
      // the rest of the record.
      const std::string quoted = JsonString(text.Of(node.offset, list.length));
      // The quotes JsonString puts at both ends are cut off. They are there even for empty text,
      // so size() - 2 cannot wrap.
      out_.Write(std::string_view(quoted).substr(1, quoted.size() - 2));
    }
    // These four fields are all that varies in a tail, since expFreq and sqDev are null past the
    // limit. A field added to the tail must be compared here too, or rows would copy a wrong
    // value. A NaN compares unequal and merely has the tail written afresh.
    if (!shown && tailOf != nullptr && tailOf->rep == node.rep && tailOf->count == node.count &&
        tailOf->prObs == node.prObs && tailOf->shan == node.shan) {
      out_.Write(tail.text());
      ++j;
      continue;
    }
    Output& to = shown ? out_ : tail;
    if (!shown) {
      tail.DropPending();
      tailOf = &node;
    }
    // The leading quote closes the pattern text, so a tail starts right after the text and fits
    // behind that of another pattern.
    to.Write(node.rep == 'y' ? "\",\"rep\":\"y\",\"count\":" : "\",\"rep\":\"-\",\"count\":");
    to.Int(node.count, 0);
    to.Write(",\"expFreq\":");
    if (shown) {
      WriteJsonNumber(node.expFreq, list.wide, to);
    } else {
      to.Write("null");
    }
    to.Write(",\"prObs\":");
    WriteJsonNumber(node.prObs, list.wide, to);
    to.Write(",\"shan\":");
    WriteJsonNumber(node.shan, list.wide, to);
    to.Write(",\"sqDev\":");
    if (shown) {
      WriteJsonNumber(node.sqDev, list.wide, to);
    } else {
      to.Write("null");
    }
    to.Char('}');
    if (!shown) out_.Write(tail.text());
    ++j;
  }
  out_.Write("]}");
}

void JsonReport::Final(const std::vector<FinalStatsRecord>& finals, bool cnz,
                       const FinalExtras& extras) {
  out_.Write("],\n\"final\":[");
  const std::vector<const ResultColumn*> finalColumns = ColumnsOf(ResultTable::kFinal, kInJson);
  const std::vector<const ResultColumn*> extendedColumns =
      ColumnsOf(ResultTable::kExtended, kInJson);
  bool first = true;
  for (size_t i = 0; i < finals.size(); ++i) {
    const FinalStatsRecord& r = finals[i];
    if (!FinalRowShown(r, cnz)) continue;
    out_.Write(first ? "\n{" : ",\n{");
    first = false;
    ColumnRow row;
    row.final = &r;
    WriteJsonMembers(finalColumns, row, out_);
    if (const ExtendedStatsRecord* x = ExtendedRow(extras.extended, i)) {
      row.extended = x;
      out_.Char(',');
      WriteJsonMembers(extendedColumns, row, out_);
    }
    out_.Char('}');
  }
  out_.Char(']');
  if (extras.extended) {
    const LempelZivComplexity& lz = extras.extended->lempelZiv;
    if (!lz.computed) {
      // Too long a series to parse (see the manual page): no value.
      out_.Write(",\n\"lempel_ziv\":null");
    } else {
      out_.Printf(",\n\"lempel_ziv\":{\"phrases\":%d,\"normalized\":", lz.phrases);
      out_.Write(lz.normalized ? JsonDouble(*lz.normalized) : "null");
      out_.Char('}');
    }
    if (const auto& pe = extras.extended->permutation) {
      out_.Printf(",\n\"permutation_entropy\":{\"m\":%d,\"delay\":%d,\"unseen\":%lld,\"forbidden\":",
                  pe->m, pe->delay, static_cast<long long>(pe->unseen));
      out_.Write(pe->forbidden ? std::to_string(*pe->forbidden) : "null");
      out_.Write(",\"H\":");
      out_.Write(JsonDouble(pe->H));
      out_.Write(",\"normalized\":");
      out_.Write(JsonDouble(pe->normalized));
      // A negative tiedWindows leaves these members out altogether, whereas an entropy that is
      // missing beside a valid count is written as null.
      if (pe->tiedWindows >= 0) {
        const auto entropy = [&](const std::optional<PatternEntropy>& e) {
          return e ? "{\"H\":" + JsonDouble(e->H) + ",\"normalized\":" + JsonDouble(e->normalized) + "}"
                   : std::string("null");
        };
        out_.Write(",\"weighted\":" + entropy(pe->weighted));
        out_.Write(",\"amplitude_aware\":" + entropy(pe->amplitudeAware));
        out_.Write(",\"A\":" + JsonDouble(pe->amplitudeWeight));
        out_.Printf(",\"tied_windows\":%lld,\"windows\":%lld",
                    static_cast<long long>(pe->tiedWindows), static_cast<long long>(pe->windows));
      }
      out_.Char('}');
    }
  }
  if (extras.order) {
    const MarkovOrderSelection& m = *extras.order;
    out_.Printf(",\n\"markov_order\":{\"skip\":%d,\"observations\":%lld,\"requested\":%d,"
                "\"orders\":[",
                m.skip, static_cast<long long>(m.observations), m.requested);
    WriteJsonRows(ResultTable::kOrder, m.rows.size(), [&m](size_t i) {
      // Only the pointer that the columns of this table read is set; the surrogate and bootstrap
      // rows below are built the same way.
      ColumnRow row;
      row.order = &m.rows[i];
      return row;
    }, out_);
    out_.Printf(
        "],\n\"parameter_count\":\"%s\",\"states\":%d,"
        "\"chosen\":{\"BIC\":%d,\"AIC\":%d,\"HQC\":%d,\"likelihood_ratio\":%d},"
        "\"search_may_be_too_short\":%s",
        m.count == ParameterCount::kFull ? "full" : "observed", m.states, m.byBic, m.byAic,
        m.byHqc, m.byLikelihoodRatio, m.atLimit() ? "true" : "false");
    if (!m.homogeneity.empty()) {
      out_.Printf(",\"series\":%d,\"homogeneity\":[", m.series);
      for (const HomogeneityRow& h : m.homogeneity) {
        // The comma hangs on k and not on the position, so the array is well formed only if its
        // first row, and no other, has k = 0.
        out_.Printf("%s{\"k\":%d,\"G\":", h.k == 0 ? "" : ",", h.k);
        out_.Write(JsonDouble(h.G) + ",\"df\":" + JsonDouble(h.df) + ",\"p\":" +
                   (h.p ? JsonDouble(*h.p) : std::string("null")) + "}");
      }
      out_.Char(']');
    }
    out_.Char('}');
  }
  if (extras.surrogates) {
    const SurrogateTests& t = *extras.surrogates;
    out_.Printf(",\n\"surrogates\":{\"B\":%d,\"seed\":%llu,\"keep\":%d,\"shuffled\":\"%s\",",
                t.B, static_cast<unsigned long long>(t.seed), t.keep,
                t.values ? "values" : "codes");
    out_.Write("\"resolution\":" + JsonDouble(t.resolution()) +
               ",\"se_near_0_05\":" + JsonDouble(t.errorNear005()) + ",\"familywise\":");
    out_.Write(t.familywise ? "{\"p_Hs\":" + JsonDouble(t.familywise->pHs) + ",\"p_chi2\":" +
                                  JsonDouble(t.familywise->pChi2) + "}"
                            : std::string("null"));
    out_.Write(",\"rows\":[");
    WriteJsonRows(ResultTable::kSurrogate, t.rows.size(), [&t](size_t i) {
      ColumnRow row;
      row.surrogate = &t.rows[i];
      return row;
    }, out_);
    out_.Write("]}");
  }
  if (extras.bootstrap) {
    const BootstrapLimits& t = *extras.bootstrap;
    // The level is fixed because the limits are the 2.5% and 97.5% quantiles, which leave 95%
    // between them.
    out_.Printf(",\n\"bootstrap\":{\"B\":%d,\"seed\":%llu,\"keep\":%d,\"interval\":\"bias-corrected percentile\","
                "\"level\":0.95,\"rows\":[",
                t.B, static_cast<unsigned long long>(t.seed), t.keep);
    WriteJsonRows(ResultTable::kBootstrap, t.rows.size(), [&t](size_t i) {
      ColumnRow row;
      row.bootstrap = &t.rows[i];
      return row;
    }, out_);
    out_.Write("]}");
  }
  out_.Write("}\n");
}

}  // namespace mirvo

"""Checks -csv and -json output with real parsers.

The values must be the stored floats the text report prints: each one,
rounded to three decimals, gives the printed text, and for the small
sequences they match the hand-computed statistics.

Usage: machine_output_test.py MIRVO_BINARY
"""
import collections
import csv
import io
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

MIRVO = sys.argv.pop(1) if len(sys.argv) > 1 else "./build/mirvo"
TMP = tempfile.mkdtemp(prefix="mirvo-machine-")


def write(name, content):
    path = os.path.join(TMP.encode(), name if isinstance(name, bytes) else name.encode())
    with open(path, "wb") as f:
        f.write(content.encode() if isinstance(content, str) else content)
    return path


def run(*args):
    r = subprocess.run([MIRVO, *args], capture_output=True)
    return r.returncode, r.stdout, r.stderr


def final_rows(text):
    """The final-statistics rows of a text report, split into fields."""
    lines = text.decode().split("\n")
    start = lines.index("   C   trM     Ht        Dl      chi^2      df     N*    Phi^2      Hs") + 2
    rows = []
    for line in lines[start:]:
        if line.startswith("---"):
            break
        rows.append(line.split())
    return rows


def printed(value):
    return "-" if value is None else "%.3f" % value


class CsvTest(unittest.TestCase):
    def test_values_match_text_report_and_hand_values(self):
        path = write("aababc.txt", "AABABC")
        status, out, err = run(path, "-csv")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith(b"C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs\r\n"), out[:60])
        rows = list(csv.DictReader(io.StringIO(out.decode(), newline="")))
        self.assertEqual([r["C"] for r in rows], ["1", "2", "3"])
        # Hand-computed: C = 1: trM 1, chi^2 1.046, df 2, Hs 1.011; C = 3: trM 0.
        self.assertEqual(rows[0]["trM"], "1")
        self.assertAlmostEqual(float(rows[0]["chi2"]), 1.046496, places=5)
        self.assertAlmostEqual(float(rows[1]["chi2"]), 1.530852, places=5)
        self.assertEqual(rows[2]["Ht"], "")
        self.assertEqual(rows[2]["Dl"], "")
        self.assertAlmostEqual(float(rows[2]["Hs"]), 1.386294, places=5)
        _, text, _ = run(path)
        for row, fields in zip(rows, final_rows(text)):
            want = [row["C"], row["trM"]]
            want += [printed(float(row[k]) if row[k] else None) for k in ("Ht", "Dl", "chi2")]
            want += [row["df"], row["N_star"], printed(float(row["Phi2"])), printed(float(row["Hs"]))]
            self.assertEqual(want, fields)

    def test_only_nonzero_trace_rows_under_cnz(self):
        status, out, _ = run(write("abaabbab.txt", "ABAABBAB"), "-csv", "-cnz")
        self.assertEqual(status, 0)
        rows = list(csv.reader(io.StringIO(out.decode(), newline="")))
        # The double values: Dl = e, Hs = ln 2.
        self.assertEqual(rows[1:], [["1", "2", "1", repr(math.e), "0", "1", "8", "0",
                                     repr(math.log(2))]])

    def test_nothing_to_do_gives_the_header_alone(self):
        status, out, _ = run(write("one.txt", "A"), "-csv")
        self.assertEqual((status, out), (0, b"C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs\r\n"))


class JsonTest(unittest.TestCase):
    def test_document_of_abab(self):
        status, out, err = run(write("abab.txt", "ABAB"), "-json")
        self.assertEqual(status, 0, err)
        doc = json.loads(out)
        self.assertEqual((doc["N"], doc["K"], doc["c"], doc["p"]), (4, 2, 2, 2))
        self.assertIsNone(doc["aggregation"])
        c2 = doc["partial"][1]
        self.assertEqual(c2["C"], 2)
        ab, ba = c2["patterns"]
        self.assertEqual((ab["text"], ab["rep"], ab["count"]), ("AB", "y", 2))
        self.assertEqual(ab["expFreq"], 0.75)
        self.assertAlmostEqual(ab["sqDev"], 2 * 0.980829, places=5)  # 2 ln(2 / 0.75)
        self.assertEqual(ba["expFreq"], 2.25)
        first, second = doc["final"]
        self.assertEqual(first["trM"], 0)
        self.assertIsNone(first["Ht"])
        self.assertIsNone(first["Dl"])
        self.assertEqual(second["Ht"], 0)
        self.assertEqual(second["Dl"], 1)
        self.assertEqual("%.3f" % second["chi2"], "2.301")
        self.assertEqual("%.3f" % second["Phi2"], "0.767")

    def test_dashes_become_null_and_numbers_round_trip_floats(self):
        path = write("aababc.txt", "AABABC")
        _, out, _ = run(path, "-json")
        doc = json.loads(out)
        rows = doc["partial"][1]["patterns"]
        self.assertEqual([r["text"] for r in rows], ["AB", "AA", "BA", "BC"])
        self.assertEqual([r["expFreq"] is None for r in rows], [False, False, True, True])
        self.assertEqual([r["sqDev"] is None for r in rows], [False, False, True, True])
        _, text, _ = run(path)
        for rec, fields in zip(doc["final"], final_rows(text)):
            self.assertEqual(printed(rec["chi2"]), fields[4])
            self.assertEqual(printed(rec["Hs"]), fields[8])
        # prObs of a pattern seen once at C = 2 is 1/5 stored as a float.
        self.assertEqual(rows[2]["prObs"], 0.2)

    def test_aggregation_table_and_entropy(self):
        status, out, err = run(write("lines.txt", "ABC ABC ABD"), "-Ae", "-json")
        self.assertEqual(status, 0, err)
        agg = json.loads(out)["aggregation"]
        self.assertEqual([(l["text"], l["code"], l["count"]) for l in agg["lines"]],
                         [("ABC", "A", 2), ("ABD", "B", 1)])
        self.assertAlmostEqual(agg["lines"][0]["frequency"], 2 / 3, places=15)
        self.assertEqual("%.6f" % agg["H_ks"], "0.549306")
        self.assertEqual(agg["variables"], 3)

    def test_file_name_is_escaped(self):
        name = b'we"ird\\na\xc3\xa9me \xff\x01.txt'
        path = write(name, "ABAB")
        status, out, err = run(path, "-json")
        self.assertEqual(status, 0, err)
        doc = json.loads(out.decode("utf-8"))
        self.assertEqual(doc["file"], path.decode("utf-8", errors="replace"))

    def test_machine_values_are_doubles_where_the_text_overflows(self):
        # The text report's single precision overflows chi^2 at C = 3 (inf);
        # JSON carries the double value, which a plain computation gives:
        # chi^2 = 2 sum O ln(O / E), E = W prod p(code).
        tail = "BBBAABABBABAA"
        series = "A" * (2700 - len(tail)) + tail
        path = write("dominant.txt", series)
        _, text, _ = run(path, "-c", "3", "-p", "-1")
        self.assertIn(b"       inf     7   2698       inf", text)
        doc = json.loads(run(path, "-c", "3", "-json")[1])
        p = {ch: series.count(ch) / len(series) for ch in "AB"}
        for C in (2, 3):
            W = len(series) - C + 1
            counts = collections.Counter(series[i:i + C] for i in range(W))
            chi2 = 2 * sum(o * math.log(o / (W * math.prod(p[ch] for ch in pattern)))
                           for pattern, o in counts.items())
            self.assertAlmostEqual(doc["final"][C - 1]["chi2"] / chi2, 1, places=8)


# ABAB by hand (the same case as the text report's test): at C = 1 A and B
# twice each, at C = 2 AB twice and BA once, each fixed by its first code.
# Hs_CS at C = 1 is 0.7393569925972749 uncapped, above ln 2, the most one
# code of two states can have.
# p at C = 2 is the chain test: G = 2 (2 ln(3/2) + ln 3) over Williams'
# q = 1 + (3 (1/2 + 1) - 1)^2 / 18, on 1 df.
ABAB_G = 2 * (2 * math.log(1.5) + math.log(3)) / (1 + 3.5 ** 2 / 18)
ABAB_P = math.erfc(math.sqrt(ABAB_G / 2))
ABAB_EXTENDED = [
    # p, h (bits), E (bits), Hs_MM, Hs_CS (nats), log10 p
    (1.0, 1.0, 0.0, 0.8181471805599453, math.log(2), 0.0),
    (ABAB_P, 0.0, 0.9182958340544894, 0.8031808349614794, 1.0662472192320789,
     math.log10(ABAB_P)),
]
EXTENDED = ["p", "h", "E", "Hs_MM", "Hs_CS", "log10_p"]
EXTENDED_HEADER = b"C,trM,Ht,Dl,chi2,df,N_star,Phi2,Hs,p,h,E,Hs_MM,Hs_CS,log10_p,sparse,Hs_NSB,sd_NSB\r\n"


class ExtendedTest(unittest.TestCase):
    def assert_hand_values(self, got, want, label):
        """The values from the counts must hold to double precision; p
        comes from the single-precision chi^2, so to about 1e-7."""
        p, *rest, log10p = want
        self.assertAlmostEqual(got[0], p, delta=2e-7, msg=label)
        self.assertAlmostEqual(got[-1], log10p, delta=1e-6, msg=label)
        for name, g, w in zip(EXTENDED[1:-1], got[1:-1], rest):
            self.assertAlmostEqual(g, w, places=13, msg="%s %s" % (label, name))

    def test_csv_appends_five_columns(self):
        path = write("abab.txt", "ABAB")
        status, out, err = run(path, "-csv", "-x")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.startswith(EXTENDED_HEADER), out[:80])
        rows = list(csv.reader(io.StringIO(out.decode(), newline="")))
        # The columns of today are exactly those of a run without -x.
        _, plain, _ = run(path, "-csv")
        old = list(csv.reader(io.StringIO(plain.decode(), newline="")))
        self.assertEqual([r[:9] for r in rows], old)
        self.assertEqual(len(rows), 3)
        for C, (row, want) in enumerate(zip(rows[1:], ABAB_EXTENDED), start=1):
            self.assert_hand_values([float(v) for v in row[9:15]], want, "C=%d" % C)
            # Each code expects 2 windows at C = 1, AB 0.75 at C = 2.
            self.assertEqual(row[15], "true")

    def test_csv_empty_p_without_degrees_of_freedom(self):
        path = write("aaaa.txt", "AAAA")
        _, out, _ = run(path, "-csv", "-x")
        rows = list(csv.DictReader(io.StringIO(out.decode(), newline="")))
        self.assertEqual([r["df"] for r in rows], ["0", "0"])
        self.assertEqual([r["p"] for r in rows], ["", ""])
        self.assertEqual([r["h"] for r in rows], ["0", "0"])

    def test_csv_nothing_to_do_keeps_the_extended_header(self):
        status, out, _ = run(write("one.txt", "A"), "-csv", "-x")
        self.assertEqual((status, out), (0, EXTENDED_HEADER))

    def test_json_fields_on_final_rows_and_complexity(self):
        path = write("abab.txt", "ABAB")
        status, out, err = run(path, "-json", "-x")
        self.assertEqual(status, 0, err)
        doc = json.loads(out)
        for C, (row, want) in enumerate(zip(doc["final"], ABAB_EXTENDED), start=1):
            self.assert_hand_values([row[k] for k in EXTENDED], want, "C=%d" % C)
            self.assertIs(row["sparse"], True)
        # A | B | AB: 3 phrases, 3 log2(4) / 4.
        self.assertEqual(doc["lempel_ziv"], {"phrases": 3, "normalized": 1.5})
        # Without -x the document is as it was: no new keys anywhere.
        _, plain, _ = run(path, "-json")
        old = json.loads(plain)
        for row in doc["final"]:
            for k in EXTENDED + ["sparse", "Hs_NSB", "sd_NSB"]:
                del row[k]
        del doc["lempel_ziv"]
        self.assertEqual(doc, old)

    def test_json_nulls_and_cnz(self):
        _, out, _ = run(write("aaaa.txt", "AAAA"), "-json", "-x")
        doc = json.loads(out)
        self.assertEqual([r["p"] for r in doc["final"]], [None, None])
        # One code: log_K(N) has no base.
        self.assertEqual(doc["lempel_ziv"], {"phrases": 2, "normalized": None})
        _, out, _ = run(write("abab.txt", "ABAB"), "-json", "-x", "-cnz")
        final = json.loads(out)["final"]
        self.assertEqual([r["C"] for r in final], [2])
        self.assertAlmostEqual(final[0]["E"], ABAB_EXTENDED[1][2], places=13)
        _, out, _ = run(write("one.txt", "A"), "-json", "-x")
        doc = json.loads(out)
        self.assertEqual((doc["final"], doc["lempel_ziv"]), ([], {"phrases": 1, "normalized": None}))


class ErrorsTest(unittest.TestCase):
    USAGE = (b"MIRVO usage: mirvo filename [-p numpartials] [-c numcvalues] [-Ar] [-Ae] [-Az] [-Ao]\n"
             b"MIRVO hint: see mirvo --help for every option.\n")

    def test_conflicting_options(self):
        path = write("abab.txt", "ABAB")
        for args, message in [
            (("-csv", "-json"), b"Optional arguments -csv and -json cannot be combined. \n"),
            (("-json", "-Ao"), b"No statistics to write with -Ao for optional argument:  -json\n"),
            (("-Ao", "-csv"), b"No statistics to write with -Ao for optional argument:  -csv\n"),
        ]:
            status, out, err = run(path, *args)
            self.assertEqual(status, 1, args)
            self.assertEqual(out, b"", args)
            self.assertEqual(err, b"\nMIRVO error: " + message + self.USAGE +
                             b"\nExiting: MIRVO ver. 2.4 (Talvenics).\n\n", args)

    def test_errors_keep_their_form_and_stdout_stays_clean(self):
        status, out, err = run(write("over.txt", "A" * 2701), "-csv")
        self.assertEqual(status, 1)
        self.assertEqual(out, b"")
        self.assertTrue(err.startswith(b"\nMIRVO error: Maximum list length exceeded:  "), err)


class TokenNamesTest(unittest.TestCase):
    """Every byte value in a token reads back from both the JSON document
    and the text table, so no two states print alike."""

    def unescape(self, text):
        out, i = bytearray(), 0
        while i < len(text):
            if text[i:i + 2] == "\\\\":
                out += b"\\"
                i += 2
            elif text[i:i + 2] == "\\x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
            else:
                out += text[i].encode()
                i += 1
        return bytes(out)

    def test_every_byte_round_trips(self):
        separators = b" \t\n\v\f\r,"
        tokens = [b"x" + bytes([v]) for v in range(256) if v not in separators]
        # The four characters \xff as a token beside the byte 0xff.
        tokens += [b"x\\xff", b"\\"]
        for start in range(0, len(tokens), 50):
            chunk = tokens[start:start + 50]
            path = write("bytes.txt", b"\n".join(chunk) + b"\n")
            status, out, err = run(path, "-tokens", "-c", "1", "-json")
            self.assertEqual(status, 0, err)
            doc = json.loads(out)
            got = [bytes.fromhex(t["bytes"]) if "bytes" in t else t["token"].encode()
                   for t in doc["tokens"]]
            self.assertEqual(got, chunk)
            status, text, _ = run(path, "-tokens", "-c", "1", "-p", "-1")
            lines = text.decode("ascii").split("\n")
            first = lines.index("  Token                                Code       Count    Frequency") + 2
            names = [self.unescape(line[2:38].rstrip()) for line in lines[first:first + len(chunk)]]
            self.assertEqual(names, chunk)


if __name__ == "__main__":
    unittest.main(verbosity=1)

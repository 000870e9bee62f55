"""The -html page: valid HTML5, its plotted points the numbers of the JSON
document, and a page a browser renders without errors."""

import json
import math
import os
import shutil
import subprocess

import pytest

MIRVO = os.environ.get("MIRVO_BINARY")
SOURCE = os.environ.get("MIRVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
HYPNOGRAM = os.path.join(SOURCE, "examples", "hypnogram.txt")
OPTIONS = ["-tokens", "-c", "8", "-p", "-1", "-x", "-shuffle", "99", "-order", "3"]

pytestmark = pytest.mark.skipif(MIRVO is None, reason="MIRVO_BINARY not set")


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    # The page of a run whose results are machine-readable carries their
    # double values (beside the text report it carries the report's).
    path = tmp_path_factory.mktemp("html") / "report.html"
    document = json.loads(subprocess.run([MIRVO, HYPNOGRAM] + OPTIONS + ["-json", "-html",
                                                                        str(path)],
                                         check=True, capture_output=True).stdout)
    return path, document


def _points(path):
    html5lib = pytest.importorskip("html5lib")
    # Strict: any parse error of HTML5 raises.
    tree = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(
        path.read_bytes())
    points = {}
    for circle in tree.iter("{http://www.w3.org/2000/svg}circle"):
        points.setdefault(circle.get("data-curve"), {})[int(circle.get("data-x"))] = (
            float(circle.get("data-y")), circle.get("data-json"))
    return tree, points


def test_the_plotted_points_are_the_documents_numbers(page):
    path, document = page
    tree, points = _points(path)
    final = {row["C"]: row for row in document["final"]}
    for C, (y, text) in points["Hs/C"].items():
        assert float(text) == final[C]["Hs"]
        assert y == pytest.approx(final[C]["Hs"] / math.log(2) / C, rel=1e-6)
    for C, (y, text) in points["h"].items():
        assert y == final[C]["h"] and float(text) == final[C]["h"]
    # Ht where it is defined, and only there.
    assert set(points["Ht"]) == {C for C, row in final.items() if row["Ht"] is not None}
    for C, (y, text) in points["Ht"].items():
        assert float(text) == final[C]["Ht"]
    rows = {row["k"]: row for row in document["markov_order"]["orders"]}
    for name, key in (("AIC", "AIC"), ("BIC", "BIC"), ("HQC", "HQC")):
        assert {k: v[0] for k, v in points[name].items()} == {
            k: row[key] for k, row in rows.items() if row[key] is not None}
    # The bands of the surrogates, and the shading of the sparse lengths.
    bands = [p.get("data-curve") for p in tree.iter("{http://www.w3.org/2000/svg}polygon")]
    assert bands == ["Hs/C, surrogates", "h, surrogates"]
    sparse = [row["C"] for row in document["final"] if row["sparse"]]
    shades = list(tree.iter("{http://www.w3.org/2000/svg}rect"))
    assert any(r.get("class") == "shade" for r in shades) == bool(sparse)
    labels = " ".join(t.text or "" for t in tree.iter("{http://www.w3.org/2000/svg}text"))
    assert "bits per code" in labels and "nats" in labels


def test_a_browser_renders_the_page_without_errors(page, tmp_path):
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        pytest.skip("no chromium (apt-get install -y chromium)")
    path, _ = page
    shot = tmp_path / "shot.png"
    r = subprocess.run([browser, "--headless", "--no-sandbox", "--disable-gpu",
                        "--hide-scrollbars", "--window-size=900,1400", "--enable-logging=stderr",
                        "--v=0", "--screenshot=" + str(shot), path.as_uri()],
                       capture_output=True, text=True, timeout=120)
    assert shot.exists(), r.stderr
    console = [line for line in r.stderr.splitlines() if "CONSOLE" in line]
    assert console == []
    image = pytest.importorskip("matplotlib.image").imread(str(shot))
    import numpy
    # Not blank: many pixels far from the white page.
    dark = (image[..., :3].mean(axis=2) < 0.8).mean()
    assert dark > 0.01 and numpy.std(image[..., :3]) > 0.05


def test_the_bootstrap_limits_are_drawn_as_bands_of_their_values(tmp_path):
    path = tmp_path / "limits.html"
    document = json.loads(subprocess.run([MIRVO, HYPNOGRAM, "-tokens", "-c", "4", "-p", "-1",
                                          "-bootstrap", "49", "-json", "-html", str(path)],
                                         check=True, capture_output=True).stdout)
    tree, _ = _points(path)
    polygons = {p.get("data-curve"): p.get("points")
                for p in tree.iter("{http://www.w3.org/2000/svg}polygon")}
    assert set(polygons) == {"Hs/C, 95% limits", "h, 95% limits"}
    # One vertex per limit of every length: the upper ones, then the lower.
    rows = document["bootstrap"]["rows"]
    assert len(polygons["Hs/C, 95% limits"].split()) == 2 * len(rows)
    caption = " ".join(f.text or "" for f in tree.iter("figcaption"))
    assert "Markov chain of order 1" in caption

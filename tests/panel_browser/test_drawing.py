"""The page's path drawing, run in the browser on the module the server serves: a path is
thinned to the pixels it lands on, so that 10^5 points draw as a few thousand."""

import pytest

from page import open_page

# Imports the drawing module and gives what thinToPixels keeps of `count` points made by
# `make(i)`, mapped to pixels as they stand.
THIN = """
const [count, make, done] = arguments;
import("/js/draw.js").then(({ thinToPixels }) => {
    const points = Array.from({ length: count }, (_, i) => new Function("i", make)(i));
    const kept = thinToPixels(points, (p) => p);
    done({ kept: kept.length / 2, first: kept.slice(0, 2), last: kept.slice(-2) });
}, (error) => done({ error: String(error) }));
"""

CASES = [
    # 10^5 points around a circle of radius 200 px: at most one point per pixel of its length.
    ("circle", 100000, "return [300 + 200 * Math.cos(i * 2 * Math.PI / 100000),"
                       " 300 + 200 * Math.sin(i * 2 * Math.PI / 100000)]", 600, 1260),
    # Points closer than a pixel: only the first and the last.
    ("within a pixel", 1000, "return [10 + i * 0.0005, 10]", 2, 2),
    # Points two pixels apart: every one.
    ("two pixels apart", 500, "return [i * 2, 0]", 500, 500),
]


@pytest.mark.parametrize("name,count,make,fewest,most", CASES, ids=[case[0] for case in CASES])
def test_a_path_is_thinned_to_the_pixels_it_lands_on(browser, panel, name, count, make,
                                                      fewest, most):
    open_page(browser, panel)
    result = browser.execute_async_script(THIN, count, make)
    assert "error" not in result, result.get("error")
    assert fewest <= result["kept"] <= most
    first = browser.execute_script(f"return (i => {{{make}}})(0)")
    last = browser.execute_script(f"return (i => {{{make}}})({count - 1})")
    assert result["first"] == pytest.approx(first) and result["last"] == pytest.approx(last), \
        "the first and the last points are kept"

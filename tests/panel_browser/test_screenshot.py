"""The README's screenshot of the page. The page is taken again after a program's run, checked
to be a real picture showing the card's panel, and compared with docs/images/panel.png block by
block, so that the README keeps showing the page as it is. With ZARVIK_PANEL_PICTURE set, the
new screenshot is written there (the panel_picture target writes docs/images/panel.png)."""

import base64
import os
import struct
import tempfile
import time

from selenium.webdriver.common.by import By

from conftest import HERE, PATIENCE, PROGRAMS, WINDOW, wait_for
from page import open_page, shown_value

SOURCE_DIR = os.environ.get("ZARVIK_SOURCE_DIR", os.path.join(HERE, "..", ".."))
OUTPUT_DIR = os.environ.get("ZARVIK_OUTPUT_DIR", tempfile.gettempdir())
README_PICTURE = os.path.join(SOURCE_DIR, "docs", "images", "panel.png")
LARGEST_PICTURE = 300 * 1024
BLOCK = 32


def png_size(data):
    """The width and height of a PNG, from its header."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG file"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert kind == b"IHDR" and length == 13
    return struct.unpack(">II", data[16:24])


# Decodes PNGs in the browser and gives, for each, its number of colours and the average
# colour of each BLOCK x BLOCK square.
DECODE = """
const [pictures, block, done] = arguments;
Promise.all(pictures.map((encoded) => new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
        const canvas = document.createElement("canvas");
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        const data = context.getImageData(0, 0, image.width, image.height).data;
        const colours = new Set();
        const columns = Math.floor(image.width / block), rows = Math.floor(image.height / block);
        const blocks = new Array(columns * rows * 3).fill(0);
        for (let y = 0; y < rows * block; ++y) {
            for (let x = 0; x < columns * block; ++x) {
                const i = (y * image.width + x) * 4;
                colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
                const b = (Math.floor(y / block) * columns + Math.floor(x / block)) * 3;
                for (let c = 0; c < 3; ++c) blocks[b + c] += data[i + c] / (block * block);
            }
        }
        resolve({colours: colours.size, blocks});
    };
    image.onerror = () => reject(new Error("not a picture"));
    image.src = "data:image/png;base64," + encoded;
}))).then(done, (error) => done({error: error.message}));
"""


def decode(browser, *pictures):
    browser.set_script_timeout(60)
    result = browser.execute_async_script(
        DECODE, [base64.b64encode(picture).decode() for picture in pictures], BLOCK)
    assert not isinstance(result, dict), result["error"]
    return result


def test_the_readme_screenshot_is_a_picture_of_the_page_as_it_is(panel, browser):
    open_page(browser, panel)
    # Uploaded, so that the page has the program's text to show.
    browser.find_element(By.ID, "upload").send_keys(os.path.join(PROGRAMS, "square.ngc"))
    wait_for(lambda: browser.find_element(By.ID, "program-name").text == "square.ngc",
             PATIENCE, "the program is opened")
    browser.find_element(By.ID, "run").click()
    wait_for(lambda: shown_value(browser, "program-state") == "completed", PATIENCE * 3,
             "the program completes")
    # The scope scrolls on for a moment after the run; then the page is at rest.
    time.sleep(0.5)
    browser.execute_script("window.scrollTo(0, 0)")
    card = browser.find_element(By.ID, "card")
    assert card.is_displayed()
    assert card.rect["y"] + card.rect["height"] <= WINDOW[1], "the card's panel is in view"

    taken = browser.get_screenshot_as_png()
    new_picture = os.environ.get("ZARVIK_PANEL_PICTURE") or \
        os.path.join(OUTPUT_DIR, "panel-check.png")
    with open(new_picture, "wb") as file:
        file.write(taken)

    width, height = png_size(taken)
    assert width > 600 and height > 400
    readme = open(README_PICTURE, "rb").read()
    assert len(readme) < LARGEST_PICTURE, "docs/images/panel.png stays small"
    assert png_size(readme) == (width, height), \
        "docs/images/panel.png has the size of the page's screenshot"

    now, shown = decode(browser, taken, readme)
    for picture in (now, shown):
        assert picture["colours"] > 50, "a real picture, not a blank page"
    # Numbers and the path's end differ from run to run; the layout does not.
    blocks = len(now["blocks"]) // 3
    different = sum(
        1 for b in range(blocks)
        if max(abs(now["blocks"][3 * b + c] - shown["blocks"][3 * b + c]) for c in range(3)) > 24)
    assert different <= blocks * 0.05, (
        f"{different} of {blocks} squares differ: docs/images/panel.png is not a picture of the "
        "page as it is now (cmake --build --preset default --target panel_picture)")

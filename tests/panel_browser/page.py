"""What the tests read off the page and do on it, by the elements' ids and classes."""

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from conftest import PATIENCE, wait_for

AXES = "XYZU"


def open_page(browser, panel):
    """Loads the page and waits until it shows the card's state."""
    browser.get(panel.url + "/")
    wait_for(lambda: shown_value(browser, "card-registered") is not None, PATIENCE,
             "the page shows the card's state")


def shown_value(browser, element_id):
    return browser.find_element(By.ID, element_id).get_attribute("data-value")


def axis_row(browser, axis):
    return browser.find_element(By.CSS_SELECTOR, f'#axis-rows tr[data-axis="{AXES[axis]}"]')


def shown_logical(browser, axis):
    value = axis_row(browser, axis).find_element(By.CSS_SELECTOR, ".logical .live") \
        .get_attribute("data-value")
    return None if value is None else float(value)


def jog_button(browser, axis, direction):
    """The jog button, scrolled to the middle of the window, clear of the bar at the top."""
    kind = "jog-plus" if direction > 0 else "jog-minus"
    button = axis_row(browser, axis).find_element(By.CLASS_NAME, kind)
    browser.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
    return button


def set_input(browser, element_id, value):
    field = browser.find_element(By.ID, element_id)
    field.clear()
    field.send_keys(str(value))


def open_program(browser, name):
    """Opens the program `name` of the server's --files directory and waits for its check."""
    wait_for(lambda: any(name in option.text for option in
                         Select(browser.find_element(By.ID, "files")).options),
             PATIENCE, f"{name} is in the file list")
    select = Select(browser.find_element(By.ID, "files"))
    for option in select.options:
        if name in option.text:
            select.select_by_visible_text(option.text)
    browser.find_element(By.ID, "open-file").click()
    wait_for(lambda: browser.find_element(By.ID, "program-name").text == name, PATIENCE,
             f"{name} is opened")


def at_rest(state):
    return all(not axis["moving"] for axis in state["axes"])


def path_inks(browser):
    """How many pixels of the path canvas show the taken path (blue) and the planned one
    (grey)."""
    return browser.execute_script("""
        const canvas = document.getElementById("path");
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let taken = 0, planned = 0;
        for (let i = 0; i < data.length; i += 4) {
            const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
            if (b - r > 80) ++taken;
            else if (Math.abs(r - g) < 8 && Math.abs(g - b) < 8 && r > 120 && r < 220) ++planned;
        }
        return {taken, planned};""")

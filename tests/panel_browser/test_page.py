"""The page in a real browser against zarvik-panel on a virtual card in real time: what it
shows, jogs and steps, the jog that ends with the page, programs run and refused, and Stop."""

import os
import re
import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from conftest import PATIENCE, PROGRAMS, wait_for
from page import (at_rest, jog_button, open_page, open_program, path_inks, set_input,
                  shown_logical, shown_value)

X = 0


def newest_record(command, panel):
    """The sequence number of the card's newest trace record of `command`, 0 without one."""
    records = panel.request("GET", f"trace?command={command}")["records"]
    return max((record.get("seq", 0) for record in records), default=0)


def free_control(panel):
    """Lets nobody hold control, so that the next page to move the card takes it."""
    panel.post("control", {"client": "test-setup", "take": True})
    panel.post("control", {"client": "test-setup", "take": False})


@pytest.fixture
def page(browser, panel):
    """The page loaded, on a card at rest and not stopped."""
    wait_for(lambda: at_rest(panel.state()), PATIENCE, "the card is at rest")
    if panel.state()["stopped"]:
        panel.post("release", {"client": "test-setup"})
    free_control(panel)
    open_page(browser, panel)
    return browser


def test_shows_card_0_registered_and_its_firmware(page, panel):
    card = panel.state()["card"]
    assert card["registered"]
    wait_for(lambda: "card 0 in slot" in page.find_element(By.ID, "card-registered").text,
             PATIENCE, "the page shows card 0 registered")
    assert shown_value(page, "card-registered") == "1"
    assert shown_value(page, "card-firmware") == str(card["firmware"])
    assert page.find_element(By.ID, "card-firmware").text.startswith(str(card["firmware"]))
    assert not page.find_element(By.ID, "lost").is_displayed()


def test_a_held_jog_moves_forward_and_rests_once_released(page, panel):
    start = panel.state()["axes"][X]["logical"]
    jogs_before = newest_record("CONTINUE_MOVE", panel)
    button = jog_button(page, X, +1)
    ActionChains(page).click_and_hold(button).perform()
    time.sleep(0.3)
    ActionChains(page).release(button).perform()
    state = wait_for(lambda: (lambda s: at_rest(s) and s)(panel.state()), 1.0,
                     "X is at rest after the release")
    assert state["axes"][X]["logical"] > start, "X moved forward"
    # A hold is a jog, not a step.
    assert newest_record("CONTINUE_MOVE", panel) > jogs_before


def test_a_click_makes_one_step_of_the_step_size(page, panel):
    set_input(page, "step-size", 500)
    start = panel.state()["axes"][X]["logical"]
    jog_button(page, X, -1).click()
    wait_for(lambda: (lambda s: at_rest(s) and s["axes"][X]["logical"] != start)(panel.state()),
             PATIENCE, "the step ends")
    assert panel.state()["axes"][X]["logical"] == start - 500


# Ways a press ends other than a release on its button, each made while X jogs.
PRESS_ENDS = {
    "the pointer leaves the button":
        lambda page, button: ActionChains(page).move_to_element_with_offset(button, 0, 80).perform(),
    "the window loses focus": lambda page, button: page.execute_script(
        "window.dispatchEvent(new FocusEvent('blur'))"),
    "the page is hidden": lambda page, button: page.execute_script(
        "window.dispatchEvent(new PageTransitionEvent('pagehide'))"),
}


@pytest.mark.parametrize("end", PRESS_ENDS.values(), ids=PRESS_ENDS.keys())
def test_a_jog_stops_when_its_press_ends_for_any_reason(page, panel, end):
    button = jog_button(page, X, +1)
    ActionChains(page).click_and_hold(button).perform()
    try:
        wait_for(lambda: panel.state()["axes"][X]["moving"], PATIENCE, "the jog runs")
        end(page, button)
        wait_for(lambda: at_rest(panel.state()), 1.0, "X stops once the press ends")
    finally:
        ActionChains(page).release().perform()


def test_a_jog_stops_when_its_page_is_closed_unreleased(browser, panel):
    wait_for(lambda: at_rest(panel.state()), PATIENCE, "the card is at rest")
    free_control(panel)
    first = browser.current_window_handle
    browser.switch_to.new_window("window")
    try:
        open_page(browser, panel)
        ActionChains(browser).click_and_hold(jog_button(browser, X, +1)).perform()
        wait_for(lambda: panel.state()["axes"][X]["moving"], PATIENCE, "the jog runs")
    finally:
        browser.close()
        browser.switch_to.window(first)
    wait_for(lambda: at_rest(panel.state()), 1.0, "X stops once its page is closed")


def test_a_program_runs_with_its_line_and_path_shown_and_ends_where_the_card_is(page, panel):
    open_program(page, "square.ngc")
    wait_for(lambda: path_inks(page)["planned"] > 0, PATIENCE, "the planned path is drawn")
    page.find_element(By.ID, "run").click()
    lines = []

    def completed():
        line = shown_value(page, "program-line")
        if line is not None and (not lines or lines[-1] != int(line)):
            lines.append(int(line))
        return shown_value(page, "program-state") == "completed"

    wait_for(completed, 60, "the program completes")
    run_lines = [line for line in lines if line > 0]
    assert len(run_lines) >= 2 and run_lines == sorted(run_lines), \
        f"the current line advanced: {lines}"
    assert path_inks(page)["taken"] > 0, "the taken path is drawn"
    card = panel.state()
    for axis in range(len(card["axes"])):
        wait_for(lambda: shown_logical(page, axis) == card["axes"][axis]["logical"], PATIENCE,
                 f"the page shows axis {axis} where the card is")


@pytest.mark.parametrize("source", ["list", "upload"])
def test_a_program_with_an_error_shows_it_at_its_line_and_moves_nothing(page, panel, source):
    before = [axis["logical"] for axis in panel.state()["axes"]]
    if source == "list":
        open_program(page, "broken.ngc")
    else:
        page.find_element(By.ID, "upload").send_keys(os.path.join(PROGRAMS, "broken.ngc"))
        wait_for(lambda: page.find_element(By.ID, "program-name").text == "broken.ngc",
                 PATIENCE, "the upload is opened")
    error = wait_for(lambda: page.find_elements(By.CSS_SELECTOR, "#errors li"), PATIENCE,
                     "the error is listed")[0]
    line = error.get_attribute("data-line")
    assert line == "4", error.text
    marked = page.find_element(By.CSS_SELECTOR, f'#code li[data-line="{line}"]')
    assert "error" in marked.get_attribute("class").split()
    page.find_element(By.ID, "run").click()
    time.sleep(0.5)
    state = panel.state()
    assert [axis["logical"] for axis in state["axes"]] == before
    assert state["program"]["state"] not in ("running", "completed")


# Stop with the button or the Escape key, on the page that runs the program or on one that
# does not hold control.
STOPS = [("button", "this page"), ("escape", "another page")]


@pytest.mark.parametrize("how,runner", STOPS, ids=[f"{how} on {runner}" for how, runner in STOPS])
def test_stop_mid_run_rests_every_axis_and_motion_waits_for_release(page, panel, how, runner):
    if runner == "this page":
        open_program(page, "square.ngc")
        page.find_element(By.ID, "run").click()
    else:
        panel.post("program/open", {"client": "another-page", "dir": 0, "path": "square.ngc"})
        panel.post("program/run", {"client": "another-page", "start_line": 0})
    wait_for(lambda: not at_rest(panel.state()), PATIENCE, "the program moves the card")
    if how == "button":
        page.find_element(By.ID, "stop").click()
    else:
        page.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
    wait_for(lambda: at_rest(panel.state()), 1.0, "every axis at rest after Stop")
    assert panel.state()["stopped"]
    release = page.find_element(By.ID, "release")
    wait_for(release.is_displayed, PATIENCE, "Release stop is offered")
    assert not jog_button(page, X, +1).is_enabled(), "no motion before the release"
    release.click()
    wait_for(lambda: not panel.state()["stopped"], PATIENCE, "the stop is released")
    wait_for(lambda: jog_button(page, X, +1).is_enabled(), PATIENCE, "jogs are offered again")


def test_a_lost_connection_is_said_at_once_and_no_position_stays_shown():
    from conftest import Panel, PROGRAMS, start_browser
    import shutil

    own = Panel("--files", PROGRAMS)
    session, profile = start_browser()
    try:
        open_page(session, own)
        assert shown_logical(session, X) is not None
        own.end()
        lost = session.find_element(By.ID, "lost")
        wait_for(lost.is_displayed, PATIENCE, "the page says the connection is lost")
        assert lost.text == "connection lost: the card's state is unknown"
        assert shown_logical(session, X) is None
        assert session.find_element(By.CSS_SELECTOR, "#axis-rows .logical .live").text == "—"
    finally:
        own.end()
        session.quit()
        shutil.rmtree(profile, ignore_errors=True)


def test_control_is_taken_over_only_after_a_confirmation(page, panel):
    panel.post("control", {"client": "another-page", "take": True})
    holder = page.find_element(By.ID, "holder")
    wait_for(lambda: holder.text == "another-page", PATIENCE, "the page shows the other holder")
    page.find_element(By.ID, "take-control").click()
    page.switch_to.alert.dismiss()
    assert panel.state()["control"]["holder"] == "another-page"
    page.find_element(By.ID, "take-control").click()
    page.switch_to.alert.accept()
    wait_for(lambda: holder.text == "this page", PATIENCE, "the page holds control")
    assert panel.state()["control"]["holder"] not in (None, "another-page")


def test_interrupts_turned_on_come_into_the_log_with_their_codes(page, panel):
    enabled = page.find_element(By.ID, "interrupts-enabled")
    if not enabled.is_selected():
        enabled.click()
    for box in page.find_elements(By.CSS_SELECTOR, "#cause-bits input"):
        if box.is_selected() != (box.get_attribute("value") == "1"):
            box.click()
    page.find_element(By.CSS_SELECTOR, "#interrupts-form button").click()
    wait_for(lambda: panel.state()["interrupts"] == {"enabled": True, "causes": 1}, PATIENCE,
             "reception is on for the end of X's drive")
    set_input(page, "step-size", 200)
    jog_button(page, X, +1).click()
    line = wait_for(lambda: page.find_elements(By.CSS_SELECTOR, "#interrupt-log li"), PATIENCE,
                    "an interrupt is logged")[0]
    code = re.search(r"code (\d+)", line.text)
    assert code and int(code.group(1)) & 1, line.text


def test_the_trace_shows_the_records_of_the_command_asked_for(page, panel):
    set_input(page, "step-size", 300)
    jog_button(page, X, +1).click()
    wait_for(lambda: panel.state()["axes"][X]["moving"] is False and
             any(r.get("name") == "FIXED_MOVE"
                 for r in panel.request("GET", "trace?command=FIXED_MOVE")["records"]),
             PATIENCE, "the step is traced")
    set_input(page, "trace-command", "FIXED_MOVE")
    page.find_element(By.CSS_SELECTOR, "#trace-form button").click()
    commands = wait_for(lambda: [row.find_elements(By.TAG_NAME, "td")[3].text for row in
                                 page.find_elements(By.CSS_SELECTOR, "#trace-rows tr")],
                        PATIENCE, "the trace shows records")
    assert set(commands) == {"FIXED_MOVE"}


def test_a_held_program_ramps_down_and_goes_on_to_its_end(page, panel):
    open_program(page, "square.ngc")
    page.find_element(By.ID, "run").click()
    wait_for(lambda: not at_rest(panel.state()), PATIENCE, "the program moves the card")
    page.find_element(By.ID, "hold").click()
    wait_for(lambda: (lambda s: s["program"]["state"] == "held" and at_rest(s))(panel.state()),
             PATIENCE, "the held path comes to rest")
    held_at = [axis["logical"] for axis in panel.state()["axes"]]
    page.find_element(By.ID, "resume").click()
    wait_for(lambda: shown_value(page, "program-state") == "completed", PATIENCE * 3,
             "the program goes on to its end")
    assert [axis["logical"] for axis in panel.state()["axes"]] != held_at

"""The page on a server that serves HTTPS and asks for its token: the page asks for the token
once, and shows the card only with the session that a right token gives."""

import os
import shutil
import subprocess
import tempfile

import pytest
from selenium.webdriver.common.by import By

from conftest import PATIENCE, Panel, start_browser, wait_for
from page import shown_value

TOKEN = "a-token-of-the-tests-own-0123"


@pytest.fixture
def https_panel():
    directory = tempfile.mkdtemp(prefix="zarvik-panel-session-")
    key, cert, token = (os.path.join(directory, name) for name in ("key.pem", "cert.pem", "token"))
    made = subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
        capture_output=True) if shutil.which("openssl") else None
    if made is None or made.returncode != 0:
        shutil.rmtree(directory)
        pytest.skip("the openssl program is not available to make a certificate")
    with open(os.open(token, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
        file.write(TOKEN + "\n")
    running = Panel("--listen", "127.0.0.1", "--token", token, "--cert", cert, "--key", key)
    yield running
    running.end()
    shutil.rmtree(directory)


def test_the_page_asks_for_the_token_and_shows_the_card_once_given_it(https_panel):
    assert https_panel.url.startswith("https://")
    # The certificate is the test's own, signed by nobody the browser knows.
    session, profile = start_browser("--ignore-certificate-errors")
    try:
        session.get(https_panel.url + "/")
        login = session.find_element(By.ID, "login")
        wait_for(login.is_displayed, PATIENCE, "the page asks for the token")
        for token, shown in [("not-the-token-at-all", False), (TOKEN, True)]:
            field = session.find_element(By.ID, "token")
            field.clear()
            field.send_keys(token)
            session.find_element(By.CSS_SELECTOR, "#login-form button").click()
            if shown:
                wait_for(lambda: shown_value(session, "card-registered") == "1", PATIENCE,
                         "the page shows the card")
                assert not login.is_displayed()
            else:
                message = session.find_element(By.ID, "message")
                wait_for(message.is_displayed, PATIENCE, "the page says the token is wrong")
                assert login.is_displayed()
                assert shown_value(session, "card-registered") is None
    finally:
        session.quit()
        shutil.rmtree(profile, ignore_errors=True)

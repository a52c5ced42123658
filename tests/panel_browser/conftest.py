"""Fixtures of the browser suite: zarvik-panel on a free port with a virtual card in real time
and the programs of this directory, a headless Chromium driven through chromedriver, and the
card's state read straight from the API.

Where no browser can run (no selenium, chromium or chromedriver), the suite says so and ends
with the code ctest counts as skipped."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import urllib.request

import pytest

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "programs")
WINDOW = (1280, 1000)


def find_browser():
    """The browser and its driver, from ZARVIK_CHROMIUM and ZARVIK_CHROMEDRIVER or on PATH;
    or the reason why none can run."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        return None, "no selenium for Python (Debian: python3-selenium)"
    browser = os.environ.get("ZARVIK_CHROMIUM") or shutil.which("chromium") or \
        shutil.which("chromium-browser")
    if not browser:
        return None, "no chromium on PATH (or set ZARVIK_CHROMIUM)"
    driver = os.environ.get("ZARVIK_CHROMEDRIVER") or shutil.which("chromedriver")
    if not driver:
        return None, "no chromedriver on PATH (or set ZARVIK_CHROMEDRIVER; Debian: chromium-driver)"
    return (browser, driver), None


def pytest_sessionstart(session):
    found, reason = find_browser()
    if not found:
        print(f"browser tests skipped: {reason}")
        pytest.exit(f"browser tests skipped: {reason}", returncode=SKIPPED)
    if not os.environ.get("ZARVIK_PANEL"):
        pytest.exit("ZARVIK_PANEL names no zarvik-panel to test", returncode=1)


class Panel:
    """A running zarvik-panel: its address, and its API read and written without the page."""

    def __init__(self, *arguments):
        self.process = subprocess.Popen(
            [os.environ["ZARVIK_PANEL"], "--port", "0", "--time", "real", *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stderr = []
        threading.Thread(target=lambda: self.stderr.extend(self.process.stderr),
                         daemon=True).start()
        for line in self.process.stdout:
            found = re.search(r"zarvik-panel: (https?://[^/\s]+)/", line)
            if found:
                self.url = found.group(1)
                break
        else:
            self.process.wait()
            raise RuntimeError("zarvik-panel printed no address: " + "".join(self.stderr))
        # Its further output is read, so that it never blocks on a full pipe.
        threading.Thread(target=lambda: self.process.stdout.read(), daemon=True).start()
        self.host = self.url.split("//", 1)[1]

    def request(self, method, endpoint, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + "/api/" + endpoint, data=data, method=method)
        request.add_header("Host", self.host)
        if data is not None:
            request.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(request, timeout=30) as response:
            return json.loads(response.read())

    def state(self):
        return self.request("GET", "state")

    def post(self, endpoint, body):
        return self.request("POST", endpoint, body)

    def end(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


@pytest.fixture(scope="module")
def panel():
    running = Panel("--files", PROGRAMS)
    yield running
    running.end()


def start_browser(*flags):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    (browser, driver), _ = find_browser()
    profile = tempfile.mkdtemp(prefix="zarvik-panel-browser-")
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}",
                 f"--window-size={WINDOW[0]},{WINDOW[1]}", *flags]:
        options.add_argument(flag)
    # Chromium does not start as root with its sandbox on; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    session = webdriver.Chrome(service=Service(executable_path=driver), options=options)
    return session, profile


@pytest.fixture(scope="module")
def browser():
    session, profile = start_browser()
    yield session
    session.quit()
    shutil.rmtree(profile, ignore_errors=True)


def wait_for(condition, timeout, what, interval=0.02):
    """Polls `condition` until it gives a true value, which it returns, for up to `timeout`
    seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout} s: {what}")
        time.sleep(interval)


# Waits for conditions that only need to come at all, not within a bound of their own.
PATIENCE = 20

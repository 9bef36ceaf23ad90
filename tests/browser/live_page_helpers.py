"""What the browser test does with the live page: its controls by script name, the recorded
steps, presses at a person's pace, the server's files, the replay of a recorded script."""
import os
import re
import subprocess
import time
import urllib.request

from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait


def script_text(browser):
    return browser.find_element(By.ID, "script-text").text


def wait_for_line(browser, pattern):
    """Waits until the recorded script holds a line matching the pattern; gives the line."""
    regex = re.compile(r"^" + pattern + r"$", re.M)
    WebDriverWait(browser, 20).until(lambda b: regex.search(script_text(b)),
                                     "the script never recorded '%s'" % pattern)
    return regex.search(script_text(browser)).group(0)


def control(browser, script_name):
    return browser.find_element(By.CSS_SELECTOR, '[data-script="%s"]' % script_name)


def type_into(browser, script_name, text, commit=True):
    """Types into a field, then presses Enter (or, without commit, leaves the focus there)."""
    field = control(browser, script_name)
    field.click()
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(text, *([Keys.ENTER] if commit else []))


def press_at(browser, element, x, y):
    """A right click at panel pixel x, y (Selenium offsets count from the element's centre)."""
    size = element.size
    ActionChains(browser).move_to_element_with_offset(
        element, x - size["width"] // 2, y - size["height"] // 2).context_click().perform()


def steps_of(browser):
    """The recorded steps of the run the page shows (the script without its comments)."""
    return [line for line in script_text(browser).splitlines() if line and not line.startswith("#")]


def wait_for_steps(browser, count, seconds=8):
    """Waits until the run has recorded `count` steps and no event is on its way; gives them
    (fewer when some never came)."""
    try:
        WebDriverWait(browser, seconds).until(
            lambda b: len(steps_of(b)) >= count and b.execute_script("return !window.fennrakeIdle || window.fennrakeIdle()"))
    except TimeoutException:
        pass
    return steps_of(browser)


def hold_click(browser, element, hold_ms):
    """A press and release as a person makes them: `hold_ms` apart."""
    chain = ActionChains(browser).click_and_hold(element)
    if hold_ms:
        chain.pause(hold_ms / 1000.0)
    chain.release().perform()


class Failures:
    """Checks that go on after a failure, so that one run of the test shows every case."""

    def __init__(self):
        self.found = []

    def check(self, condition, message):
        if not condition:
            print("failed: " + message)
            self.found.append(message)
        return condition

    def run(self, what, case, *arguments):
        """Runs one case; an element that went away under the driver fails it, not the test."""
        try:
            case(*arguments)
        except (WebDriverException, TimeoutException) as error:
            self.check(False, "%s: %s" % (what, str(error).strip().splitlines()[0]))


def fetch(url, token):
    """A file of the server, asked for as the page asks: with the token in a header."""
    request = urllib.request.Request(url, headers={"X-Fennrake-Token": token})
    with urllib.request.urlopen(request, timeout=20) as response:
        return response.read()


def wait_for_download(folder, name, seconds=15):
    """The file Chromium saved into `folder` under `name`, or None."""
    path = os.path.join(folder, name)
    for _ in range(seconds * 10):
        if os.path.exists(path):
            return open(path, "rb").read()
        time.sleep(0.1)
    return None


def replays_byte_for_byte(program, module, scene, select, script, live_scene, out_dir, name):
    """`fennrake-host run` of the recorded script gives the scene the page offered."""
    script_path = os.path.join(out_dir, name + ".txt")
    replay_path = os.path.join(out_dir, name + "-replay.json")
    open(script_path, "wb").write(script)
    if os.path.exists(replay_path):
        os.remove(replay_path)
    replay = subprocess.run(
        [program, "run", module, "--scene", scene, "--select", select, "--command",
         "Tallimorph", "--dialog", script_path, "--out", replay_path],
        capture_output=True, text=True)
    assert replay.returncode == 0, replay.stdout + replay.stderr
    return open(replay_path, "rb").read() == live_scene

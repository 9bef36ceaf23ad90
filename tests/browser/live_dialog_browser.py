#!/usr/bin/env python3
"""The live dialog in a real browser: starts `fennrake-host serve` on a free port, drives
headless Chromium through the page as a user would (mode "6: Add Value", a typed frame, a value,
a target toggle, a hotkey with the modifier, a context-menu entry, OK), then checks that the
scene the page offers is byte for byte the scene `fennrake-host run` makes from the script the
page recorded. Screenshots of the page are kept in the output folder.

usage: live_dialog_browser.py BUILD_BIN_DIR SOURCE_DIR OUTPUT_DIR
Exit status: 0 passed, 1 failed, 77 skipped (no browser, driver or Selenium to run it with).
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException, WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError as error:
    skip("Selenium for Python is not installed (python3-selenium): %s" % error)


def find_program(*names):
    for name in names:
        path = shutil.which(name)
        if path:
            return path
    return None


class Server:
    """fennrake-host serve as a child process; its address read from what it prints."""

    def __init__(self, program, module, scene, select, folder, log="serve-output.txt"):
        self.log_path = os.path.join(folder, log)
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [program, "serve", module, "--scene", scene, "--select", select, "--port", "0"],
            stdout=self.log, stderr=subprocess.STDOUT)
        self.url = None
        for _ in range(400):
            with open(self.log_path) as text:
                match = re.search(r"Open: (http://127\.0\.0\.1:\d+/\?token=[0-9a-f]{32})",
                                  text.read())
            if match:
                self.url = match.group(1)
                break
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        if self.url is None:
            self.stop()
            raise AssertionError("fennrake-host serve did not print its address:\n" +
                                 open(self.log_path).read())
        self.base = self.url.split("/?")[0]
        self.token = self.url.split("token=")[1]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        return self.process.returncode


def start_browser(profile, downloads):
    chromium = find_program("chromium", "chromium-browser", "google-chrome")
    driver_path = find_program("chromedriver")
    if not chromium or not driver_path:
        skip("no Chromium and ChromeDriver found (install chromium and chromium-driver)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile, "--window-size=1100,680"):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox cannot run as root
    try:
        browser = webdriver.Chrome(service=Service(driver_path), options=options)
        browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                                {"behavior": "allow", "downloadPath": downloads})
        return browser
    except WebDriverException as error:
        skip("Chromium could not be started: %s" % str(error).strip().splitlines()[0])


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


def clicks_after_typing(browser, failures):
    """Text typed into a field, then a control pressed and released a person's pace apart
    (the press takes the focus from the field, so the field's text goes out first and its
    answer arrives while the button is held): both are recorded, in that order."""
    cases = [("toggle", "set A X"), ("group button", "group A rotation"),
             ("check box", "check r"), ("popup", "choose Curve")]
    value = 0
    entry = 1
    for what, script in cases:
        for hold in (0, 50, 150):
            value += 1
            failures.run("%s held %d ms after typing" % (what, hold), click_after_typing, browser,
                         failures, what, script, hold, value, entry)
            entry = 1 - entry if what == "popup" else entry


def click_after_typing(browser, failures, what, script, hold, value, entry):
    before = steps_of(browser)
    type_into(browser, "value Y", str(value), commit=False)
    target = control(browser, script)
    if what == "check box":
        target = target.find_element(By.TAG_NAME, "input")
    was_on = "on" in (target.get_attribute("class") or "") or target.is_selected()
    hold_click(browser, target, hold)
    expected = ["value Y %d" % value]
    if what == "popup":
        Select(control(browser, script)).select_by_index(entry)
        expected.append("choose Curve %d" % entry)
    elif what == "group button":
        expected.append(script)
    else:
        expected.append(script + (" off" if was_on else " on"))
    recorded = wait_for_steps(browser, len(before) + len(expected))[len(before):]
    failures.check(recorded == expected, "%s held %d ms after typing: recorded %s, did %s"
                   % (what, hold, recorded, expected))


def rapid_clicks(browser, failures):
    """50 clicks on one toggle as fast as a person clicks: every one recorded."""
    before = steps_of(browser)
    toggle = control(browser, "set A Z")
    was_on = "on" in toggle.get_attribute("class")
    chain = ActionChains(browser)
    for _ in range(50):
        chain.click_and_hold(toggle).pause(0.015).release().pause(0.025)
    chain.perform()
    recorded = wait_for_steps(browser, len(before) + 50, 30)[len(before):]
    states = ["off", "on"] if was_on else ["on", "off"]
    expected = ["set A Z " + states[i % 2] for i in range(50)]
    failures.check(recorded == expected, "50 rapid clicks: %d recorded (%s...)" %
                   (len(recorded), recorded[:4]))


def oversized_paste(browser, failures):
    """100 KB pasted into a field is refused, and the field shows the dialog's value again."""
    before = steps_of(browser)
    field = control(browser, "value SX")
    shown = field.get_attribute("value")
    field.click()
    browser.execute_script(
        "arguments[0].select(); document.execCommand('insertText', false, '7'.repeat(100000));",
        field)
    field.send_keys(Keys.ENTER)
    try:
        WebDriverWait(browser, 10).until(
            lambda b: b.find_element(By.ID, "error").is_displayed() and
            b.execute_script("return !window.fennrakeIdle || window.fennrakeIdle()"))
    except TimeoutException:
        pass
    error = browser.find_element(By.ID, "error").text
    failures.check("too much text" in error, "the refused paste is not explained: %r" % error)
    now = control(browser, "value SX").get_attribute("value")
    failures.check(now == shown, "after the refused paste the field shows %d characters, not %r"
                   % (len(now), shown))
    failures.check(steps_of(browser) == before, "the refused paste was recorded")


def keys_after_a_click(browser, failures):
    """After a click on a toggle the dialog's hotkeys reach it and Enter confirms."""
    before = steps_of(browser)
    toggle = control(browser, "set A Y")
    was_on = "on" in toggle.get_attribute("class")
    hold_click(browser, toggle, 100)
    wait_for_steps(browser, len(before) + 1)
    ActionChains(browser).send_keys("3").perform()
    wait_for_steps(browser, len(before) + 2)
    ActionChains(browser).key_down(Keys.SHIFT).send_keys(Keys.ARROW_RIGHT).key_up(
        Keys.SHIFT).perform()
    wait_for_steps(browser, len(before) + 3)
    ActionChains(browser).send_keys(Keys.ENTER).perform()
    recorded = wait_for_steps(browser, len(before) + 4)[len(before):]
    expected = ["set A Y " + ("off" if was_on else "on"), "key 0x33", "key 0x1011 +modifier",
                "key 0xD"]
    failures.check(recorded == expected, "keys after a click: recorded %s, did %s" %
                   (recorded, expected))
    try:
        WebDriverWait(browser, 10).until(lambda b: b.find_elements(By.ID, "outcome"))
    except TimeoutException:
        failures.check(False, "Enter after a click did not end the run")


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


def holds_the_dialog(browser):
    """The page shows the open dialog and may drive it."""
    return browser.find_element(By.ID, "ok").is_enabled() and \
        control(browser, "set A X").is_enabled()


def tabs_and_take_over(browser, server, program, module, scene, select, out_dir, failures):
    """A duplicated tab cannot drive the dialog; a page opened with the token after the tab
    that held the dialog was closed takes it over as it stands and finishes it."""
    first = browser.current_window_handle
    browser.get(server.url)
    WebDriverWait(browser, 20).until(holds_the_dialog, "the page never held the dialog: %s" %
                                     server.url)
    failures.check("token" not in browser.current_url,
                   "the token stays in the address: %s" % browser.current_url)
    hold_click(browser, control(browser, "set A X"), 80)
    wait_for_steps(browser, 1)

    handles = set(browser.window_handles)
    browser.execute_script("window.open(location.href)")
    WebDriverWait(browser, 20).until(lambda b: len(b.window_handles) > len(handles),
                                     "window.open opened no tab")
    browser.switch_to.window((set(browser.window_handles) - handles).pop())
    WebDriverWait(browser, 20).until(
        lambda b: b.find_elements(By.CSS_SELECTOR, '[data-script="set A H"]'),
        "the duplicated tab shows no dialog")
    time.sleep(1)  # its claim answered, its panel drawn
    failures.check(not control(browser, "set A H").is_enabled(),
                   "the duplicated tab may drive the dialog")
    failures.check("another tab" in browser.find_element(By.ID, "error").text,
                   "the duplicated tab does not say that another tab holds the dialog")
    browser.execute_script("document.querySelector('[data-script=\"set A H\"]').click()")
    time.sleep(1)
    steps = [line for line in json.loads(fetch(server.base + "/api/state", server.token))
             ["runs"][-1]["script"].splitlines() if not line.startswith("#")]
    failures.check(steps == ["set A X on"], "the duplicated tab changed the dialog: %s" % steps)
    browser.close()

    browser.switch_to.window(first)
    hold_click(browser, control(browser, "set A Y"), 80)
    failures.check(wait_for_steps(browser, 2) == ["set A X on", "set A Y on"],
                   "the first tab no longer drives the dialog: %s" % steps_of(browser))

    # The tab closes (and says goodbye); a new one opened with the token takes over.
    browser.switch_to.new_window("tab")
    reopened = browser.current_window_handle
    browser.switch_to.window(first)
    browser.close()
    browser.switch_to.window(reopened)
    browser.get(server.url)
    try:
        WebDriverWait(browser, 15).until(holds_the_dialog)
    except TimeoutException:
        failures.check(False, "the page opened after the tab was closed cannot take the dialog "
                       "over: %s" % browser.find_element(By.ID, "error").text)
        return
    failures.check(all("on" in control(browser, name).get_attribute("class")
                       for name in ("set A X", "set A Y")),
                   "the page that took over does not show the dialog as it stands")
    type_into(browser, "type Frame", "5")
    wait_for_line(browser, 'type Frame "5"')
    browser.find_element(By.ID, "ok").click()
    WebDriverWait(browser, 20).until(lambda b: b.find_elements(By.ID, "download-scene"))
    wait_for_line(browser, "confirm")
    script = fetch(browser.find_element(By.ID, "download-script").get_attribute("href"),
                   server.token)
    live_scene = fetch(browser.find_element(By.ID, "download-scene").get_attribute("href"),
                       server.token)
    steps = [line for line in script.decode().splitlines() if not line.startswith("#")]
    failures.check(steps == ["set A X on", "set A Y on", 'type Frame "5"', "confirm"],
                   "the run taken over recorded %s" % steps)
    failures.check(replays_byte_for_byte(program, module, scene, select, script, live_scene,
                                         out_dir, "taken-over"),
                   "the replay of the run taken over differs from the live scene")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    bin_dir, source_dir, out_dir = sys.argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    # Paths as short as the folder the test runs in allows: they appear in the recorded
    # script's replay line and in the screenshots.
    program = os.path.relpath(os.path.join(bin_dir, "fennrake-host"))
    module = os.path.relpath(os.path.join(bin_dir, "Fennrake.p"))
    scene = os.path.relpath(os.path.join(source_dir, "examples", "rig.json"))
    if os.sep not in program:
        program = os.path.join(".", program)
    select = "Arm_L,Arm_R"
    profile = tempfile.mkdtemp(prefix="fennrake-chromium-")
    server = Server(program, module, scene, select, out_dir)
    browser = None
    try:
        downloads = os.path.join(out_dir, "downloads")
        shutil.rmtree(downloads, ignore_errors=True)
        os.makedirs(downloads)
        browser = start_browser(profile, downloads)
        browser.get(server.url)
        WebDriverWait(browser, 20).until(
            lambda b: b.find_elements(By.CSS_SELECTOR, '[data-script="choose mode"]'))

        # Mode "6: Add Value", "Frame" 20, the H field 10 (which targets H), P's "A" on.
        Select(control(browser, "choose mode")).select_by_visible_text("6: Add Value")
        wait_for_line(browser, "choose mode 5")
        type_into(browser, "type Frame", "20")
        wait_for_line(browser, 'type Frame "20"')
        # The H field's text is committed when the click on P's "A" takes the focus away:
        # both reach the module, in that order.
        type_into(browser, "value H", "10", commit=False)
        control(browser, "set A P").click()
        wait_for_line(browser, "set A P on")
        assert "on" in control(browser, "set A P").get_attribute("class")

        # A hotkey with the modifier: Shift+Right steps "Frame" by 10 (20 -> 30).
        panel = browser.find_element(By.ID, "panel")
        ActionChains(browser).move_to_element_with_offset(panel, 150, 95).click().perform()
        ActionChains(browser).key_down(Keys.SHIFT).send_keys(Keys.ARROW_RIGHT).key_up(
            Keys.SHIFT).perform()
        wait_for_line(browser, r"key 0x1011 \+modifier")
        WebDriverWait(browser, 20).until(
            lambda b: control(b, "type Frame").get_attribute("value") == "30",
            "the modifier key did not step Frame to 30")

        # The context menu of the Y row: "同一値入力" copies Y's value into X and Z.
        press_at(browser, panel, 10, 77)
        WebDriverWait(browser, 20).until(lambda b: b.find_elements(By.CSS_SELECTOR, "#menu .entry"))
        entries = browser.find_elements(By.CSS_SELECTOR, "#menu .entry")
        assert [e.text for e in entries] == ["同一値入力", "基本値入力", "初期値復帰"], \
            [e.text for e in entries]
        browser.save_screenshot(os.path.join(out_dir, "live-dialog.png"))
        entries[0].click()
        menu_line = wait_for_line(browser, r"menu \d+ \d+ 0")
        assert "on" in control(browser, "set A X").get_attribute("class")
        assert "on" in control(browser, "set A Z").get_attribute("class")

        browser.find_element(By.ID, "ok").click()
        WebDriverWait(browser, 20).until(lambda b: b.find_elements(By.ID, "download-scene"),
                                         "the confirmed run offered no scene")
        wait_for_line(browser, "confirm")
        browser.set_window_size(1100, 1600)  # room for the report and the plots
        report = browser.find_element(By.ID, "report").text
        assert "Arm_L  H  frame 30" in report, report
        plots = browser.find_elements(By.CSS_SELECTOR, "#plots img")
        assert plots, "no plots of the changed channels"
        browser.save_screenshot(os.path.join(out_dir, "live-dialog-results.png"))

        # The files the page offers, through its own links: saved by the browser, and asked
        # for with the token.
        script_link = browser.find_element(By.ID, "download-script")
        script = fetch(script_link.get_attribute("href"), server.token)
        live_scene = fetch(browser.find_element(By.ID, "download-scene").get_attribute("href"),
                           server.token)
        script_link.click()
        saved = wait_for_download(downloads, "live-run-1.txt")
        assert saved == script, "the link saved %r (the page says %r)" % (
            saved[:80] if saved else saved, browser.find_element(By.ID, "error").text)
        open(os.path.join(out_dir, "live-run-1-scene.json"), "wb").write(live_scene)
        steps = [line for line in script.decode().splitlines() if not line.startswith("#")]
        assert steps == ["choose mode 5", 'type Frame "20"', "value H 10", "set A P on",
                         "key 0x1011 +modifier", menu_line, "confirm"], steps
        assert replays_byte_for_byte(program, module, scene, select, script, live_scene, out_dir,
                                     "live-run-1"), "the replayed scene differs from the live one"
        assert live_scene != open(scene, "rb").read(), "the live run changed nothing"
        print("live run and replay agree (%d bytes); screenshots in %s" %
              (len(live_scene), out_dir))

        # Run 2, at a person's pace: clicks after typing, rapid clicks, an oversized paste,
        # the keys after a click.
        browser.set_window_size(1100, 680)
        browser.find_element(By.ID, "new-run").click()
        WebDriverWait(browser, 20).until(lambda b: b.find_element(By.ID, "status").text.startswith(
            "Run 2: The dialog is open"))
        Select(control(browser, "choose mode")).select_by_visible_text("1: Set Value")
        wait_for_line(browser, "choose mode 0")
        failures = Failures()
        clicks_after_typing(browser, failures)
        failures.run("50 rapid clicks", rapid_clicks, browser, failures)
        failures.run("the oversized paste", oversized_paste, browser, failures)
        failures.run("the keys after a click", keys_after_a_click, browser, failures)

        # A second server, its dialog in a new tab: a duplicated tab, a tab closed and the
        # dialog taken over by a page opened with the token.
        other = Server(program, module, scene, select, out_dir, "serve-output-tabs.txt")
        try:
            browser.switch_to.new_window("tab")
            failures.run("tabs and take-over", tabs_and_take_over, browser, other, program, module,
                         scene, select, out_dir, failures)
        finally:
            other_status = other.stop()
        assert not failures.found, "%d checks failed:\n  " % len(failures.found) + \
            "\n  ".join(failures.found)
        assert other_status == 0, "the second server ended with status %s" % other_status
        print("run 2: clicks after typing, 50 rapid clicks, the refused paste and the keys "
              "after a click as done")
        print("tabs: the duplicate refused, the dialog taken over after the tab closed, its "
              "replay byte for byte")
    finally:
        if browser is not None:
            browser.quit()
        status = server.stop()
        shutil.rmtree(profile, ignore_errors=True)
    assert status == 0, "fennrake-host serve ended with status %s" % status
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as error:
        print("FAILED: %s" % error)
        sys.exit(1)

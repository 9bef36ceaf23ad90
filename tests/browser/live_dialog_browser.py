#!/usr/bin/env python3
"""The live dialog in a real browser: starts `fennrake-host serve` on a free port, drives
headless Chromium through the page as a user would (mode "6: Add Value", a typed frame, a value,
a target toggle, a hotkey with the modifier, a context-menu entry, OK), then checks that the
scene the page offers is byte for byte the scene `fennrake-host run` makes from the script the
page recorded. Run 2 goes at a person's pace (live_page_cases.py): clicks after typing with the
button held, rapid clicks, an oversized paste, the keys after a click. A second server's dialog
is then opened in a tab, duplicated, closed and taken over by a page opened with the token, and
finished; its replay too gives the scene byte for byte. Screenshots of the page are kept in the
output folder.

usage: live_dialog_browser.py BUILD_BIN_DIR SOURCE_DIR OUTPUT_DIR
Exit status: 0 passed, 1 failed, 77 skipped (no browser, driver or Selenium to run it with).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError as error:
    skip("Selenium for Python is not installed (python3-selenium): %s" % error)

from live_page_cases import (clicks_after_typing, keys_after_a_click,  # noqa: E402
                             oversized_paste, rapid_clicks, tabs_and_take_over)
from live_page_helpers import (Failures, control, fetch, press_at,  # noqa: E402
                               replays_byte_for_byte, type_into, wait_for_download, wait_for_line)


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
        wait_for_line(browser, r"choose mode \[5\]")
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
        assert steps == ["choose mode [5]", 'type Frame "20"', "value H 10", "set A P on",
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
        wait_for_line(browser, r"choose mode \[0\]")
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

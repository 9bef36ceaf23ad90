"""The cases of the browser test that a person's pace and several tabs bring: clicks after
typing with the button held, rapid clicks, an oversized paste, the keys after a click; a
duplicated tab, a closed tab and the dialog taken over."""
import json
import time

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from live_page_helpers import (control, fetch, hold_click, replays_byte_for_byte, steps_of,
                               type_into, wait_for_line, wait_for_steps)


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
        expected.append("choose Curve [%d]" % entry)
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

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The page of `dervo serve` in real headless Chromium, driven through
chromedriver: every change made as a person makes it (clicks, typing, a drag,
the keyboard) and checked in the disc file on disk.

Usage: page_test.py PATH/TO/dervo SCREENSHOT-FOLDER

A failed test leaves a screenshot of the page in SCREENSHOT-FOLDER, named
after the test; the demo disc's page is saved there as page.png (the README's
picture, docs/page.png).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from serve_rig import WAIT, Server, clean_environment, read_disc_file  # noqa: E402

DERVO = None  # set from the command line
SCREENSHOTS = None


def start_browser():
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--window-size=1280,900", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--disable-extensions", "--lang=en-US"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses its sandbox to root
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(WAIT)
    driver.set_script_timeout(WAIT)
    return driver


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The screenshots of an earlier run's failures would mislead.
        if os.path.isdir(SCREENSHOTS):
            for name in os.listdir(SCREENSHOTS):
                if name.startswith("test_") and name.endswith(".png"):
                    os.remove(os.path.join(SCREENSHOTS, name))
        cls.folder = tempfile.mkdtemp(prefix="dervo-browser-test-")
        cls.demo = os.path.join(cls.folder, "demo.json")
        result = subprocess.run([DERVO, "--sim=" + cls.demo, "title"], capture_output=True, text=True,
                                env=clean_environment(), timeout=WAIT)
        assert result.returncode == 0, result.stderr
        # The simulated recorder plays on in real time, so that the position moves.
        with open(cls.demo, encoding="utf-8") as f:
            demo = json.load(f)
        demo["knobs"]["playClock"] = True
        with open(cls.demo, "w", encoding="utf-8") as f:
            json.dump(demo, f, ensure_ascii=False, indent=2)
        cls.driver = start_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.name = self.id().split(".")[-1]
        self.disc = os.path.join(self.folder, self.name + ".json")
        shutil.copyfile(self.demo, self.disc)
        self.server = Server(DERVO, self.disc)
        self.addCleanup(self.server.kill)
        self.addCleanup(self.screenshot_if_failed)
        self.driver.switch_to.window(self.driver.window_handles[0])
        # Each test starts on a desktop's screen, whatever the last one emulated.
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        self.open_page()

    def screenshot_if_failed(self):
        result = self._outcome.result
        if any(test is self for test, _ in result.failures + result.errors):
            os.makedirs(SCREENSHOTS, exist_ok=True)
            for index, handle in enumerate(self.driver.window_handles):
                self.driver.switch_to.window(handle)
                suffix = f"-{index + 1}" if index else ""
                self.driver.save_screenshot(os.path.join(SCREENSHOTS, f"{self.name}{suffix}.png"))
        # Only the first tab stays for the next test.
        while len(self.driver.window_handles) > 1:
            self.driver.switch_to.window(self.driver.window_handles[-1])
            self.driver.close()
        self.driver.switch_to.window(self.driver.window_handles[0])

    # ---- helpers ----

    def open_page(self, url=None):
        self.driver.get(url or self.server.url)
        self.wait(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready") == "true")
        self.wait_idle()

    def wait(self, condition, message=""):
        def guarded(driver):
            try:
                return condition(driver)
            except StaleElementReferenceException:
                return False  # the page redrew under the check; ask again
        return WebDriverWait(self.driver, WAIT, poll_frequency=0.05).until(guarded, message)

    def wait_idle(self):
        """Waits until no change runs and the page shows the disc's current
        version with no read of it under way: no redraw is due, so an element
        found next is still the one on the page when the test uses it."""
        def settled(d):
            body = d.find_element(By.TAG_NAME, "body")
            if d.find_element(By.ID, "busy").is_displayed() or body.get_attribute("data-refreshing"):
                return False
            return body.get_attribute("data-version") == self.disc_version()
        self.wait(settled, "the page does not settle on the disc's current version")

    def disc_version(self):
        return self.server.get("/api/disc")[1].get("etag", "").strip('"')

    def disc_file(self):
        return read_disc_file(self.disc)

    def wait_for_file(self, check, message):
        """Waits until the disc file on disk passes `check`."""
        def passes(_):
            try:
                return check(self.disc_file())
            except (ValueError, OSError):
                return False  # between the save's steps
        self.wait(passes, message)

    def file_titles(self, width="half"):
        return [t["title"][width]["text"] for t in self.disc_file()["disc"]["tracks"]]

    def row(self, number):
        return self.driver.find_element(By.CSS_SELECTOR, f'#tracks tr[data-track="{number}"]')

    def rows(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "#tracks tbody tr[data-track]")

    def button(self, label):
        return self.driver.find_element(By.CSS_SELECTOR, f'button[aria-label="{label}"]')

    def click(self, label):
        """Clicks the button once the page takes clicks; again on the redrawn
        button when the page redrew it under the click."""
        def clicked(_):
            button = self.button(label)
            if not button.is_enabled():
                return False
            button.click()
            return True
        self.wait(clicked, f"no button {label} to click")

    def title_cell(self, number, width):
        return self.row(number).find_elements(By.CSS_SELECTOR, "td.title .editable")[0 if width == "half" else 1]

    def edit(self, find):
        """Opens the title field `find` gives in place; its input."""
        def opened(_):
            cell = find()
            cell.click()
            return cell.find_element(By.CSS_SELECTOR, "input.title-input")
        return self.wait(opened)

    def problem_text(self):
        return self.driver.find_element(By.CSS_SELECTOR, ".problem").text

    def focused_handle(self):
        """The track number of the row whose move handle holds the focus, or None."""
        return self.driver.execute_script(
            "const a = document.activeElement; const row = a.closest('tr[data-track]');"
            "return row && a.classList.contains('handle') ? Number(row.dataset.track) : null;")

    def focused_row(self):
        """The track number of the row that holds the focus, or what has it."""
        return self.driver.execute_script(
            "const a = document.activeElement; const row = a.closest('tr[data-track]');"
            "return row ? row.dataset.track : a.tagName + '#' + a.id;")

    def notice(self, number):
        """The outcome shown in the row below track `number`, or ''."""
        # Read in one step: a live redraw may replace the rows at any time.
        return self.driver.execute_script(
            "const n = document.querySelector(arguments[0]); return n ? n.textContent : '';",
            f'#tracks tr[data-track="{number}"] ~ tr.notice-row .notice-text')

    def announced(self):
        return " ".join(self.driver.find_element(By.ID, i).get_attribute("textContent")
                        for i in ("announce", "announce-alert")).strip()

    def error_text(self):
        error = self.driver.find_element(By.ID, "error")
        return error.text if error.is_displayed() else ""

    def emulate_phone(self, width=390, height=844, mobile=True):
        """The page as a phone shows it (or a screen of another width): a
        viewport of that many CSS pixels."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 3 if mobile else 1,
                                     "mobile": mobile})
        self.wait(lambda d: d.execute_script("return window.innerWidth") == width, "the viewport did not change")

    def sideways_overflow(self):
        """How far the page scrolls sideways, and each shown element that
        reaches past the viewport's left or right edge."""
        return self.driver.execute_script("""
            const root = document.documentElement;
            const width = root.clientWidth;
            const past = [];
            for (const node of document.body.querySelectorAll('*')) {
              const box = node.getBoundingClientRect();
              if (box.width > 0 && (box.left < -0.5 || box.right > width + 0.5)) {
                past.push(`${node.tagName.toLowerCase()}${node.id ? '#' + node.id : ''}` +
                          `${node.className ? '.' + node.className : ''}: ${Math.round(box.left)} to ${Math.round(box.right)}`);
              }
            }
            return { scroll: root.scrollWidth - width, past };
        """)

    def active(self):
        return self.driver.switch_to.active_element

    def press(self, *keys):
        """Keys sent to whatever has the focus, as a person types them."""
        ActionChains(self.driver).send_keys(*keys).perform()

    def wait_for_order(self, expected, message):
        self.wait_for_file(lambda f: [t["title"]["half"]["text"] for t in f["disc"]["tracks"]] == expected, message)

    # ---- the tests ----

    def test_the_demo_disc(self):
        disc = self.disc_file()["disc"]
        self.assertEqual(len(self.rows()), len(disc["tracks"]))
        self.assertEqual(self.driver.find_element(By.ID, "disc-title").text, "Summer Drive Mix")
        self.assertEqual(self.title_cell(1, "half").text, "Morning Light")
        self.assertIn("VX1, stereo, 292 kbit/s", self.driver.find_element(By.ID, "disc-format").text)
        self.assertTrue(self.driver.find_element(By.ID, "disc-free").text.startswith("49:26.952 of 1:19:59.843"))
        self.assertEqual(self.driver.find_element(By.ID, "disc-protected").text, "no")
        segments = self.driver.find_elements(By.CSS_SELECTOR, "#disc-map .segment")
        self.assertEqual(len(segments), len(disc["tracks"]) + 1)  # the tracks, then the free space
        # In proportion to their length: each track's share of the bar is its
        # share of all the tracks' time and the free time.
        document = self.server.get("/api/disc")[2]
        lengths = [t["durationMs"] for t in document["tracks"]] + [document["freeSpace"]["durationMs"]]
        widths = [s.rect["width"] for s in segments]
        for width, length in zip(widths, lengths):
            self.assertAlmostEqual(width / sum(widths), length / sum(lengths), delta=0.005)
        self.assertEqual(self.error_text(), "")
        # The page's words are its own: no option or command of the tool but the one it names.
        text = self.driver.find_element(By.TAG_NAME, "body").text
        self.assertNotIn("--", text)
        self.assertNotIn("dervo import", text)
        self.assertIn("dervo titles import", text)
        # The address bar no longer shows the token.
        self.assertEqual(self.driver.current_url, self.server.base + "/")
        os.makedirs(SCREENSHOTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(SCREENSHOTS, "page.png"))

    def test_titles_typed_in_the_title_column_go_where_dervo_rename_puts_them(self):
        titles = self.file_titles()
        # Kana in the title column: not refused; the check says where it goes.
        field = self.edit(lambda: self.title_cell(2, "half"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("カイガンドオリ")
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, ".title-where").text == "Goes to the full-width title.")
        self.assertEqual(self.problem_text(), "")
        field.send_keys(Keys.ENTER)
        self.wait_for_file(lambda f: f["disc"]["tracks"][1]["title"]["full"]["text"] == "カイガンドオリ",
                           "the full-width title is not saved")
        self.assertEqual(self.file_titles(), titles, "the half-width title changed")
        # The outcome says which title was set, and what the other one reads.
        self.wait(lambda d: self.notice(2) == 'Track 2: the full-width title set to "カイガンドオリ"; '
                  f'the half-width title still reads "{titles[1]}" (it cannot hold this title)')
        # Text either title can hold goes to the half-width one, and the
        # full-width one is offered with one button.
        self.wait_idle()
        field = self.edit(lambda: self.title_cell(1, "half"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Morning", Keys.ENTER)
        self.wait(lambda d: self.notice(1) == 'Track 1: the half-width title set to "Morning"; '
                  'the full-width title still reads "モーニング・ライト"; set it too?', "no offer of the other title")
        self.assertEqual(self.file_titles("full")[0], "モーニング・ライト")
        self.click("Set the full-width title too")
        self.wait_for_file(lambda f: f["disc"]["tracks"][0]["title"]["full"]["text"] == "Ｍｏｒｎｉｎｇ",
                           "the offer did not set the full-width title")
        self.wait(lambda d: self.notice(1) == "Track 1: the full-width title set too")
        self.assertEqual(self.file_titles()[:2], ["Morning", titles[1]])

        # Half-width katakana go to the half-width title, with no option to find.
        self.wait_idle()
        field = self.edit(lambda: self.title_cell(3, "half"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("ｶｾｯﾄ")
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, ".title-where").text == "Goes to the half-width title.")
        field.send_keys(Keys.ENTER)
        self.wait_for_file(lambda f: f["disc"]["tracks"][2]["title"]["half"]["text"] == "ｶｾｯﾄ",
                           "the half-width kana title is not saved")

        # Both widths in one step.
        self.wait_idle()
        field = self.edit(lambda: self.title_cell(4, "half"))
        self.driver.find_element(By.CSS_SELECTOR, "input.both").click()
        field = self.open_input()
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Night Drive")
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, ".title-where").text == "Goes to both titles.")
        field.send_keys(Keys.ENTER)
        self.wait_for_file(lambda f: f["disc"]["tracks"][3]["title"]["half"]["text"] == "LP:Night Drive" and
                           f["disc"]["tracks"][3]["title"]["full"]["text"] != "", "both titles are not saved")
        self.wait(lambda d: self.notice(4) == "Track 4: both titles set")

        # A title no title can hold: the tool's refusal, in the page's words, nothing sent.
        self.wait_idle()
        before = self.disc_file()
        field = self.edit(lambda: self.title_cell(5, "half"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Café")
        self.wait(lambda d: "cannot set" in self.problem_text())
        self.assertNotIn("--", self.problem_text(), "the page speaks of its own controls, not the tool's options")
        field.send_keys(Keys.ENTER)
        self.wait_idle()
        self.assertEqual(self.disc_file(), before, "a refused title was sent")

    def test_escape_cancels_a_rename_and_the_disc_title_is_edited_in_place(self):
        field = self.edit(lambda: self.title_cell(1, "half"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Not this", Keys.ESCAPE)
        self.wait(lambda d: self.title_cell(1, "half").text == "Morning Light")
        self.assertEqual(self.file_titles()[0], "Morning Light")
        field = self.edit(lambda: self.driver.find_element(By.ID, "disc-title"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Road Trip", Keys.ENTER)
        self.wait_for_file(lambda f: f["disc"]["title"]["half"]["text"] == "Road Trip", "the disc title is not saved")

    def test_drag_a_track_to_a_new_place_and_move_one_by_keyboard(self):
        titles = self.file_titles()
        handle = self.row(1).find_element(By.CSS_SELECTOR, "button.handle")
        target = self.row(3)
        ActionChains(self.driver).click_and_hold(handle).move_to_element(target).pause(0.1) \
            .move_to_element(target).release().perform()
        expected = titles[1:3] + titles[:1] + titles[3:]
        self.wait_for_file(lambda f: [t["title"]["half"]["text"] for t in f["disc"]["tracks"]] == expected,
                           "the drag did not move track 1 to position 3")
        self.wait(lambda d: self.title_cell(3, "half").text == titles[0])

        self.wait_idle()
        # Found and pressed again when a redraw replaced the row in between.
        self.wait(lambda d: self.row(5).find_element(By.CSS_SELECTOR, "button.handle").send_keys(Keys.ARROW_UP) or True)
        expected[3], expected[4] = expected[4], expected[3]
        self.wait_for_file(lambda f: [t["title"]["half"]["text"] for t in f["disc"]["tracks"]] == expected,
                           "the up arrow did not move track 5 to position 4")
        # The focus follows the track, so that the next press moves it on.
        self.wait(lambda d: self.focused_row() == "4", "the focus did not follow the moved track")

    def test_divide_at_a_time_and_combine_again(self):
        tracks = self.disc_file()["disc"]["tracks"]
        self.click("Divide track 1")
        at = self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "input.divide-at"))
        # A point picked on the track's bar fills in the time; one typed replaces it.
        bar = self.driver.find_element(By.CSS_SELECTOR, ".track-bar")
        ActionChains(self.driver).move_to_element(bar).click().perform()
        picked = at.get_attribute("value")
        self.assertRegex(picked, r"^2:0\d\.\d{3}$")  # the middle of a 4:12 track
        at.send_keys(Keys.CONTROL, "a")
        at.send_keys("1:00.000")
        self.click("Divide track 1 now")
        self.wait_for_file(lambda f: len(f["disc"]["tracks"]) == len(tracks) + 1, "track 1 is not divided")
        self.assertEqual(sum(t["frames"] for t in self.disc_file()["disc"]["tracks"][:2]), tracks[0]["frames"])
        self.wait(lambda d: len(self.rows()) == len(tracks) + 1)

        self.wait_idle()
        self.click("Combine track 1 with the next")
        self.wait_for_file(lambda f: len(f["disc"]["tracks"]) == len(tracks), "tracks 1 and 2 are not combined")
        self.assertEqual(self.disc_file()["disc"]["tracks"][0]["frames"], tracks[0]["frames"])

    def test_delete_asks_first_and_a_double_click_sends_once(self):
        titles = self.file_titles()
        self.click("Delete track 3")
        dialog = self.driver.find_element(By.ID, "confirm-delete")
        self.wait(lambda d: dialog.is_displayed())
        self.assertIn('"Radio Days (mono)"', dialog.text)
        dialog.find_element(By.CSS_SELECTOR, 'button[data-close="cancel"]').click()
        self.wait(lambda d: not dialog.is_displayed())
        self.wait_idle()
        self.assertEqual(self.file_titles(), titles)

        self.click("Delete track 3")
        self.wait(lambda d: dialog.is_displayed())
        self.driver.find_element(By.ID, "confirm-delete-yes").click()
        self.wait_for_file(lambda f: len(f["disc"]["tracks"]) == len(titles) - 1, "track 3 is not deleted")
        self.assertEqual(self.file_titles(), titles[:2] + titles[3:])

        # A double click on a change sends it once (tracks 1 and 2 share their format).
        self.wait(lambda d: len(self.rows()) == len(titles) - 1)
        self.wait_idle()
        ActionChains(self.driver).double_click(self.button("Combine track 1 with the next")).perform()
        self.wait_for_file(lambda f: len(f["disc"]["tracks"]) == len(titles) - 2, "tracks 1 and 2 are not combined")
        self.wait_idle()
        self.assertEqual(len(self.disc_file()["disc"]["tracks"]), len(titles) - 2)

    def test_erase_is_confirmed_by_typing(self):
        self.driver.find_element(By.ID, "erase").click()
        dialog = self.driver.find_element(By.ID, "confirm-erase")
        self.wait(lambda d: dialog.is_displayed())
        yes = self.driver.find_element(By.ID, "confirm-erase-yes")
        self.assertFalse(yes.is_enabled())
        text = self.driver.find_element(By.ID, "confirm-erase-text")
        text.send_keys("eras")
        self.assertFalse(yes.is_enabled())
        text.send_keys("e")
        self.assertTrue(yes.is_enabled())
        yes.click()
        self.wait_for_file(lambda f: f["disc"]["tracks"] == [], "the disc is not erased")
        self.wait(lambda d: d.find_element(By.ID, "no-tracks").is_displayed())

    def test_play_and_the_position_moves_live(self):
        status = self.driver.find_element(By.ID, "status")
        self.wait(lambda d: status.text.startswith("Track 1 at 0:00.000"))

        def position():
            match = re.match(r"Track (\d+) at (\d+):(\d\d)\.(\d{3}), (\w[\w ]*)$", status.text)
            if not match:
                return None
            track, minutes, seconds, ms, state = match.groups()
            return int(track), (int(minutes) * 60 + int(seconds)) * 1000 + int(ms), state

        self.click("Play track 3")
        self.wait_for_file(lambda f: f["recorder"]["playback"]["status"] == "0x01", "track 3 is not playing")
        self.wait(lambda d: (position() or (0, 0, ""))[0] == 3, "the status does not follow the play")
        self.wait(lambda d: "current" in self.row(3).get_attribute("class"))
        # The position runs on while playing, without a reload.
        start = position()[1]
        self.wait(lambda d: position()[1] >= start + 600, "the position does not move")
        self.assertEqual(position()[2], "playing")  # in the words of dervo status
        self.driver.find_element(By.ID, "stop").click()
        self.wait_for_file(lambda f: f["recorder"]["playback"]["status"] == "0x00", "the recorder did not stop")
        self.wait(lambda d: position() == (3, 0, "stopped"), "the stop is not shown")
        self.click("Go to track 5")
        self.wait(lambda d: (position() or (0, 0, ""))[0] == 5, "the seek is not shown")

    def test_a_rejected_edit_is_shown_in_the_tools_words(self):
        self.click("Divide track 1")
        at = self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "input.divide-at"))
        at.send_keys("9:00.000", Keys.ENTER)
        # Beside the control, below the track and its divide panel, and
        # announced; not in the banner at the top.
        words = ("ask about dividing track 1 at 9:00.000: the recorder rejected it "
                 "(error 0x20000001); track 1 is 4:12.116 long")
        self.wait(lambda d: self.notice(1) == words, "no refusal is shown beside the divide panel")
        self.assertEqual(self.driver.find_element(By.ID, "announce-alert").get_attribute("textContent"), words)
        self.assertEqual(self.error_text(), "")
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, "tr.divide-row + tr.notice-row").is_displayed())
        self.assertEqual(len(self.disc_file()["disc"]["tracks"]), 12)

    def test_import_a_text_file_see_the_plan_and_apply_it(self):
        source = os.path.join(self.folder, self.name + ".txt")
        with open(source, "w", encoding="utf-8") as f:
            f.write("Harbour Lights\nNight Drive Home\n")
        self.driver.find_element(By.ID, "import-partial").click()
        self.driver.find_element(By.ID, "import-file").send_keys(source)
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#import-plan tbody tr")) == 2, "no plan is shown")
        first = self.driver.find_element(By.CSS_SELECTOR, "#import-plan tbody tr")
        self.assertEqual(first.find_element(By.CSS_SELECTOR, "td.new").text, "Harbour Lights")
        self.wait(lambda d: d.find_element(By.ID, "import-apply").is_enabled(), "Apply stays disabled")
        self.driver.find_element(By.ID, "import-apply").click()
        self.wait_for_file(lambda disc: disc["disc"]["tracks"][0]["title"]["half"]["text"] == "Harbour Lights",
                           "the disc file does not change")
        self.wait(lambda d: "2 title(s) written" in d.find_element(By.ID, "import-outcome").text, "no outcome")
        self.assertEqual(self.file_titles()[1], "Night Drive Home")
        self.wait(lambda d: not d.find_element(By.ID, "import-apply").is_enabled(), "Apply stays on with no change")

    def test_no_screen_width_scrolls_sideways(self):
        # Around the card layout's edge and the width where the actions stay on one line.
        for width in (700, 860, 1024, 1199, 1200, 1440):
            with self.subTest(width=width):
                self.emulate_phone(width, 900, mobile=False)
                self.assertEqual(self.sideways_overflow(), {"scroll": 0, "past": []})

    def test_on_a_phone_each_track_is_a_card_with_its_actions_in_a_menu(self):
        self.emulate_phone()
        self.assertEqual(self.sideways_overflow(), {"scroll": 0, "past": []})
        # The card shows the title, the length and the codec; the actions wait in the menu.
        card = self.row(3)
        for column, text in (("title", "Radio Days (mono)"), ("length", "2:58.034"), ("codec", "VX1")):
            cell = card.find_element(By.CSS_SELECTOR, f'td[data-column="{column}"]')
            self.assertTrue(cell.is_displayed(), column)
            self.assertEqual(cell.text, text)
        self.assertFalse(self.button("Delete track 3").is_displayed())

        # From the keyboard: Enter opens it at its first action, Escape closes it again.
        menu = self.button("Actions for track 3")
        self.driver.execute_script("arguments[0].focus()", menu)
        self.press(Keys.ENTER)
        self.wait(lambda d: self.active() == self.button("Play track 3"), "the menu did not open at its first action")
        self.assertEqual(menu.get_attribute("aria-expanded"), "true")
        self.assertEqual(self.sideways_overflow(), {"scroll": 0, "past": []})
        self.press(Keys.ARROW_UP)
        self.assertEqual(self.active(), self.button("Delete track 3"))
        self.press(Keys.ESCAPE)
        self.wait(lambda d: not self.button("Delete track 3").is_displayed(), "Escape did not close the menu")
        self.assertEqual(self.active(), menu)
        self.assertEqual(menu.get_attribute("aria-expanded"), "false")

        # And by touch: delete from the menu, confirmed.
        titles = self.file_titles()
        self.click("Actions for track 3")
        self.click("Delete track 3")
        dialog = self.driver.find_element(By.ID, "confirm-delete")
        self.wait(lambda d: dialog.is_displayed())
        self.driver.find_element(By.ID, "confirm-delete-yes").click()
        self.wait_for_file(lambda f: len(f["disc"]["tracks"]) == len(titles) - 1, "track 3 is not deleted")
        self.assertEqual(self.file_titles(), titles[:2] + titles[3:])
        self.wait(lambda d: len(self.rows()) == len(titles) - 1)
        self.assertEqual(self.sideways_overflow(), {"scroll": 0, "past": []})

    def test_the_move_handle_takes_home_end_and_a_typed_place(self):
        titles = self.file_titles()
        self.assertEqual(len(titles), 12)
        self.driver.execute_script("arguments[0].focus()", self.row(5).find_element(By.CSS_SELECTOR, "button.handle"))
        # Each key goes to the handle that has the focus: the focus follows the track.
        steps = (
            ((Keys.HOME,), 5, 1, "Home did not move track 5 to the first place"),
            ((Keys.END,), 1, 12, "End did not move track 1 to the last place"),
            # "1" could begin 10, 11 or 12: Enter says it is 1.
            (("1", Keys.ENTER), 12, 1, "typing 1 and Enter did not move track 12 to place 1"),
            # No place begins with 7 on a disc of 12 tracks: it moves at once.
            (("7",), 1, 7, "typing 7 did not move track 1 to place 7"),
            (("1", "1"), 7, 11, "typing 11 did not move track 7 to place 11"),
        )
        for keys, start, place, message in steps:
            self.wait_idle()
            self.wait(lambda d, start=start: self.focused_handle() == start)
            self.press(*keys)
            moved = titles.pop(start - 1)
            titles.insert(place - 1, moved)
            self.wait_for_order(list(titles), message)
            self.wait(lambda d, place=place: self.focused_handle() == place,
                      f"the focus did not follow the track to place {place}")
        # A place past the disc's end is refused, and Escape forgets what was typed.
        self.wait_idle()
        before = self.disc_file()
        self.press("1", "5")
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, ".typed-place").text == "No place 15: 1 to 12")
        self.press(Keys.ESCAPE, Keys.ENTER)
        self.wait(lambda d: not d.find_elements(By.CSS_SELECTOR, ".typed-place"))
        self.wait_idle()
        self.assertEqual(self.disc_file(), before)

    def test_one_tab_stop_per_row_the_arrow_keys_reach_its_actions_and_a_skip_link(self):
        # The first Tab reaches the skip link; it lands in the title import.
        self.driver.execute_script("document.activeElement.blur()")
        self.press(Keys.TAB)
        skip = self.active()
        self.assertEqual(skip.get_attribute("class"), "skip-link")
        self.assertTrue(skip.is_displayed())
        self.press(Keys.ENTER)
        self.wait(lambda d: d.execute_script("return document.getElementById('title-import')"
                                             ".contains(document.activeElement)"), "the skip link left the focus elsewhere")
        self.press(Keys.TAB)
        self.assertEqual(self.active().get_attribute("id"), "import-file")

        # One stop per row: Tab goes from a row to the next row's first control.
        self.assertEqual(self.driver.execute_script("""
            return [...document.querySelectorAll('#tracks tr[data-track]')].map((row) =>
              [...row.querySelectorAll('button, [tabindex]')].filter((e) => e.tabIndex >= 0 && !e.disabled).length);
        """), [1] * 12)
        titles = self.file_titles()
        self.driver.execute_script("arguments[0].focus()", self.row(1).find_element(By.CSS_SELECTOR, "button.handle"))
        self.press(Keys.TAB)
        self.assertEqual(self.focused_handle(), 2)
        # Left and Right go across the row, Home and End to its ends, Up and Down to the rows beside.
        walk = (
            (Keys.ARROW_RIGHT, lambda: self.title_cell(2, "half")),
            (Keys.ARROW_RIGHT, lambda: self.title_cell(2, "full")),
            (Keys.ARROW_RIGHT, lambda: self.button("Play track 2")),
            (Keys.ARROW_RIGHT, lambda: self.button("Go to track 2")),
            (Keys.ARROW_DOWN, lambda: self.button("Go to track 3")),
            (Keys.END, lambda: self.button("Delete track 3")),
            (Keys.ARROW_UP, lambda: self.button("Delete track 2")),
            (Keys.ARROW_LEFT, lambda: self.button("Combine track 2 with the next")),
            (Keys.HOME, lambda: self.row(2).find_element(By.CSS_SELECTOR, "button.handle")),
        )
        for key, expected in walk:
            self.press(key)
            self.assertEqual(self.active(), expected(), f"after {key!r}")
        self.assertEqual(self.file_titles(), titles, "moving the focus moved a track")
        # Tab comes into a row at its first control from either side, wherever the row was left.
        self.press(Keys.ARROW_RIGHT, Keys.END, Keys.TAB)
        self.assertEqual(self.focused_handle(), 3)
        ActionChains(self.driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
        self.assertEqual(self.focused_handle(), 2)
        # An action reached with the arrows runs on Enter.
        self.press(Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT, Keys.ARROW_RIGHT)
        self.assertEqual(self.active(), self.button("Go to track 2"))
        self.press(Keys.ENTER)
        self.wait(lambda d: d.find_element(By.ID, "status").text.startswith("Track 2 at "), "Go to track 2 did not run")

    def test_two_tabs_see_each_others_changes(self):
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        self.open_page(self.server.base + "/")  # the cookie carries the token now
        second = self.driver.current_window_handle
        self.driver.switch_to.window(first)
        field = self.edit(lambda: self.title_cell(1, "half"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("From the first tab", Keys.ENTER)
        self.wait_for_file(lambda f: f["disc"]["tracks"][0]["title"]["half"]["text"] == "From the first tab",
                           "the rename is not saved")
        self.driver.switch_to.window(second)
        self.wait(lambda d: self.title_cell(1, "half").text == "From the first tab", "the second tab did not follow")
        self.click("Delete track 12")
        self.driver.find_element(By.ID, "confirm-delete-yes").click()
        self.wait_for_file(lambda f: len(f["disc"]["tracks"]) == 11, "track 12 is not deleted")
        self.driver.switch_to.window(first)
        self.wait(lambda d: len(self.rows()) == 11, "the first tab did not follow")

    # ---- edits made against a view that changed ----

    def second_tab(self):
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        self.open_page(self.server.base + "/")
        second = self.driver.current_window_handle
        self.driver.switch_to.window(first)
        return first, second

    def open_input(self):
        inputs = self.driver.find_elements(By.CSS_SELECTOR, "input.title-input")
        return inputs[0] if inputs else None

    def editor_row(self):
        """The row of the open title editor, its text, and whether it has the focus."""
        return self.driver.execute_script(
            "const i = document.querySelector('input.title-input');"
            "if (!i) return null;"
            "return [i.closest('tr[data-track]').dataset.track, i.value, document.activeElement === i];")

    def test_an_open_editor_follows_its_track_when_another_tab_moves_renames_and_deletes_it(self):
        titles = self.file_titles()
        first, second = self.second_tab()
        field = self.edit(lambda: self.title_cell(2, "half"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Typed in the first tab")

        # The second tab moves track 2 down one place: the editor goes with it.
        self.driver.switch_to.window(second)
        self.row(2).find_element(By.CSS_SELECTOR, "button.handle").send_keys(Keys.ARROW_DOWN)
        self.wait_for_file(lambda f: f["disc"]["tracks"][2]["title"]["half"]["text"] == titles[1], "no move")
        self.driver.switch_to.window(first)
        self.wait(lambda d: self.editor_row() == ["3", "Typed in the first tab", True],
                  "the editor did not follow its track to place 3, with its text and the focus")
        self.assertIn("it is track 3 now", self.driver.find_element(By.CSS_SELECTOR, ".editor-note").text)

        # The second tab renames the same track: the editor keeps what is typed, and says so.
        self.driver.switch_to.window(second)
        self.wait_idle()
        other = self.edit(lambda: self.title_cell(3, "half"))
        other.send_keys(Keys.CONTROL, "a")
        other.send_keys("Renamed in the second tab", Keys.ENTER)
        self.wait_for_file(lambda f: f["disc"]["tracks"][2]["title"]["half"]["text"] == "Renamed in the second tab",
                           "the second tab's rename is not saved")
        self.driver.switch_to.window(first)
        self.wait(lambda d: 'renamed elsewhere to "Renamed in the second tab"' in
                  d.find_element(By.CSS_SELECTOR, ".editor-note").text, "the editor does not say it was renamed")
        self.assertEqual(self.editor_row(), ["3", "Typed in the first tab", True])
        self.open_input().send_keys(Keys.ENTER)
        expected = [titles[0], titles[2], "Typed in the first tab"] + titles[3:]
        self.wait_for_file(lambda f: [t["title"]["half"]["text"] for t in f["disc"]["tracks"]] == expected,
                           "the title did not land on its track alone")
        self.wait(lambda d: self.notice(3).startswith('Track 3: the half-width title set to "Typed in the first tab"'),
                  "no outcome beside the track")

        # The second tab deletes the track while the first edits it again: the
        # editor closes and says why, keeping the text in sight; nothing is written.
        self.wait_idle()
        field = self.edit(lambda: self.title_cell(3, "half"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Never written")
        self.driver.switch_to.window(second)
        self.wait(lambda d: self.title_cell(3, "half").text == "Typed in the first tab")
        self.click("Delete track 3")
        self.driver.find_element(By.ID, "confirm-delete-yes").click()
        self.wait_for_file(lambda f: len(f["disc"]["tracks"]) == len(titles) - 1, "track 3 is not deleted")
        self.driver.switch_to.window(first)
        self.wait(lambda d: self.open_input() is None, "the editor of a deleted track stays open")
        notice = self.notice(2)
        self.assertIn('Track 3 ("Typed in the first tab") is gone: it was deleted or combined', notice)
        self.assertIn('"Never written", was not written', notice)
        self.assertNotEqual(self.focused_row(), "BODY#", "the focus fell to the page's body")
        self.assertEqual(self.file_titles(), expected[:2] + expected[3:])

    def test_a_change_against_a_stale_view_is_refused_and_what_was_typed_stays(self):
        titles = self.file_titles()
        field = self.edit(lambda: self.title_cell(2, "half"))
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Against an old view")
        # Another client moves the tracks, and the news has not reached the page
        # yet: the page still holds the version before the move.
        shown = self.driver.execute_script("return state.version;")
        self.assertEqual(self.server.post("/api/move", {"from": 2, "to": 5})[0], 200)
        self.wait(lambda d: d.execute_script("return state.version;") != shown)
        self.driver.execute_script("state.version = arguments[0];", shown)
        self.open_input().send_keys(Keys.ENTER)
        self.wait(lambda d: "the disc changed since this page last read it; nothing was written" in
                  d.find_element(By.CSS_SELECTOR, ".editor-note").text, "the refusal is not shown in the editor")
        self.assertEqual(self.editor_row()[:2], ["5", "Against an old view"])
        self.assertEqual(self.file_titles(), titles[:1] + titles[2:5] + titles[1:2] + titles[5:])
        self.assertIn("nothing was written", self.announced())
        # Read again, the page sends it to the track the person meant.
        self.wait_idle()
        self.open_input().send_keys(Keys.ENTER)
        self.wait_for_file(lambda f: f["disc"]["tracks"][4]["title"]["half"]["text"] == "Against an old view",
                           "the title is not written once the page has read the disc again")

    # ---- every outcome in view ----

    def test_outcomes_are_said_beside_their_control_and_announced(self):
        self.click("Combine track 1 with the next")
        self.wait(lambda d: self.notice(1) == "Tracks 1 and 2 combined", "no success beside the track")
        self.assertIn("Tracks 1 and 2 combined", self.announced())
        self.assertEqual(self.error_text(), "")
        self.wait_idle()
        self.click("Combine track 2 with the next")  # VX1 stereo and mono differ: refused
        self.wait(lambda d: "different formats" in self.notice(2), "no refusal beside the track")
        self.assertIn("different formats", self.driver.find_element(By.ID, "announce-alert").get_attribute("textContent"))
        self.assertEqual(self.error_text(), "")
        self.wait_idle()
        self.driver.find_element(By.ID, "stop").click()
        self.wait(lambda d: d.find_element(By.ID, "deck-notice").text == "Stopped", "no outcome beside the deck")

    def restart_on(self, change):
        """The server started again on the disc file after `change` edits it."""
        self.server.stop()
        disc = self.disc_file()
        change(disc)
        with open(self.disc, "w", encoding="utf-8") as f:
            json.dump(disc, f, ensure_ascii=False, indent=2)
        self.server = Server(DERVO, self.disc)
        self.addCleanup(self.server.kill)
        self.open_page()

    def test_a_write_protected_disc_disables_the_edits_and_says_why(self):
        self.restart_on(lambda disc: disc["disc"].update(writeProtected=True))
        reason = self.driver.find_element(By.ID, "protected-reason")
        self.assertTrue(reason.is_displayed())
        self.assertIn("write-protected", reason.text)
        for label in ("Delete track 1", "Divide track 1", "Combine track 1 with the next"):
            button = self.button(label)
            self.assertFalse(button.is_enabled(), label)
            self.assertEqual(button.get_attribute("aria-describedby"), "protected-reason", label)
            self.assertIn("write-protected", button.get_attribute("title"), label)
        for handle in (self.row(1).find_element(By.CSS_SELECTOR, "button.handle"),
                       self.driver.find_element(By.ID, "erase")):
            self.assertFalse(handle.is_enabled())
        title = self.title_cell(1, "half")
        self.assertEqual(title.get_attribute("aria-disabled"), "true")
        self.assertEqual(title.get_attribute("aria-describedby"), "protected-reason")
        title.click()
        self.assertIsNone(self.open_input(), "a title editor opened on a write-protected disc")
        # The deck stays.
        for label in ("Play track 3", "Go to track 3"):
            self.assertTrue(self.button(label).is_enabled(), label)
        for deck in ("play", "stop", "eject", "power-on"):
            self.assertTrue(self.driver.find_element(By.ID, deck).is_enabled(), deck)
        self.click("Play track 3")
        self.wait_for_file(lambda f: f["recorder"]["playback"]["status"] == "0x01", "track 3 is not playing")

    def test_when_the_server_stops_the_page_says_so_keeps_the_view_and_comes_back(self):
        port = self.server.port
        self.server.stop()
        connection = self.driver.find_element(By.ID, "connection")
        self.wait(lambda d: connection.is_displayed() and "The server has stopped" in connection.text,
                  "the page does not say the server stopped")
        self.assertIn("offline", self.driver.find_element(By.TAG_NAME, "body").get_attribute("class"))
        self.assertEqual(self.greyed(), ["0.5", "grayscale(1)"], "the disc view is not greyed")
        self.assertEqual(len(self.rows()), 12, "the last disc view was wiped")
        self.assertEqual(self.title_cell(1, "half").text, "Morning Light")
        self.assertFalse(self.button("Delete track 1").is_enabled())
        # A new server on the same port has a token of its own: the page says
        # so, and follows once its address is opened.
        self.server = Server(DERVO, self.disc, port=port)
        self.addCleanup(self.server.kill)
        self.wait(lambda d: "does not take this page" in connection.text, "the page does not find the new server")
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        self.open_page()
        self.driver.switch_to.window(first)
        self.wait(lambda d: not connection.is_displayed(), "the page does not come back")
        self.wait(lambda d: "live" in d.find_element(By.TAG_NAME, "body").get_attribute("class"))
        self.wait_idle()
        self.click("Delete track 12")
        self.driver.find_element(By.ID, "confirm-delete-yes").click()
        self.wait_for_file(lambda f: len(f["disc"]["tracks"]) == 11, "the page does not work again")


    def greyed(self):
        """The opacity and filter the page's main part is drawn with."""
        return self.driver.execute_script(
            "const style = getComputedStyle(document.querySelector('main')); return [style.opacity, style.filter];")

    def sim(self, *args):
        """What a person does to the simulated recorder by hand: dervo sim."""
        result = subprocess.run([DERVO, "sim", *args], capture_output=True, text=True, env=clean_environment(),
                                timeout=WAIT)
        self.assertEqual(result.returncode, 0, result.stderr)

    def other_disc(self, title):
        """A disc file of its own with the demo disc titled `title`."""
        path = os.path.join(self.folder, self.name + "-other.json")
        shutil.copyfile(self.demo, path)
        result = subprocess.run([DERVO, "--sim=" + path, "title", title], capture_output=True, text=True,
                                env=clean_environment(), timeout=WAIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        return path

    def test_an_unplugged_recorder_greys_the_page_and_is_opened_again_when_plugged_in(self):
        gone = self.driver.find_element(By.ID, "recorder-gone")
        self.sim("unplug", self.disc)
        self.wait(lambda d: gone.is_displayed() and f"The recorder sim:{self.disc} is gone" in gone.text,
                  "the page does not say the recorder left")
        self.assertIn("gone", self.driver.find_element(By.TAG_NAME, "body").get_attribute("class"))
        self.assertEqual(self.greyed(), ["0.5", "grayscale(1)"], "the disc view is not greyed")
        self.assertEqual(len(self.rows()), 12, "the last disc view was wiped")
        self.assertFalse(self.button("Delete track 1").is_enabled())
        self.assertFalse(self.driver.find_element(By.ID, "play").is_enabled())
        self.sim("plug", self.disc)
        self.wait(lambda d: not gone.is_displayed(), "the page does not follow the recorder back")
        self.wait(lambda d: "gone" not in d.find_element(By.TAG_NAME, "body").get_attribute("class"))
        self.wait_idle()
        self.click("Delete track 12")
        self.driver.find_element(By.ID, "confirm-delete-yes").click()
        self.wait_for_file(lambda f: len(f["disc"]["tracks"]) == 11, "the page does not work again")

    def test_a_recorder_plugged_in_while_none_is_held_is_opened_and_the_picker_tells_them_apart(self):
        other = self.other_disc("Another Disc")
        self.sim("unplug", other)
        self.server.kill()
        self.server = Server(DERVO, self.disc, env={"DERVO_SIM": "sim:" + other})
        self.addCleanup(self.server.kill)
        self.open_page()
        picker = self.driver.find_element(By.ID, "device")
        self.assertEqual([o.text for o in picker.find_elements(By.TAG_NAME, "option")],
                         [f"sim:{self.disc} (simulated, disc file {self.disc})"])
        self.sim("unplug", self.disc)
        self.wait(lambda d: d.find_element(By.ID, "recorder-gone").is_displayed(), "the page does not grey")
        self.sim("plug", other)
        self.wait(lambda d: d.find_element(By.ID, "disc-title").text == "Another Disc",
                  "the page does not open the recorder that arrived")
        self.wait(lambda d: picker.get_attribute("value") == "sim:" + other)
        self.assertFalse(self.driver.find_element(By.ID, "recorder-gone").is_displayed())
        self.sim("plug", self.disc)
        self.wait(lambda d: len(picker.find_elements(By.TAG_NAME, "option")) == 2, "the list does not update itself")
        self.assertEqual(sorted(o.text for o in picker.find_elements(By.TAG_NAME, "option")),
                         sorted([f"sim:{self.disc} (simulated, disc file {self.disc})",
                                 f"sim:{other} (simulated, disc file {other})"]))
        self.assertEqual(picker.get_attribute("value"), "sim:" + other, "the one held stays")

    def test_a_disc_swapped_by_hand_is_read_again(self):
        other = self.other_disc("Swapped In")
        self.sim("eject", self.disc)
        self.wait(lambda d: "no disc is loaded" in self.error_text(), "the page does not see the disc go")
        self.assertEqual(self.rows(), [])
        self.sim("insert", self.disc, other)
        self.wait(lambda d: d.find_element(By.ID, "disc-title").text == "Swapped In",
                  "the page does not read the disc put in")
        self.wait_idle()
        self.assertEqual(len(self.rows()), 12)
        self.assertEqual(self.error_text(), "")
        self.assertEqual(self.disc_file()["disc"]["title"]["half"]["text"], "Swapped In")

if __name__ == "__main__":
    DERVO = sys.argv.pop(1)
    SCREENSHOTS = sys.argv.pop(1)
    unittest.main()

#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""`dervo doctor`, run as a user runs it: on this machine as it is (no real
recorder), with the simulated recorder, and with IDs files that cannot be read.

Usage: doctor_test.py PATH/TO/dervo
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DERVO = None  # set from the command line
SCHEMA_VERSION = 2  # of every --json document
DEMO_FULL_DISC_TITLE = "サマー・ドライブ・ミックス"
DEMO_FULL_TRACK_1 = "モーニング・ライト"


class DoctorTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="dervo-doctor-test-")
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_dervo(self, *args, env=None):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
        environment.pop("XDG_CONFIG_HOME", None)
        environment["HOME"] = self.home
        environment.update(env or {})
        return subprocess.run([DERVO, *args], capture_output=True, env=environment, timeout=60)

    def doctor_json(self, *args, env=None):
        result = self.run_dervo("--json", *args, "doctor", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_no_recorder_says_to_set_the_ids(self):
        document = self.doctor_json()
        self.assertEqual(document["schemaVersion"], SCHEMA_VERSION)
        self.assertEqual(document["idsInForce"], [])
        self.assertEqual([p["state"] for p in document["idsPlaces"]][:2], ["unset", "absent"])
        names = [library["name"] for library in document["libraries"]]
        self.assertEqual(names, ["libDervoAPI", "libDervoUSB"])
        for library in document["libraries"]:
            self.assertTrue(os.path.isfile(library["path"]), library)
            self.assertTrue(library["version"], library)
        self.assertTrue(document["platform"])
        self.assertTrue(any("no recorder IDs are set" in a["problem"] for a in document["advice"]), document)
        text = self.run_dervo("doctor")
        self.assertEqual(text.returncode, 0, text.stderr)
        shown = text.stdout.decode()
        self.assertIn("libDervoAPI", shown)
        self.assertIn("What to do:", shown)
        self.assertIn("no recorder IDs are set", shown)

    def test_ids_in_force_and_where_they_came_from(self):
        config = os.path.join(self.home, ".config", "dervo")
        os.makedirs(config)
        with open(os.path.join(config, "usb-ids"), "w") as f:
            f.write("# my recorder\n054c:0abc\n")
        document = self.doctor_json()
        self.assertEqual(document["idsInForce"], ["054c:0abc"])
        user = document["idsPlaces"][1]
        self.assertEqual(user["place"], os.path.join(config, "usb-ids"))
        self.assertTrue(user["inForce"])
        document = self.doctor_json(env={"DERVO_USB_IDS": "1234:5678"})
        self.assertEqual(document["idsInForce"], ["1234:5678"])
        self.assertEqual(document["idsPlaces"][0]["place"], "DERVO_USB_IDS")
        self.assertFalse(document["idsPlaces"][1]["inForce"])

    def test_an_ids_file_that_cannot_be_read_says_why(self):
        config = os.path.join(self.home, ".config", "dervo")
        os.makedirs(os.path.join(config, "usb-ids"))  # a folder where the file belongs
        document = self.doctor_json()
        user = document["idsPlaces"][1]
        self.assertEqual(user["state"], "unreadable")
        self.assertIn("why", user)
        self.assertTrue(any("cannot be read" in a["problem"] for a in document["advice"]), document)
        os.rmdir(os.path.join(config, "usb-ids"))
        with open(os.path.join(config, "usb-ids"), "w") as f:
            f.write("054c:0abc\n" * 8000)  # more than the transport reads
        user = self.doctor_json()["idsPlaces"][1]
        self.assertEqual(user["state"], "unreadable")
        self.assertIn("larger than", user["why"])

    def test_the_simulated_recorder_opens_and_its_disc_stays_out(self):
        disc = os.path.join(self.folder, "disc.json")
        for args, env in ((["--sim"], None), (["--sim=" + disc], None), ([], {"DERVO_SIM": "sim:"})):
            document = self.doctor_json(*args, env=env)
            recorders = {r["name"]: r for r in document["recorders"]}
            self.assertTrue(any(name.startswith("sim:") for name in recorders), document)
            for recorder in recorders.values():
                self.assertTrue(recorder["opened"], recorder)
            self.assertFalse(any("does not open" in a["problem"] for a in document["advice"]), document)
            # Real recorders' IDs are not what a person asking after the simulated one needs.
            self.assertFalse(any("no recorder IDs" in a["problem"] for a in document["advice"]), document)
            shown = self.run_dervo(*args, "doctor", env=env).stdout.decode()
            for text in (shown, json.dumps(document, ensure_ascii=False)):
                self.assertNotIn(DEMO_FULL_DISC_TITLE, text)
                self.assertNotIn(DEMO_FULL_TRACK_1, text)
            self.assertIn("opens", shown)

    def test_a_recorder_that_does_not_open_gives_the_reason(self):
        document = self.doctor_json("-d", "usb:9:99", env={"DERVO_USB_IDS": "1234:5678"})
        recorder = [r for r in document["recorders"] if r["name"] == "usb:9:99"][0]
        self.assertFalse(recorder["opened"])
        self.assertIn("cannot open the recorder", recorder["why"])
        self.assertTrue(any("usb:9:99 does not open" in a["problem"] for a in document["advice"]), document)

    def test_the_probe_asks_the_status_and_only_when_asked(self):
        self.assertIsNone(self.doctor_json("--sim")["probe"])
        result = self.run_dervo("--json", "--sim", "doctor", "--probe", "sim:")
        self.assertEqual(result.returncode, 0, result.stderr)
        probe = json.loads(result.stdout)["probe"]
        self.assertEqual(probe["sent"], "01 FF B2 7F")
        self.assertTrue(probe["answered"], probe)
        self.assertEqual(probe["answer"], "0C FF B2 70")
        self.assertEqual(probe["meaning"], "switched on")
        shown = self.run_dervo("doctor", "--probe", "sim:").stdout.decode()
        self.assertIn("answer  0C FF B2 70 (IMPLEMENTED/STABLE): switched on", shown)
        result = self.run_dervo("--json", "doctor", "--probe", "usb:9:99")
        document = json.loads(result.stdout)
        self.assertFalse(document["probe"]["answered"])
        self.assertIn("cannot open the recorder", document["probe"]["why"])
        self.assertTrue(any("no answer to the status inquiry" in a["problem"] for a in document["advice"]))

    def test_setup_without_root_prints_the_commands(self):
        def unprivileged():
            if os.geteuid() == 0:  # as a user without root would run it
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
        environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
        result = subprocess.run([DERVO, "doctor", "--setup", "054c:0abc"], capture_output=True, env=environment,
                                timeout=60, preexec_fn=unprivileged)
        self.assertEqual(result.returncode, 0, result.stderr)
        shown = result.stdout.decode()
        self.assertIn("needs root", shown)
        self.assertIn("sudo dervo doctor --setup 054c:0abc", shown)
        self.assertIn("printf '%s\\n' '054c:0abc' | sudo tee -a '/etc/dervo/usb-ids' >/dev/null", shown)
        self.assertIn("""printf '%s\\n' 'SUBSYSTEM=="usb", ATTR{idVendor}=="054c", ATTR{idProduct}=="0abc", """
                      """TAG+="uaccess"' | sudo tee -a '/etc/udev/rules.d/70-dervo.rules' >/dev/null""", shown)
        self.assertIn("sudo udevadm control --reload-rules && sudo udevadm trigger", shown)
        self.assertIn("dervo doctor", shown.split("Then ")[1])
        result = subprocess.run([DERVO, "--json", "doctor", "--setup", "054c:0abc"], capture_output=True,
                                env=environment, timeout=60, preexec_fn=unprivileged)
        setup = json.loads(result.stdout)["setup"]
        self.assertFalse(setup["written"])
        self.assertEqual(len(setup["commands"]), 4)

    def test_setup_writes_the_ids_file_and_the_rule_under_a_root(self):
        root = os.path.join(self.folder, "root")
        result = self.run_dervo("doctor", "--setup", "54C:ABC", "--root", root)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(root, "etc/dervo/usb-ids")) as f:
            self.assertIn("\n054c:0abc\n", f.read())
        rules = os.path.join(root, "etc/udev/rules.d/70-dervo.rules")
        with open(rules) as f:
            self.assertIn("""SUBSYSTEM=="usb", ATTR{idVendor}=="054c", ATTR{idProduct}=="0abc", TAG+="uaccess"\n""",
                          f.read())
        self.assertEqual(os.stat(rules).st_mode & 0o777, 0o644)
        self.assertIn("udev was not reloaded", result.stdout.decode())
        self.assertIn("To check:", result.stdout.decode())
        again = json.loads(self.run_dervo("--json", "doctor", "--setup", "054c:0abc", "--root", root).stdout)
        self.assertEqual([f["changed"] for f in again["setup"]["files"]], [False, False])
        # The system's IDs file, once written there, is what the doctor reads.
        document = self.doctor_json()
        self.assertEqual(document["idsPlaces"][-1]["place"], "/etc/dervo/usb-ids")

    def test_setup_refuses_what_is_no_id(self):
        for args in (["--setup", "054c"], ["--setup", "xyz:0abc"], ["--root", "/tmp"],
                     ["--setup", "054c:0abc", "--root", "relative"]):
            result = self.run_dervo("doctor", *args)
            self.assertEqual(result.returncode, 2, (args, result.stderr))

    def test_text_from_outside_is_escaped(self):
        home = os.path.join(self.folder, "h\x1b[2Jome")
        os.makedirs(home)
        environment = {k: v for k, v in os.environ.items() if not k.startswith("DERVO_")}
        environment.pop("XDG_CONFIG_HOME", None)
        environment["HOME"] = home
        result = subprocess.run([DERVO, "doctor"], capture_output=True, env=environment, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn(b"\x1b", result.stdout)
        self.assertIn(b"\\x1B[2Jome", result.stdout)


if __name__ == "__main__":
    DERVO = os.path.abspath(sys.argv.pop(1))
    unittest.main()

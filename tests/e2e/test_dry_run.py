#!/usr/bin/python3
"""End to end: the program started with --dry-run, as a scheduler set-up is
checked, against the service simulator and a real SMTP server. Nothing is
sent; the report and its receivers are in files whose paths are printed.

usage: test_dry_run.py <program> <pelDemoSetup>"""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_unattended  # noqa: E402
from test_unattended import Environment, texts  # noqa: E402


class DryRun(unittest.TestCase):
    def setUp(self):
        self.env = Environment()
        self.env.write_config()

    def tearDown(self):
        self.env.close()

    def run_program(self, *args):
        return subprocess.run([test_unattended.PROGRAM, *args], env=self.env.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300)

    def test_writes_the_report_and_its_receivers_and_prints_where(self):
        env = self.env
        result = self.run_program("--dry-run")
        self.assertEqual(result.returncode, 0, result.stderr)
        base = os.path.join(env.data, "pelVarnelITSM_Tickets_dryrun")
        files = [base + ".html", base + ".to", base + ".cc"]
        self.assertEqual(result.stdout.decode().splitlines(), files)

        time.sleep(1)  # a mail on its way would have reached the server by now
        self.assertEqual(env.received(), [])
        with open(files[0], "rb") as f:
            html = f.read()
        self.assertTrue(html.startswith(b"\xff\xfe"))
        self.assertIn("<h2>DEBUG</h2>", html.decode("utf-16"))
        with open(files[1], "rb") as f:
            self.assertEqual(f.read(), b"supervisor@e2e.example\r\n")
        with open(files[2], "rb") as f:
            self.assertEqual(f.read(), b"desk@e2e.example\r\n")
        # The interactive run's files are not the dry run's business.
        for extension in (".html", ".to", ".cc"):
            self.assertFalse(os.path.exists(os.path.join(env.data,
                                                         "pelVarnelITSM_Tickets" + extension)))
        lines = texts(env.log_lines())
        send = lines.index(" - Send email")
        self.assertEqual(lines[send + 1:], [" - * Dry run, not sent: written to " +
                                            ", ".join(files), " - END"])

    def test_any_other_argument_still_sends(self):
        result = self.run_program("run")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(len(self.env.received()), 1)
        self.assertFalse(os.path.exists(os.path.join(self.env.data,
                                                     "pelVarnelITSM_Tickets_dryrun.html")))


if __name__ == "__main__":
    test_unattended.PROGRAM = os.path.abspath(sys.argv[1])
    test_unattended.SETUP = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])

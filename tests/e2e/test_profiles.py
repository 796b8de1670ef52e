#!/usr/bin/python3
"""End to end: several profiles on one machine. Each profile is started as
its template timer starts it (the ExecStart line of the packaged
pelvarnelitsm-tickets@.service, %i the profile), against the service
simulator and a real SMTP server; each writes only in its own folder, two run
at once, the same one twice does not, and a bad name is refused before
anything is read or written.

usage: test_profiles.py <program> <pelDemoSetup>"""
import os
import shlex
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_unattended  # noqa: E402
from test_unattended import ROOT, SMTP_PASSWORD, SMTP_USER, Environment  # noqa: E402

UNIT = os.path.join(ROOT, "packaging", "pelvarnelitsm-tickets@.service")
USAGE_EXIT = 64


def timer_command(profile):
    """The command the template unit runs for instance `profile`."""
    with open(UNIT) as f:
        lines = [line.strip() for line in f if line.startswith("ExecStart=")]
    assert len(lines) == 1, lines
    words = shlex.split(lines[0][len("ExecStart="):])
    assert words[0] == "pelVarnelITSM_Tickets", words  # found on systemd's search path
    return [test_unattended.PROGRAM] + [w.replace("%i", profile) for w in words[1:]]


def files_below(folder):
    found = set()
    for top, dirs, names in os.walk(folder):
        for name in dirs + names:
            found.add(os.path.relpath(os.path.join(top, name), folder))
    return found


class Profiles(unittest.TestCase):
    def setUp(self):
        self.env = Environment()
        self.common = self.env.data  # the data folder without a profile

    def tearDown(self):
        self.env.close()

    def folder(self, profile):
        return os.path.join(self.common, "profiles", profile)

    def configure(self, profile, receiver):
        """A configuration of its own for `profile`, its report to `receiver`."""
        folder = self.folder(profile) if profile else self.common
        os.makedirs(folder, mode=0o700, exist_ok=True)
        lines = ["saas=0", "instance=localhost:%d" % self.env.port, "client_id=demo-client",
                 "client_secret=demo-secret", "username=supervisor", "password=demo-password",
                 "smtp_server=localhost", "smtp_port=%d" % self.env.smtp_port, "smtp_ssl=1",
                 "smtp_user=" + SMTP_USER, "smtp_password=" + SMTP_PASSWORD,
                 "smtp_to=" + receiver, "smtp_from=follow-up@e2e.example",
                 "organization=101|First", "team=201|Desk"]
        subprocess.run([test_unattended.SETUP, os.path.join(folder, "pelVarnelITSM_Tickets.ini")],
                       input="\n".join(lines) + "\n", text=True, env=self.env.env, check=True)

    def start(self, args, env=None):
        return subprocess.Popen(args, env=env or self.env.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def receivers(self):
        return sorted(str(mail["To"]) for mail in self.env.received())

    @staticmethod
    def trace_has(path, text):
        if not os.path.exists(path):
            return False
        with open(path, "rb") as f:
            return text in f.read()

    def run_logs(self, folder):
        return sorted(n for n in os.listdir(folder)
                      if n.startswith("pelVarnelITSM_Tickets_") and n.endswith(".log"))

    def test_two_profiles_run_at_once_each_in_its_own_folder(self):
        self.configure("customer-a", "a@e2e.example")
        self.configure("Customer_B2", "b@e2e.example")
        before = files_below(self.env.config)
        runs = [self.start(timer_command(p)) for p in ("customer-a", "Customer_B2")]
        for run in runs:
            out, err = run.communicate(timeout=300)
            self.assertEqual(run.returncode, 0, err)
        self.assertEqual(self.receivers(), ["a@e2e.example", "b@e2e.example"])
        new = files_below(self.env.config) - before
        for profile in ("customer-a", "Customer_B2"):
            own = {n for n in new if n.startswith(
                os.path.join("Pellor", "pelVarnelITSM", "profiles", profile) + os.sep)}
            names = {os.path.basename(n) for n in own}
            self.assertIn("pelVarnelITSM_Tickets.log", names)  # the trace
            self.assertEqual(len(self.run_logs(self.folder(profile))), 1)
            new -= own
        # Nothing else anywhere: not in the common folder, not in the other profile's.
        self.assertEqual(new, set())
        for folder in (self.common, os.path.join(self.common, "profiles"),
                       self.folder("customer-a")):
            self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700, folder)

    def test_a_profile_open_in_its_window_blocks_itself_only(self):
        self.configure("a", "a@e2e.example")
        self.configure("b", "b@e2e.example")
        trace = os.path.join(self.folder("a"), "pelVarnelITSM_Tickets.log")
        window = self.start([test_unattended.PROGRAM, "--profile", "a"])
        try:
            deadline = time.time() + 60
            while not self.trace_has(trace, b"Exiting TfrmMain.FormShow"):
                if window.poll() is not None:
                    self.fail(window.stderr.read())
                self.assertLess(time.time(), deadline, "the window of profile a did not open")
                time.sleep(0.05)
            # --profile alone is no unattended run: the window waits for its user.
            self.assertEqual(self.run_logs(self.folder("a")), [])

            # Profile b runs beside it; profile a's timer meets the open window.
            self.assertEqual(subprocess.run(timer_command("b"), env=self.env.env,
                                            capture_output=True, timeout=300).returncode, 0)
            self.assertEqual(subprocess.run(timer_command("a"), env=self.env.env,
                                            capture_output=True, timeout=300).returncode, 0)
            self.assertEqual(self.receivers(), ["b@e2e.example"])
            self.assertEqual(self.run_logs(self.folder("a")), [])
            self.assertEqual(len(self.run_logs(self.folder("b"))), 1)
            self.assertIsNone(window.poll())
        finally:
            window.send_signal(signal.SIGTERM)
            window.communicate(timeout=60)
        # The bare data folder was never used.
        self.assertEqual(sorted(os.listdir(self.common)), ["profiles"])

    def test_the_variable_names_the_profile_and_the_option_wins(self):
        self.configure("fromvar", "var@e2e.example")
        self.configure("fromoption", "option@e2e.example")
        self.configure(None, "common@e2e.example")
        cases = [  # PEL_PROFILE, arguments, the receiver of the run
            ("fromvar", ["run"], "var@e2e.example"),
            ("not a name", ["run", "--profile=fromoption"], "option@e2e.example"),
            ("fromvar", ["--profile", "fromoption", "--dry-run"], None),
            ("", ["run"], "common@e2e.example"),
        ]
        for variable, args, receiver in cases:
            with self.subTest(variable=variable, args=args):
                for name in os.listdir(self.env.mail):
                    os.remove(os.path.join(self.env.mail, name))
                env = dict(self.env.env, PEL_PROFILE=variable)
                run = subprocess.run([test_unattended.PROGRAM] + args, env=env,
                                     capture_output=True, timeout=300)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(self.receivers(), [receiver] if receiver else [])
                if "--dry-run" in args:  # it left its files in the option's profile
                    self.assertEqual(run.stdout.decode().splitlines()[0], os.path.join(
                        self.folder("fromoption"), "pelVarnelITSM_Tickets_dryrun.html"))

    def test_bad_names_are_refused_before_anything_is_touched(self):
        cases = [  # PEL_PROFILE (None: unset), arguments
            (None, ["--profile"]),
            (None, ["run", "--profile"]),
            (None, ["--profile", "", "run"]),
            (None, ["--profile", "../escape", "run"]),
            (None, ["--profile", "a/b"]),
            (None, ["--profile=-x", "run"]),
            (None, ["--profile", "-dry-run"]),
            (None, ["--profile", "a b", "run"]),
            (None, ["--profile", "caf\u00e9", "run"]),
            (None, ["--profile", "n" * 65, "run"]),
            (None, ["--profile", "a", "--profile", "b", "run"]),
            (None, ["--profile=a", "--profile=a"]),
            ("a/../..", ["run"]),
            ("x" * 1000, []),
            (".", ["run"]),
        ]
        self.configure(None, "common@e2e.example")
        before = {n: os.stat(os.path.join(self.env.config, n)).st_mtime_ns
                  for n in files_below(self.env.config)}
        for variable, args in cases:
            with self.subTest(variable=variable, args=args):
                env = dict(self.env.env)
                env.pop("PEL_PROFILE", None)
                if variable is not None:
                    env["PEL_PROFILE"] = variable
                run = subprocess.run([test_unattended.PROGRAM] + args, env=env,
                                     capture_output=True, timeout=60)
                self.assertEqual(run.returncode, USAGE_EXIT, run.stderr)
                self.assertEqual(run.stdout, b"")
                err = run.stderr.decode("utf-8", "replace")
                self.assertTrue(err.startswith("pelVarnelITSM_Tickets: "), err)
                self.assertIn("profile", err)
                self.assertTrue(err.endswith(
                    "Try 'pelVarnelITSM_Tickets --help' for more information.\n"), err)
                self.assertLess(len(err), 400)  # a long name is not echoed whole
                after = {n: os.stat(os.path.join(self.env.config, n)).st_mtime_ns
                         for n in files_below(self.env.config)}
                self.assertEqual(after, before)
        self.assertEqual(self.env.received(), [])

    def test_without_a_profile_the_data_folder_is_the_usual_one(self):
        self.configure(None, "common@e2e.example")
        env = dict(self.env.env)
        env.pop("PEL_PROFILE", None)
        run = subprocess.run([test_unattended.PROGRAM, "run"], env=env,
                             capture_output=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.receivers(), ["common@e2e.example"])
        names = os.listdir(self.common)
        self.assertNotIn("profiles", names)
        self.assertEqual(len(self.run_logs(self.common)), 1)
        self.assertIn("pelVarnelITSM_Tickets.log", names)


if __name__ == "__main__":
    test_unattended.PROGRAM = os.path.abspath(sys.argv[1])
    test_unattended.SETUP = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])

#!/usr/bin/python3
"""End to end: the program started unattended, as a scheduler starts it (a
separate process, no display, no terminal), against the service simulator and
a real SMTP server, each in a temporary XDG_CONFIG_HOME.

usage: test_unattended.py <program> <pelDemoSetup>"""
import configparser
import email
import email.policy
import glob
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from testcerts import make_certificates  # noqa: E402
SIMULATOR = os.path.join(ROOT, "tools", "varnel-sim", "varnel_sim.py")
SMTP_SINK = os.path.join(ROOT, "tools", "smtp-sink", "smtpsink.py")
PROGRAM = SETUP = None
SMTP_USER, SMTP_PASSWORD = "reporter", "Smtp-Pa55-e2e"


class Environment:
    """Simulator, SMTP server and a data folder of one test."""

    def __init__(self, smtp=True, refused=()):
        self.work = tempfile.mkdtemp(prefix="pel-e2e-")
        self.ca, cert, key = make_certificates(self.work)
        ready = os.path.join(self.work, "sim.port")
        self.simulator = subprocess.Popen(
            ["/usr/bin/python3", SIMULATOR, "--cert", cert, "--key", key, "--port", "0",
             "--ready-file", ready, "--parent-pid", str(os.getpid()),
             "--generate", "organizations=3,tickets=30,seed=3"], stdout=subprocess.DEVNULL)
        self.port = int(self.wait_for_file(ready, self.simulator))
        self.mail = os.path.join(self.work, "mail")
        os.makedirs(self.mail)
        self.smtp = None
        self.smtp_port = self.free_port()
        if smtp:
            self.smtp = subprocess.Popen(
                ["/usr/bin/python3", SMTP_SINK, "--folder", self.mail, "--tls", "starttls",
                 "--auth", "on", "--user", SMTP_USER, "--password", SMTP_PASSWORD,
                 "--cert", cert, "--key", key, "--max-seconds", "600"]
                + [arg for address in refused for arg in ("--refuse", address)],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            line = self.smtp.stdout.readline()
            self.smtp_port = int(line.split()[1])
        self.config = os.path.join(self.work, "config")
        self.data = os.path.join(self.config, "Pellor", "pelVarnelITSM")
        self.ini = os.path.join(self.data, "pelVarnelITSM_Tickets.ini")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        # A runtime folder of its own: a copy of the program that the user
        # runs meanwhile must not take this test's start for a second copy.
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update(XDG_CONFIG_HOME=self.config, SSL_CERT_FILE=self.ca,
                        XDG_RUNTIME_DIR=runtime)

    @staticmethod
    def free_port():
        import socket
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]

    @staticmethod
    def wait_for_file(path, process, seconds=30):
        deadline = time.time() + seconds
        while not os.path.exists(path):
            if process.poll() is not None or time.time() > deadline:
                raise RuntimeError("helper process did not start")
            time.sleep(0.05)
        with open(path) as f:
            return f.read().strip()

    def sim(self, path, body=None):
        context = ssl.create_default_context(cafile=self.ca)
        request = urllib.request.Request("https://localhost:%d%s" % (self.port, path),
                                         data=body, method="POST" if body is not None else "GET")
        with urllib.request.urlopen(request, context=context, timeout=30) as answer:
            return json.loads(answer.read() or b"null")

    def write_config(self, organizations=True):
        os.makedirs(self.data, mode=0o700, exist_ok=True)
        lines = ["saas=0", "instance=localhost:%d" % self.port, "client_id=demo-client",
                 "client_secret=demo-secret", "username=supervisor", "password=demo-password",
                 "smtp_server=localhost", "smtp_port=%d" % self.smtp_port, "smtp_ssl=1",
                 "smtp_user=" + SMTP_USER, "smtp_password=" + SMTP_PASSWORD,
                 "smtp_to=supervisor@e2e.example", "smtp_cc=desk@e2e.example",
                 "smtp_from=follow-up@e2e.example"]
        if organizations:
            # The generated instance numbers its organizations from 101 and its
            # teams from 201; team 201 serves every organization with ticketing.
            lines += ["organization=101|First", "organization=102|Second", "team=201|Desk"]
        subprocess.run([SETUP, self.ini], input="\n".join(lines) + "\n", text=True,
                       env=self.env, check=True)

    def run(self, *args, timeout=300):
        return subprocess.run([PROGRAM, *args], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode

    def run_logs(self):
        return sorted(glob.glob(os.path.join(self.data, "pelVarnelITSM_Tickets_*.log")))

    def log_lines(self):
        logs = self.run_logs()
        assert logs, "no run log"
        with open(logs[-1], "rb") as f:
            raw = f.read()
        assert raw.endswith(b"\r\n") and not raw.startswith(b"\xef\xbb\xbf")
        return raw.decode("utf-8").split("\r\n")[:-1]

    def received(self):
        mails = []
        for name in sorted(glob.glob(os.path.join(self.mail, "*.eml"))):
            with open(name, "rb") as f:
                mails.append(email.message_from_bytes(f.read(), policy=email.policy.default))
        return mails

    def close(self):
        if self.smtp:
            self.smtp.stdin.close()  # the SMTP server ends when its input closes
            self.smtp.stdout.close()
        for process in (self.smtp, self.simulator):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.work, ignore_errors=True)


def texts(lines):
    """The run-log lines without their time stamps (the text from " - ")."""
    return [line[line.index(" - "):] if " - " in line else line for line in lines]


class UnattendedRun(unittest.TestCase):
    def setUp(self):
        self.environment = None

    def tearDown(self):
        if self.environment:
            self.environment.close()

    def start(self, **kwargs):
        self.environment = Environment(**kwargs)
        return self.environment

    def test_full_run_logs_every_stage_sends_the_report_and_caches_the_token(self):
        env = self.start()
        env.write_config()
        self.assertEqual(env.run("run"), 0)
        lines = texts(env.log_lines())
        order = [" - BEGIN", " - Retrieve all tickets", " - Generate email", " - * Unassigned: ",
                 " - * Without update: ", " - * >10 exchanges: ", " - * To: ", " - * Cc: ",
                 " - Send email", " - END"]
        positions = [next(i for i, l in enumerate(lines) if l.startswith(o)) for o in order]
        self.assertEqual(positions, sorted(positions), lines)
        self.assertEqual(lines[-1], " - END")
        self.assertTrue(any(" ....................... : " in l for l in lines), lines)
        self.assertTrue(any(" - * Nb tickets: " in l for l in lines), lines)
        # A run without fault has these lines and no other (figures aside).
        shape = [re.sub(r": \d+$", ": N", l) for l in lines]
        organization = [" - * %s ....................... : N", " - * %s / > 10 exchanges (E) .. : N",
                        " - * %s / > 10 échanges (F) ... : N", ""]
        self.assertEqual(shape, [" - BEGIN", " - Retrieve all tickets", ""] +
                         [l % "First" if "%" in l else l for l in organization] +
                         [l % "Second" if "%" in l else l for l in organization] +
                         [" - * Nb tickets: N", "", " - Generate email", " - * Unassigned: N",
                          " - * Without update: N", " - * >10 exchanges: N", " - * To: N",
                          " - * Cc: N", " - Send email", " - END"])

        mails = env.received()
        self.assertEqual(len(mails), 1)
        mail = mails[0]
        self.assertEqual(mail["Subject"], "Varnel ITSM tickets follow-up")
        self.assertIn("supervisor@e2e.example", mail["To"])
        self.assertIn("desk@e2e.example", mail["Cc"])
        html = mail.get_body(preferencelist=("html",)).get_content()
        self.assertIn("<html", html.lower())
        # Nothing failed: the parameters begin with the organizations, no warning first.
        self.assertIn("<h2>Parameters</h2>\r\n    <p><b>Organization(s)</b><br>", html)
        self.assertNotIn("Incomplete", html)

        ini = configparser.ConfigParser(interpolation=None, strict=False)
        ini.read(env.ini, encoding="utf-8")
        token = ini.get("VarnelITSM", "Token")
        self.assertTrue(token)
        self.assertNotIn(".", token)  # scrambled, not a clear token
        self.assertEqual(os.stat(env.ini).st_mode & 0o777, 0o600)
        for secret in ("demo-secret", "demo-password", SMTP_PASSWORD):
            with open(env.ini, encoding="utf-8") as f:
                self.assertNotIn(secret, f.read())

        # The next run reuses the cached token: no new token request.
        env.sim("/__sim/requests/clear", b"")
        time.sleep(1.1)  # a new second, so that the run log gets a name of its own
        self.assertEqual(env.run("again"), 0)
        paths = [r["path"] for r in env.sim("/__sim/requests")]
        self.assertNotIn("/oauth/token", paths)
        self.assertIn("/api/ticket/list/open", paths)
        self.assertEqual(len(env.run_logs()), 2)

    def test_smtp_server_down_is_logged_and_gives_a_non_zero_status(self):
        env = self.start(smtp=False)
        env.write_config()
        self.assertNotEqual(env.run("run"), 0)
        lines = texts(env.log_lines())
        send = lines.index(" - Send email")
        self.assertTrue(lines[send + 1].startswith(" - ERROR: "), lines)
        self.assertEqual(lines[-1], " - END")

    def test_a_refused_receiver_is_left_out_and_named(self):
        env = self.start(refused=["desk@e2e.example"])
        env.write_config()
        self.assertEqual(env.run("run"), 7)  # sent, but not to everyone
        lines = texts(env.log_lines())
        send = lines.index(" - Send email")
        self.assertEqual(lines[send + 1:], [
            " - * WARNING: receivers: not sent to desk@e2e.example (550 5.1.1 "
            "<desk@e2e.example>: Recipient address rejected: no such user)",
            " - END"])
        mails = env.received()
        self.assertEqual(len(mails), 1)
        self.assertEqual(str(mails[0]["To"]), "supervisor@e2e.example")
        self.assertIsNone(mails[0]["Cc"])

    def test_no_followed_organization_gives_zero_figures(self):
        env = self.start()
        env.write_config(organizations=False)
        env.run("run")
        lines = texts(env.log_lines())
        for figure in (" - * Unassigned: 0", " - * Without update: 0", " - * >10 exchanges: 0"):
            self.assertIn(figure, lines)
        self.assertEqual(lines[-1], " - END")

    def test_an_empty_argument_starts_nothing(self):
        env = self.start()
        env.write_config()
        process = subprocess.Popen([PROGRAM, ""], env=env.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            trace = os.path.join(env.data, "pelVarnelITSM_Tickets.log")
            Environment.wait_for_file(trace, process)
            time.sleep(2)  # the timer would have fired long before
            self.assertIsNone(process.poll())
            self.assertEqual(env.run_logs(), [])
        finally:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


if __name__ == "__main__":
    PROGRAM, SETUP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])

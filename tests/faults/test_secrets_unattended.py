#!/usr/bin/python3
"""No secret in clear anywhere an unattended run leaves something: the data
folder (configuration, key, trace, run log, report texts), the mail received,
the program's own output. Distinctive secrets make any copy findable; the
token is the one the simulator handed out in this run. Twice: a run that
works, and one whose mail server refuses the login (its error text must not
carry the password either).

usage: test_secrets_unattended.py <program> <pelDemoSetup>"""
import os
import stat
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import test_unattended as e2e  # noqa: E402
import secretscan  # noqa: E402

SECRETS = {
    "client secret": "Csec-7f3Qz9LmWx2Rk",
    "API password": "Apw-Hn4Vd8Tq1Ys6Ue",
    "SMTP password": "Spw-Bj5Xc0Pn7Gf3Lo",
}
USER, CLIENT = "audit-user", "audit-client"


class SecretsEnvironment(e2e.Environment):
    """The end-to-end environment with a simulator and an SMTP server that
    accept only the distinctive credentials."""

    def __init__(self, smtp_password):
        super().__init__(smtp=False)
        self.simulator.terminate()
        self.simulator.wait(10)
        cert, key = (os.path.join(self.work, n) for n in ("server.pem", "server.key"))
        ready = os.path.join(self.work, "audit-sim.port")
        self.simulator = subprocess.Popen(
            ["/usr/bin/python3", e2e.SIMULATOR, "--cert", cert, "--key", key, "--port", "0",
             "--ready-file", ready, "--parent-pid", str(os.getpid()),
             "--generate", "organizations=3,tickets=30,seed=3",
             "--client-id", CLIENT, "--client-secret", SECRETS["client secret"],
             "--username", USER, "--password", SECRETS["API password"]],
            stdout=subprocess.DEVNULL)
        self.port = int(self.wait_for_file(ready, self.simulator))
        self.smtp = subprocess.Popen(
            ["/usr/bin/python3", e2e.SMTP_SINK, "--folder", self.mail, "--tls", "starttls",
             "--auth", "on", "--user", e2e.SMTP_USER, "--password", smtp_password,
             "--cert", cert, "--key", key, "--max-seconds", "600"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.smtp_port = int(self.smtp.stdout.readline().split()[1])

    def write_config(self, organizations=True):
        os.makedirs(self.data, mode=0o700, exist_ok=True)
        lines = ["saas=0", "instance=localhost:%d" % self.port, "client_id=" + CLIENT,
                 "client_secret=" + SECRETS["client secret"], "username=" + USER,
                 "password=" + SECRETS["API password"], "smtp_server=localhost",
                 "smtp_port=%d" % self.smtp_port, "smtp_ssl=1", "smtp_user=" + e2e.SMTP_USER,
                 "smtp_password=" + SECRETS["SMTP password"], "smtp_to=supervisor@e2e.example",
                 "smtp_cc=desk@e2e.example", "smtp_from=follow-up@e2e.example",
                 "organization=101|First", "organization=102|Second", "team=201|Desk"]
        subprocess.run([e2e.SETUP, self.ini], input="\n".join(lines) + "\n", text=True,
                       env=self.env, check=True)


class UnattendedSecrets(unittest.TestCase):
    def audit(self, smtp_password, expected_status, mails):
        env = SecretsEnvironment(smtp_password)
        self.addCleanup(env.close)
        env.write_config()
        output = subprocess.run([e2e.PROGRAM, "run"], env=env.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=300)
        self.assertEqual(output.returncode, expected_status)
        self.assertEqual(len(env.received()), mails)

        tokens = secretscan.bearer_tokens(env.sim("/__sim/requests"))
        self.assertTrue(tokens, "the run used no token")
        secrets = dict(SECRETS)
        secrets.update(("token %d" % i, t) for i, t in enumerate(sorted(tokens)))
        paths = secretscan.files_under(env.data) + secretscan.files_under(env.mail)
        self.assertTrue(any(p.endswith(".ini") for p in paths))
        self.assertTrue(any(p.endswith("pelVarnelITSM_Tickets.log") for p in paths))
        self.assertEqual(secretscan.leaks(paths, secrets), [])
        for name, stream in (("stdout", output.stdout), ("stderr", output.stderr)):
            for secret_name, secret in secrets.items():
                for form in secretscan.forms(secret):
                    self.assertNotIn(form, stream, "%s in %s" % (secret_name, name))

        # Only the user can read the folder and the files holding secrets.
        self.assertEqual(stat.S_IMODE(os.stat(env.data).st_mode), 0o700)
        for name in ("pelVarnelITSM_Tickets.ini", "pelVarnelITSM_Tickets.key"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(env.data, name)).st_mode), 0o600,
                             name)

    def test_run_that_sends_the_report(self):
        self.audit(SECRETS["SMTP password"], 0, 1)

    def test_run_whose_mail_login_is_refused(self):
        self.audit("another-password", 4, 0)


if __name__ == "__main__":
    e2e.PROGRAM, e2e.SETUP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])

#!/usr/bin/python3
"""No secret in any form anywhere an unattended run leaves something: the data
folder (configuration, key, trace, run log, report texts), the mail received,
the program's own output. Distinctive secrets make any copy findable; the
token is the one the simulator handed out in this run. A run that works, one
whose mail server refuses the login (its error text must not carry the
password either), and runs whose peers quote every form of the secrets back:
the service in an error answer (body, status text, header), the mail server
in its 535 reply (the AUTH PLAIN or AUTH LOGIN text it received, and the
password's base64 alone and inside a longer base64 text).

usage: test_secrets_unattended.py <program> <pelDemoSetup>"""
import base64
import json
import os
import socket
import ssl
import stat
import subprocess
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import test_unattended as e2e  # noqa: E402
import secretscan  # noqa: E402

# With the characters the encodings treat apart: slash, plus, blank, ampersand,
# quote, backslash, a non-ASCII letter.
SECRETS = {
    "client secret": "Csec-7f3Qz9/Lm+Wx2&Rk",
    "API password": "Apw-Hn4V d8\"Tq1\u00e9Ys6Ue",
    "SMTP password": "Spw-Bj5X/c0+Pn7Gf3\\Lo",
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


def echoed(secret):
    """Every form of the secret, as one text a peer could send."""
    return " ".join(f.decode("latin-1") for f in secretscan.echo_forms(secret))


class EchoingSmtpServer(threading.Thread):
    """An SMTP server on loopback (STARTTLS, then one AUTH mechanism) that
    refuses every login with a 535 reply quoting what it received, and the
    password's base64 forms, one per line."""

    def __init__(self, cert, key, mechanism, user, password):
        super().__init__(daemon=True)
        self.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        self.context.load_cert_chain(cert, key)
        self.mechanism, self.user, self.password = mechanism, user, password
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.5)
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.logins = 0
        self.start()

    def stop(self):
        self.stopping.set()
        self.join(10)
        self.listener.close()

    def run(self):
        while not self.stopping.is_set():
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            with connection:
                connection.settimeout(20)
                try:
                    self.serve(connection)
                except (OSError, ValueError):
                    pass  # the client went away: the next one is served

    def refusal(self, received):
        raw = self.password.encode("utf-8")
        plain = b"\0" + self.user.encode("utf-8") + b"\0" + raw
        lines = [received, base64.b64encode(plain).decode(), base64.urlsafe_b64encode(plain).decode()]
        for before in (b"", b"x", b"xy"):
            for encode in (base64.b64encode, base64.urlsafe_b64encode):
                lines.append(encode(before + raw + b"!").decode())
                lines.append(encode(before + plain).decode())
        lines.append(echoed(self.password).encode("utf-8").decode("latin-1"))
        text = "".join("535-5.7.8 %s\r\n" % line for line in lines)
        return text + "535 5.7.8 Authentication refused for %s\r\n" % received

    def serve(self, connection):
        stream = connection.makefile("rwb")
        with stream:
            stream.write(b"220 echo.localhost ESMTP\r\n")
            stream.flush()
            if self.converse(stream, tls=False):
                tls_connection = self.context.wrap_socket(connection, server_side=True)
                with tls_connection, tls_connection.makefile("rwb") as tls_stream:
                    self.converse(tls_stream, tls=True)

    def converse(self, stream, tls):
        """Answers commands until QUIT (False) or an accepted STARTTLS (True)."""
        def send(text):
            stream.write(text.encode("latin-1"))
            stream.flush()

        def read():
            line = stream.readline(4096)
            if not line:
                raise ValueError("closed")
            return line.decode("latin-1").rstrip("\r\n")

        for _ in range(50):
            line = read()
            verb = line.split(" ")[0].upper()
            if verb in ("EHLO", "HELO"):
                offer = "250-AUTH %s\r\n" % self.mechanism if tls else "250-STARTTLS\r\n"
                send("250-echo.localhost\r\n" + offer + "250 8BITMIME\r\n")
            elif verb == "STARTTLS" and not tls:
                send("220 2.0.0 ready\r\n")
                return True
            elif verb == "AUTH":
                self.logins += 1
                words = line.split(" ")
                if words[1].upper() == "PLAIN":
                    if len(words) > 2:
                        received = words[2]
                    else:
                        send("334 \r\n")
                        received = read()
                else:
                    if len(words) > 2:
                        user = words[2]
                    else:
                        send("334 VXNlcm5hbWU6\r\n")
                        user = read()
                    send("334 UGFzc3dvcmQ6\r\n")
                    received = read() + " " + user
                send(self.refusal(received))
            elif verb == "QUIT":
                send("221 2.0.0 bye\r\n")
                return False
            else:
                send("250 2.0.0 OK\r\n")
        return False


class UnattendedSecrets(unittest.TestCase):
    def audit(self, smtp_password, expected_status, mails, mechanism=None):
        env = SecretsEnvironment(smtp_password)
        self.addCleanup(env.close)
        echoing = None
        if mechanism:
            cert, key = (os.path.join(env.work, n) for n in ("server.pem", "server.key"))
            echoing = EchoingSmtpServer(cert, key, mechanism, e2e.SMTP_USER,
                                        SECRETS["SMTP password"])
            self.addCleanup(echoing.stop)
            env.smtp_port = echoing.port
        env.write_config()
        outputs = []
        if mechanism:
            # A first run gets a token, which the next run sends again from
            # the configuration.
            outputs.append(subprocess.run([e2e.PROGRAM, "run"], env=env.env,
                                          stdin=subprocess.DEVNULL, capture_output=True,
                                          timeout=300))
            tokens = secretscan.bearer_tokens(env.sim("/__sim/requests"))
            self.assertEqual(len(tokens), 1)
            # The service quotes the credentials back in its answer to one
            # ticket query: in its body, its status text and a header.
            quoted = " | ".join([echoed(SECRETS[n]) for n in ("client secret", "API password")] +
                                [echoed(t) for t in tokens])
            # The status text as sent (UTF-8), and as a peer that read the
            # secrets as Latin-1 would send it.
            reason = "Bad " + quoted + " | " + quoted.encode("utf-8").decode("latin-1")
            rules = [{"pathPrefix": "/api/", "nth": 1, "action": "status", "status": 500,
                      "reason": reason,
                      "headers": {"X-Echo": quoted.encode("ascii", "replace").decode()},
                      "body": json.dumps({"error": "invalid_request", "error_description": quoted})
                      + quoted}]
            env.sim("/__sim/faults", json.dumps(rules).encode())
        output = subprocess.run([e2e.PROGRAM, "run"], env=env.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=300)
        outputs.append(output)
        self.assertEqual(output.returncode, expected_status, output.stderr[-2000:])
        self.assertEqual(len(env.received()), mails)
        if echoing:
            self.assertGreater(echoing.logins, 0, "the program did not try to log in")
            self.assertTrue(any(r["path"].startswith("/api/") and r.get("answeredNs")
                                for r in env.sim("/__sim/requests")))

        tokens = secretscan.bearer_tokens(env.sim("/__sim/requests"))
        self.assertTrue(tokens, "the run used no token")
        secrets = dict(SECRETS)
        secrets.update(("token %d" % i, t) for i, t in enumerate(sorted(tokens)))
        paths = secretscan.files_under(env.data) + secretscan.files_under(env.mail)
        self.assertTrue(any(p.endswith(".ini") for p in paths))
        self.assertTrue(any(p.endswith("pelVarnelITSM_Tickets.log") for p in paths))
        self.assertEqual(secretscan.leaks(paths, secrets), [])
        for run in outputs:
            for name, stream in (("stdout", run.stdout), ("stderr", run.stderr)):
                self.assertEqual(secretscan.leaks_in(stream, secrets), [], name)
        if echoing:
            # The quoted texts reached the trace and the run log, masked.
            with open(os.path.join(env.data, "pelVarnelITSM_Tickets.log"), "rb") as f:
                trace = f.read()
            self.assertIn(b"HTTP 500 Bad *** ", trace)
            self.assertIn(b"535 5.7.8 Authentication refused for ***", trace)
            with open(env.run_logs()[-1], "rb") as f:
                self.assertIn(b"535 5.7.8 Authentication refused for ***", f.read())

        # Only the user can read the folder and the files holding secrets.
        self.assertEqual(stat.S_IMODE(os.stat(env.data).st_mode), 0o700)
        for name in ("pelVarnelITSM_Tickets.ini", "pelVarnelITSM_Tickets.key"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(env.data, name)).st_mode), 0o600,
                             name)

    def test_run_that_sends_the_report(self):
        self.audit(SECRETS["SMTP password"], 0, 1)

    def test_run_whose_mail_login_is_refused(self):
        self.audit("another-password", 4, 0)

    def test_peers_that_quote_every_form_back_auth_plain(self):
        self.audit(SECRETS["SMTP password"], 4, 0, mechanism="PLAIN")

    def test_peers_that_quote_every_form_back_auth_login(self):
        self.audit(SECRETS["SMTP password"], 4, 0, mechanism="LOGIN")


if __name__ == "__main__":
    e2e.PROGRAM, e2e.SETUP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])

#!/usr/bin/python3
"""The unattended run (the program as a separate process, as a scheduler
starts it) under faults of the service, the network, the mail server and the
disk. Every row checks: no crash and no hang, the exit status, the trace line
the failure gives, the run log ending with " - END" whenever it can be
written, its warning lines, the mail arriving or not, the report's
"Incomplete" paragraph (or its absence), and the configuration file intact.

usage: test_fault_matrix.py <program> <pelDemoSetup>"""
import configparser
import os
import resource
import shutil
import socket
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import test_unattended as e2e  # noqa: E402  (the environment of the end-to-end test)

EXIT_OK, EXIT_NO_TOKEN, EXIT_ERROR, EXIT_MAIL_FAILED, EXIT_LOG_FAILED = 0, 2, 3, 4, 6
# The report went out, but some tickets could not be read.
EXIT_INCOMPLETE = 7
# The run log line of a ticket page that could not be read.
PAGE_WARNING = " - * WARNING: "
# The report's paragraph naming the organizations whose tickets are incomplete.
INCOMPLETE = "<p><strong>Incomplete:</strong> the open tickets of "
TICKETS = "/api/ticket/list/open"
TOKEN = "/oauth/token"
# A failure of the network must end within seconds, not the minutes of the
# built-in time-outs.
SHORT_TIMEOUTS = {"PEL_HTTP_CONNECT_TIMEOUT": "3", "PEL_HTTP_LOW_SPEED_TIME": "3"}
RUN_TIMEOUT = 240  # far above any time-out of the program: reaching it is a hang


def rule(path, action, **members):
    return dict(path=path, action=action, **members)


# The organizations the data folder follows (tests/e2e), by their id in a
# ticket request.
FIRST, SECOND = '"organizationId":101', '"organizationId":102'
# Ahead of a rule on one organization's tickets: its searches answer normally,
# so that the rule hits the "all tickets" query alone.
SEARCHES_SERVED = rule(TICKETS, "delay", ms=0, bodyContains='"search"')


def html_of(mail):
    return mail.get_body(preferencelist=("html",)).get_content()


# Scrambled values get a new nonce each time they are stored: they are
# compared as present or empty. The token cache may change in any run.
SCRAMBLED = {("varnelitsm", "clientsecret"), ("varnelitsm", "password"), ("smtp", "password")}
TOKEN_CACHE = {("varnelitsm", "token"), ("varnelitsm", "tokenrequest")}


def ini_settings(path):
    """The configuration as a dictionary of comparable values."""
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    with open(path, encoding="utf-8", errors="strict") as f:
        parser.read_string(f.read())
    settings = {}
    for section in parser.sections():
        for key, value in parser.items(section):
            name = (section.lower(), key)
            if name in TOKEN_CACHE:
                continue
            settings[name] = bool(value) if name in SCRAMBLED else value
    return settings


class SilentServer:
    """Accepts connections on a loopback port and never answers (a stalled
    SMTP server)."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.port = self.socket.getsockname()[1]
        self.clients = []
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        try:
            while True:
                self.clients.append(self.socket.accept()[0])
        except OSError:
            pass  # closed by close()

    def close(self):
        self.socket.close()
        for client in self.clients:
            client.close()


class FaultMatrix(unittest.TestCase):
    """One simulator and one SMTP server for the whole table; each row gets a
    fresh data folder."""

    @classmethod
    def setUpClass(cls):
        cls.env = e2e.Environment()
        cls.env.env.update(SHORT_TIMEOUTS)

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def fresh_data_folder(self):
        shutil.rmtree(self.env.config, ignore_errors=True)
        for name in os.listdir(self.env.mail):
            os.remove(os.path.join(self.env.mail, name))
        self.env.write_config()
        self.env.sim("/__sim/faults/clear", b"")
        self.env.sim("/__sim/requests/clear", b"")

    def set_faults(self, rules):
        import json
        self.env.sim("/__sim/faults", json.dumps(rules).encode())

    def run_program(self, env=None, file_size_limit=None, prefix=()):
        def limit():
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
        process = subprocess.run([*prefix, e2e.PROGRAM, "run"], env=env or self.env.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, timeout=RUN_TIMEOUT,
                                 preexec_fn=limit)
        # A negative status is a signal: a crash, or a kill by the file-size limit.
        self.assertGreaterEqual(process.returncode, 0,
                                "ended by signal %d: %s" % (-process.returncode,
                                                            process.stderr[-2000:]))
        self.stderr = process.stderr.decode("utf-8", "replace")
        return process.returncode

    def trace(self):
        path = os.path.join(self.env.data, "pelVarnelITSM_Tickets.log")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    # The run-log texts and the report of the fault-free row, for the rows
    # that must read everything it read.
    fault_free = None

    def check_row(self, name, faults=(), status=EXIT_OK, trace=(), log=(), mail=True,
                  env_extra=None, file_size_limit=None, log_written=True, warnings=None,
                  paragraph=None, reads_all=False):
        with self.subTest(name):
            self.fresh_data_folder()
            before = ini_settings(self.env.ini)
            self.set_faults(list(faults))
            env = dict(self.env.env, **(env_extra or {}))
            self.assertEqual(self.run_program(env, file_size_limit), status)
            self.env.sim("/__sim/faults/clear", b"")

            text = self.trace()
            for line in trace:
                self.assertTrue(line in text, "trace line missing: " + line)
            if log_written:
                lines = e2e.texts(self.env.log_lines())
                self.assertEqual(lines[0], " - BEGIN", lines)
                self.assertEqual(lines[-1], " - END", lines)
                for expected in log:
                    self.assertTrue(any(l.startswith(expected) for l in lines),
                                    (expected, lines))
                found = [l for l in lines if l.startswith(PAGE_WARNING)]
                # A run that ends well says nothing went wrong.
                if status == EXIT_OK:
                    self.assertEqual(found, [], lines)
                if warnings is not None:
                    self.assertEqual(found, warnings, lines)
            mails = self.env.received()
            self.assertEqual(len(mails), 1 if mail else 0)
            if mails:
                html = html_of(mails[0])
                # The readers are told exactly when some tickets could not be
                # read: here, whenever the run did not end well.
                self.assertEqual(INCOMPLETE in html, status != EXIT_OK, html[:3000])
                if paragraph is not None:
                    self.assertIn(paragraph, html)
            if not faults and env_extra is None and status == EXIT_OK:
                FaultMatrix.fault_free = lines
            if reads_all:
                # Every figure as in the fault-free run: no ticket lost.
                self.assertIsNotNone(FaultMatrix.fault_free, "the fault-free row runs first")
                self.assertEqual(lines, FaultMatrix.fault_free)
            self.assert_configuration_intact(before)

    def assert_configuration_intact(self, before):
        """Every setting stored before the run is still there with its value
        (a run may add the colour sections of new statuses)."""
        after = ini_settings(self.env.ini)
        lost = {name: value for name, value in before.items() if after.get(name) != value}
        self.assertEqual(lost, {}, "settings lost or changed")

    def test_service_faults(self):
        rows = [
            # name, faults, status, trace lines, run-log line prefixes
            ("no fault", [], EXIT_OK, ["Token reçu"], [" - * Nb tickets: "]),
            ("token endpoint 500", [rule(TOKEN, "status", status=500)], EXIT_NO_TOKEN,
             ["Erreur OAuth2: 500 - Internal Server Error"], []),
            ("token endpoint 502", [rule(TOKEN, "status", status=502)], EXIT_NO_TOKEN,
             ["Erreur OAuth2: 502 - Bad Gateway"], []),
            ("token endpoint 401 with a JSON error",
             [rule(TOKEN, "status", status=401,
                   body='{"error":"invalid_grant","error_description":"Bad credentials"}')],
             EXIT_NO_TOKEN, ["Erreur OAuth2: 401 - Unauthorized"], []),
            ("token endpoint empty", [rule(TOKEN, "empty")], EXIT_NO_TOKEN,
             ["Erreur : Token non trouvé dans la réponse"], []),
            ("token endpoint truncated JSON", [rule(TOKEN, "invalidJson")], EXIT_NO_TOKEN,
             ["Erreur : Token non trouvé dans la réponse"], []),
            ("token endpoint JSON of the wrong kind", [rule(TOKEN, "wrongKind")], EXIT_ERROR,
             [], [" - ERROR: "]),
            ("token endpoint reset mid-body", [rule(TOKEN, "reset")], EXIT_ERROR, [],
             [" - ERROR: "]),
            ("tickets 500", [rule(TICKETS, "status", status=500)], EXIT_INCOMPLETE,
             ["Erreur API : HTTP 500 Internal Server Error"], [PAGE_WARNING]),
            ("tickets 502", [rule(TICKETS, "status", status=502)], EXIT_INCOMPLETE,
             ["Erreur API : HTTP 502 Bad Gateway"], [PAGE_WARNING]),
            ("tickets 503", [rule(TICKETS, "status", status=503)], EXIT_INCOMPLETE,
             ["Erreur API : HTTP 503 Service Unavailable"], [PAGE_WARNING]),
            ("tickets 401 with a JSON error",
             [rule(TICKETS, "status", status=401,
                   body='{"status":401,"error":"Unauthorized","message":"Invalid token"}')],
             EXIT_INCOMPLETE, ["ContentArray"], [PAGE_WARNING]),
            ("tickets empty body", [rule(TICKETS, "empty")], EXIT_INCOMPLETE,
             ['RESTResponse.Content = ""'], [PAGE_WARNING]),
            ("tickets truncated JSON", [rule(TICKETS, "invalidJson")], EXIT_INCOMPLETE, [],
             [PAGE_WARNING]),
            ("tickets JSON of the wrong kind", [rule(TICKETS, "wrongKind")], EXIT_INCOMPLETE, [],
             [PAGE_WARNING]),
            # A ticket member of the wrong type is left at its default, silently.
            ("tickets members of the wrong type", [rule(TICKETS, "wrongTypes")], EXIT_OK, [], []),
            # A ticket left out makes the list shorter than the service announces it.
            ("tickets element that is no object", [rule(TICKETS, "nonObjectElement")],
             EXIT_INCOMPLETE, ["Ticket ignoré : JSON array element "], [PAGE_WARNING]),
            # Answers that disagree with their own totals: the run says what it missed.
            ("tickets fewer than announced",
             [rule(TICKETS, "totals", totalNumberOfElements=99999)], EXIT_INCOMPLETE, [],
             [PAGE_WARNING]),
            ("tickets an empty first page while tickets are announced",
             [rule(TICKETS, "status", status=200,
                   body='{"totalNumberOfPages":3,"totalNumberOfElements":1234,"content":[]}')],
             EXIT_INCOMPLETE, ["ContentArray.Count = 0"], [PAGE_WARNING]),
            ("tickets reset mid-body", [rule(TICKETS, "reset")], EXIT_INCOMPLETE, ["Erreur API : "],
             [PAGE_WARNING]),
            ("tickets stalled", [rule(TICKETS, "stall", ms=30000, times=1)], EXIT_INCOMPLETE,
             ["Erreur API : "], [PAGE_WARNING]),
            ("tickets huge answer", [rule(TICKETS, "huge", bytes=40 * 1024 * 1024, times=1)],
             EXIT_OK, [], []),
            ("tickets rate-limited twice",
             [rule(TICKETS, "status", status=429, headers={"Retry-After": "1"}, times=2)],
             EXIT_OK, ["HTTP 429 Too Many Requests: new attempt 1 of 3 in 1 s"], []),
            ("operators 503 with Retry-After once",
             [rule("/api/operators/list", "status", status=503, headers={"Retry-After": "0"},
                   times=1)],
             EXIT_OK, ["HTTP 503 Service Unavailable: new attempt 1 of 3 in 0 s"], []),
            # One query of one organization: its line and paragraph name it
            # alone. Every query has a single page here (page 0 of the
            # requests, page 1 for the reader).
            ("one page answering 500",
             [SEARCHES_SERVED, rule(TICKETS, "status", status=500, bodyContains=FIRST, page=0)],
             EXIT_INCOMPLETE, ["Erreur API : HTTP 500 Internal Server Error"], [],
             dict(warnings=[" - * WARNING: First / all tickets / page 1: HTTP 500"],
                  paragraph=INCOMPLETE + "First could not all be read (HTTP 500 on page 1); "
                  "the lists below may miss some of them.</p>")),
            ("one organization's answers not JSON",
             [rule(TICKETS, "invalidJson", bodyContains=SECOND)], EXIT_INCOMPLETE, [], [],
             dict(warnings=[" - * WARNING: Second / all tickets / page 1: not JSON",
                            " - * WARNING: Second / English search / page 1: not JSON",
                            " - * WARNING: Second / French search / page 1: not JSON"],
                  paragraph=INCOMPLETE + "Second could not all be read (not JSON on page 1; "
                  "English search: not JSON on page 1; French search: not JSON on page 1); "
                  "the lists below may miss some of them.</p>")),
            # Bytes that are not UTF-8 are mended, not a reason to drop a page.
            ("a page with invalid UTF-8 bytes",
             [rule(TICKETS, "invalidUtf8", bodyContains=FIRST, page=0)], EXIT_OK,
             ["Réponse en UTF-8 invalide : 2 séquence(s) remplacée(s) par U+FFFD"], [],
             dict(reads_all=True)),
            ("a page with a byte-order mark",
             [rule(TICKETS, "byteOrderMark", bodyContains=FIRST, page=0)], EXIT_OK, [], [],
             dict(reads_all=True)),
        ]
        for name, faults, status, trace, log, *more in rows:
            # Every stage runs whatever the one before gave: a report, empty
            # or not, is still sent.
            self.check_row(name, faults, status, trace, log, mail=True, **(more[0] if more else {}))

    def test_network_and_certificate_faults(self):
        other_ca = os.path.join(self.env.work, "other-ca")
        os.makedirs(other_ca, exist_ok=True)
        untrusted_ca, _, _ = e2e.make_certificates(other_ca)
        closed_port = e2e.Environment.free_port()
        other_host = self.start_simulator_for_another_host()
        rows = [
            # name, environment, instance, mails received: the empty report
            # goes out unless the mail server's certificate is refused too
            ("connection refused", {}, "localhost:%d" % closed_port, 1),
            ("untrusted certificate", {"SSL_CERT_FILE": untrusted_ca}, None, 0),
            ("certificate of another host", {}, "localhost:%d" % other_host, 1),
        ]
        for name, env_extra, instance, mails in rows:
            with self.subTest(name):
                self.fresh_data_folder()
                if instance:
                    self.rewrite_instance(instance)
                before = ini_settings(self.env.ini)
                env = dict(self.env.env, **env_extra)
                self.assertEqual(self.run_program(env), EXIT_ERROR)
                lines = e2e.texts(self.env.log_lines())
                self.assertTrue(any(l.startswith(" - ERROR: ") for l in lines), lines)
                # The error line tells the failure once: no warning repeats it in
                # its stage (the operators that "Generate Mail" could not look
                # up afterwards are a failure of their own).
                stage = lines[lines.index(" - Retrieve all tickets"):lines.index(" - Generate email")]
                self.assertFalse(any(l.startswith(" - * WARNING: ") for l in stage), lines)
                self.assertEqual(lines[-1], " - END")
                received = self.env.received()
                self.assertEqual(len(received), mails)
                # The empty report does not pass for one with nothing to say.
                for mail in received:
                    self.assertIn(INCOMPLETE + "First (no token: ", html_of(mail))
                self.assert_configuration_intact(before)

    def start_simulator_for_another_host(self):
        """A second simulator whose certificate, from the trusted test CA,
        names another host."""
        folder = os.path.join(self.env.work, "other-host")
        os.makedirs(folder, exist_ok=True)
        key, csr, pem, ext = (os.path.join(folder, n) for n in
                              ("server.key", "server.csr", "server.pem", "server.ext"))
        quiet = dict(check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", csr, "-subj", "/CN=other.example"], **quiet)
        with open(ext, "w") as f:
            f.write("subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\n")
        subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", self.env.ca, "-CAkey",
                        os.path.join(self.env.work, "ca.key"), "-CAcreateserial", "-out", pem,
                        "-days", "2", "-extfile", ext], **quiet)
        ready = os.path.join(folder, "sim.port")
        simulator = subprocess.Popen(
            ["/usr/bin/python3", e2e.SIMULATOR, "--cert", pem, "--key", key, "--port", "0",
             "--ready-file", ready, "--parent-pid", str(os.getpid())],
            stdout=subprocess.DEVNULL)
        self.addCleanup(simulator.wait, 10)
        self.addCleanup(simulator.terminate)
        return int(e2e.Environment.wait_for_file(ready, simulator))

    def rewrite_instance(self, instance):
        lines = []
        with open(self.env.ini, encoding="utf-8") as f:
            for line in f.read().splitlines():
                if line.lower().startswith("instance="):
                    line = "Instance=" + instance
                lines.append(line)
        with open(self.env.ini, "w", encoding="utf-8") as f:
            f.write("\r\n".join(lines) + "\r\n")

    def start_smtp_sink(self, tls):
        """A second SMTP server, with the environment's certificate."""
        folder = os.path.join(self.env.work, "mail-" + tls)
        os.makedirs(folder, exist_ok=True)
        sink = subprocess.Popen(
            ["/usr/bin/python3", e2e.SMTP_SINK, "--folder", folder, "--tls", tls,
             "--cert", os.path.join(self.env.work, "server.pem"),
             "--key", os.path.join(self.env.work, "server.key"), "--max-seconds", "600"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(sink.wait, 10)
        self.addCleanup(sink.stdout.close)
        self.addCleanup(sink.stdin.close)  # the server ends when its input closes
        return int(sink.stdout.readline().split()[1]), folder

    def test_mail_server_faults(self):
        silent = SilentServer()
        refusing = e2e.Environment.free_port()
        starttls_refused, starttls_folder = self.start_smtp_sink("starttls-refused")
        try:
            rows = [
                # name, port, password, a part of the error line: the real cause
                ("SMTP connection refused", refusing, None,
                 "No connection to the SMTP server localhost:%d: Couldn't connect" % refusing),
                ("SMTP server that never answers", silent.port, None,
                 "The SMTP server localhost:%d did not answer in time" % silent.port),
                ("SMTP login denied", None, "wrong-password",
                 'refused the login of "reporter": Login denied (server: 535 '),
                ("STARTTLS refused", starttls_refused, None,
                 "TLS failure with the SMTP server localhost:%d: " % starttls_refused),
            ]
            for name, port, password, cause in rows:
                with self.subTest(name):
                    self.fresh_data_folder()
                    self.rewrite_smtp(port, password)
                    before = ini_settings(self.env.ini)
                    self.assertEqual(self.run_program(), EXIT_MAIL_FAILED)
                    lines = e2e.texts(self.env.log_lines())
                    send = lines.index(" - Send email")
                    self.assertTrue(lines[send + 1].startswith(" - ERROR: "), lines)
                    self.assertIn(cause, lines[send + 1])
                    if name == "STARTTLS refused":
                        self.assertIn("(server: 454 4.7.0 TLS not available)", lines[send + 1])
                    self.assertNotIn("offers no login", lines[send + 1])
                    self.assertNotIn(e2e.SMTP_PASSWORD, lines[send + 1])
                    self.assertFalse(any(l.startswith(PAGE_WARNING) for l in lines), lines)
                    self.assertEqual(lines[-1], " - END")
                    self.assertEqual(self.env.received(), [])
                    self.assertEqual(os.listdir(starttls_folder), [])
                    self.assert_configuration_intact(before)
        finally:
            silent.close()

    def rewrite_smtp(self, port, password):
        """Points the stored SMTP settings at another port, or stores another
        password, through the setup tool (the password is stored scrambled)."""
        shutil.rmtree(self.env.config, ignore_errors=True)
        saved = e2e.SMTP_PASSWORD, self.env.smtp_port
        try:
            if port is not None:
                self.env.smtp_port = port
            if password is not None:
                e2e.SMTP_PASSWORD = password
            self.env.write_config()
        finally:
            e2e.SMTP_PASSWORD, self.env.smtp_port = saved

    def block_run_logs(self, seconds=120):
        """Folders at the names the run log may take in the next minutes, so
        that it cannot be written (the tests run as root: permissions would
        not stop them)."""
        now = time.time()
        for delta in range(-2, seconds):
            stamp = time.strftime("%Y%m%d_%H%M%S", time.localtime(now + delta))
            os.makedirs(os.path.join(self.env.data, "pelVarnelITSM_Tickets_%s.log" % stamp),
                        exist_ok=True)

    def test_disk_faults(self):
        with self.subTest("run log cannot be written"):
            self.fresh_data_folder()
            before = ini_settings(self.env.ini)
            self.block_run_logs()
            self.assertEqual(self.run_program(), EXIT_LOG_FAILED)
            self.assertEqual(len(self.env.received()), 1)
            self.assertIn("Unable to write to ", self.trace())
            self.assert_configuration_intact(before)

        with self.subTest("data folder read-only"):
            self.fresh_data_folder()
            before = ini_settings(self.env.ini)
            # Root ignores permissions: the folder is mounted read-only, in a
            # mount namespace of the program's own.
            prefix = ["unshare", "-m", "sh", "-c", 'mount --bind -o ro "$0" "$0" && exec "$@"',
                      self.env.data]
            if subprocess.run(prefix + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("no mount namespace here")
            self.assertEqual(self.run_program(prefix=prefix), EXIT_ERROR)
            self.assertEqual(self.env.run_logs(), [])
            # The run log that could not be written reaches standard error,
            # its error line naming the refused file.
            self.assertIn("Unable to write to " + self.env.data, self.stderr)
            self.assertIn("Read-only file system", self.stderr)
            self.assertIn(" - ERROR: Unable to write to " + self.env.ini, self.stderr)
            self.assertTrue(self.stderr.rstrip().endswith(" - END"), self.stderr)
            received = self.env.received()
            self.assertEqual(len(received), 1)
            self.assertIn(INCOMPLETE + "First (the configuration could not be written) and "
                          "Second (the configuration could not be written) could not all be read",
                          html_of(received[0]))
            self.assert_configuration_intact(before)

        with self.subTest("trace log cannot be written"):
            self.fresh_data_folder()
            os.makedirs(os.path.join(self.env.data, "pelVarnelITSM_Tickets.log"))
            self.assertEqual(self.run_program(), EXIT_OK)
            self.assertEqual(e2e.texts(self.env.log_lines())[-1], " - END")

        # A full disk: every file may grow only up to a limit. Sizes measured
        # on a normal run first.
        self.fresh_data_folder()
        self.assertEqual(self.run_program(), EXIT_OK)
        # The stored token request time is written with up to 15 digits, so the
        # size of the configuration varies by a few bytes from run to run: the
        # limit stays well below it, and above the run log.
        config_limit = os.path.getsize(self.env.ini) - 32
        log_size = os.path.getsize(self.env.run_logs()[-1])
        self.assertLess(log_size, config_limit)
        rows = [
            # name, limit, status, run log written
            ("configuration cannot be written", config_limit, EXIT_ERROR, True),
            ("nothing can be written", 16, EXIT_ERROR, False),
        ]
        for name, limit, status, log_written in rows:
            with self.subTest(name):
                self.fresh_data_folder()
                before = ini_settings(self.env.ini)
                self.assertEqual(self.run_program(file_size_limit=limit), status)
                if log_written:
                    lines = e2e.texts(self.env.log_lines())
                    self.assertTrue(any(l.startswith(" - ERROR: Unable to write to ")
                                        for l in lines), lines)
                    self.assertEqual(lines[-1], " - END")
                else:
                    self.assertEqual(self.env.run_logs(), [])
                self.assert_configuration_intact(before)

if __name__ == "__main__":
    e2e.PROGRAM, e2e.SETUP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])

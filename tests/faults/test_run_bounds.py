#!/usr/bin/python3
"""The unattended run (the program as a separate process) against a service
that never lets it finish: it must end by its time limit (RunTimeLimit) with
what it read, a run log naming the limit and the report sent; and a signal
(SIGTERM, SIGINT, SIGHUP) must end it within seconds, with its run log and
without sending anything.

usage: test_run_bounds.py <program> <pelDemoSetup>"""
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import test_unattended as e2e  # noqa: E402  (the environment of the end-to-end test)

EXIT_ERROR, EXIT_INCOMPLETE, EXIT_STOPPED = 3, 7, 8
TICKETS = "/api/ticket/list/open"
TOKEN = "/oauth/token"
INCOMPLETE = "<p><strong>Incomplete:</strong> the open tickets of "
WARNING = " - * WARNING: "
# The run's time limit in these tests, and what "ends in bounded time" means
# on a loaded machine: far below what the service would hold the run for.
LIMIT_SECONDS = 3
DEADLINE_BOUND = 25
# A stop must be quick: the service manager's patience before SIGKILL is
# often a few seconds.
STOP_BOUND = 3
HANG = 120  # a run that is not over by then hangs


def rule(path, action, **members):
    return dict(path=path, action=action, **members)


class DripServer:
    """An HTTPS service that is slow but never below libcurl's low-speed
    floor: a token at once, and every other answer announced as 10 MB and
    dripped at about 2 kB a second."""

    def __init__(self, work):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(work, "server.pem"),
                                     os.path.join(work, "server.key"))
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        self.stopping = threading.Event()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while not self.stopping.is_set():
            try:
                client, _ = self.socket.accept()
            except OSError:
                return  # closed by close()
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    def serve(self, client):
        try:
            with self.context.wrap_socket(client, server_side=True) as tls:
                tls.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                head = b""
                while b"\r\n\r\n" not in head and len(head) < 65536:
                    chunk = tls.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                if head.split(b" ", 2)[1] == TOKEN.encode():
                    body = b'{"access_token":"drip-token","token_type":"bearer"}'
                    tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                b"Content-Length: %d\r\n\r\n%s" % (len(body), body))
                    return
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            b"Content-Length: 10000000\r\n\r\n")
                while not self.stopping.wait(0.25):
                    tls.sendall(b" " * 512)
        except OSError:
            pass  # the program went away: that is what the test waits for

    def close(self):
        self.stopping.set()
        self.socket.close()


class RunBounds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = e2e.Environment()

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    def fresh_data_folder(self, **settings):
        """A new data folder whose [VarnelITSM] section has these keys too."""
        import shutil
        shutil.rmtree(self.env.config, ignore_errors=True)
        for name in os.listdir(self.env.mail):
            os.remove(os.path.join(self.env.mail, name))
        self.env.write_config()
        self.env.sim("/__sim/faults/clear", b"")
        self.env.sim("/__sim/requests/clear", b"")
        with open(self.env.ini, encoding="utf-8") as f:
            text = f.read()
        keys = "".join("%s=%s\r\n" % item for item in settings.items())
        text, found = re.subn(r"(?im)^\[VarnelITSM\]\r?\n", lambda m: m.group(0) + keys, text)
        self.assertEqual(found, 1, text)
        with open(self.env.ini, "w", encoding="utf-8", newline="") as f:
            f.write(text)

    def set_faults(self, rules):
        import json
        self.env.sim("/__sim/faults", json.dumps(rules).encode())

    def start(self):
        return subprocess.Popen([e2e.PROGRAM, "run"], env=self.env.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def wait_for_request(self, process, path):
        """Until the simulator has received a request for path."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and process.poll() is None:
            if any(r["path"] == path for r in self.env.sim("/__sim/requests")):
                return
            time.sleep(0.05)
        self.fail("no request for %s reached the service" % path)

    def log_texts(self):
        lines = e2e.texts(self.env.log_lines())
        self.assertEqual(lines[0], " - BEGIN", lines)
        self.assertEqual(lines[-1], " - END", lines)
        return lines

    def set_instance(self, instance):
        with open(self.env.ini, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"(?im)^instance=.*$", "Instance=" + instance, text)
        with open(self.env.ini, "w", encoding="utf-8", newline="") as f:
            f.write(text)

    def test_run_ends_at_its_time_limit_and_still_sends_what_it_read(self):
        drip = DripServer(self.env.work)
        self.addCleanup(drip.close)
        rows = [
            # name, faults of the simulator, settings, instance (None: the simulator)
            ("every answer 1.5 s late, one request at a time",
             [rule(TICKETS, "delay", ms=1500)], {"MaxParallelRequests": 1}, None),
            ("429 with Retry-After: 60 on every page",
             [rule(TICKETS, "status", status=429, headers={"Retry-After": "60"})], {}, None),
            ("429 with Retry-After: 2, one request at a time",
             [rule(TICKETS, "status", status=429, headers={"Retry-After": "2"})],
             {"MaxParallelRequests": 1}, None),
            ("pages that stall", [rule(TICKETS, "stall", ms=HANG * 1000)], {}, None),
            ("pages that stall, one request at a time",
             [rule(TICKETS, "stall", ms=HANG * 1000)], {"MaxParallelRequests": 1}, None),
            ("pages dripped above the low-speed floor", [], {}, "localhost:%d" % drip.port),
            ("first pages read, the second ones stall",
             [rule(TICKETS, "totals", page=0, totalNumberOfPages=3),
              rule(TICKETS, "stall", page=1, ms=HANG * 1000)], {}, None),
            # Without a token nothing is read: the cut request is the run's
            # error, and the report still goes out, incomplete.
            ("the token request stalls", [rule(TOKEN, "stall", ms=HANG * 1000)], {}, None,
             dict(status=EXIT_ERROR, error=" - ERROR: run deadline reached")),
        ]
        for name, faults, settings, instance, *more in rows:
            expected = dict(status=EXIT_INCOMPLETE, error=None)
            expected.update(more[0] if more else {})
            with self.subTest(name):
                self.fresh_data_folder(RunTimeLimit=LIMIT_SECONDS, **settings)
                if instance:
                    self.set_instance(instance)
                self.set_faults(faults)
                started = time.monotonic()
                process = self.start()
                self.addCleanup(lambda p=process: p.poll() is None and p.kill())
                status = process.wait(HANG)
                elapsed = time.monotonic() - started
                self.env.sim("/__sim/faults/clear", b"")
                self.assertLess(elapsed, DEADLINE_BOUND)
                self.assertEqual(status, expected["status"])
                lines = self.log_texts()
                errors = [l for l in lines if l.startswith(" - ERROR: ")]
                if expected["error"]:
                    self.assertEqual(errors, [expected["error"]], lines)
                else:
                    self.assertEqual(errors, [], lines)
                    warnings = [l for l in lines if l.startswith(WARNING)]
                    self.assertTrue(any("deadline" in l for l in warnings), lines)
                mails = self.env.received()
                self.assertEqual(len(mails), 1, lines)
                html = mails[0].get_body(preferencelist=("html",)).get_content()
                self.assertIn(INCOMPLETE, html)

    def test_a_signal_stops_the_run_at_once_without_sending(self):
        moments = [
            # moment, the request that stalls, the bound on parallel requests
            ("during the token request", TOKEN, 1),
            ("during the ticket pages", TICKETS, 6),
            ("during the operators of the receivers", "/api/operators/list", 1),
        ]
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            for moment, path, bound in moments:
                name = "%s %s, bound %d" % (signal.Signals(number).name, moment, bound)
                with self.subTest(name):
                    self.fresh_data_folder(MaxParallelRequests=bound)
                    self.set_faults([rule(path, "stall", ms=HANG * 1000)])
                    process = self.start()
                    self.addCleanup(lambda p=process: p.poll() is None and p.kill())
                    self.wait_for_request(process, path)
                    time.sleep(0.3)  # well inside the transfer
                    sent = time.monotonic()
                    process.send_signal(number)
                    status = process.wait(HANG)
                    elapsed = time.monotonic() - sent
                    self.env.sim("/__sim/faults/clear", b"")
                    self.assertLess(elapsed, STOP_BOUND)
                    self.assertEqual(status, EXIT_STOPPED)
                    lines = self.log_texts()
                    self.assertEqual(lines[-2], WARNING + "stopped (%s)"
                                     % signal.Signals(number).name, lines)
                    self.assertFalse(any(l.startswith(" - ERROR: ") for l in lines), lines)
                    self.assertNotIn(" - Send email", lines)
                    self.assertEqual(self.env.received(), [])

    def test_a_signal_during_the_sending_aborts_it(self):
        from test_fault_matrix import SilentServer
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                silent = SilentServer()
                self.addCleanup(silent.close)
                self.fresh_data_folder()
                with open(self.env.ini, encoding="utf-8") as f:
                    text = f.read()
                text, found = re.subn(r"(?im)^port=\d+$", "Port=%d" % silent.port, text)
                self.assertEqual(found, 1, text)
                with open(self.env.ini, "w", encoding="utf-8", newline="") as f:
                    f.write(text)
                process = self.start()
                self.addCleanup(lambda p=process: p.poll() is None and p.kill())
                deadline = time.monotonic() + 60
                while not silent.clients and process.poll() is None:
                    self.assertLess(time.monotonic(), deadline, "the sending never began")
                    time.sleep(0.05)
                time.sleep(0.3)
                sent = time.monotonic()
                process.send_signal(number)
                status = process.wait(HANG)
                self.assertLess(time.monotonic() - sent, STOP_BOUND)
                self.assertEqual(status, EXIT_STOPPED)
                lines = self.log_texts()
                self.assertEqual(lines[-3:], [" - Send email", WARNING + "stopped (%s)"
                                              % signal.Signals(number).name, " - END"])

    def test_a_signal_closes_the_main_window_as_its_close_button_does(self):
        trace = os.path.join(self.env.data, "pelVarnelITSM_Tickets.log")
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                self.fresh_data_folder()
                with open(self.env.ini, "rb") as f:
                    settings = f.read()
                process = subprocess.Popen([e2e.PROGRAM], env=self.env.env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                self.addCleanup(lambda p=process: p.poll() is None and p.kill())
                deadline = time.monotonic() + 30
                while process.poll() is None and time.monotonic() < deadline:
                    if os.path.exists(trace):
                        with open(trace, "rb") as f:
                            if b"Exiting TfrmMain.FormShow" in f.read():
                                break
                    time.sleep(0.05)
                sent = time.monotonic()
                process.send_signal(number)
                status = process.wait(HANG)
                self.assertLess(time.monotonic() - sent, STOP_BOUND)
                self.assertEqual(status, 0)
                # An interactive session writes no run log and stores nothing
                # on exit; its trace is saved as after the Close button.
                self.assertEqual(self.env.run_logs(), [])
                with open(self.env.ini, "rb") as f:
                    self.assertEqual(f.read(), settings)
                with open(trace, "rb") as f:
                    self.assertIn(b"Save log to ", f.read())


if __name__ == "__main__":
    e2e.PROGRAM, e2e.SETUP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])

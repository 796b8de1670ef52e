#!/usr/bin/python3
"""End to end: quiet hours (SendOnlyInWorkingTime) and the metrics file
(MetricsFile) of the unattended run, the program as a separate process
against the service simulator and a real SMTP server. The moment of a run is
set with libfaketime (the program's own clock is the system's), always inside
the test certificates' validity; the metrics file is read with the Prometheus
client's own exposition-format parser.

usage: test_quiet_metrics.py <program> <pelDemoSetup>"""
import datetime
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

from prometheus_client.parser import text_string_to_metric_families

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_unattended as e2e  # noqa: E402

EXIT_OK, EXIT_MAIL_FAILED, EXIT_NO_MAIL, EXIT_INCOMPLETE, EXIT_STOPPED = 0, 4, 5, 7, 8
TICKETS = "/api/ticket/list/open"
OUTSIDE = " - * Outside working time: not sent"
KINDS = ["transport", "timeout", "server_error", "unauthorized", "client_error", "not_json",
         "wrong_answer", "write_refused", "read_refused", "server_reply", "limit_reached",
         "error"]
FAMILIES = {
    "pelvarnelitsm_run_end_timestamp_seconds": [()],
    "pelvarnelitsm_run_duration_seconds": [()],
    "pelvarnelitsm_run_exit_status": [()],
    "pelvarnelitsm_run_tickets_read": [()],
    "pelvarnelitsm_report_tickets": [("list", l) for l in
                                     ("unassigned", "without_update", "more_than_10_exchanges")],
    "pelvarnelitsm_report_receivers": [("field", "to"), ("field", "cc")],
    "pelvarnelitsm_run_failures": [("kind", k) for k in KINDS],
    "pelvarnelitsm_last_report_sent_timestamp_seconds": [()],
}


def next_moment(hour):
    """The next local hour:00 at least ten minutes from now: within the test
    certificates' two days, never before them."""
    moment = datetime.datetime.now().replace(hour=hour, minute=0, second=0, microsecond=0)
    while moment < datetime.datetime.now() + datetime.timedelta(minutes=10):
        moment += datetime.timedelta(days=1)
    return moment


def parse_metrics(path):
    """{name: {labels tuple: value}} as the exposition parser reads the file,
    with the checks every file must pass."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    families = {}
    for family in text_string_to_metric_families(text):
        samples = {}
        for sample in family.samples:
            samples[tuple(sorted(sample.labels.items()))] = sample.value
        families[family.name] = (family.type, family.documentation, samples)
    return text, families


class QuietHoursAndMetrics(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = e2e.Environment()

    @classmethod
    def tearDownClass(cls):
        cls.env.close()

    # ---- set-up of one case

    def fresh_data_folder(self, sections):
        """A new data folder with the demo configuration, plus these keys:
        {section: {key: value}}, added to the section or as a new one."""
        env = self.env
        shutil.rmtree(env.config, ignore_errors=True)
        for name in os.listdir(env.mail):
            os.remove(os.path.join(env.mail, name))
        env.write_config()
        env.sim("/__sim/faults/clear", b"")
        with open(env.ini, encoding="utf-8", newline="") as f:
            text = f.read()
        for section, keys in sections.items():
            lines = "".join("%s=%s\r\n" % item for item in keys.items())
            text, found = re.subn(r"(?im)^\[%s\]\r?\n" % section, lambda m: m.group(0) + lines,
                                  text)
            if not found:
                text += "\r\n[%s]\r\n%s" % (section, lines)
        with open(env.ini, "w", encoding="utf-8", newline="") as f:
            f.write(text)

    def run_at(self, moment, *args, faults=None):
        """The unattended run at moment (None: now); its exit status."""
        if faults:
            self.env.sim("/__sim/faults", json.dumps(faults).encode())
        process = self.start_at(moment, *args)
        status = process.wait(300)
        self.env.sim("/__sim/faults/clear", b"")
        return status

    def start_at(self, moment, *args):
        command = [e2e.PROGRAM, *(args or ("run",))]
        env = dict(self.env.env)
        if moment:
            # The wall clock moves; timers and time-outs keep the real one.
            command = ["faketime", "-f", moment.strftime("@%Y-%m-%d %H:%M:%S")] + command
            env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
            # In a sanitizer build libfaketime is preloaded before the
            # sanitizer's runtime, which then must not refuse to start.
            env["ASAN_OPTIONS"] = ":".join(
                filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def after_send(self):
        lines = e2e.texts(self.env.log_lines())
        self.assertEqual(lines[-1], " - END", lines)
        return lines, lines[lines.index(" - Send email") + 1:]

    def received_after_a_moment(self):
        time.sleep(1)  # a mail on its way would have reached the server by now
        return self.env.received()

    # ---- quiet hours

    def test_outside_working_time_nothing_is_sent_but_everything_is_read(self):
        noon, night = next_moment(12), next_moment(3)
        every_day = "1,2,3,4,5,6,7"
        others = ",".join(str(d) for d in range(1, 8) if d != noon.isoweekday())
        cases = [
            # name, the calendar, the moment
            ("at night", dict(Days=every_day), night),
            ("on a day that is not a working day", dict(Days=others), noon),
            ("on a holiday", dict(Days=every_day, Holidays=noon.strftime("%Y-%m-%d")), noon),
            ("at night with the rules' working time on too",
             dict(Enabled=1, Days=every_day), night),
        ]
        for name, calendar, moment in cases:
            for args in (("run",), ("--dry-run",)):
                with self.subTest(name, args=args):
                    self.fresh_data_folder({"WorkingTime": dict(
                        SendOnlyInWorkingTime=1, Start="08:00", End="18:00", **calendar)})
                    self.assertEqual(self.run_at(moment, *args), EXIT_NO_MAIL)
                    lines, sending = self.after_send()
                    self.assertEqual(sending, [OUTSIDE, " - END"])
                    # The retrieval and the report ran as ever.
                    self.assertTrue(any(l.startswith(" - * Nb tickets: ") for l in lines), lines)
                    self.assertFalse(any(" - ERROR: " in l or " - * WARNING: " in l
                                         for l in lines), lines)
                    self.assertEqual(self.received_after_a_moment(), [])
                    self.assertFalse(any("_dryrun" in n for n in os.listdir(self.env.data)))

    def test_inside_working_time_or_without_the_key_the_report_goes(self):
        noon = next_moment(12)
        cases = [
            ("inside working time", dict(SendOnlyInWorkingTime=1, Days="1,2,3,4,5,6,7")),
            ("the key off, at a moment outside", dict(SendOnlyInWorkingTime=0,
                                                      Days="1,2,3,4,5,6,7", Start="13:00")),
        ]
        for name, calendar in cases:
            with self.subTest(name):
                self.fresh_data_folder({"WorkingTime": calendar})
                self.assertEqual(self.run_at(noon), EXIT_OK)
                _, sending = self.after_send()
                self.assertEqual(sending, [" - END"])
                self.assertEqual(len(self.env.received()), 1)

    # ---- the metrics file

    def check_file(self, path, lines, status, moment=None):
        """The file parses, holds every metric named as the log and the status
        say, and ends about the run's moment (None: now); returns the samples."""
        text, families = parse_metrics(path)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)
        self.assertEqual(sorted(families), sorted(FAMILIES), text)
        for name, labels in FAMILIES.items():
            kind, documentation, samples = families[name]
            self.assertEqual(kind, "gauge", name)
            self.assertTrue(documentation, name)
            self.assertIn("# HELP %s " % name, text)
            self.assertIn("# TYPE %s gauge\n" % name, text)
            self.assertEqual(sorted(samples), sorted((l,) if l else () for l in labels), name)
        value = {name: samples for name, (_, _, samples) in families.items()}

        def one(name, label=None):
            return value[name][(label,) if label else ()]

        self.assertEqual(one("pelvarnelitsm_run_exit_status"), status)
        self.assertAlmostEqual(one("pelvarnelitsm_run_end_timestamp_seconds"),
                               moment.timestamp() if moment else time.time(), delta=120)
        self.assertGreater(one("pelvarnelitsm_run_duration_seconds"), 0)
        self.assertLess(one("pelvarnelitsm_run_duration_seconds"), 300)

        def figure(prefix):
            found = [l for l in lines if l.startswith(prefix)]
            return int(found[0][len(prefix):]) if found else 0

        self.assertEqual(one("pelvarnelitsm_run_tickets_read"), figure(" - * Nb tickets: "))
        for label, prefix in (("unassigned", " - * Unassigned: "),
                              ("without_update", " - * Without update: "),
                              ("more_than_10_exchanges", " - * >10 exchanges: ")):
            self.assertEqual(one("pelvarnelitsm_report_tickets", ("list", label)), figure(prefix))
        self.assertEqual(one("pelvarnelitsm_report_receivers", ("field", "to")),
                         figure(" - * To: "))
        self.assertEqual(one("pelvarnelitsm_report_receivers", ("field", "cc")),
                         figure(" - * Cc: "))
        # Every failure the log names is counted once, under one kind.
        named = [l for l in lines if l.startswith(" - ERROR: ") or
                 (l.startswith(" - * WARNING: ") and not l.startswith(" - * WARNING: stopped"))]
        self.assertEqual(sum(value["pelvarnelitsm_run_failures"].values()), len(named), lines)
        return value

    def test_metrics_of_a_sent_run_then_of_runs_that_did_not_send(self):
        path = os.path.join(self.env.work, "textfile", "pelvarnelitsm.prom")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            os.remove(path)
        self.fresh_data_folder({"Monitoring": dict(MetricsFile=path),
                                "WorkingTime": dict(SendOnlyInWorkingTime=1,
                                                    Days="1,2,3,4,5,6,7")})
        noon = next_moment(12)
        self.assertEqual(self.run_at(noon), EXIT_OK)
        lines, _ = self.after_send()
        sent = self.check_file(path, lines, EXIT_OK, noon)
        last = sent["pelvarnelitsm_last_report_sent_timestamp_seconds"][()]
        self.assertEqual(last, sent["pelvarnelitsm_run_end_timestamp_seconds"][()])
        self.assertGreater(sent["pelvarnelitsm_run_tickets_read"][()], 0)
        self.assertEqual(sum(sent["pelvarnelitsm_run_failures"].values()), 0)
        self.assertEqual(os.listdir(os.path.dirname(path)), ["pelvarnelitsm.prom"])

        # Runs that send nothing keep the time of the last one that did.
        for name, moment, args, status, kind in [
                ("outside working time", next_moment(3), ("run",), EXIT_NO_MAIL, None),
                ("a dry run", next_moment(12), ("--dry-run",), EXIT_OK, None),
                ("the mail server refuses the connection", next_moment(12), ("run",),
                 EXIT_MAIL_FAILED, "transport"),
        ]:
            with self.subTest(name):
                if status == EXIT_MAIL_FAILED:
                    self.set_smtp_port(e2e.Environment.free_port())
                self.assertEqual(self.run_at(moment, *args), status)
                lines, _ = self.after_send()
                value = self.check_file(path, lines, status, moment)
                self.assertEqual(value["pelvarnelitsm_last_report_sent_timestamp_seconds"][()],
                                 last)
                if kind:
                    self.assertGreaterEqual(
                        value["pelvarnelitsm_run_failures"][(("kind", kind),)], 1, lines)

    def set_smtp_port(self, port):
        with open(self.env.ini, encoding="utf-8", newline="") as f:
            text = f.read()
        text = re.sub(r"(?m)^Port=\d+", "Port=%d" % port, text, count=1)
        with open(self.env.ini, "w", encoding="utf-8", newline="") as f:
            f.write(text)

    def test_metrics_of_failed_cut_and_stopped_runs(self):
        path = os.path.join(self.env.work, "failed.prom")
        stall = [dict(path=TICKETS, action="stall", ms=120000)]
        cases = [
            # name, faults, more settings of [VarnelITSM], exit status, kinds counted
            ("pages answered 500", [dict(path=TICKETS, action="status", status=500)], {},
             EXIT_INCOMPLETE, ["server_error"]),
            ("the run's time limit", stall, {"RunTimeLimit": "3"}, EXIT_INCOMPLETE,
             ["limit_reached"]),
            ("the instance not configured", None, {"ClientID": ""}, 3, ["error"]),
        ]
        for name, faults, itsm, status, kinds in cases:
            with self.subTest(name):
                self.fresh_data_folder({"Monitoring": dict(MetricsFile=path)})
                if os.path.exists(path):
                    os.remove(path)  # no time of a report sent by the case before
                if itsm:
                    self.set_itsm(itsm)
                self.assertEqual(self.run_at(None, faults=faults), status)
                value = self.check_file(path, self.after_send_or_all(), status)
                for kind in kinds:
                    self.assertGreaterEqual(
                        value["pelvarnelitsm_run_failures"][(("kind", kind),)], 1)
                self.assertEqual(value["pelvarnelitsm_last_report_sent_timestamp_seconds"][()],
                                 0 if status == 3 else
                                 value["pelvarnelitsm_run_end_timestamp_seconds"][()])

        with self.subTest("stopped by SIGTERM"):
            self.fresh_data_folder({"Monitoring": dict(MetricsFile=path)})
            os.remove(path)
            self.env.sim("/__sim/requests/clear", b"")
            self.env.sim("/__sim/faults", json.dumps(stall).encode())
            process = self.start_at(None)
            self.addCleanup(lambda p=process: p.poll() is None and p.kill())
            deadline = time.monotonic() + 30
            while not any(r["path"] == TICKETS for r in self.env.sim("/__sim/requests")):
                self.assertLess(time.monotonic(), deadline, "no ticket request")
                time.sleep(0.05)
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(30), EXIT_STOPPED)
            self.env.sim("/__sim/faults/clear", b"")
            lines = e2e.texts(self.env.log_lines())
            self.assertEqual(lines[-2:], [" - * WARNING: stopped (SIGTERM)", " - END"])
            value = self.check_file(path, lines, EXIT_STOPPED)
            self.assertEqual(value["pelvarnelitsm_last_report_sent_timestamp_seconds"][()], 0)

    def after_send_or_all(self):
        lines = e2e.texts(self.env.log_lines())
        self.assertEqual(lines[-1], " - END", lines)
        return lines

    def set_itsm(self, keys):
        with open(self.env.ini, encoding="utf-8", newline="") as f:
            text = f.read()
        for key, value in keys.items():
            text, found = re.subn(r"(?m)^%s=.*$" % key, "%s=%s" % (key, value), text)
            if not found:
                text = re.sub(r"(?im)^\[VarnelITSM\]\r?\n",
                              lambda m: m.group(0) + "%s=%s\r\n" % (key, value), text)
        with open(self.env.ini, "w", encoding="utf-8", newline="") as f:
            f.write(text)

    def test_a_metrics_file_that_cannot_be_written_is_a_warning_only(self):
        blocked = os.path.join(self.env.work, "a-folder.prom")
        os.makedirs(blocked, exist_ok=True)
        for name, path in [("in a folder that is not there",
                            os.path.join(self.env.work, "missing", "m.prom")),
                           ("a folder at its place", blocked)]:
            with self.subTest(name):
                self.fresh_data_folder({"Monitoring": dict(MetricsFile=path)})
                self.assertEqual(self.run_at(None), EXIT_OK)
                lines, sending = self.after_send()
                self.assertEqual(sending, [" - * WARNING: metrics file: Unable to write to " +
                                           path, " - END"])
                self.assertEqual(len(self.env.received()), 1)
                with open(os.path.join(self.env.data, "pelVarnelITSM_Tickets.log"),
                          encoding="utf-8", errors="replace") as f:
                    self.assertIn("Unable to write to " + path, f.read())
        self.assertFalse(os.path.exists(os.path.join(self.env.work, "missing")))

    def test_a_run_log_that_cannot_be_written_shows_in_the_metrics(self):
        # A folder at the place of the run log of a run started at a known second.
        path = os.path.join(self.env.work, "log-refused.prom")
        moment = next_moment(12)
        self.fresh_data_folder({"Monitoring": dict(MetricsFile=path)})
        os.makedirs(os.path.join(self.env.data, moment.strftime(
            "pelVarnelITSM_Tickets_%Y%m%d_%H%M%S.log")))
        self.assertEqual(self.run_at(moment), 6)
        _, families = parse_metrics(path)
        samples = {name: values for name, (_, _, values) in families.items()}
        self.assertEqual(samples["pelvarnelitsm_run_exit_status"][()], 6)
        self.assertEqual(len(self.env.received()), 1)
        self.assertEqual(samples["pelvarnelitsm_last_report_sent_timestamp_seconds"][()],
                         samples["pelvarnelitsm_run_end_timestamp_seconds"][()])

    def test_a_relative_path_is_in_the_data_folder(self):
        self.fresh_data_folder({"Monitoring": dict(MetricsFile="metrics.prom")})
        self.assertEqual(self.run_at(None), EXIT_OK)
        lines, _ = self.after_send()
        self.check_file(os.path.join(self.env.data, "metrics.prom"), lines, EXIT_OK)


if __name__ == "__main__":
    e2e.PROGRAM, e2e.SETUP = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])

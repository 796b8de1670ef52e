#!/usr/bin/python3
"""Runs the program against the embedded demo service.

Starts the service simulator with a generated instance and a local SMTP sink,
writes a demo configuration into a temporary XDG_CONFIG_HOME, then
- with a display: opens the program so that the commands can be pressed;
- without one: runs the unattended run and prints the run log and where the
  received report was saved.
Everything it started is stopped when it ends.

usage: ./run demo [--keep] [--dry-run]
       (scripts/demo.py <program> <pelDemoSetup> [--keep] [--dry-run])
"""
import argparse
import glob
import http.client
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIMULATOR = os.path.join(ROOT, "tools", "varnel-sim", "varnel_sim.py")
SMTP_SINK = os.path.join(ROOT, "tools", "smtp-sink", "smtpsink.py")
sys.path.insert(0, os.path.join(ROOT, "tools"))
from testcerts import make_certificates  # noqa: E402
CLIENT_ID, CLIENT_SECRET = "demo-client", "demo-secret"
USERNAME, PASSWORD = "supervisor", "demo-password"


def start_simulator(folder, cert, key):
    ready = os.path.join(folder, "sim.port")
    process = subprocess.Popen(
        ["/usr/bin/python3", SIMULATOR, "--cert", cert, "--key", key, "--host", "127.0.0.1",
         "--port", "0", "--ready-file", ready, "--parent-pid", str(os.getpid()),
         "--generate", "organizations=4,tickets=60,seed=7"],
        stdout=subprocess.DEVNULL)
    deadline = time.time() + 30
    while not os.path.exists(ready):
        if process.poll() is not None or time.time() > deadline:
            raise SystemExit("demo: the service simulator did not start")
        time.sleep(0.05)
    with open(ready) as f:
        return process, int(f.read().strip())


class Api:
    """Just enough of the service's API to choose what the demo follows."""

    def __init__(self, port, ca):
        self.context = ssl.create_default_context(cafile=ca)
        self.port = port
        form = urllib.parse.urlencode({"grant_type": "password", "client_id": CLIENT_ID,
                                       "client_secret": CLIENT_SECRET, "username": USERNAME,
                                       "password": PASSWORD, "scope": "public-api"})
        self.token = self.call("POST", "/oauth/token", form,
                               "application/x-www-form-urlencoded")["access_token"]

    def call(self, method, path, body=None, content_type="application/json"):
        connection = http.client.HTTPSConnection("localhost", self.port, context=self.context)
        headers = {"Content-Type": content_type}
        if getattr(self, "token", None):
            headers["Authorization"] = "Bearer " + self.token
        connection.request(method, path, body=body, headers=headers)
        answer = connection.getresponse()
        data = answer.read()
        connection.close()
        return json.loads(data)


def choose_selection(api):
    organizations = [o for o in api.call("GET", "/api/organization/list")
                     if o.get("ticketingModuleEnabled")][:3]
    followed = {o["id"] for o in organizations}
    teams = []
    for team in api.call("POST", "/api/teams"):
        detail = api.call("GET", "/api/teams/%d" % team["id"])
        if any(o.get("id") in followed for o in detail.get("organizations") or []):
            teams.append(team)
    return organizations, teams[:4]


def start_smtp_sink(folder):
    """The project's SMTP test server on 127.0.0.1: saves every message it receives."""
    process = subprocess.Popen(
        ["/usr/bin/python3", SMTP_SINK, "--folder", folder, "--tls", "plain", "--auth", "off",
         "--max-seconds", "86400"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("PORT "):
        raise SystemExit("demo: the SMTP sink did not start")
    return process, int(line.split()[1])


def parse_arguments():
    parser = argparse.ArgumentParser(
        prog="./run demo", description=__doc__.split("\n\nusage:")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program", help=argparse.SUPPRESS)
    parser.add_argument("setup", help=argparse.SUPPRESS)
    parser.add_argument("--keep", action="store_true",
                        help="keep the temporary folder (configuration, data folder, certificates)")
    parser.add_argument("--dry-run", action="store_true",
                        help="run the program with --dry-run (display or not) and print the report "
                             "and receivers it wrote instead of sending")
    # "./run demo --help" is answered before anything is built.
    if "-h" in sys.argv[1:] or "--help" in sys.argv[1:]:
        parser.print_help()
        raise SystemExit(0)
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    program, setup = os.path.abspath(arguments.program), os.path.abspath(arguments.setup)
    keep = arguments.keep
    work = tempfile.mkdtemp(prefix="pelvarnelitsm-demo-")
    mail_folder = os.path.join(work, "mail")
    os.makedirs(mail_folder)
    simulator = smtp = None
    try:
        ca, cert, key = make_certificates(work, "pelVarnelITSM demo CA")
        simulator, port = start_simulator(work, cert, key)
        organizations, teams = choose_selection(Api(port, ca))
        smtp, smtp_port = start_smtp_sink(mail_folder)

        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), SSL_CERT_FILE=ca,
                   XDG_RUNTIME_DIR=runtime)
        data_folder = os.path.join(env["XDG_CONFIG_HOME"], "Pellor", "pelVarnelITSM")
        os.makedirs(data_folder, mode=0o700, exist_ok=True)
        ini = os.path.join(data_folder, "pelVarnelITSM_Tickets.ini")
        lines = ["saas=0", "instance=localhost:%d" % port, "client_id=" + CLIENT_ID,
                 "client_secret=" + CLIENT_SECRET, "username=" + USERNAME, "password=" + PASSWORD,
                 "smtp_server=127.0.0.1", "smtp_port=%d" % smtp_port, "smtp_ssl=0",
                 "smtp_to=supervisor@demo.example", "smtp_cc=service-desk@demo.example",
                 "smtp_from=pelvarnelitsm@demo.example"]
        lines += ["organization=%d|%s" % (o["id"], o["name"]) for o in organizations]
        lines += ["team=%d|%s" % (t["id"], t["name"]) for t in teams]
        subprocess.run([setup, ini], input="\n".join(lines) + "\n", text=True, env=env, check=True)
        print("demo: service simulator on https://localhost:%d, SMTP sink on 127.0.0.1:%d"
              % (port, smtp_port))
        print("demo: following %s" % ", ".join(o["name"] for o in organizations))

        if arguments.dry_run:
            print("demo: dry run")
            status = subprocess.run([program, "--dry-run"], env=env, stdout=subprocess.PIPE,
                                    text=True).returncode
            for name in ("dryrun.to", "dryrun.cc", "dryrun.html"):
                path = os.path.join(data_folder, "pelVarnelITSM_Tickets_" + name)
                if not os.path.exists(path):
                    continue
                print("demo: %s" % path)
                # The report is UTF-16LE with CR LF, as the interactive run writes it.
                encoding = "utf-16" if name.endswith(".html") else "utf-8"
                with open(path, encoding=encoding) as f:
                    text = f.read().replace("\r\n", "\n")
                sys.stdout.write(text[:2000] + ("\n[...]\n" if len(text) > 2000 else ""))
            print("demo: program exit status %d" % status)
        elif os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"):
            print("demo: opening the program; press its commands, close it to end the demo")
            status = subprocess.run([program], env=env).returncode
        else:
            print("demo: no display, running unattended")
            status = subprocess.run([program, "run"], env=env).returncode
            for log in sorted(glob.glob(os.path.join(data_folder, "pelVarnelITSM_Tickets_*.log"))):
                print("demo: run log %s" % log)
                with open(log, encoding="utf-8") as f:
                    sys.stdout.write(f.read().replace("\r\n", "\n"))
            print("demo: program exit status %d" % status)
        mails = sorted(glob.glob(os.path.join(mail_folder, "*.eml")))
        # Kept after the demo's temporary folder is removed, in a folder of
        # this run's own (owner only), so that no other run or user replaces it.
        saved_folder = tempfile.mkdtemp(prefix="pelvarnelitsm-demo-mail-") if mails else None
        for number, mail in enumerate(mails, 1):
            saved = os.path.join(saved_folder, "report-%d.eml" % number)
            shutil.copyfile(mail, saved)
            print("demo: report mail received and saved as %s" % saved)
        if not mails:
            print("demo: no mail was received")
        if keep:
            print("demo: files kept in %s" % work)
        return status
    finally:
        if smtp:
            smtp.stdin.close()  # the sink ends when its input closes
            smtp.stdout.close()
        for process in (smtp, simulator):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        if not keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

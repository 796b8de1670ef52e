#!/usr/bin/python3
"""End to end: the digests of an unattended run, the program started as a
scheduler starts it, against the service simulator and a real SMTP server.
The setting is written into the configuration file as a user would.

usage: test_digests.py <program> <pelDemoSetup>"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_unattended  # noqa: E402
from test_unattended import Environment, texts  # noqa: E402

SUBJECT = "Varnel ITSM tickets follow-up"


def rows(html):
    """The ticket rows of a report's tables, in order: (list, ticket, user
    cell), the list told by the row's annotations."""
    found = []
    for chunk in html.split("<tr>")[1:]:
        ticket = re.search(r'/operators/tickets/all/(\d+)"', chunk)
        if not ticket:
            continue
        cells = re.findall(r"<td[^>]*>(.*?)</td>", chunk, re.S)
        if "&nbsp;hours)" in chunk:
            found.append(("U", ticket.group(1), None))
        else:
            kind = {1: "W", 2: "G"}[chunk.count("&nbsp;days)")]
            found.append((kind, ticket.group(1), cells[4]))
    return found


def with_setting(ini, line):
    with open(ini, encoding="utf-8") as f:
        text = f.read()
    changed = re.sub(r"^\[SMTP\](\r?\n)", lambda m: m.group(0) + line + m.group(1), text, 1,
                     re.M)
    assert changed != text
    with open(ini, "w", encoding="utf-8", newline="") as f:
        f.write(changed)


class Digests(unittest.TestCase):
    def setUp(self):
        self.environment = None

    def tearDown(self):
        if self.environment:
            self.environment.close()

    def test_each_person_gets_only_their_tickets(self):
        env = self.environment = Environment()
        env.write_config()
        with_setting(env.ini, "DigestPerReceiver=1")
        self.assertEqual(env.run("run"), 0)
        mails = env.received()
        self.assertGreater(len(mails), 2)
        report = mails[0]
        self.assertEqual(report["Subject"], SUBJECT)
        report_rows = rows(report.get_body(preferencelist=("html",)).get_content())
        listed = set((kind, ticket) for kind, ticket, _ in report_rows)

        assigned_seen = {}
        for mail in mails[1:]:
            to = str(mail["To"])
            self.assertNotIn(",", to)
            self.assertIsNone(mail["Cc"])
            html = mail.get_body(preferencelist=("html",)).get_content()
            digest = rows(html)
            self.assertTrue(digest, to)
            # Only tickets of the report, each once in its list.
            self.assertLessEqual(set((k, t) for k, t, _ in digest), listed, to)
            self.assertEqual(len(set((k, t) for k, t, _ in digest)), len(digest), to)
            # The tickets assigned to someone are one person's.
            users = set(user for kind, _, user in digest if kind != "U")
            self.assertLessEqual(len(users), 1, (to, users))
            for kind, ticket, user in digest:
                if kind != "U":
                    self.assertNotIn((kind, ticket), assigned_seen, "in two digests")
                    assigned_seen[(kind, ticket)] = to
            count = len(set(ticket for _, ticket, _ in digest))
            self.assertEqual(mail["Subject"], "%s: your %d ticket%s" %
                             (SUBJECT, count, "" if count == 1 else "s"))
            self.assertIn("<h1>Varnel ITSM tickets follow-up</h1>", html)
        lines = texts(env.log_lines())
        send = lines.index(" - Send email")
        self.assertEqual(lines[send:], [" - Send email",
                                        " - * Digests: %d sent" % (len(mails) - 1), " - END"])


if __name__ == "__main__":
    test_unattended.PROGRAM = os.path.abspath(sys.argv[1])
    test_unattended.SETUP = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])

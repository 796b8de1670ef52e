#!/usr/bin/python3
"""End to end: ticket texts of megabytes in an unattended run. The grid shows
them cut, so the run ends as fast as with short texts; the report mail keeps
them whole.

usage: test_long_texts.py <program> <pelDemoSetup>"""
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_unattended  # noqa: E402

MB4 = 4 << 20


def repeated(piece, size=MB4):
    """piece repeated to size bytes of UTF-8 and more."""
    return piece * (size // len(piece.encode()) + 1)


class LongTexts(unittest.TestCase):
    def test_texts_of_megabytes_do_not_stall_the_run_and_reach_the_report_whole(self):
        env = test_unattended.Environment()
        try:
            env.write_config()
            scenario = env.sim("/__sim/scenario")
            tickets = scenario["tickets"]["101"]
            # The second ticket is unassigned for hours: the report lists it.
            whole = "W" * MB4 + "-end of the title"
            tickets[1]["title"] = whole
            # Multi-byte characters and many lines, in a column that only the
            # grid shows (a report that big would exceed the mail server's
            # size limit).
            texts = [repeated("\u00e9\u5b57\U0001f5a8"), repeated("A line of the type\n"),
                     repeated("Ligne \u00e9\r\n")]
            for index, text in enumerate(texts):
                tickets[6 + index]["type"] = text
            env.sim("/__sim/scenario", json.dumps(scenario).encode())

            start = time.monotonic()
            status = env.run("run", timeout=600)
            seconds = time.monotonic() - start
            self.assertEqual(status, 0, test_unattended.texts(env.log_lines())[-4:])
            # Painting or measuring the whole texts took half a minute and more.
            self.assertLess(seconds, 20, "the run took %.1f s" % seconds)
            lines = test_unattended.texts(env.log_lines())
            self.assertEqual(lines[-1], " - END")
            mails = env.received()
            self.assertEqual(len(mails), 1)
            html = mails[0].get_body(preferencelist=("html",)).get_content()
            self.assertIn(whole, html)
        finally:
            env.close()


if __name__ == "__main__":
    test_unattended.PROGRAM = os.path.abspath(sys.argv[1])
    test_unattended.SETUP = os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    unittest.main()

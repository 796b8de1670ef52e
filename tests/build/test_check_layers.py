#!/usr/bin/env python3
"""tools/check-layers: passes on the tree as it is, fails with the offending
line on each kind of wrong include planted in a copy of the table."""
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / 'tools' / 'check-layers'


def run_check(src):
    return subprocess.run([sys.executable, str(CHECK), '--root', str(src)],
                          capture_output=True, text=True, timeout=60)


class CheckLayers(unittest.TestCase):
    def test_tree_as_it_is_passes(self):
        result = run_check(ROOT / 'src')
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def plant(self, files, table=None):
        """A tree with the real table (or pTable) and the given files."""
        folder = tempfile.mkdtemp(prefix='layers-')
        self.addCleanup(shutil.rmtree, folder)
        src = pathlib.Path(folder)
        if table is None:
            shutil.copy(ROOT / 'src' / 'layers.txt', src / 'layers.txt')
        else:
            (src / 'layers.txt').write_text(table, encoding='utf-8')
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text, encoding='utf-8')
        return run_check(src)

    def test_planted_includes_fail_with_their_line(self):
        cases = [
            # (file, its text, what the report must hold)
            ('config/settings.h', '#pragma once\n\n#include "rest/restclient.h"\n',
             'config/settings.h:3: #include "rest/restclient.h" (config may not include rest)'),
            ('common/trace.cpp', '#include "common/trace.h"\n  #  include "records/failures.h"\n',
             'common/trace.cpp:2:'),
            ('net/curl.c', '#include "report/mailer.h"\n', 'net/curl.c:1:'),
            ('dialogs/x.cpp', '#include <QWidget>\n#include "appcore/commands.h"\n',
             'dialogs/x.cpp:2: #include "appcore/commands.h" (dialogs may not include appcore)'),
            ('followup/grid.h', '#include <QHeaderView>\n', 'followup/grid.h:1: #include <QHeaderView> (followup is widget-free)'),
            ('report/mail.cpp', '#include <QtWidgets/QMessageBox>\n', 'report/mail.cpp:1:'),
            ('newfolder/a.cpp', '#include "common/trace.h"\n', 'folder "newfolder" has no row'),
        ]
        for name, text, expected in cases:
            with self.subTest(name=name):
                result = self.plant({name: text, 'common/ok.h': '#include "common/other.h"\n'})
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(expected, result.stdout)
                self.assertNotIn('common/ok.h', result.stdout)

    def test_allowed_includes_pass(self):
        result = self.plant({
            'app/main.cpp': '#include <QApplication>\n#include "appcore/commands.h"\n#include "dialogs/x.h"\n',
            'rest/client.cpp': '#include "net/curlsession.h"\n#include "records/failures.h"\n#include <vector>\n',
            'report/mailer.cpp': '#include "buildconfig.h"\n#include "followup/colors.h"\n',
        })
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_row_may_name_only_rows_above_it(self):
        result = self.plant({}, table='common:\nrest: common config\nconfig: common\n')
        self.assertNotEqual(result.returncode, 0)
        self.assertIn('rest names config', result.stdout + result.stderr)


if __name__ == '__main__':
    unittest.main()

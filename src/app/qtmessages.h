// Qt's own messages (a platform plugin's warnings, QStandardPaths' notes)
// during an unattended run: a scheduler mails whatever reaches standard
// error, so they go to the trace instead, as warnings of the run.
#pragma once

// Installed first thing in main, before the application object, with the
// command line as it was given. Any non-empty argument means an unattended
// run; otherwise Qt's messages keep their usual way to standard error.
void InstallQtMessageHandler(int argc, char* argv[]);

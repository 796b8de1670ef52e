// Qt's own messages (a platform plugin's warnings, QStandardPaths' notes)
// during an unattended run: a scheduler mails whatever reaches standard
// error, so they go to the trace instead, as warnings of the run.
#pragma once

// Installed in main before the application object. Only an unattended run
// sends them to the trace; otherwise Qt's messages keep their usual way to
// standard error.
void InstallQtMessageHandler(bool pUnattended);

// The run log: one line per step of a run, saved at its end to a file of its
// own in the data folder.
#pragma once

#include <string>

#include "common/commontypes.h"

class TRunLog {
public:
    // Appends a line: the regional date and time of now, then pText.
    void AddLogLine(const std::string& pText);
    // Writes FslLog to a new file FLogFile: UTF-8 without byte-order mark, CR
    // LF after every line, complete before its name appears. A name already
    // taken (another run in the same second) gets "_2", "_3", … before ".log",
    // and FLogFile says the name used. When refused, the lines and the reason
    // go to standard error and EFileWriteError ("Unable to write to <path>")
    // is thrown.
    void SaveRunLog();
    // The data folder belongs to someone else: a refused save says so.
    void SetFolderRefused(bool pRefused) { FFolderRefused = pRefused; }

    TStringList FslLog;
    std::string FLogFile;

private:
    bool FFolderRefused = false;
};

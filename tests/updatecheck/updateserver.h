// The local HTTPS server of the update tests (https_server.py beside this
// file, run by Debian's Python): it serves the files of a temporary folder
// on 127.0.0.1 with a certificate of a test CA made when it starts.
#pragma once

#include <QProcess>
#include <string>

#include "support/tempdir.h"

class TUpdateServer {
public:
    // Starts the server; a failure to start fails the calling test.
    TUpdateServer();
    ~TUpdateServer();
    TUpdateServer(const TUpdateServer&) = delete;
    TUpdateServer& operator=(const TUpdateServer&) = delete;

    bool Started() const { return FPort != 0; }
    // "https://127.0.0.1:<port>/" + pPath.
    std::string Url(const std::string& pPath = "") const;
    // The same files over plain HTTP.
    std::string PlainHttpUrl(const std::string& pPath = "") const;
    // An address on a port where nothing listens.
    std::string ClosedUrl(const std::string& pPath = "") const;
    const std::string& CaFile() const { return FCaFile; }
    // Puts a file in the served folder.
    void Serve(const std::string& pName, const std::string& pBytes) const;
    void Remove(const std::string& pName) const;

private:
    TTempDir FRoot;
    TTempDir FWork;
    QProcess FProcess;
    int FPort = 0;
    int FClosedPort = 0;
    int FHttpPort = 0;
    std::string FCaFile;
};

// Sets an environment variable for the lifetime of the object, then puts
// back what was there.
class TScopedEnv {
public:
    TScopedEnv(const char* pName, const std::string& pValue);
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

/*
 * Runs the Python HTTPS server as a child process and swaps environment variables for a limited
 * time. The constructor starts the script on two temporary folders and waits for one line on its
 * standard output, which gives the ports and the CA file that the address methods then use. Serve
 * and Remove change the served folder directly, so files can come and go while the server runs.
 */
#include "updateserver.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#ifndef PEL_UPDATE_TEST_DIR
#error "PEL_UPDATE_TEST_DIR names the folder of https_server.py"
#endif

TUpdateServer::TUpdateServer()
{
    // Errors of the script go to the test's own error output, leaving standard output to the line
    // read below.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(PEL_UPDATE_TEST_DIR "/https_server.py"),
                    QStringLiteral("--root"), QString::fromStdString(FRoot.Path()),
                    QStringLiteral("--work"), QString::fromStdString(FWork.Path())});
    if (!FProcess.waitForStarted()) {
        ADD_FAILURE() << "cannot start /usr/bin/python3";
        return;
    }
    // Key generation takes a moment; the line comes once the port is open.
    for (int i = 0; i < 6 && !FProcess.canReadLine() && FProcess.state() == QProcess::Running; ++i)
        FProcess.waitForReadyRead(20000);
    // Five fields are expected, in the form "READY 40001 /tmp/w/ca.pem 40002 40003". A space in
    // the CA path would make six and count as a failed start.
    const QStringList lParts = QString::fromUtf8(FProcess.readLine()).trimmed().split(u' ');
    if (lParts.size() != 5 || lParts[0] != QLatin1String("READY")) {
        ADD_FAILURE() << "the test server did not start: " << lParts.join(u' ').toStdString();
        return;
    }
    // Set only after the line has passed the check, so Started() stays false after either early
    // return.
    FPort = lParts[1].toInt();
    FCaFile = lParts[2].toStdString();
    FClosedPort = lParts[3].toInt();
    FHttpPort = lParts[4].toInt();
}

TUpdateServer::~TUpdateServer()
{
    // Closing its input is the server's signal to stop.
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(10000)) {
        FProcess.kill();
        FProcess.waitForFinished();
    }
}

std::string TUpdateServer::Url(const std::string& pPath) const
{
    return "https://127.0.0.1:" + std::to_string(FPort) + "/" + pPath;
}

std::string TUpdateServer::PlainHttpUrl(const std::string& pPath) const
{
    return "http://127.0.0.1:" + std::to_string(FHttpPort) + "/" + pPath;
}

std::string TUpdateServer::ClosedUrl(const std::string& pPath) const
{
    return "https://127.0.0.1:" + std::to_string(FClosedPort) + "/" + pPath;
}

void TUpdateServer::Serve(const std::string& pName, const std::string& pBytes) const
{
    WriteFileBytes(FRoot.File(pName), pBytes);
}

void TUpdateServer::Remove(const std::string& pName) const
{
    QFile::remove(QString::fromStdString(FRoot.File(pName)));
}

// The old value is taken in the initialiser list, before the body overwrites it. FHad tells an
// unset variable from an empty one, which qgetenv alone does not.
TScopedEnv::TScopedEnv(const char* pName, const std::string& pValue)
    : FName(pName)
    , FHad(qEnvironmentVariableIsSet(pName))
    , FOld(qgetenv(pName))
{
    qputenv(FName, QByteArray::fromStdString(pValue));
}

TScopedEnv::~TScopedEnv()
{
    if (FHad)
        qputenv(FName, FOld);
    else
        qunsetenv(FName);
}

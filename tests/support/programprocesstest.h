// Real processes of the built program (PEL_PROGRAM_FILE, set by the test
// target), each test with a home, configuration and runtime folder of its own
// in a temporary folder; whatever still runs at the end is killed.
#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "support/tempdir.h"

class TProgramProcessTest : public ::testing::Test {
protected:
    static constexpr int cWaitMs = 60000; // generous: a loaded machine must not fail the test

    void SetUp() override
    {
        for (const char* lFolder : {"home", "config", "run"})
            ASSERT_TRUE(QDir().mkpath(Temp(lFolder)));
        ::chmod(FTemp.File("run").c_str(), 0700);
        FEnvironment = QProcessEnvironment::systemEnvironment();
        FEnvironment.insert(QStringLiteral("HOME"), Temp("home"));
        FEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), Temp("config"));
        FEnvironment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Temp("run"));
        FEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        FEnvironment.remove(QStringLiteral("PEL_TRACE_STDERR"));
    }

    void TearDown() override
    {
        for (auto& lProcess : FProcesses)
            if (lProcess->state() != QProcess::NotRunning) {
                lProcess->kill();
                lProcess->waitForFinished(cWaitMs);
            }
    }

    QString Temp(const char* pName) const { return QString::fromStdString(FTemp.File(pName)); }
    QString DataFolder() const { return Temp("config") + QStringLiteral("/Pellor/pelVarnelITSM"); }
    QString TraceLog() const { return DataFolder() + QStringLiteral("/pelVarnelITSM_Tickets.log"); }
    QByteArray TraceLogText() const
    {
        QFile lFile(TraceLog());
        return lFile.open(QIODevice::ReadOnly) ? lFile.readAll() : QByteArray();
    }

    // A configuration whose service and mail server are closed loopback ports:
    // an unattended run then reaches nothing beyond this machine.
    void WriteLoopbackConfiguration() const
    {
        ASSERT_TRUE(QDir().mkpath(DataFolder()));
        WriteFileBytes((DataFolder() + QStringLiteral("/pelVarnelITSM_Tickets.ini")).toStdString(),
                       "[VarnelITSM]\r\nSaaS=0\r\nInstance=127.0.0.1:1\r\n"
                       "[SMTP]\r\nServer=127.0.0.1\r\nPort=1\r\nUseSSL=0\r\n");
    }

    QProcess& Start(const QStringList& pArguments) { return Start(pArguments, FEnvironment); }
    QProcess& Start(const QStringList& pArguments, const QProcessEnvironment& pEnvironment)
    {
        FProcesses.push_back(std::make_unique<QProcess>());
        QProcess& lProcess = *FProcesses.back();
        lProcess.setProcessEnvironment(pEnvironment);
        lProcess.setProgram(QStringLiteral(PEL_PROGRAM_FILE));
        lProcess.setArguments(pArguments);
        lProcess.start();
        EXPECT_TRUE(lProcess.waitForStarted(cWaitMs));
        return lProcess;
    }

    // Waits until pCondition holds or pProcess has ended (then false).
    static bool WaitUntil(QProcess& pProcess, const std::function<bool()>& pCondition)
    {
        QDeadlineTimer lDeadline(cWaitMs);
        while (!pCondition()) {
            if (pProcess.state() == QProcess::NotRunning || lDeadline.hasExpired())
                return false;
            pProcess.waitForFinished(20);
        }
        return true;
    }

    TTempDir FTemp;
    QProcessEnvironment FEnvironment;
    std::vector<std::unique_ptr<QProcess>> FProcesses;
};

// The single-instance rule with real copies of the built program, each in a
// temporary data folder and runtime folder of its own.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

#include "support/programprocesstest.h"

namespace {

using TSnapshot = std::map<QString, QByteArray>;

class SingleInstanceTest : public TProgramProcessTest {
protected:
    // Waits until the copy has shown its window (its trace says so).
    bool WaitShown(QProcess& pProcess)
    {
        return WaitUntil(pProcess,
                         [this] { return TraceLogText().contains("Exiting TfrmMain.FormShow"); });
    }

    TSnapshot Snapshot() const
    {
        TSnapshot lFiles;
        QDirIterator lIt(QString::fromStdString(FTemp.Path()),
                         QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (lIt.hasNext()) {
            const QString lPath = lIt.next();
            if (lPath.startsWith(QString::fromStdString(FTemp.File("run"))))
                continue; // the lock and the socket
            QFile lFile(lPath);
            lFiles[lPath] = lFile.open(QIODevice::ReadOnly) ? lFile.readAll() : QByteArray("?");
        }
        return lFiles;
    }

    // No new file; every file as it was, but the first copy's trace log,
    // which only gained the lines of its coming to the front.
    void ExpectOnlyBroughtToFront(const TSnapshot& pBefore) const
    {
        const TSnapshot lAfter = Snapshot();
        ASSERT_EQ(lAfter.size(), pBefore.size());
        for (const auto& [lPath, lContent] : pBefore) {
            ASSERT_TRUE(lAfter.count(lPath)) << lPath.toStdString();
            if (lPath != TraceLog()) {
                EXPECT_EQ(lAfter.at(lPath), lContent) << lPath.toStdString();
                continue;
            }
            const QByteArray lNow = lAfter.at(lPath);
            ASSERT_TRUE(lNow.startsWith(lContent));
            for (const QByteArray& lLine : lNow.mid(lContent.size()).split('\n')) {
                if (!lLine.isEmpty()) {
                    EXPECT_TRUE(lLine.contains("TfrmMain.BringToFront")) << lLine.toStdString();
                }
            }
        }
        EXPECT_EQ(TraceLogText().count("Entering TfrmMain.FormCreate"), 1);
    }
};

} // namespace

// A second start, with or without an argument, shows the first copy and
// ends at once with status 0, writing nothing.
TEST_F(SingleInstanceTest, SecondCopyShowsTheFirstAndEndsWithoutATrace)
{
    const QStringList cSecondArguments[] = {{}, {QStringLiteral("auto")}};
    QProcess& lFirst = Start({});
    ASSERT_TRUE(WaitShown(lFirst)) << lFirst.readAllStandardError().toStdString();

    int lActivations = 0;
    for (const QStringList& lArguments : cSecondArguments) {
        const TSnapshot lBefore = Snapshot();
        QProcess& lSecond = Start(lArguments);
        ASSERT_TRUE(lSecond.waitForFinished(cWaitMs));
        EXPECT_EQ(lSecond.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(lSecond.exitCode(), 0);

        // The first copy was asked to come to the front.
        ++lActivations;
        ASSERT_TRUE(WaitUntil(lFirst, [&] {
            return TraceLogText().count("Exiting TfrmMain.BringToFront") == lActivations;
        }));

        ExpectOnlyBroughtToFront(lBefore);
    }

    // A stop request closes the first copy the ordinary way.
    lFirst.terminate();
    ASSERT_TRUE(lFirst.waitForFinished(cWaitMs));
    EXPECT_EQ(lFirst.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lFirst.exitCode(), 0);
    EXPECT_TRUE(TraceLogText().trimmed().endsWith("Exiting TfrmMain.FormDestroy"));
}

// A start from a scheduler sets no XDG_RUNTIME_DIR, a desktop session does:
// whichever runs first, the other one is the second copy.
TEST_F(SingleInstanceTest, CopiesWithAndWithoutARuntimeFolderAreTheSameProgram)
{
    QProcessEnvironment lWithout = FEnvironment;
    lWithout.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    struct tyOrder {
        const char* Name;
        QProcessEnvironment First, Second;
    };
    const tyOrder cOrders[] = {{"desktop first", FEnvironment, lWithout},
                               {"scheduler first", lWithout, FEnvironment}};
    for (const auto& lOrder : cOrders) {
        SCOPED_TRACE(lOrder.Name);
        QFile::remove(TraceLog());
        QProcess& lFirst = Start({}, lOrder.First);
        ASSERT_TRUE(WaitShown(lFirst)) << lFirst.readAllStandardError().toStdString();

        const TSnapshot lBefore = Snapshot();
        QProcess& lSecond = Start({QStringLiteral("auto")}, lOrder.Second);
        ASSERT_TRUE(lSecond.waitForFinished(cWaitMs));
        EXPECT_EQ(lSecond.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(lSecond.exitCode(), 0);
        ASSERT_TRUE(WaitUntil(lFirst, [&] {
            return TraceLogText().contains("Exiting TfrmMain.BringToFront");
        })) << "the first copy was not asked to come to the front";
        ExpectOnlyBroughtToFront(lBefore);

        lFirst.terminate();
        ASSERT_TRUE(lFirst.waitForFinished(cWaitMs));
        EXPECT_EQ(lFirst.exitCode(), 0);
    }
}

// What Qt itself says during an unattended run (no runtime folder set, a
// platform without window hints) would reach the scheduler's mail: it is in
// the trace instead, after the main window's creation began it.
TEST_F(SingleInstanceTest, UnattendedRunKeepsQtsOwnMessagesOffStandardError)
{
    FEnvironment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    WriteLoopbackConfiguration();
    QProcess& lRun = Start({QStringLiteral("auto")});
    ASSERT_TRUE(lRun.waitForFinished(cWaitMs));
    const QByteArray lErrors = lRun.readAllStandardError();
    EXPECT_FALSE(lErrors.contains("XDG_RUNTIME_DIR")) << lErrors.toStdString();
    EXPECT_FALSE(lErrors.contains("propagateSizeHints")) << lErrors.toStdString();
    const QByteArray lTrace = TraceLogText();
    EXPECT_TRUE(lTrace.contains("WARN  Qt: QStandardPaths: XDG_RUNTIME_DIR not set"))
        << lTrace.toStdString();
    ASSERT_NE(lTrace.indexOf("Exiting TfrmMain.FormCreate"), -1) << lTrace.toStdString();
    EXPECT_LT(lTrace.indexOf("Exiting TfrmMain.FormCreate"), lTrace.indexOf("Qt: "));

    // An interactive start leaves Qt's messages where they always go.
    QFile::remove(TraceLog());
    QProcess& lInteractive = Start({});
    ASSERT_TRUE(WaitShown(lInteractive));
    lInteractive.terminate();
    ASSERT_TRUE(lInteractive.waitForFinished(cWaitMs));
    EXPECT_TRUE(lInteractive.readAllStandardError().contains("XDG_RUNTIME_DIR"));
    EXPECT_FALSE(TraceLogText().contains("Qt: "));
}

// A copy that ended, normally or by a crash, does not block the next start.
TEST_F(SingleInstanceTest, EndedOrCrashedCopyDoesNotBlockTheNext)
{
    QProcess& lFirst = Start({});
    ASSERT_TRUE(WaitShown(lFirst));
    lFirst.kill(); // no clean-up: the lock stays behind
    ASSERT_TRUE(lFirst.waitForFinished(cWaitMs));
    ASSERT_FALSE(QDir(DataFolder()).entryList({QStringLiteral("*.lock")}).isEmpty());

    QFile::remove(TraceLog());
    QProcess& lNext = Start({});
    ASSERT_TRUE(WaitShown(lNext)) << "the crashed copy's lock blocked the next start";
    lNext.terminate();
    ASSERT_TRUE(lNext.waitForFinished(cWaitMs));
    EXPECT_EQ(lNext.exitCode(), 0);

    QFile::remove(TraceLog());
    QProcess& lThird = Start({});
    ASSERT_TRUE(WaitShown(lThird)) << "a copy that ended normally blocked the next start";
    lThird.terminate();
    ASSERT_TRUE(lThird.waitForFinished(cWaitMs));
}

// Different program files are different programs.
TEST_F(SingleInstanceTest, AnotherProgramFileRunsBesideTheFirst)
{
    QProcess& lFirst = Start({});
    ASSERT_TRUE(WaitShown(lFirst));
    const QString lCopy = QString::fromStdString(FTemp.File("otherTool"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PEL_PROGRAM_FILE), lCopy));
    QFile::setPermissions(lCopy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    FProcesses.push_back(std::make_unique<QProcess>());
    QProcess& lOther = *FProcesses.back();
    lOther.setProcessEnvironment(FEnvironment);
    lOther.start(lCopy, {});
    ASSERT_TRUE(lOther.waitForStarted(cWaitMs));
    const QString lOtherTrace = DataFolder() + QStringLiteral("/otherTool.log");
    ASSERT_TRUE(WaitUntil(lOther, [&] {
        QFile lFile(lOtherTrace);
        return lFile.open(QIODevice::ReadOnly) &&
               lFile.readAll().contains("Exiting TfrmMain.FormShow");
    }));
    EXPECT_EQ(lOther.state(), QProcess::Running);
    lOther.terminate();
    lFirst.terminate();
    ASSERT_TRUE(lOther.waitForFinished(cWaitMs));
    ASSERT_TRUE(lFirst.waitForFinished(cWaitMs));
}

// Started from a scheduler on a server: no display at all, and no platform
// named; the program still runs (off screen).
TEST_F(SingleInstanceTest, RunsWithoutADisplay)
{
    for (const char* lName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        FEnvironment.remove(QString::fromLatin1(lName));
    QProcess& lProgram = Start({});
    ASSERT_TRUE(WaitShown(lProgram)) << lProgram.readAllStandardError().toStdString();
    lProgram.terminate();
    ASSERT_TRUE(lProgram.waitForFinished(cWaitMs));
    EXPECT_EQ(lProgram.exitCode(), 0);
}

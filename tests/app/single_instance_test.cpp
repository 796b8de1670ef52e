// The single-instance rule with real copies of the built program, each in a
// temporary data folder and runtime folder of its own.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/programprocesstest.h"

namespace {

using TSnapshot = std::map<QString, QByteArray>;

// The abstract name ("@pelVarnelITSM-…") of the socket that process pPid
// listens on for other copies, as the system lists it; empty when none.
std::string ListeningName(qint64 pPid)
{
    std::set<std::string> lInodes;
    const QDir lFds(QStringLiteral("/proc/%1/fd").arg(pPid));
    char lBuffer[64];
    for (const QString& lName : lFds.entryList(QDir::Files | QDir::System)) {
        const std::string lPath = lFds.filePath(lName).toStdString();
        const ssize_t lSize = ::readlink(lPath.c_str(), lBuffer, sizeof lBuffer - 1);
        if (lSize <= 0)
            continue;
        const std::string lTarget(lBuffer, static_cast<size_t>(lSize));
        if (lTarget.starts_with("socket:[") && lTarget.ends_with("]"))
            lInodes.insert(lTarget.substr(8, lTarget.size() - 9));
    }
    QFile lTable(QStringLiteral("/proc/net/unix"));
    if (!lTable.open(QIODevice::ReadOnly))
        return {};
    // "Num RefCount Protocol Flags Type St Inode Path", one socket a line.
    for (const QByteArray& lLine : lTable.readAll().split('\n')) {
        const QList<QByteArray> lFields = lLine.simplified().split(' ');
        if (lFields.size() == 8 && lInodes.count(lFields[6].toStdString()) &&
            lFields[7].startsWith("@pelVarnelITSM-"))
            return lFields[7].mid(1).toStdString();
    }
    return {};
}

// What a child process that took pUid and pGid saw when it asked the copy
// listening under pName to come to the front.
enum TAsked { akHeard = 0, akNoConnection = 1, akNoAnswer = 2, akNoIdentity = 3 };

TAsked AskAs(const std::string& pName, uid_t pUid, gid_t pGid)
{
    sockaddr_un lAddress{};
    lAddress.sun_family = AF_UNIX;
    std::memcpy(lAddress.sun_path + 1, pName.data(), pName.size());
    const auto lLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + pName.size());
    const pid_t lChild = ::fork();
    if (lChild == 0) {
        // System calls only, from here to _exit: the parent has threads.
        if (::setgroups(0, nullptr) != 0 || ::setgid(pGid) != 0 || ::setuid(pUid) != 0 ||
            ::getuid() != pUid || ::getgid() != pGid)
            ::_exit(akNoIdentity);
        const int lSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (lSocket < 0 || ::connect(lSocket, reinterpret_cast<sockaddr*>(&lAddress), lLength) != 0)
            ::_exit(akNoConnection);
        // The copy may close the request before a byte of it was sent: that
        // is its answer too.
        if (::send(lSocket, "show\n", 5, MSG_NOSIGNAL) != 5)
            ::_exit(errno == EPIPE || errno == ECONNRESET ? akHeard : akNoConnection);
        // The copy closes each request it took, unread: the end of the stream,
        // or a reset, says so.
        pollfd lWait{lSocket, POLLIN, 0};
        if (::poll(&lWait, 1, 30000) != 1)
            ::_exit(akNoAnswer);
        char lByte = 0;
        const ssize_t lRead = ::recv(lSocket, &lByte, 1, 0);
        ::_exit(lRead == 0 || (lRead < 0 && errno == ECONNRESET) ? akHeard : akNoAnswer);
    }
    int lStatus = 0;
    if (lChild < 0 || ::waitpid(lChild, &lStatus, 0) != lChild || !WIFEXITED(lStatus))
        return akNoIdentity;
    return static_cast<TAsked>(WEXITSTATUS(lStatus));
}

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
        ExpectOnlyBroughtToFront(pBefore, TraceLog());
    }
    void ExpectOnlyBroughtToFront(const TSnapshot& pBefore, const QString& pTraceLog) const
    {
        const TSnapshot lAfter = Snapshot();
        ASSERT_EQ(lAfter.size(), pBefore.size());
        for (const auto& [lPath, lContent] : pBefore) {
            ASSERT_TRUE(lAfter.count(lPath)) << lPath.toStdString();
            if (lPath != pTraceLog) {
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
        QFile lTrace(pTraceLog);
        ASSERT_TRUE(lTrace.open(QIODevice::ReadOnly));
        EXPECT_EQ(lTrace.readAll().count("Entering TfrmMain.FormCreate"), 1);
    }

    // A program file named pName in a new folder pFolder: a copy of the built
    // one, or a hard link to pLinkTo.
    QString ProgramIn(const char* pFolder, const QString& pName, const QString& pLinkTo = {}) const
    {
        const QString lFolder = Temp(pFolder);
        EXPECT_TRUE(QDir().mkpath(lFolder));
        const QString lFile = lFolder + QLatin1Char('/') + pName;
        if (pLinkTo.isEmpty()) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(PEL_PROGRAM_FILE), lFile));
            QFile::setPermissions(lFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            EXPECT_EQ(::link(QFile::encodeName(pLinkTo).constData(),
                             QFile::encodeName(lFile).constData()),
                      0)
                << std::strerror(errno);
        }
        return lFile;
    }

    QProcess& StartProgram(const QString& pProgram, const QStringList& pArguments,
                           const QProcessEnvironment& pEnvironment,
                           const QString& pWorkingFolder = {})
    {
        FProcesses.push_back(std::make_unique<QProcess>());
        QProcess& lProcess = *FProcesses.back();
        lProcess.setProcessEnvironment(pEnvironment);
        if (!pWorkingFolder.isEmpty())
            lProcess.setWorkingDirectory(pWorkingFolder);
        lProcess.start(pProgram, pArguments);
        EXPECT_TRUE(lProcess.waitForStarted(cWaitMs));
        return lProcess;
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

// One run per configuration, however a start reaches the program and its
// files: through a linked or a relative XDG_CONFIG_HOME, from a second install
// of the program in another folder (a copy or a hard link under the same
// name), or as a "_debug" build sharing the configuration file. Whichever
// starts first, the other one is the second copy.
TEST_F(SingleInstanceTest, StartsOnTheSameFilesMeetTheFirstWhateverTheirPaths)
{
    // Should a start run beside the first, it reaches nothing beyond this machine.
    WriteLoopbackConfiguration();
    const QString cName = QFileInfo(QStringLiteral(PEL_PROGRAM_FILE)).fileName();
    const QString cBuilt = QStringLiteral(PEL_PROGRAM_FILE);
    // Another install, and a hard link to it on the same file system.
    const QString lCopy = ProgramIn("usr/local/bin", cName);
    const QString lHardLink = ProgramIn("opt/bin", cName, lCopy);
    const QString lDebug = ProgramIn("debug/bin", cName + QStringLiteral("_debug"));

    QProcessEnvironment lLinkedConfig = FEnvironment;
    ASSERT_TRUE(QFile::link(Temp("config"), Temp("linked-config")));
    lLinkedConfig.insert(QStringLiteral("XDG_CONFIG_HOME"), Temp("linked-config") + "/");
    // A relative XDG_CONFIG_HOME does not count: HOME/.config, here a link to
    // the same folder. Read from the working folder it would be another one.
    QProcessEnvironment lRelative = FEnvironment;
    ASSERT_TRUE(QDir().mkpath(Temp("home2")));
    ASSERT_TRUE(QFile::link(Temp("config"), Temp("home2") + "/.config"));
    lRelative.insert(QStringLiteral("HOME"), Temp("home2"));
    lRelative.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(Temp("home") + "/config"));

    struct tyStart {
        QString Program;
        QProcessEnvironment Environment;
        QString WorkingFolder;
    };
    struct tyCase {
        const char* Name;
        tyStart A, B;
    };
    const tyCase cCases[] = {
        {"linked XDG_CONFIG_HOME", {cBuilt, FEnvironment, {}}, {cBuilt, lLinkedConfig, {}}},
        {"relative XDG_CONFIG_HOME", {cBuilt, FEnvironment, {}}, {cBuilt, lRelative, Temp("home")}},
        {"a copy in another folder", {cBuilt, FEnvironment, {}}, {lCopy, FEnvironment, {}}},
        {"a hard link in another folder", {lCopy, FEnvironment, {}}, {lHardLink, FEnvironment, {}}},
        {"a debug build", {cBuilt, FEnvironment, {}}, {lDebug, FEnvironment, {}}},
        {"a copy through a linked XDG_CONFIG_HOME",
         {lHardLink, lLinkedConfig, {}},
         {cBuilt, FEnvironment, {}}},
    };
    for (const auto& lCase : cCases)
        for (const bool lAFirst : {true, false}) {
            SCOPED_TRACE(std::string(lCase.Name) + (lAFirst ? ", in order" : ", reversed"));
            const tyStart& lFirstStart = lAFirst ? lCase.A : lCase.B;
            const tyStart& lSecondStart = lAFirst ? lCase.B : lCase.A;
            const QString lTraceLog = DataFolder() + QLatin1Char('/') +
                                      QFileInfo(lFirstStart.Program).fileName() +
                                      QStringLiteral(".log");
            const auto lTraceText = [&] {
                QFile lFile(lTraceLog);
                return lFile.open(QIODevice::ReadOnly) ? lFile.readAll() : QByteArray();
            };
            QProcess& lFirst = StartProgram(lFirstStart.Program, {}, lFirstStart.Environment,
                                            lFirstStart.WorkingFolder);
            ASSERT_TRUE(WaitUntil(lFirst, [&] {
                return lTraceText().contains("Exiting TfrmMain.FormShow");
            })) << lFirst.readAllStandardError().toStdString();

            const TSnapshot lBefore = Snapshot();
            QProcess& lSecond = StartProgram(lSecondStart.Program, {QStringLiteral("auto")},
                                             lSecondStart.Environment, lSecondStart.WorkingFolder);
            ASSERT_TRUE(lSecond.waitForFinished(cWaitMs));
            EXPECT_EQ(lSecond.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(lSecond.exitCode(), 0);
            ASSERT_TRUE(WaitUntil(lFirst, [&] {
                return lTraceText().contains("Exiting TfrmMain.BringToFront");
            })) << "the first copy was not asked to come to the front";
            ExpectOnlyBroughtToFront(lBefore, lTraceLog);

            lFirst.terminate();
            ASSERT_TRUE(lFirst.waitForFinished(cWaitMs));
            EXPECT_EQ(lFirst.exitCode(), 0);
            ASSERT_TRUE(QFile::remove(lTraceLog));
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

// A program file under another name has a configuration file of its own: it
// runs beside the first.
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

// A stop as soon as the window is up, while libcurl may still be loading on
// its own thread: every start ends at once and cleanly (the loading used to be
// left running into the exit handlers, where OpenSSL's clean-up freed what it
// used: a hang, or a sanitizer's report).
TEST_F(SingleInstanceTest, StopsCleanlyWhileLibcurlStillLoads)
{
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("start " + std::to_string(i + 1));
        QFile::remove(TraceLog());
        QProcess& lProgram = Start({});
        ASSERT_TRUE(WaitShown(lProgram)) << lProgram.readAllStandardError().toStdString();
        lProgram.terminate();
        ASSERT_TRUE(lProgram.waitForFinished(cWaitMs)) << "the stopped copy did not end";
        const std::string lErrors = lProgram.readAllStandardError().toStdString();
        EXPECT_EQ(lProgram.exitCode(), 0) << lErrors;
        EXPECT_EQ(lErrors.find("Sanitizer"), std::string::npos) << lErrors;
    }
}

// The socket's name can be reached by anybody: a request from another user,
// whatever its group, is taken and dropped without showing anything; one of
// the same user in another group shows the first copy.
TEST_F(SingleInstanceTest, OnlyTheSameUserBringsTheFirstCopyToTheFront)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "taking another user's identity needs root";
    constexpr uid_t cNobody = 65534;
    constexpr gid_t cNogroup = 65534;
    const struct {
        const char* Name;
        uid_t Uid;
        gid_t Gid;
        int Shown; // times the first copy came to the front
    } cRows[] = {
        {"another user", cNobody, cNogroup, 0},
        {"another user in our group", cNobody, ::getgid(), 0},
        {"our user in another group", ::getuid(), cNogroup, 1},
    };
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        QFile::remove(TraceLog());
        QProcess& lFirst = Start({});
        ASSERT_TRUE(WaitShown(lFirst)) << lFirst.readAllStandardError().toStdString();
        const std::string lName = ListeningName(lFirst.processId());
        ASSERT_FALSE(lName.empty()) << "the first copy listens for other copies";

        EXPECT_EQ(AskAs(lName, lRow.Uid, lRow.Gid), akHeard);
        // Then our own request: once the copy has come to the front for it,
        // it has dealt with the one before too, however slow the machine.
        EXPECT_EQ(AskAs(lName, ::getuid(), ::getgid()), akHeard);
        const auto lShown = [this] {
            return TraceLogText().count("Exiting TfrmMain.BringToFront");
        };
        EXPECT_TRUE(WaitUntil(lFirst, [&] { return lShown() >= lRow.Shown + 1; }));
        // Its trace is whole once it ended.
        lFirst.terminate();
        ASSERT_TRUE(lFirst.waitForFinished(cWaitMs));
        EXPECT_EQ(lFirst.exitCode(), 0);
        EXPECT_EQ(lShown(), lRow.Shown + 1);
    }
}

// The command line of the built program, with real processes: --help and
// --version end at once and leave no trace, and every other argument, the
// options Qt takes for itself included, starts the unattended run.
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "buildconfig.h"
#include "support/programprocesstest.h"

namespace {

class CommandLineTest : public TProgramProcessTest {
protected:
    // Every file and folder below the temporary folder, the runtime folder
    // (lock and socket) included.
    QStringList Entries() const
    {
        QStringList lEntries;
        QDirIterator lIt(QString::fromStdString(FTemp.Path()),
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
        while (lIt.hasNext())
            lEntries << lIt.next();
        lEntries.sort();
        return lEntries;
    }
};

} // namespace

// --help and --version print on standard output and end with status 0,
// wherever they stand, without any window, file, lock or socket, and without
// a display: nothing of the program starts.
TEST_F(CommandLineTest, HelpAndVersionPrintAndLeaveNothingBehind)
{
    for (const char* lName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        FEnvironment.remove(QString::fromLatin1(lName));
    const QByteArray cVersion = "pelVarnelITSM_Tickets " PEL_APP_VERSION "\n";
    const struct {
        QStringList Arguments;
        bool Help;
    } cCases[] = {
        {{QStringLiteral("--help")}, true},
        {{QStringLiteral("run"), QStringLiteral("--help")}, true},
        {{QStringLiteral("--version"), QStringLiteral("--help")}, true},
        {{QStringLiteral("--version")}, false},
        {{QStringLiteral("-reverse"), QStringLiteral("--version")}, false},
    };
    const QStringList lBefore = Entries();
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Arguments.join(QLatin1Char(' ')).toStdString());
        QProcess& lProgram = Start(lCase.Arguments);
        ASSERT_TRUE(lProgram.waitForFinished(cWaitMs));
        EXPECT_EQ(lProgram.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(lProgram.exitCode(), 0);
        EXPECT_EQ(lProgram.readAllStandardError(), QByteArray());
        const QByteArray lOutput = lProgram.readAllStandardOutput();
        if (lCase.Help) {
            EXPECT_TRUE(lOutput.startsWith("Usage: pelVarnelITSM_Tickets [ARGUMENT]...\n"))
                << lOutput.toStdString();
            for (const char* lOption : {"\n      --help ", "\n      --version "})
                EXPECT_TRUE(lOutput.contains(lOption)) << lOption;
        } else {
            EXPECT_EQ(lOutput, cVersion);
        }
        EXPECT_EQ(Entries(), lBefore);
    }
}

// A text that cannot be written is a failure, not a silent status 0.
TEST_F(CommandLineTest, OutputThatCannotBeWrittenFails)
{
    for (const char* lOption : {"--help", "--version"}) {
        FProcesses.push_back(std::make_unique<QProcess>());
        QProcess& lProgram = *FProcesses.back();
        lProgram.setProcessEnvironment(FEnvironment);
        lProgram.setStandardOutputFile(QStringLiteral("/dev/full"));
        lProgram.start(QStringLiteral(PEL_PROGRAM_FILE), {QString::fromLatin1(lOption)});
        ASSERT_TRUE(lProgram.waitForFinished(cWaitMs));
        EXPECT_EQ(lProgram.exitCode(), 1) << lOption;
        EXPECT_TRUE(lProgram.readAllStandardError().contains("write error")) << lOption;
    }
}

// While a copy runs, --help is answered by the new process itself: the
// running copy is not asked to come to the front.
TEST_F(CommandLineTest, HelpDoesNotReachTheRunningCopy)
{
    QProcess& lFirst = Start({});
    ASSERT_TRUE(WaitUntil(lFirst, [this] {
        return TraceLogText().contains("Exiting TfrmMain.FormShow");
    })) << lFirst.readAllStandardError().toStdString();

    QProcess& lHelp = Start({QStringLiteral("--help")});
    ASSERT_TRUE(lHelp.waitForFinished(cWaitMs));
    EXPECT_EQ(lHelp.exitCode(), 0);
    EXPECT_TRUE(lHelp.readAllStandardOutput().startsWith("Usage: "));

    // A plain second start is then the first request the running copy sees.
    QProcess& lSecond = Start({});
    ASSERT_TRUE(lSecond.waitForFinished(cWaitMs));
    ASSERT_TRUE(WaitUntil(
        lFirst, [this] { return TraceLogText().contains("Exiting TfrmMain.BringToFront"); }));
    EXPECT_EQ(TraceLogText().count("Entering TfrmMain.BringToFront"), 1);

    lFirst.terminate();
    ASSERT_TRUE(lFirst.waitForFinished(cWaitMs));
}

// Options that Qt takes out of the command line for itself are arguments
// like any other: each starts the unattended run, which writes its run log
// and ends the program by itself. The service and the mail server are closed
// ports on this machine, so the run fails fast without leaving it.
TEST_F(CommandLineTest, QtOptionsStartTheUnattendedRun)
{
    const QStringList cCases[] = {
        {QStringLiteral("-reverse")},
        {QStringLiteral("-style"), QStringLiteral("Fusion")},
        {QStringLiteral("-platform"), QStringLiteral("offscreen")},
        {QStringLiteral("run")},
    };
    for (const QStringList& lArguments : cCases) {
        SCOPED_TRACE(lArguments.join(QLatin1Char(' ')).toStdString());
        QDir(DataFolder()).removeRecursively();
        WriteLoopbackConfiguration();

        QProcess& lProgram = Start(lArguments);
        ASSERT_TRUE(lProgram.waitForFinished(cWaitMs)) << "no unattended run";
        EXPECT_EQ(lProgram.exitStatus(), QProcess::NormalExit);
        const QStringList lRunLogs =
            QDir(DataFolder())
                .entryList({QStringLiteral("pelVarnelITSM_Tickets_????????_??????.log")});
        ASSERT_EQ(lRunLogs.size(), 1);
        const std::string lRunLog =
            ReadFileBytes((DataFolder() + QLatin1Char('/') + lRunLogs.first()).toStdString());
        EXPECT_NE(lRunLog.find(" - BEGIN\r\n"), std::string::npos) << lRunLog;
    }
}

namespace {

// The numbers that a text lists as exit statuses, each found by pPattern's
// first group.
std::vector<int> StatusesIn(const std::string& pText, const QString& pPattern)
{
    std::vector<int> lStatuses;
    const QRegularExpression lPattern(pPattern, QRegularExpression::MultilineOption);
    for (auto lIt = lPattern.globalMatch(QString::fromStdString(pText)); lIt.hasNext();)
        lStatuses.push_back(lIt.next().captured(1).toInt());
    return lStatuses;
}

} // namespace

// The exit statuses have three texts, the program's --help (and so the man
// page), the README's table and the statuses the run returns: they name the
// same ones, in the same order.
TEST_F(CommandLineTest, HelpReadmeAndRunNameTheSameExitStatuses)
{
    QProcess& lProgram = Start({QStringLiteral("--help")});
    ASSERT_TRUE(lProgram.waitForFinished(cWaitMs));
    const std::string lHelp = lProgram.readAllStandardOutput().toStdString();
    const std::string lReadme = ReadFileBytes(PEL_SOURCE_DIR "/README.md");
    const std::string lEnum = ReadFileBytes(PEL_SOURCE_DIR "/src/appcore/unattendedrun.h");

    const auto lFromHelp = StatusesIn(
        lHelp.substr(lHelp.find("Exit status:"), lHelp.find("Files:") - lHelp.find("Exit status:")),
        QStringLiteral("^  ([0-9]+)   \\S"));
    const auto lFromReadme = StatusesIn(lReadme, QStringLiteral("^\\| ([0-9]+) \\| "));
    const auto lFromRun = StatusesIn(lEnum, QStringLiteral("^    cExit[A-Za-z]+ = ([0-9]+),"));
    EXPECT_FALSE(lFromRun.empty());
    EXPECT_EQ(lFromHelp, lFromRun) << lHelp;
    EXPECT_EQ(lFromReadme, lFromRun);
}

// Start-up: the single-instance check first, then the windows in their order
// of creation, the message loop, and destruction in the reverse order with
// the main window last (its trace is then complete when it is saved).
#include <QApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

#include "app/fontwarmup.h"
#include "app/mainwindow.h"
#include "app/qtmessages.h"
#include "app/singleinstance.h"
#include "appcore/programstate.h" // the data folder and its profile
#include "appcore/unattendedrun.h"
#include "buildconfig.h"
#include "common/datetime.h"
#include "common/runstop.h"
#include "dialogs/loadingwindow.h"

namespace {

// What --help prints; the man page is made from this output when building.
// clang-format off
constexpr char cUsage[] =
#include "app/usage.inc"
    ;
// clang-format on

// The command line as it was given: the application object removes the
// options Qt knows (-reverse, -style X, -platform P...) from argv, and they
// are arguments all the same.
QStringList CommandLineArguments(int argc, char* argv[])
{
    QStringList lArguments;
    for (int i = 1; i < argc; ++i)
        lArguments.append(QString::fromLocal8Bit(argv[i]));
    return lArguments;
}

// A text that could not be written (a closed pipe, a full disk) must not
// end with status 0.
int PrintAndExit(const char* pText)
{
    if (std::fputs(pText, stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    std::fputs("pelVarnelITSM_Tickets: write error\n", stderr);
    return 1;
}

int gTermSocket[2] = {-1, -1};

void OnTermSignal(int pSignal)
{
    // Only async-signal-safe work here. The flag reaches the transfers in
    // progress on every thread at once (common/runstop.h); the message loop
    // does the closing.
    RequestRunStop(pSignal);
    const int lErrno = errno; // the interrupted code may be about to read it
    const char lByte = 1;
    [[maybe_unused]] const ssize_t lWritten = ::write(gTermSocket[1], &lByte, 1);
    errno = lErrno;
}

// A stop request (SIGTERM from a scheduler or a service manager, SIGINT from
// a terminal, SIGHUP when the session ends) aborts the transfers in progress
// and closes the main window as its close button would, so that the program
// ends the ordinary way and its trace log is saved. An unattended run in
// progress writes its run log first and ends with its own status.
//
// The handler is installed before the windows are made, so that a stop that
// comes while they are made is not lost: its byte waits in the socket until
// the message loop reads it (CloseOnTermSignal).
bool InstallTermSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gTermSocket) != 0)
        return false; // the signals keep their default action
    // A burst of signals must never block the handler on a full socket.
    ::fcntl(gTermSocket[1], F_SETFL, ::fcntl(gTermSocket[1], F_GETFL) | O_NONBLOCK);
    struct sigaction lAction {};
    lAction.sa_handler = OnTermSignal;
    sigemptyset(&lAction.sa_mask);
    lAction.sa_flags = SA_RESTART;
    for (const int lSignal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(lSignal, &lAction, nullptr);
    return true;
}

void CloseOnTermSignal(QWidget* pMainWindow, TSession& pSession)
{
    if (gTermSocket[0] < 0)
        return;
    auto* lNotifier = new QSocketNotifier(gTermSocket[0], QSocketNotifier::Read, pMainWindow);
    QObject::connect(lNotifier, &QSocketNotifier::activated, pMainWindow, [pMainWindow, &pSession] {
        char lByte = 0;
        [[maybe_unused]] const ssize_t lRead = ::read(gTermSocket[0], &lByte, 1);
        // An unattended run still waiting for its start timer starts now:
        // it meets the stop at once, writes its run log and closes the
        // window itself.
        if (pSession.StartWaitingRun())
            return;
        // A modal dialog's own loop would hold the program: it is cancelled
        // first (its changes are not stored), as if the user closed it. The
        // progress window refuses a close and goes when its command ends.
        for (int lDialogs = 0; lDialogs < 8; ++lDialogs) {
            QWidget* lModal = QApplication::activeModalWidget();
            if (!lModal || !lModal->close())
                break;
        }
        pMainWindow->close();
    });
}

} // namespace

int main(int argc, char* argv[])
{
    // Two exceptions to "any argument starts the unattended run". They end
    // before anything else: no window, configuration, trace, log or lock.
    // (--profile NAME, below, is the third.)
    const QStringList lArguments = CommandLineArguments(argc, argv);
    if (lArguments.contains(QStringLiteral("--help")))
        return PrintAndExit(cUsage);
    if (lArguments.contains(QStringLiteral("--version")))
        return PrintAndExit("pelVarnelITSM_Tickets " PEL_APP_VERSION "\n");
    std::vector<std::string> lRawArguments;
    for (const QString& lArgument : lArguments)
        lRawArguments.push_back(lArgument.toStdString());
    // --profile NAME picks the data folder and is no argument of the run:
    // alone it opens the window. A profile that cannot be used ends the
    // program here, before anything is read or written.
    const tyProfileChoice lProfile = ChooseProfile(lRawArguments);
    if (!lProfile.Error.empty()) {
        std::fprintf(stderr,
                     "pelVarnelITSM_Tickets: %s\n"
                     "Try 'pelVarnelITSM_Tickets --help' for more information.\n",
                     lProfile.Error.c_str());
        return cExitUsage;
    }
    QStringList lRunArguments;
    for (const std::string& lArgument : lProfile.Arguments)
        lRunArguments.append(QString::fromStdString(lArgument));
    InstallQtMessageHandler(IsUnattendedStart(lProfile.Arguments));

    // Without a display (a scheduled run on a server) the windows are drawn
    // off screen, so that the unattended run works all the same.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const TDateTime lStartTime = Now();
    // A file-size limit (a scheduler's ulimit -f) must fail the write that
    // reaches it, which the program reports, instead of killing the process
    // before the run log is written.
    std::signal(SIGXFSZ, SIG_IGN);
    // From here on a stop request is kept, not fatal: a scheduler's SIGTERM
    // while the application and its windows are still being made gets its
    // run log too.
    InstallTermSignals();
    const TFontConfigLoad lFontConfig; // while the application object is made
    QApplication lApp(argc, argv);
    const TFontWarmUp lFontWarmUp(lFontConfig); // while the window is made

    // 1. A second copy of this program file shows the first one and ends,
    //    before any window, configuration, trace or log.
    std::optional<TSingleInstance> lSingleInstance;
    lSingleInstance.emplace(QCoreApplication::applicationFilePath(), lProfile.Profile);
    if (!lSingleInstance->CheckSingleInstance())
        return 0;

    // 2. The application. Its title heads the application's messages; it is
    //    not set as the display name, which Qt would append to every caption.
    const std::string lProgramFile =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();

    // 3. The main window with its run (FormCreate runs now), then the REST
    //    container and the progress window, in this order.
    auto lfrmMain = std::make_unique<TfrmMain>(lProgramFile, lRunArguments, lStartTime, nullptr,
                                               lProfile.Profile);
    TSession& lSession = lfrmMain->Session();
    QObject::connect(&*lSingleInstance, &TSingleInstance::ActivationRequested, lfrmMain.get(),
                     &TfrmMain::BringToFront);
    lSession.CreateRest();
    // The progress window of the start-up stays hidden; each long command
    // shows a fresh one of its own.
    auto lfrmLoading = std::make_unique<TfrmLoading>();
    CloseOnTermSignal(lfrmMain.get(), lSession);

    // 4. The message loop until the main window is closed (FormShow on first show).
    lfrmMain->show();
    // libcurl loads while the window's timer runs; a request made before it
    // is there waits for it.
    TSession::StartLoadingCurl();
    const int lLoopResult = QApplication::exec();
    int lResult = lLoopResult != 0 ? lLoopResult : lSession.ExitStatus();
    // A dry run tells where it left what it would have sent.
    std::string lDryRunFiles;
    for (const std::string& lFile : lSession.dmMain().FDryRunFiles)
        lDryRunFiles += lFile + "\n";
    if (!lDryRunFiles.empty() && PrintAndExit(lDryRunFiles.c_str()) != 0 && lResult == 0)
        lResult = 1;

    // 5. Destruction in the reverse order, the main window last (FormDestroy,
    //    which releases the REST container first).
    lfrmLoading.reset();
    lfrmMain.reset();
    TSession::FinishLoadingCurl();
    // 6. The run log and the trace are written and closed, and the lock is
    //    given back: what is left (the application object, the fonts, the
    //    libraries' clean-up, the memory) the system takes back at once.
    //    Tearing it down first would only keep a scheduler waiting. A
    //    sanitizer build ends the ordinary way, so that its leak check runs.
    lSingleInstance.reset();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::fflush(nullptr);
    ::_exit(lResult);
#endif
    return lResult;
}

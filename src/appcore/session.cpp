#include "session.h"

#include <QCoreApplication>
#include <algorithm>

#include "appcore/unattendedrun.h"
#include "common/trace.h"
#include "net/curlloader.h"
#include "rest/serviceclient.h"

namespace {

constexpr int cStartTimerIntervalMs = 100;

} // namespace

TSession::TSession(const std::string& pProgramFile, std::vector<std::string> pArguments,
                   TDateTime pStartTime, QObject* pParent)
    : QObject(pParent)
    , FArguments(std::move(pArguments))
    , FdmMain(pProgramFile, pStartTime)
{
    setObjectName(QStringLiteral("Session"));
    // --dry-run is an argument like any other: it starts the unattended run.
    FdmMain.FDryRun =
        std::find(FArguments.begin(), FArguments.end(), cDryRunArgument) != FArguments.end();
    // The key of the stored secrets is derived while the windows are made.
    FdmMain.DeriveKeyAhead();
    // A child, so that the timer is found under the window that holds this run.
    FStartTimer.setParent(this);
    FStartTimer.setObjectName(QStringLiteral("Timer"));
    FStartTimer.setInterval(cStartTimerIntervalMs);
    FStartTimer.setSingleShot(true);
}

TSession::~TSession()
{
    // The commands must not outlive a container they were lent.
    FCommands.SetRest(nullptr);
}

void TSession::FormCreate()
{
    FdmMain.FormCreate();
    FdmMain.ReadHtmlTexts();
}

void TSession::FormDestroy()
{
    SetRest(nullptr);
    FdmMain.FormDestroy();
    // The trace sink has written the whole log before SendDebugSaveLog
    // returns, so nothing needs a pause before it is closed.
    SendDebugShutdown();
    LeaveTicketsUnfreed(FdmMain.FTickets);
}

void TSession::LeaveTicketsUnfreed(tyRestTickets& pTickets)
{
    // Freeing a large list at exit costs a destructor per text of every
    // ticket (about 90 ms for 120,000 of them) and helps nobody: the run log
    // and the trace are written by now, and the system takes the memory back
    // with the process. The list stays reachable, so a leak checker does not
    // count it; a later window's list takes its place (tests), freeing this one.
    static auto* gLeft = new tyRestTickets;
    *gLeft = std::move(pTickets);
    pTickets = {};
}

void TSession::CreateRest()
{
    // The network calls keep the windows painting while they wait.
    TRESTClient::SetIdleHook(&TSession::ProcessMessages);
    FOwnRest = std::make_unique<TdmRest>();
    FCommands.SetRest(FOwnRest.get());
}

void TSession::SetRest(TdmRest* pRest)
{
    FCommands.SetRest(pRest);
    if (FOwnRest && FOwnRest.get() != pRest)
        FOwnRest.reset();
}

void TSession::StartLoadingCurl()
{
    ::StartLoadingCurl();
}

void TSession::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool TSession::UnattendedStart() const
{
    return IsUnattendedStart(FArguments);
}

bool TSession::ArmUnattendedRun()
{
    if (!UnattendedStart())
        return false;
    FStartTimer.start();
    return true;
}

bool TSession::StartWaitingRun()
{
    if (!FStartTimer.isActive())
        return false;
    FStartTimer.start(0);
    return true;
}

void TSession::RunUnattended()
{
    FStartTimer.stop(); // the run happens once
    SetExitStatus(::RunUnattended(FdmMain, FCommands));
}

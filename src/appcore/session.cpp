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
                   TDateTime pStartTime, QObject* pParent, const std::string& pProfile)
    : QObject(pParent)
    , FArguments(std::move(pArguments))
    , FdmMain(pProgramFile, pStartTime, pProfile)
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
    // The run log is written by now; the trace is written below, whatever
    // becomes of the lists.
    LeaveListsUnfreed(FdmMain);
    FdmMain.FormDestroy();
    // The trace sink has written the whole log before SendDebugSaveLog
    // returns, so nothing needs a pause before it is closed.
    SendDebugShutdown();
}

void TSession::LeaveListsUnfreed(TdmMain& pState)
{
    // Freeing the large lists at exit costs a destructor per text of every
    // ticket and per line of the report (about 90 ms for 120,000 tickets,
    // and as much again for the allocator to gather the report's freed
    // lines) and helps nobody: the program ends, and the system takes the
    // memory back with the process. The lists stay reachable, so a leak
    // checker does not count them; a later window's lists take their place
    // (tests), freeing these.
    struct tyLeft {
        tyRestTickets Tickets;
        TStringList HtmlContent;
        std::string TextContent;
    };
    static auto* gLeft = new tyLeft;
    gLeft->Tickets = std::move(pState.FTickets);
    gLeft->HtmlContent = std::move(pState.FHtmlContent);
    gLeft->TextContent = std::move(pState.FTextContent);
    pState.FTickets = {};
    pState.FHtmlContent = {};
    pState.FTextContent = {};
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

void TSession::FinishLoadingCurl()
{
    ::FinishLoadingCurl();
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

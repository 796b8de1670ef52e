// One run of the program without its window: the state of the run (TdmMain),
// the commands over it (TCommands), the REST container they talk to the
// service through, the process exit status and the unattended run's start.
// The main window makes one and lends its commands the seams only a window
// has; the unattended run and the core's tests use one with no window.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "appcore/commands.h"
#include "appcore/programstate.h"

class TdmRest;

class TSession : public QObject {
    Q_OBJECT

public:
    // pProgramFile: the executable's file name without its folder (names the
    // data files). pArguments: the command-line arguments after the program
    // (any non-empty one starts the unattended run; --dry-run makes it a dry
    // run). pStartTime: local start time of the program (names the run log).
    // pProfile: the profile whose data folder is used ("" for none).
    // Starts deriving the key of the stored secrets.
    TSession(const std::string& pProgramFile, std::vector<std::string> pArguments,
             TDateTime pStartTime, QObject* pParent = nullptr, const std::string& pProfile = {});
    ~TSession() override;

    // The state of a run (FICI, FTickets, the settings and lists).
    TdmMain& dmMain() { return FdmMain; }
    const TdmMain& dmMain() const { return FdmMain; }
    // The commands, with the seams a window lends them.
    TCommands& Commands() { return FCommands; }

    // FormCreate's steps after the trace was emptied: the lists, the
    // configuration, then the report texts.
    void FormCreate();
    // FormDestroy's: the REST container released, the lists freed, the trace
    // log saved and the trace closed; the tickets and the report are left
    // for the process's end to take back (LeaveListsUnfreed).
    void FormDestroy();

    // The REST container of the run: the network calls let the Qt events run
    // while they wait, so that a window keeps painting.
    void CreateRest();
    // Lends a REST container of the caller's instead (tests); nullptr: none.
    void SetRest(TdmRest* pRest);
    // Loads libcurl on a thread of its own; a request made before it is
    // there waits for it.
    static void StartLoadingCurl();
    // Waits for that loading to end; called before the program returns, so
    // that no TLS set-up is under way while the exit handlers run.
    static void FinishLoadingCurl();
    // Lets pending Qt events run for a moment: the idle hook of the long
    // network calls.
    static void ProcessMessages();

    // Whether the arguments start the unattended run.
    bool UnattendedStart() const;
    // The window is shown: the unattended run's timer starts when the
    // arguments ask for that run (true), else nothing happens.
    bool ArmUnattendedRun();
    // The timer whose timeout is the moment to run unattended ("Timer": the
    // window runs the run from its handler, TfrmMain.TimerTimer).
    QTimer& StartTimer() { return FStartTimer; }
    // An unattended run waiting for its timer starts at the next turn of the
    // event loop (a stop request meets it there). False when none waits.
    bool StartWaitingRun();
    // The unattended run, once: the timer stopped, the run made, its status
    // kept as the exit status.
    void RunUnattended();

    // The process exit status once the run has ended (0 unless set, for
    // example by the unattended run to tell a scheduler how it went).
    int ExitStatus() const { return FExitStatus; }
    void SetExitStatus(int pStatus) { FExitStatus = pStatus; }

private:
    static void LeaveListsUnfreed(TdmMain& pState);

    std::vector<std::string> FArguments;
    TdmMain FdmMain;
    TCommands FCommands{FdmMain};
    std::unique_ptr<TdmRest> FOwnRest;
    QTimer FStartTimer;
    int FExitStatus = 0;
};

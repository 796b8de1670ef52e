// The command cores and the unattended run without any window: the state of
// a run, TCommands and RunUnattended against the real simulator and a real
// SMTP server. This program links no widget library, so nothing here can
// lean on one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <cstdlib>
#include <memory>

#include "appcore/commands.h"
#include "appcore/programstate.h"
#include "appcore/unattendedrun.h"
#include "common/datetime.h"
#include "common/trace.h"
#include "report/htmltextfiles.h"
#include "report/mailer.h"
#include "rest/serviceclient.h"
#include "support/hostileserver.h"
#include "support/smtpsink.h"
#include "support/tempdir.h"
#include "support/varnelsim.h"

#include "commandsfixture.h"

// The whole chain a scheduler starts, on the cores and their owner alone.
TEST_F(CommandsTest, UnattendedChainRunsOnTheCoresWithoutAWidget)
{
    ASSERT_EQ(QCoreApplication::instance(), nullptr) << "no application object of any kind";
    TSmtpSink lSink({TSinkTls::Plain, TSinkAuth::Off, {}, {}, {}, {}});
    UseSink(lSink);

    // As the window's timer does, with no window: the run's owner runs it.
    FSession.RunUnattended();
    EXPECT_EQ(FSession.ExitStatus(), cExitOk);

    const std::vector<std::string> lLog = LogTexts(FState.RunLog().FLogFile);
    ASSERT_GE(lLog.size(), 12u);
    EXPECT_EQ(lLog.front(), " - BEGIN");
    EXPECT_EQ(lLog[1], " - Retrieve all tickets");
    EXPECT_TRUE(HasPrefix(lLog, " - * First ....................... : "));
    EXPECT_TRUE(HasPrefix(lLog, " - * Second / > 10 exchanges (E) .. : "));
    EXPECT_TRUE(HasPrefix(lLog, " - * Nb tickets: "));
    EXPECT_FALSE(HasPrefix(lLog, " - * WARNING: "));
    const std::vector<std::string> lTail(lLog.end() - 8, lLog.end());
    EXPECT_EQ(lTail[0], " - Generate email");
    EXPECT_EQ(lTail[1], " - * Unassigned: " + std::to_string(FState.FNbUnassigned));
    EXPECT_EQ(lTail[4], " - * To: " + std::to_string(FState.FSlRecipientTo.size()));
    EXPECT_EQ(lTail[5], " - * Cc: " + std::to_string(FState.FSlRecipientCc.size()));
    EXPECT_EQ(lTail[6], " - Send email");
    EXPECT_EQ(lTail[7], " - END");
    EXPECT_FALSE(FState.FTickets.empty());

    // The presses trace under the window's names.
    EXPECT_TRUE(TraceHas("Exiting TfrmMain.bbtGetTicketsClick"));
    EXPECT_TRUE(TraceHas("Exiting TfrmMain.bbtGenerateMailClick"));
    EXPECT_TRUE(TraceHas("Exiting TfrmMain.bbtSendMailClick"));

    const std::vector<tyReceivedMail> lMails = lSink.Mails();
    ASSERT_EQ(lMails.size(), 1u);
    EXPECT_EQ(lMails[0].RcptTos.size(), 3u);
    // Each command says that it runs, then what it did.
    ASSERT_EQ(FStatuses.size(), 6u);
    EXPECT_EQ(FStatuses[0], RunningStatus(TRunningCommand::rcGetTickets));
    EXPECT_EQ(FStatuses[1].Text,
              std::to_string(FState.FTickets.size()) + " open tickets from 2 organizations");
    EXPECT_EQ(FStatuses[2], RunningStatus(TRunningCommand::rcGenerateMail));
    EXPECT_TRUE(FStatuses[3].Text.starts_with("Report: ")) << FStatuses[3].Text;
    EXPECT_EQ(FStatuses[4], RunningStatus(TRunningCommand::rcSendMail));
    EXPECT_EQ(FStatuses[5],
              (tyCommandStatus{"Report sent to supervisor@desk.example and 2 in copy", false}));
}

// "Generate Mail" writes the report files and opens the report only in an
// interactive run; the unattended run keeps them in memory.
TEST_F(CommandsTest, OnlyAnInteractiveReportReachesFilesAndTheBrowser)
{
    for (const bool lAutomatic : {false, true}) {
        SCOPED_TRACE(lAutomatic ? "unattended" : "interactive");
        for (const char* lExtension : {".html", ".to", ".cc"})
            QFile::remove(QString::fromStdString(ReportBase() + lExtension));
        FOpened.clear();
        FState.FAutomatic = lAutomatic;
        FCommands.GetTickets();
        FCommands.GenerateMail();
        EXPECT_GE(FState.FHtmlContent.size(), 5u) << "the report is built either way";
        EXPECT_EQ(AnyReportFile(), !lAutomatic);
        EXPECT_EQ(FOpened, lAutomatic ? std::vector<std::string>{}
                                      : std::vector<std::string>{ReportBase() + ".html"});
    }
}

// Mail faults through the whole unattended chain: the exit status, the log's
// error line after " - Send email", and the status line with the cause. A
// cause that quotes the password shows it masked everywhere: the server's
// reply cut where the password begins (masked before the cut), and libcurl's
// own words, which quote the name of a certificate that names it.
TEST_F(CommandsTest, MailFaultsReachTheLogTheStatusAndTheStatusLine)
{
    enum class TPeer { ClosedPort, RefusedLogin, QuotesPasswordAtTheCut, CertificateNamesPassword };
    const struct {
        const char* Name;
        TPeer Peer;
        const char* Shown; // in the cause, where the password was
    } cRows[] = {
        {"SMTP connection refused", TPeer::ClosedPort, ""},
        {"SMTP login refused", TPeer::RefusedLogin, ""},
        {"a reply that quotes the password where it is cut", TPeer::QuotesPasswordAtTheCut,
         "(server: 535 5.7.8 refused"},
        {"a certificate that names the password", TPeer::CertificateNamesPassword,
         "SSL: certificate subject name '***' does not match target host name '127.0.0.1'"},
    };
    const std::string cPassword = "Pw-q8Xr2kLm5vZt-tail";
    const std::string cCertificate = TVarnelSim::TestCA().NameOnlyCert("named-password", cPassword);
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        FStatuses.clear();
        SendDebugClear();
        std::unique_ptr<TSmtpSink> lSink;
        std::unique_ptr<THostileServer> lHostile;
        switch (lRow.Peer) {
        case TPeer::ClosedPort:
            UseSmtpPort(ClosedLoopbackPort(), "desk", "wrong");
            break;
        case TPeer::RefusedLogin:
            lSink = std::make_unique<TSmtpSink>(
                tySinkOptions{TSinkTls::Plain, TSinkAuth::Refuse, "desk", "right", {}, {}});
            UseSink(*lSink, "desk", "wrong");
            break;
        case TPeer::QuotesPasswordAtTheCut:
            // The password from the 190th character of a reply on; only 200 are kept.
            lHostile = std::make_unique<THostileServer>([&](THostileConnection& pConnection) {
                pConnection.Send("220 hostile ESMTP\r\n");
                for (std::string lLine; pConnection.ReadLine(lLine);) {
                    if (lLine.starts_with("EHLO")) {
                        pConnection.Send("250-hostile\r\n250 AUTH PLAIN\r\n");
                    } else if (lLine.starts_with("QUIT")) {
                        return;
                    } else {
                        std::string lReply = "535 5.7.8 refused ";
                        lReply.append(190 - lReply.size(), '.');
                        pConnection.Send(lReply + cPassword + "\r\n");
                    }
                }
            });
            UseSmtpPort(lHostile->Port(), "desk", cPassword);
            break;
        case TPeer::CertificateNamesPassword:
            lSink = std::make_unique<TSmtpSink>(
                tySinkOptions{TSinkTls::StartTls, TSinkAuth::On, "desk", cPassword, cCertificate,
                              TVarnelSim::TestCA().KeyOf("named-password")});
            UseSink(*lSink, "desk", cPassword);
            FState.FSmtp.UseSSL = true;
            break;
        }

        EXPECT_EQ(RunUnattended(FState, FCommands), cExitMailFailed);
        const std::vector<std::string> lLog = LogTexts(FState.RunLog().FLogFile);
        const auto lSend = std::find(lLog.begin(), lLog.end(), " - Send email");
        ASSERT_NE(lSend, lLog.end());
        EXPECT_EQ(*(lSend + 1), " - ERROR: the report could not be sent: " + FState.FMailError);
        EXPECT_EQ(*(lSend + 2), " - END");
        if (lSink) {
            EXPECT_TRUE(lSink->Mails().empty());
        }
        ASSERT_FALSE(FStatuses.empty());
        EXPECT_EQ(FStatuses.back(),
                  (tyCommandStatus{"Report not sent: " + FState.FMailError, true}));
        ASSERT_EQ(FState.FFailures.size(), 1u);
        EXPECT_EQ(FState.FFailures[0].Subject, "mail");
        EXPECT_EQ(FState.FFailures[0].Reason, FState.FMailError);

        EXPECT_NE(FState.FMailError.find(lRow.Shown), std::string::npos) << FState.FMailError;
        // Not the password, nor the piece of it that a cut would leave.
        std::vector<std::string> lShown = lLog;
        const std::vector<std::string> lTrace = TraceTexts();
        lShown.insert(lShown.end(), lTrace.begin(), lTrace.end());
        for (const tyCommandStatus& lStatus : FStatuses)
            lShown.push_back(lStatus.Text);
        lShown.push_back(FState.FMailError);
        for (const std::string& lText : lShown)
            EXPECT_EQ(lText.find(cPassword.substr(0, 6)), std::string::npos) << lText;
    }
}

// Receivers the server refuses are left out, not the report: the others have
// it, and the exit status, the run log and the status line name the refused
// ones with the server's words. With every one refused it is a mail failure.
TEST_F(CommandsTest, RefusedReceiversAreLeftOutAndNamed)
{
    const struct {
        const char* Name;
        std::vector<std::string> Refused;
        int Exit;
        std::size_t Delivered; // receivers that have the report
        const char* Sent;      // the start of the status line
    } cRows[] = {
        {"the first in copy refused",
         {"one@desk.example"},
         cExitIncomplete,
         2,
         "Report sent to supervisor@desk.example and 1 in copy; "},
        {"To and a copy refused",
         {"supervisor@desk.example", "two@desk.example"},
         cExitIncomplete,
         1,
         "Report sent to 1 in copy; "},
        {"every one refused",
         {"supervisor@desk.example", "one@desk.example", "two@desk.example"},
         cExitMailFailed,
         0,
         "Report not sent: "},
    };
    for (const auto& lRow : cRows) {
        SCOPED_TRACE(lRow.Name);
        FStatuses.clear();
        tySinkOptions lOptions;
        lOptions.Refused = lRow.Refused;
        TSmtpSink lSink(lOptions);
        UseSink(lSink);

        EXPECT_EQ(RunUnattended(FState, FCommands), lRow.Exit);
        const std::vector<std::string> lLog = LogTexts(FState.RunLog().FLogFile);
        const auto lSend = std::find(lLog.begin(), lLog.end(), " - Send email");
        ASSERT_NE(lSend, lLog.end());
        ASSERT_FALSE(FStatuses.empty());
        EXPECT_TRUE(FStatuses.back().Text.starts_with(lRow.Sent)) << FStatuses.back().Text;
        std::string lRefusals;
        for (const std::string& lAddress : lRow.Refused)
            lRefusals += (lRefusals.empty() ? "" : ", ") + lAddress + " (550 5.1.1 <" + lAddress +
                         ">: Recipient address rejected: no such user)";
        if (lRow.Delivered > 0) {
            ASSERT_EQ(lSink.Mails().size(), 1u);
            EXPECT_EQ(lSink.Mails()[0].RcptTos.size(), lRow.Delivered);
            EXPECT_EQ(*(lSend + 1), " - * WARNING: receivers: not sent to " + lRefusals);
            EXPECT_TRUE(FStatuses.back().Failure);
            EXPECT_NE(FStatuses.back().Text.find("; not sent to " + lRefusals), std::string::npos)
                << FStatuses.back().Text;
        } else {
            EXPECT_TRUE(lSink.Mails().empty());
            EXPECT_NE(FState.FMailError.find("refused every receiver: " + lRefusals),
                      std::string::npos)
                << FState.FMailError;
            EXPECT_EQ(*(lSend + 1), " - ERROR: the report could not be sent: " + FState.FMailError);
        }
        EXPECT_EQ(*(lSend + 2), " - END");
    }
}

// The status line after Filters says what was stored, the working-time
// calendar only when it changed.
TEST_F(CommandsTest, FiltersStatusMentionsTheWorkingTimeStored)
{
    struct tyCase {
        const char* Name;
        std::function<void(tyWorkingTime&)> Edit;
        std::string Expected;
    };
    const std::string lThresholds = "Filters stored: 15 minutes, 14 days, 1 status ignored";
    const std::vector<tyCase> lCases = {
        {"calendar untouched", [](tyWorkingTime&) {}, lThresholds},
        {"switched on",
         [](tyWorkingTime& pCalendar) {
             pCalendar.Enabled = true;
             pCalendar.Holidays = {46381};
         },
         lThresholds + ", working time on: days 1,2,3,4,5, 08:00-18:00, 1 holiday"},
        {"hours changed while off",
         [](tyWorkingTime& pCalendar) { pCalendar.StartMinute = 9 * 60; },
         lThresholds + ", working time off"},
        {"report held to working time, the rules' off",
         [](tyWorkingTime& pCalendar) {
             pCalendar.SendOnlyInWorkingTime = true;
             pCalendar.Days = {6, 7};
         },
         lThresholds + ", report sent only in working time: days 6,7, 08:00-18:00, 0 holidays"},
        {"both on",
         [](tyWorkingTime& pCalendar) {
             pCalendar.Enabled = pCalendar.SendOnlyInWorkingTime = true;
         },
         lThresholds + ", working time on: days 1,2,3,4,5, 08:00-18:00, 0 holidays, report sent "
                       "only then"},
    };
    for (const tyCase& lCase : lCases) {
        FState.FWorkingTime = {};
        FState.FNbMinutes = 15;
        FState.FNbDays = 14;
        FState.FStatusToIgnore = {"Planned (without SLA)"};
        FCommands.Seams().EditFilters = [&lCase](int&, int&, TStringList&,
                                                 tyWorkingTime& pWorkingTime) {
            lCase.Edit(pWorkingTime);
            return true;
        };
        FStatuses.clear();
        FCommands.Filters();
        ASSERT_EQ(FStatuses.size(), 1u) << lCase.Name;
        EXPECT_EQ(FStatuses[0].Text, lCase.Expected) << lCase.Name;
    }
}

// "Status & Priorities" opens its dialog on what the service has, an empty
// list included, and refuses only when a list could not be read.
TEST_F(CommandsTest, StatusDialogOpensOnEmptyListsAndNotOnFailures)
{
    const struct {
        const char* Name;
        const char* Faults;
        bool Opens;
    } cCases[] = {
        {"both read", "[]", true},
        {"no priority at all",
         R"([{"path":"/api/repository/objects","nth":2,"action":"status",)"
         R"("status":200,"body":"[]"}])",
         true},
        {"no status at all",
         R"([{"path":"/api/repository/objects","nth":1,"action":"status","status":200,)"
         R"("body":"[]"}])",
         true},
        {"the priorities fail",
         R"([{"path":"/api/repository/objects","nth":2,"action":"status","status":500}])", false},
        {"the statuses are no JSON",
         R"([{"path":"/api/repository/objects","nth":1,"action":"invalidJson"}])", false},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        gSim->SetFaults(lCase.Faults);
        FState.FStatus.clear();
        FState.FPriorities.clear();
        FStatuses.clear();
        bool lOpened = false;
        FCommands.Seams().EditStatusAndPriorities = [&lOpened](tyRestObjects&, tyRestObjects&,
                                                               const std::string&) {
            lOpened = true;
            return false;
        };
        FCommands.StatusAndPriorities();
        EXPECT_EQ(lOpened, lCase.Opens);
        ASSERT_FALSE(FStatuses.empty());
        EXPECT_EQ(FStatuses.back().Failure, !lCase.Opens) << FStatuses.back().Text;
        gSim->ClearFaults();
    }
}

// Behind the dialog of "Organizations & Teams" and "Status & Priorities" the
// status line says what was loaded, no longer that it loads; after it, what
// was kept.
TEST_F(CommandsTest, ReferenceDialogsOpenOverWhatWasLoaded)
{
    FCommands.SetRest(&FRest);
    std::vector<std::string> lBehindDialog;
    tyCommandSeams& lSeams = FCommands.Seams();
    lSeams.ChooseOrga = [&](const tyRestOrganizations&, tyRestOrganizations&, const tyRestTeams&,
                            tyRestTeams&, const tyRestOrganizationsTeamss&) {
        lBehindDialog.push_back(FStatuses.back().Text);
        return false;
    };
    lSeams.EditStatusAndPriorities = [&](tyRestObjects&, tyRestObjects&, const std::string&) {
        lBehindDialog.push_back(FStatuses.back().Text);
        return false;
    };
    const struct {
        const char* Name;
        std::function<void()> Press;
        TRunningCommand Running;
        std::string Loaded; // ends the text behind the dialog
    } cCases[] = {
        {"organizations", [&] { FCommands.OrganizationsAndTeams(); },
         TRunningCommand::rcOrganizationsAndTeams, " teams loaded"},
        {"statuses", [&] { FCommands.StatusAndPriorities(); },
         TRunningCommand::rcStatusAndPriorities, " priorities loaded"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        FStatuses.clear();
        lBehindDialog.clear();
        lCase.Press();
        ASSERT_EQ(lBehindDialog.size(), 1u);
        EXPECT_TRUE(lBehindDialog[0].ends_with(lCase.Loaded)) << lBehindDialog[0];
        ASSERT_EQ(FStatuses.size(), 3u);
        EXPECT_EQ(FStatuses.front(), RunningStatus(lCase.Running));
        EXPECT_FALSE(FStatuses.back().Failure) << FStatuses.back().Text;
        EXPECT_NE(FStatuses.back(), FStatuses[1]);
    }
}

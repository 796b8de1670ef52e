// The built program run unattended by a scheduler, under faketime, against the
// simulator and the SMTP sink: a report that lists the same tickets as the
// last one sent is held back but for the first run each day after the resend
// hour, and the tickets the last one did not list are marked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <functional>
#include <unistd.h>

#include "appcore/programstate.h"
#include "appcore/unattendedrun.h"
#include "common/datetime.h"
#include "support/programprocesstest.h"
#include "support/runlog.h"
#include "support/smtpsink.h"
#include "support/varnelsim.h"

namespace {

// Tickets of 2024: whatever day the clock shows, the lists stay the same.
QJsonObject Ticket(int pId, bool pAssigned)
{
    const QJsonValue lUser = pAssigned ? QJsonValue(QJsonObject{{"id", 31}, {"name", "Zoe Roux"}})
                                       : QJsonValue(QJsonValue::Null);
    return {{"id", pId},
            {"type", "INCIDENT"},
            {"title", QStringLiteral("Ticket %1").arg(pId)},
            {"description", ""},
            {"organization", QJsonObject{{"id", 7}, {"name", "Alpha"}}},
            {"assignedUser", lUser},
            {"assignedTeam", QJsonObject{{"id", 3}, {"name", "Desk"}}},
            {"creationDate", "2024-03-05T14:07:09.123+01:00"},
            {"lastUpdate", "2024-03-05T14:07:09.123+01:00"},
            {"priority", QJsonObject{{"id", 2}, {"reference", "High [P2]"}}},
            {"status", QJsonObject{{"id", 1}, {"reference", "New"}, {"category", "NEW"}}}};
}

// Alpha's open tickets: pUnassigned without a user, pOld assigned long ago.
std::string Scenario(const std::vector<int>& pUnassigned, const std::vector<int>& pOld)
{
    QJsonArray lTickets;
    for (const int lId : pUnassigned)
        lTickets.append(Ticket(lId, false));
    for (const int lId : pOld)
        lTickets.append(Ticket(lId, true));
    const QJsonObject lScenario{
        {"organizations",
         QJsonArray{QJsonObject{{"id", 7},
                                {"name", "Alpha"},
                                {"monitoringAndInfrastructureModuleEnabled", false},
                                {"passwordModuleEnabled", false},
                                {"ticketingModuleEnabled", true}}}},
        {"teams", QJsonArray{QJsonObject{
                      {"id", 3},
                      {"name", "Desk"},
                      {"remarks", ""},
                      {"members", QJsonArray{QJsonObject{{"id", 31}, {"name", "Zoe Roux"}}}},
                      {"organizations", QJsonArray{QJsonObject{{"id", 7}, {"name", "Alpha"}}}}}}},
        {"operators",
         QJsonArray{QJsonObject{{"id", 31},
                                {"firstName", "Zoe"},
                                {"lastName", "Roux"},
                                {"status", "ACTIVE"},
                                {"notificationEmail", "zroux@servicedesk.example"},
                                {"teams", QJsonArray{QJsonObject{{"id", 3}, {"name", "Desk"}}}}}}},
        {"objects", QJsonArray{QJsonObject{{"id", 1},
                                           {"module", "TICKETING"},
                                           {"type", "TICKET_STATUS"},
                                           {"reference", "New"}},
                               QJsonObject{{"id", 2},
                                           {"module", "TICKETING"},
                                           {"type", "TICKET_PRIORITY"},
                                           {"subType", "Incident"},
                                           {"reference", "High [P2]"}}}},
        {"tickets", QJsonObject{{"7", lTickets}}}};
    return QJsonDocument(lScenario).toJson().toStdString();
}

class UnchangedReportProcess : public TProgramProcessTest {
protected:
    void SetUp() override
    {
        TProgramProcessTest::SetUp();
        FEnvironment.insert(QStringLiteral("SSL_CERT_FILE"),
                            QString::fromStdString(TVarnelSim::TestCA().CaFile()));
        FEnvironment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        FSim.SetScenario(Scenario({1001}, {1002}));
    }

    // The settings as the SMTP dialog stores them.
    void WriteSettings(bool pSkip, bool pMark, const std::string& pTo = "supervisor@desk.example")
    {
        setenv("XDG_CONFIG_HOME", Temp("config").toStdString().c_str(), 1);
        {
            TdmMain lState("pelVarnelITSM_Tickets", Now());
            lState.FormCreate();
            FSim.UseFor(lState.FICI);
            lState.FSmtp = {"127.0.0.1", FSink.Port(), false, "", "", pTo, "lead@desk.example", ""};
            lState.FSmtp.SkipUnchangedReport = pSkip;
            lState.FSmtp.MarkNewTickets = pMark;
            lState.FSelectedOrganizations = {{7, "Alpha", false, false, true}};
            lState.FSelectedTeams = {{3, {}, "Desk", {}, ""}};
            lState.SaveConfigITSM();
            lState.SaveConfigSMTP();
            lState.SaveConfigOrgaAndTeams();
        }
        unsetenv("XDG_CONFIG_HOME");
    }

    // An unattended run whose clock starts at pDay (days from today) pHour:pMinute.
    int RunAt(int pDay, int pHour, int pMinute)
    {
        const QDateTime lWhen(QDate::currentDate().addDays(pDay), QTime(pHour, pMinute));
        FProcesses.push_back(std::make_unique<QProcess>());
        QProcess& lProgram = *FProcesses.back();
        // In a sanitizer build libfaketime is preloaded before the sanitizer's
        // runtime, which would refuse to start without this.
        QProcessEnvironment lEnvironment = FEnvironment;
        const QString lAsan = lEnvironment.value(QStringLiteral("ASAN_OPTIONS"));
        lEnvironment.insert(QStringLiteral("ASAN_OPTIONS"),
                            (lAsan.isEmpty() ? QString() : lAsan + QLatin1Char(':')) +
                                QStringLiteral("verify_asan_link_order=0"));
        lProgram.setProcessEnvironment(lEnvironment);
        lProgram.setProgram(QStringLiteral("faketime"));
        lProgram.setArguments({QStringLiteral("-m"),
                               lWhen.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               QStringLiteral(PEL_PROGRAM_FILE), QStringLiteral("run")});
        lProgram.start();
        EXPECT_TRUE(lProgram.waitForStarted(cWaitMs));
        EXPECT_TRUE(lProgram.waitForFinished(cWaitMs));
        return lProgram.exitCode();
    }

    // The texts of the run log of the latest clock, without their time stamps.
    std::vector<std::string> LastLog() const
    {
        const QStringList lLogs = QDir(DataFolder())
                                      .entryList({QStringLiteral("pelVarnelITSM_Tickets_*.log")},
                                                 QDir::Files, QDir::Name | QDir::Reversed);
        if (lLogs.isEmpty())
            return {};
        QFile lFile(DataFolder() + QLatin1Char('/') + lLogs.front());
        EXPECT_TRUE(lFile.open(QIODevice::ReadOnly));
        return RunLogTexts(lFile.readAll().toStdString());
    }
    std::vector<std::string> SendingLines() const
    {
        const std::vector<std::string> lLog = LastLog();
        const auto lSend = std::find(lLog.begin(), lLog.end(), " - Send email");
        return {lSend, lLog.end()};
    }
    QStringList KeptReports() const
    {
        return QDir(DataFolder()).entryList({QStringLiteral("lastreport_*")}, QDir::Files);
    }

    // The HTML part of a received mail, decoded.
    std::string Html(std::size_t pMail) const
    {
        const std::vector<tyReceivedMail> lMails = FSink.Mails();
        if (pMail >= lMails.size())
            return {};
        return RunPython(R"PY(
import sys
from email import policy
from email.parser import BytesParser
msg = BytesParser(policy=policy.default).parse(sys.stdin.buffer)
sys.stdout.write(msg.get_body(("html",)).get_content())
)PY",
                         lMails[pMail].Eml);
    }

    TVarnelSim FSim;
    const TSmtpSink FSink{{TSinkTls::Plain, TSinkAuth::Off, {}, {}, {}, {}}};
};

const std::string cMark = "&nbsp;<strong>new</strong>";

bool Marked(const std::string& pHtml, int pId)
{
    const std::string lLink = "/operators/tickets/all/" + std::to_string(pId) + "\"";
    const std::size_t lAt = pHtml.find(lLink);
    if (lAt == std::string::npos)
        return false;
    const std::size_t lEnd = pHtml.find("</td>", lAt);
    return pHtml.substr(lAt, lEnd - lAt).ends_with("</a>" + cMark);
}

const std::vector<std::string> cHeldBack = {" - Send email", " - * Report unchanged: not sent",
                                            " - END"};
const std::vector<std::string> cSent = {" - Send email", " - END"};

} // namespace

TEST_F(UnchangedReportProcess, SameListsHeldBackNewTicketSentMarkedAndOnceADayAgain)
{
    WriteSettings(true, true);

    // The first report: nothing to compare with, nothing marked.
    ASSERT_EQ(RunAt(1, 8, 30), cExitOk) << ::testing::PrintToString(LastLog());
    ASSERT_EQ(FSink.Mails().size(), 1u);
    std::string lHtml = Html(0);
    EXPECT_NE(lHtml.find("/operators/tickets/all/1001\""), std::string::npos);
    EXPECT_EQ(lHtml.find(cMark), std::string::npos);
    EXPECT_EQ(lHtml.find("New tickets"), std::string::npos);
    // Kept under a name that shows no receiver.
    ASSERT_EQ(KeptReports().size(), 1);
    for (const char* lPart : {"supervisor", "lead", "desk", "@"})
        EXPECT_FALSE(KeptReports().front().contains(QLatin1String(lPart)));

    // The same lists a quarter of an hour later: not sent.
    EXPECT_EQ(RunAt(1, 8, 45), cExitNoMail);
    EXPECT_EQ(SendingLines(), cHeldBack);
    EXPECT_EQ(FSink.Mails().size(), 1u);

    // One new ticket: sent, that one marked.
    FSim.SetScenario(Scenario({1001, 1003}, {1002}));
    ASSERT_EQ(RunAt(1, 9, 0), cExitOk) << ::testing::PrintToString(LastLog());
    EXPECT_EQ(SendingLines(), cSent);
    ASSERT_EQ(FSink.Mails().size(), 2u);
    lHtml = Html(1);
    EXPECT_TRUE(Marked(lHtml, 1003)) << lHtml;
    EXPECT_FALSE(Marked(lHtml, 1001));
    EXPECT_FALSE(Marked(lHtml, 1002));
    EXPECT_NE(lHtml.find("<p><b>New tickets</b><br>\r\n    1 not in the last report sent</p>"),
              std::string::npos);

    // Compared with that one from now on.
    EXPECT_EQ(RunAt(1, 9, 15), cExitNoMail);
    EXPECT_EQ(FSink.Mails().size(), 2u);
    // The next morning, before the hour: still nothing.
    EXPECT_EQ(RunAt(2, 7, 45), cExitNoMail);
    EXPECT_EQ(SendingLines(), cHeldBack);
    EXPECT_EQ(FSink.Mails().size(), 2u);
    // The first run after it sends the unchanged report once.
    ASSERT_EQ(RunAt(2, 8, 5), cExitOk) << ::testing::PrintToString(LastLog());
    EXPECT_EQ(SendingLines(), cSent);
    ASSERT_EQ(FSink.Mails().size(), 3u);
    lHtml = Html(2);
    EXPECT_EQ(lHtml.find(cMark), std::string::npos);
    EXPECT_NE(lHtml.find("    0 not in the last report sent</p>"), std::string::npos);
    EXPECT_EQ(RunAt(2, 8, 20), cExitNoMail);
    EXPECT_EQ(FSink.Mails().size(), 3u);
    EXPECT_EQ(KeptReports().size(), 1);
}

// Off, the runs are today's: every report goes, nothing is kept or marked,
// and the settings file names neither key.
TEST_F(UnchangedReportProcess, OffEveryReportGoesAndNothingIsKept)
{
    WriteSettings(false, false);
    for (const int lMinute : {30, 45}) {
        ASSERT_EQ(RunAt(1, 8, lMinute), cExitOk) << ::testing::PrintToString(LastLog());
        EXPECT_EQ(SendingLines(), cSent);
    }
    ASSERT_EQ(FSink.Mails().size(), 2u);
    EXPECT_EQ(Html(1).find("New tickets"), std::string::npos);
    EXPECT_EQ(Html(1).find(cMark), std::string::npos);
    EXPECT_TRUE(KeptReports().isEmpty());
    QFile lIni(DataFolder() + QStringLiteral("/pelVarnelITSM_Tickets.ini"));
    ASSERT_TRUE(lIni.open(QIODevice::ReadOnly));
    const QByteArray lSettings = lIni.readAll();
    for (const char* lKey : {"SkipUnchangedReport", "ResendUnchangedAfter", "MarkNewTickets"})
        EXPECT_FALSE(lSettings.contains(lKey)) << lKey;
}

// Marks alone: every report goes; the last one is kept per set of default
// receivers, so other receivers start with nothing marked.
TEST_F(UnchangedReportProcess, MarksAloneSendEveryReportAndKeepOneFilePerReceivers)
{
    WriteSettings(false, true);
    ASSERT_EQ(RunAt(1, 8, 30), cExitOk);
    FSim.SetScenario(Scenario({1001, 1003}, {1002}));
    ASSERT_EQ(RunAt(1, 8, 45), cExitOk);
    ASSERT_EQ(FSink.Mails().size(), 2u);
    EXPECT_TRUE(Marked(Html(1), 1003));
    ASSERT_EQ(RunAt(1, 9, 0), cExitOk); // unchanged, sent all the same
    ASSERT_EQ(FSink.Mails().size(), 3u);
    EXPECT_EQ(Html(2).find(cMark), std::string::npos);

    WriteSettings(false, true, "other@desk.example");
    FSim.SetScenario(Scenario({1001, 1003, 1004}, {1002}));
    ASSERT_EQ(RunAt(1, 9, 15), cExitOk);
    ASSERT_EQ(FSink.Mails().size(), 4u);
    EXPECT_EQ(Html(3).find(cMark), std::string::npos);
    EXPECT_EQ(Html(3).find("New tickets"), std::string::npos);
    EXPECT_EQ(KeptReports().size(), 2);
}

// A kept report that is damaged, too large or another user's is no previous
// report: the same lists go again, nothing is marked, and the trace says why.
TEST_F(UnchangedReportProcess, KeptReportNotTrustedIsNoPreviousReport)
{
    WriteSettings(true, true);
    ASSERT_EQ(RunAt(1, 8, 30), cExitOk);
    ASSERT_EQ(KeptReports().size(), 1);
    const std::string lKept =
        (DataFolder() + QLatin1Char('/') + KeptReports().front()).toStdString();
    const std::string lGood = ReadFileBytes(lKept);
    ASSERT_FALSE(lGood.empty());
    const struct {
        const char* Name;
        std::function<void()> Spoil;
    } cCases[] = {
        {"damaged", [&] { WriteFileBytes(lKept, lGood.substr(0, lGood.size() / 2)); }},
        {"too large", [&] { WriteFileBytes(lKept, lGood + std::string(9 * 1024 * 1024, '\n')); }},
        {"another user's",
         [&] {
             WriteFileBytes(lKept, lGood);
             if (::geteuid() == 0)
                 ASSERT_EQ(::chown(lKept.c_str(), 65534, 65534), 0);
             else
                 GTEST_SKIP() << "another user's file needs root to make";
         }},
    };
    std::size_t lMails = 1;
    int lMinute = 30;
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        lCase.Spoil();
        if (IsSkipped())
            return;
        ASSERT_EQ(RunAt(1, 9, lMinute += 5), cExitOk) << ::testing::PrintToString(LastLog());
        ASSERT_EQ(FSink.Mails().size(), ++lMails);
        const std::string lHtml = Html(lMails - 1);
        EXPECT_EQ(lHtml.find(cMark), std::string::npos);
        EXPECT_EQ(lHtml.find("New tickets"), std::string::npos);
        EXPECT_TRUE(TraceLogText().contains("taken as no previous report"));
        // Replaced by the report sent, which the next run trusts again.
        EXPECT_EQ(ReadFileBytes(lKept).substr(0, 40), lGood.substr(0, 40));
    }
    EXPECT_EQ(RunAt(1, 10, 0), cExitNoMail);
}

// The status line's texts, composed from a command's outcome.
#include <gtest/gtest.h>

#include "appcore/commandstatus.h"
#include "common/trace.h"
#include "records/querynames.h"

// Failures print their text.
void PrintTo(const tyCommandStatus& pStatus, std::ostream* pOut)
{
    *pOut << (pStatus.Failure ? "failure: " : "") << pStatus.Text;
}

namespace {

// Every failure built here has the same kind, even for reasons such as "not JSON", so the expected
// texts below hang on the reason, the query and the page alone. A page of 0 stands for no known
// page: the status then names just the query, as in "Beta (all tickets)", where page 2 gives
// "French search at page 2".
tyFailure Page(const std::string& pOrganization, const char* pQuery, int pPage,
               const std::string& pReason)
{
    return {pOrganization, pQuery, pPage, 0, TFailureKind::fkServerError, pReason};
}

// Whether every lead byte of pText has all its continuation bytes.
bool WholeCharacters(const std::string& pText)
{
    // Steps from lead byte to lead byte, so a byte that cannot start a character at this place
    // means the text was cut or joined inside one. An empty text passes.
    for (size_t i = 0; i < pText.size();) {
        const auto lLead = static_cast<unsigned char>(pText[i]);
        // The lead byte tells the length: 0xC3, the first byte of "é", gives 2, and the first byte
        // of the ellipsis gives 3. A continuation byte (0x80 to 0xBF) met here gives 0, which
        // marks it as misplaced.
        const size_t lLength = lLead < 0x80 ? 1 : lLead < 0xC0 ? 0 : lLead < 0xE0 ? 2 : 3;
        // The zero test must come before the step at the end of the loop, which would otherwise
        // never advance. The second test catches a character cut off by the end of the text, and
        // keeps the reads below within it.
        if (lLength == 0 || i + lLength > pText.size())
            return false;
        // A continuation byte has 10 as its two top bits: 0xA9 & 0xC0 is 0x80, while an ASCII byte
        // gives 0x00 or 0x40.
        for (size_t k = 1; k < lLength; ++k)
            if ((static_cast<unsigned char>(pText[i + k]) & 0xC0) != 0x80)
                return false;
        i += lLength;
    }
    return true;
}

// Each query of each organization failing for pReason.
tyFailures AllQueries(const std::vector<std::string>& pOrganizations, const std::string& pReason)
{
    tyFailures lFailures;
    // The three failures of one organization stay together, in the order all tickets, English,
    // French. Two organizations give six failures; the cases below rely on both the count and the
    // order.
    for (const std::string& lOrganization : pOrganizations)
        for (const char* lQuery : {cQueryAllTickets, cQueryEnglishSearch, cQueryFrenchSearch})
            lFailures.push_back(Page(lOrganization, lQuery, 1, pReason));
    return lFailures;
}

} // namespace

// The total in "n of m queries" is three for each organization, and n counts different pairs of
// organization and query. Places are named unless one cause took every query; an organization that
// lost all three to the same cause is named without its queries.
TEST(CommandStatus, GetTickets)
{
    // The same cause whatever time libcurl took to fail; the time is left out.
    const std::string cRefusedCause =
        "Couldn't connect to server: Failed to connect to 127.0.0.1 port 4";
    const std::string cRefused = cRefusedCause + " after 0 ms";
    tyFailures lSecondCause = AllQueries({"Acme", "Beta"}, cRefused);
    tyFailures lTimings = AllQueries({"Acme", "Beta", "Gamma"}, cRefused);
    // Nine reasons, from "after 0 ms" to "after 56 ms", no two alike. Compared as they stand they
    // would be nine causes, and the status could not say one cause for 9 of 9.
    for (size_t i = 0; i < lTimings.size(); ++i)
        lTimings[i].Reason = cRefusedCause + " after " + std::to_string(i * 7) + " ms";
    // Likewise whatever an answer over the cap had brought when it was stopped.
    const std::string cTooLargeCause = "Maximum file size exceeded: answer larger than 70000 bytes";
    tyFailures lSizes = AllQueries({"Acme", "Beta", "Gamma"}, cTooLargeCause);
    // The sizes run from 70001 to 201073 bytes. Only the bracketed part differs and is dropped;
    // the limit of 70000 belongs to the cause and stays in the expected text.
    for (size_t i = 0; i < lSizes.size(); ++i)
        lSizes[i].Reason += " (" + std::to_string(70001 + i * 16384) + " received)";
    // Gamma loses one query of its three, so it is shown with that query and page, next to Acme
    // and Beta, which lost all of theirs.
    lSecondCause.push_back(Page("Gamma", cQueryFrenchSearch, 2, "HTTP 500"));
    tyFailures lThreeCauses = AllQueries({"Acme"}, "HTTP 502");
    // Put between Acme's failures on purpose: "not JSON" interrupts the run of HTTP 502, yet the
    // status must gather all the 502s, Gamma's later one included, under the cause met first.
    lThreeCauses.insert(lThreeCauses.begin() + 1, Page("Beta", cQueryAllTickets, 0, "not JSON"));
    lThreeCauses.push_back(Page("Gamma", cQueryEnglishSearch, 3, "HTTP 502"));
    // The reason ends with a full stop of its own, and the expected text still has just one before
    // "Details in the trace."
    lThreeCauses.push_back(Page("Beta", cQueryFrenchSearch, 1, "connection reset."));
    const struct {
        const char* Name;
        TTicketsEnd End;
        size_t Tickets;
        size_t Organizations;
        tyFailures Failures;
        tyCommandStatus Expected;
    } cCases[] = {
        {"all read",
         TTicketsEnd::teLoaded,
         180,
         3,
         {},
         {"180 open tickets from 3 organizations", false}},
        {"singulars",
         TTicketsEnd::teLoaded,
         1,
         1,
         {},
         {"1 open ticket from 1 organization", false}},
        {"one cause for every query is said once",
         TTicketsEnd::teLoaded,
         0,
         3,
         AllQueries({"Acme", "Beta", "Gamma"}, cRefused),
         {"Get tickets: 9 of 9 queries failed: " + cRefusedCause + ". Details in the trace.",
          true}},
        {"one cause that took different times is one cause",
         TTicketsEnd::teLoaded,
         0,
         3,
         lTimings,
         {"Get tickets: 9 of 9 queries failed: " + cRefusedCause + ". Details in the trace.",
          true}},
        {"one cause that brought different sizes is one cause",
         TTicketsEnd::teLoaded,
         0,
         3,
         lSizes,
         {"Get tickets: 9 of 9 queries failed: " + cTooLargeCause + ". Details in the trace.",
          true}},
        {"one cause for some queries names where",
         TTicketsEnd::teLoaded,
         40,
         3,
         AllQueries({"Acme", "Beta"}, "HTTP 503"),
         {"Get tickets: 6 of 9 queries failed \u2014 Acme and Beta: HTTP 503. Details in the "
          "trace.",
          true}},
        {"a second cause names the places of each",
         TTicketsEnd::teLoaded,
         5,
         3,
         lSecondCause,
         {"Get tickets: 7 of 9 queries failed \u2014 Acme and Beta: " + cRefusedCause +
              "; Gamma (French search at page 2): HTTP 500. Details in the trace.",
          true}},
        {"causes in the order met, each with its queries",
         TTicketsEnd::teLoaded,
         12,
         3,
         lThreeCauses,
         {"Get tickets: 6 of 9 queries failed \u2014 Acme and Gamma (English search at page 3): "
          "HTTP 502; Beta (all tickets): not JSON; Beta (French search at page 1): connection "
          "reset. Details in the trace.",
          true}},
        {"two pages of one query count once",
         TTicketsEnd::teLoaded,
         10,
         2,
         {Page("Beta", cQueryEnglishSearch, 2, "HTTP 502"),
          Page("Beta", cQueryEnglishSearch, 3, "HTTP 502"),
          Page("Gamma & Co", cQueryAllTickets, 0, "connection refused")},
         {"Get tickets: 2 of 6 queries failed \u2014 Beta (English search at page 2): HTTP 502; "
          "Gamma & Co (all tickets): connection refused. Details in the trace.",
          true}},
        {"a token failure alone is no query",
         TTicketsEnd::teLoaded,
         4,
         1,
         {{"token", "", 0, 0, TFailureKind::fkTimeout, "time-out"}},
         {"4 open tickets from 1 organization", false}},
        {"no token, cause known",
         TTicketsEnd::teNoToken,
         0,
         2,
         {{"token", "", 0, 0, TFailureKind::fkUnauthorized, "HTTP 401"}},
         {"Get tickets: no token could be obtained (HTTP 401). Details in the trace.", true}},
        {"no token, cause unknown",
         TTicketsEnd::teNoToken,
         0,
         2,
         {},
         {"Get tickets: no token could be obtained. Details in the trace.", true}},
        {"nothing followed",
         TTicketsEnd::teNoOrganization,
         0,
         0,
         {},
         {"Get tickets: no organization is followed; choose them with \"Organizations & Teams\"",
          true}},
    };
    // The name of the case is printed on a mismatch, since all the cases share this one assertion.
    for (const auto& lCase : cCases)
        EXPECT_EQ(GetTicketsStatus(lCase.End, lCase.Tickets, lCase.Organizations, lCase.Failures),
                  lCase.Expected)
            << lCase.Name;
}

// Whatever the service names or says, the line stays short enough to read,
// cut between characters, and a secret cut in two is still masked.
TEST(CommandStatus, LongCausesAndNamesAreBounded)
{
    const std::string cSecret = "Sx9-long-client-secret-value";
    ClearTraceSecrets();
    // Registered secrets are not tied to this test's variables, hence the clearing before this
    // line and again at the end.
    AddTraceSecret(cSecret);
    // "é" is two bytes: every cut position meets one half of it somewhere.
    const std::string lLongName(300, 'N');
    // Each round adds 32 bytes: two for "é", 28 for the secret and two spaces. The reason ends at
    // 4000 bytes, with the secret recurring all along it, so a cut is likely to fall in or near
    // one.
    std::string lLongReason;
    while (lLongReason.size() < 4000)
        lLongReason += "\xC3\xA9 " + cSecret + " ";
    struct tyCase {
        const char* Name;
        tyFailures Failures;
        std::vector<std::string> Contains;
    };
    std::vector<tyCase> lCases;
    // The leading x's slide the 32-byte pattern along, so that a cut at a fixed position meets a
    // different part of it in each round.
    for (const size_t lShift : {0, 1, 2, 5, 17}) {
        const std::string lReason = std::string(lShift, 'x') + lLongReason;
        lCases.push_back({"one long cause", AllQueries({"Acme"}, lReason), {}});
        lCases.push_back(
            {"long no-token cause", {{"token", "", 0, 0, TFailureKind::fkTransport, lReason}}, {}});
    }
    // Thirty organizations share six causes, five to each. The status names three places and
    // counts " and 2 more", and spells out three causes and counts "3 other causes".
    tyFailures lMany;
    for (int i = 0; i < 30; ++i)
        lMany.push_back(Page(lLongName + std::to_string(i), cQueryAllTickets, 1,
                             "cause " + std::to_string(i % 6) + " " + lLongReason));
    lCases.push_back({"many places and causes", lMany, {" and 2 more", "; 3 other causes. "}});
    // The same causes through the other texts that quote a reason or list
    // organizations.
    struct tyShown {
        std::string Name;
        tyCommandStatus Status;
        std::vector<std::string> Contains;
    };
    std::vector<tyShown> lShown;
    for (const tyCase& lCase : lCases) {
        // The subject of the first failure decides how the command ended, because a failed token
        // goes with teNoToken and failed queries with teLoaded.
        const bool lNoToken = lCase.Failures.front().Subject == "token";
        lShown.push_back(
            {lCase.Name,
             GetTicketsStatus(lNoToken ? TTicketsEnd::teNoToken : TTicketsEnd::teLoaded, 0, 30,
                              lCase.Failures),
             lCase.Contains});
        const std::string& lReason = lCase.Failures.front().Reason;
        lShown.push_back(
            {std::string("lists: ") + lCase.Name,
             ReferenceListsStatus(
                 "the organizations and teams", false,
                 {{"reference lists", "", 0, 0, TFailureKind::fkTransport, lReason}}, {}),
             {}});
        // The failed tickets are the thirty of lMany whatever the case, so three organizations are
        // named and 27 counted; only the reason for the missing operators changes.
        lShown.push_back(
            {std::string("report: ") + lCase.Name,
             GenerateMailStatus(
                 {}, lMany, {{"reference lists", "", 0, 0, TFailureKind::fkTransport, lReason}}),
             {" and 27 more could not all be read"}});
    }
    for (const tyShown& lCase : lShown) {
        const std::string& lText = lCase.Status.Text;
        EXPECT_TRUE(lCase.Status.Failure);
        EXPECT_LT(lText.size(), 1500u) << lCase.Name;
        // Without an ellipsis nothing was shortened, and the checks on where the cut falls would
        // prove nothing.
        EXPECT_NE(lText.find("\u2026"), std::string::npos) << lText;
        EXPECT_TRUE(WholeCharacters(lText)) << "cut inside a character: " << lCase.Name;
        // Looks for the start of the secret, from "Sx9-" up to its whole length, standing right
        // before an ellipsis: that is a secret cut in two and left readable. Fragments under four
        // characters are not looked for.
        for (size_t lPrefix = 4; lPrefix <= cSecret.size(); ++lPrefix)
            EXPECT_EQ(lText.find(cSecret.substr(0, lPrefix) + "\u2026"), std::string::npos)
                << lCase.Name;
        EXPECT_EQ(lText.find(cSecret), std::string::npos) << lCase.Name;
        for (const std::string& lPart : lCase.Contains)
            EXPECT_NE(lText.find(lPart), std::string::npos) << lPart << " in " << lText;
    }
    ClearTraceSecrets();
}

TEST(CommandStatus, RunningCommandsAndTheToolTip)
{
    // The tool tip carries the status in full, however long, above its hint; with no status the
    // hint stands alone, without an empty first line.
    const std::string cLong = "Get tickets: 9 of 9 queries failed: " + std::string(500, 'x');
    EXPECT_EQ(StatusToolTip(cLong), cLong + "\nClick to open the trace log");
    EXPECT_EQ(StatusToolTip(""), "Click to open the trace log");
    EXPECT_EQ(RunningStatus(TRunningCommand::rcGetTickets),
              (tyCommandStatus{"Getting tickets\u2026", false}));
    // For these commands only the form is fixed, no failure and a closing ellipsis, so their
    // wording can change without touching the test.
    for (const TRunningCommand lCommand :
         {TRunningCommand::rcOrganizationsAndTeams, TRunningCommand::rcStatusAndPriorities,
          TRunningCommand::rcGenerateMail, TRunningCommand::rcSendMail}) {
        const tyCommandStatus lStatus = RunningStatus(lCommand);
        EXPECT_FALSE(lStatus.Failure);
        EXPECT_TRUE(lStatus.Text.ends_with("\u2026")) << lStatus.Text;
    }
}

TEST(CommandStatus, ReportAndMail)
{
    // In the order of the text: unassigned, without update, more than ten exchanges, then the To
    // and Cc receivers.
    const tyReportFigures lFigures{29, 23, 34, 13, 0};
    EXPECT_EQ(GenerateMailStatus(lFigures, {}, {}),
              (tyCommandStatus{"Report: 29 unassigned, 23 without update, 34 > 10 exchanges; 13 "
                               "To, 0 Cc",
                               false}));
    // Acme fails twice and is named once; the organizations follow the order in which they were
    // first met.
    const tyFailures lTickets = {Page("Acme", cQueryAllTickets, 2, "HTTP 500"),
                                 Page("Beta", cQueryAllTickets, 1, "not JSON"),
                                 Page("Acme", cQueryEnglishSearch, 1, "HTTP 500"),
                                 Page("Gamma", cQueryFrenchSearch, 1, "HTTP 500")};
    const tyCommandStatus lIncomplete = GenerateMailStatus(lFigures, lTickets, {});
    EXPECT_TRUE(lIncomplete.Failure);
    EXPECT_TRUE(lIncomplete.Text.ends_with(
        " \u2014 incomplete: the tickets of Acme, Beta and Gamma could not all be read"))
        << lIncomplete.Text;
    // All tickets were read here, yet operators that could not be loaded are enough to make the
    // report a failure.
    const tyCommandStatus lNoOperators = GenerateMailStatus(
        lFigures, {},
        {{"reference lists", "", 0, 0, TFailureKind::fkTransport, "connection reset"}});
    EXPECT_TRUE(lNoOperators.Failure);
    EXPECT_NE(lNoOperators.Text.find("the operators could not be loaded (connection reset)"),
              std::string::npos);

    EXPECT_EQ(SendMailStatus(true, "", "supervisor@desk.example", 2),
              (tyCommandStatus{"Report sent to supervisor@desk.example and 2 in copy", false}));
    EXPECT_EQ(SendMailStatus(true, "", "a@x.example, b@x.example", 0),
              (tyCommandStatus{"Report sent to a@x.example, b@x.example", false}));
    // Without a To receiver the text goes straight to the number in copy, with no stray "and".
    EXPECT_EQ(SendMailStatus(true, "", "", 3),
              (tyCommandStatus{"Report sent to 3 in copy", false}));
    // An error text outweighs the true passed first: the mail counts as not sent, and the
    // receivers are left out.
    EXPECT_EQ(SendMailStatus(true, "535 authentication failed", "a@x.example", 1),
              (tyCommandStatus{"Report not sent: 535 authentication failed", true}));
    // The reverse case: false is a failure even when no error text explains it.
    EXPECT_TRUE(SendMailStatus(false, "", "a@x.example", 1).Failure);
}

TEST(CommandStatus, ReferenceLists)
{
    EXPECT_EQ(
        ReferenceListsStatus(
            "the statuses and priorities", false,
            {{"reference lists", "", 0, 0, TFailureKind::fkTransport, "connection refused"}}, {}),
        (tyCommandStatus{"Could not load the statuses and priorities: connection refused", true}));
    // With no failure to quote, the text sends the reader to the trace instead of ending in an
    // empty cause.
    EXPECT_EQ(ReferenceListsStatus("the organizations and teams", false, {}, {}),
              (tyCommandStatus{"Could not load the organizations and teams. Details in the trace.",
                               true}));
    // On success the summary given last is the whole status, and the name of the lists is not
    // used.
    EXPECT_EQ(ReferenceListsStatus("the organizations and teams", true, {}, "2 organizations"),
              (tyCommandStatus{"2 organizations", false}));
}

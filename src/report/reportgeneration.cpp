/*
 * Builds the HTML lines of the follow-up mail and, while it writes the ticket tables, gathers the
 * receivers the mail concerns. Generate runs fixed steps that append to FOut: head, parameters,
 * three ticket sections, receivers, footer. The sections read one shared classification, made on
 * first need by Lists() or handed in by the caller, as indexes into the input's tickets. The order
 * matters: the first step replaces the HTML lines, the tables feed FReceivers, and the footer
 * prints the addresses that CompleteRecipients has put in FOut. Date texts, colours and coloured
 * cells are cached in the generator, as rows repeat them.
 */
#include "reportgeneration.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "buildconfig.h"
#include "common/datetime.h"
#include "common/regional.h"
#include "common/trace.h"
#include "followup/classification.h"
#include "followup/colors.h"
#include "followup/timestamps.h"
#include "records/querynames.h"
#include "report/htmlhelpers.h"
#include "report/htmltextfiles.h"

namespace {

// The separator goes before each entry but the first, so an empty list gives an empty text and a
// single entry stands alone.
std::string Joined(const TStringList& pList, const std::string& pSeparator)
{
    std::string lText;
    for (size_t i = 0; i < pList.size(); ++i)
        lText += (i ? pSeparator : std::string()) + pList[i];
    return lText;
}

// Milliseconds from pFrom to pTo, rounded: day counts carry binary fractions.
long long MsBetween(TDateTime pFrom, TDateTime pTo)
{
    // A TDateTime counts days, so half a day gives 43200000. The result is negative when pTo lies
    // before pFrom.
    return std::llround((pTo - pFrom) * cMsPerDay);
}

// Whole days from pMoment to now, toward zero.
long long WholeDaysSince(TDateTime pMoment, TDateTime pNow)
{
    // Integer division drops the started day: 36 hours are 129600000 ms and give 1.
    return MsBetween(pMoment, pNow) / 86400000LL;
}

// Whole hours between the two moments, whichever comes first: the sign is dropped before the
// division, so 90 minutes (5400000 ms) give 1 in either direction.
long long WholeHoursBetween(TDateTime pMoment, TDateTime pNow)
{
    return std::llabs(MsBetween(pMoment, pNow)) / 3600000LL;
}

// The comparison is exact, upper case included. Any other type gives an empty text, and
// TicketLabel then holds only the blank and the number.
std::string TypeLabel(std::string_view pType)
{
    if (pType == "INCIDENT")
        return "Incident";
    if (pType == "REQUEST")
        return "Request";
    if (pType == "CHANGE")
        return "Change";
    if (pType == "PROBLEM")
        return "Problem";
    return {};
}

// The opening tags carry the indentation of a cell inside a row, so a cell made from them is a
// complete line of the page.
constexpr std::string_view cCellOpen = "          <td>";
// After the link of a ticket that the last report sent did not list.
constexpr const char* cNewTicketMark = "&nbsp;<strong>new</strong>";

constexpr std::string_view cNoWrapOpen = "          <td nowrap>";
constexpr std::string_view cCentredOpen = "          <td align=\"center\">";
constexpr std::string_view cCellClose = "</td>";

// A cell's line made in one piece: a report has thousands of rows.
std::string CellLine(std::string_view pOpen, std::string_view pText)
{
    std::string lLine;
    lLine.reserve(pOpen.size() + pText.size() + cCellClose.size());
    lLine.append(pOpen).append(pText).append(cCellClose);
    return lLine;
}
// The same with pText's HTML specials written as entities.
std::string EscapedCellLine(std::string_view pOpen, std::string_view pText)
{
    std::string lLine;
    // The 16 spare bytes leave room for a few entities; a text with more of them only makes the
    // string grow.
    lLine.reserve(pOpen.size() + pText.size() + cCellClose.size() + 16);
    lLine.append(pOpen);
    AppendHtmlEscaped(lLine, pText);
    lLine.append(cCellClose);
    return lLine;
}
// A whole cell of its own, at the table's indentation.
std::string Indented(const std::string& pCell)
{
    constexpr std::string_view cIndent = "          ";
    std::string lLine;
    lLine.reserve(cIndent.size() + pCell.size());
    lLine.append(cIndent).append(pCell);
    return lLine;
}
// pText goes in as it is, so it must be HTML already: AddTable passes links and escaped names.
// Plain text from a ticket belongs in EscapedCellLine.
std::string NoWrapCell(const std::string& pText)
{
    return CellLine(cNoWrapOpen, pText);
}
std::string CentredCell(const std::string& pText)
{
    return CellLine(cCentredOpen, pText);
}
// A centred cell with a count below its text: a count of 3 with the unit "days" adds a line break
// and a bold "(3 days)", joined by a non-breaking space. pText must be HTML already.
std::string AnnotatedCell(const std::string& pText, long long pCount, const char* pUnit)
{
    const std::string lCount = std::to_string(pCount);
    const std::string_view lUnit = pUnit;
    std::string lLine;
    // The fixed pieces between and after the texts take 34 characters, so 40 spare ones avoid a
    // second allocation.
    lLine.reserve(cCentredOpen.size() + pText.size() + lCount.size() + lUnit.size() + 40);
    lLine.append(cCentredOpen).append(pText).append("<br><strong>(").append(lCount);
    lLine.append("&nbsp;").append(lUnit).append(")</strong>").append(cCellClose);
    return lLine;
}

// Browsers and mail clients ignore "color" on a table cell: the inline style
// is what makes the contrasted text show; the attributes stay for old readers.
std::string ColourAttributes(TColor pText, TColor pBackground)
{
    const std::string lText = ColorToHtml1(pText);
    return "color=" + lText + " bgcolor=" + ColorToHtml1(pBackground) + " style=\"color:" + lText +
           "\"";
}

} // namespace

// Groups the retrieval failures by organization, then words one sentence from the groups. Other
// kinds of failure are skipped, and when none remains the result is empty, which Mail_02_AddTitle
// takes as no line to add.
std::string IncompleteRetrievalLine(const tyFailures& pFailures)
{
    struct tyOrganization {
        std::string Name;
        TStringList Causes;
    };
    // A vector searched from the start, not a map: it keeps the organizations in the order of
    // their first failure.
    std::vector<tyOrganization> lOrganizations;
    for (const tyFailure& lFailure : pFailures) {
        if (!IsTicketRetrievalFailure(lFailure))
            continue;
        auto lFound = std::find_if(
            lOrganizations.begin(), lOrganizations.end(),
            [&lFailure](const tyOrganization& pOrg) { return pOrg.Name == lFailure.Subject; });
        // The insertion may move the whole vector, so lFound is taken anew from its result before
        // the causes are added through it.
        if (lFound == lOrganizations.end())
            lFound = lOrganizations.insert(lOrganizations.end(), {lFailure.Subject, {}});
        // A search's failure only costs the ten-exchanges marks: it is named.
        std::string lCause = FailureCauseText(lFailure);
        if (lFailure.Query != cQueryAllTickets)
            lCause = lFailure.Query + ": " + lCause;
        // Escaped before the comparison, so the list holds the finished texts and the same cause
        // met twice is kept once.
        lCause = HtmlEscape(lCause);
        if (std::find(lFound->Causes.begin(), lFound->Causes.end(), lCause) == lFound->Causes.end())
            lFound->Causes.push_back(lCause);
    }
    if (lOrganizations.empty())
        return {};
    // Used when several organizations failed: each then carries its own causes in brackets, right
    // after its name.
    const auto lWithCauses = [](const tyOrganization& pOrg) {
        return HtmlEscape(pOrg.Name) + " (" + Joined(pOrg.Causes, "; ") + ")";
    };
    std::string lText = "    <p><strong>Incomplete:</strong> the open tickets of ";
    // With one organization the causes close the statement instead of following the name.
    if (lOrganizations.size() == 1) {
        lText += HtmlEscape(lOrganizations[0].Name) + " could not all be read (" +
                 Joined(lOrganizations[0].Causes, "; ") + ")";
    } else {
        for (size_t i = 0; i < lOrganizations.size(); ++i) {
            // The last entry is joined by "and", the ones between by commas: three organizations
            // read "A (x), B (y) and C (z)", two read "A (x) and B (y)".
            if (i > 0)
                lText += i + 1 == lOrganizations.size() ? " and " : ", ";
            lText += lWithCauses(lOrganizations[i]);
        }
        lText += " could not all be read";
    }
    return lText + "; the lists below may miss some of them.</p>";
}

// FIn is declared before FReceivers and so is built first, which the second initializer relies on.
// FIn is a copy, but its reference members and PreviousReport still point to the caller's data.
TReportGenerator::TReportGenerator(const tyReportInput& pInput)
    : FIn(pInput)
    , FReceivers(FIn.Operators, FIn.TeamsOperators)
{}

TReportGenerator::~TReportGenerator() = default;

// Dropping the lists of an earlier run makes Lists() classify the tickets again.
tyReportOutput TReportGenerator::Generate()
{
    FLists.reset();
    return GenerateSteps();
}

// With FLists filled beforehand, Lists() never classifies, so the sections and the count of new
// tickets all follow the caller's selection. Every index must lie within the input's tickets, as
// TicketsAt does not check it.
tyReportOutput TReportGenerator::Generate(tyClassification pLists)
{
    FLists = std::move(pLists);
    return GenerateSteps();
}

// Both forms of Generate end here. Output and receivers are cleared first, so that a second run on
// the same generator does not add to the first.
tyReportOutput TReportGenerator::GenerateSteps()
{
    FOut = {};
    FReceivers.Clear();
    Mail_01_AddHeader();
    Mail_02_AddTitle();
    Mail_03_AddUnassigned();
    Mail_04_AddWithoutUpdate();
    Mail_05_Gt10Exchanges();
    // Must stand between the tables, which collect the receivers, and the footer, which prints
    // them.
    CompleteRecipients();
    Mail_06_AddFooter();
    // Hands the output over without copying the lines and leaves a fresh, empty one in FOut.
    return std::exchange(FOut, {});
}

// Assigns the whole list instead of appending, so it must run before the other steps or their
// lines are lost. The style for "strong" paints red what later steps mark with that tag: the
// counts in the cells, the "new" mark and the word "Incomplete". The body is opened by the next
// step.
void TReportGenerator::Mail_01_AddHeader()
{
    TRACE_METHOD("TfrmMain.Mail_01_AddHeader");
    FOut.HtmlContent = {
        "<!DOCTYPE html>",
        "<html>",
        "  <head>",
        "    <meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">",
        "    <title>Varnel ITSM tickets follow-up</title>",
        "    <style>",
        "      body {   font-family: Arial, Helvetica, sans-serif;",
        "               font-size: 12px; }",
        "      h1 {\t   background: #0097dd;",
        "           \t   background-color: #0097dd;",
        "\t             color: white;",
        "\t             border: thin solid #0097dd;",
        "\t             padding: 5px 5px 5px 5px;",
        "\t             font-size: 18px;",
        "\t             font: normal small-caps bolder 18px/normal; }",
        "      h2 {\t   color: #0097dd;",
        "\t             border-bottom: medium solid #0097dd 100%;",
        "               padding: 5px 5px 5px 5px;",
        "\t             font-size: 16px;",
        "               font: normal small-caps bold 16px/normal; }",
        "      h3 {\t   color: #2F5496; ",
        "               padding: 5px 5px 5px 5px; ",
        "\t             font-size: 14px;",
        "               font: normal normal normal 14px/normal; } ",
        "      p {\t     color: black; ",
        "               padding: 5px 5px 5px 5px; ",
        "\t             font-size: 12px;",
        "               font: normal normal normal 12px/normal; } ",
        "      thead {\t font-weight: bolder;",
        "            \t color: White;",
        "            \t background-color: Black; }",
        "      table, th, td { border: 1px solid black;",
        "\t                    border-collapse: collapse;",
        "\t                    padding: 5px;",
        "\t                    vertical-align: top;}",
        "      table { width: 100%; }",
        "      strong { color: red; }",
        "    </style>",
        "  </head>",
    };
}

// Opens the body and states what the report was made from. Two paragraphs depend on the input: the
// count of new tickets needs a previous report, and the working time needs an enabled calendar.
void TReportGenerator::Mail_02_AddTitle()
{
    TRACE_METHOD("TfrmMain.Mail_02_AddTitle");
    const QDateTime lMoment = QDateTimeFromDateTime(FIn.ExtractionTickets);
    const std::string lExtraction =
        NumStr(lMoment.date().day(), 2) + "." + NumStr(lMoment.date().month(), 2) + "." +
        NumStr(lMoment.date().year(), 4) + " - " + NumStr(lMoment.time().hour(), 2) + ":" +
        NumStr(lMoment.time().minute(), 2);
    // Names are escaped one by one before they are joined, as they are data and not markup.
    TStringList lOrganizations;
    for (const auto& lOrganization : FIn.SelectedOrganizations)
        lOrganizations.push_back(HtmlEscape(lOrganization.name));
    TStringList lTeams;
    for (const auto& lTeam : FIn.SelectedTeams)
        lTeams.push_back(HtmlEscape(lTeam.name));
    auto& lHtml = FOut.HtmlContent;
    lHtml.push_back("  <body>");
    lHtml.push_back("    <h1>Varnel ITSM tickets follow-up</h1>");
    lHtml.push_back("    <h2>Parameters</h2>");
    const std::string lIncomplete = IncompleteRetrievalLine(FIn.Failures);
    if (!lIncomplete.empty())
        lHtml.push_back(lIncomplete);
    lHtml.push_back("    <p><b>Organization(s)</b><br>");
    lHtml.push_back("    " + Joined(lOrganizations, ", ") + "</p>");
    lHtml.push_back("    <p><b>Team(s)</b><br>");
    lHtml.push_back("    " + Joined(lTeams, ", ") + "</p>");
    lHtml.push_back("    <p><b>Extraction</b><br>");
    lHtml.push_back("    " + lExtraction + "&nbsp;CET</p>");
    // A null pointer means no comparison was asked for, and the paragraph is left out rather than
    // showing 0. NewTicketCount needs the lists, so in a run that was given none the
    // classification happens here, before the first section.
    if (FIn.PreviousReport) {
        lHtml.push_back("    <p><b>New tickets</b><br>");
        lHtml.push_back("    " + std::to_string(NewTicketCount()) +
                        " not in the last report sent</p>");
    }
    if (FIn.WorkingTime.Enabled) {
        const tyWorkingTime& lCalendar = FIn.WorkingTime;
        std::string lHolidays = HolidaysText(lCalendar.Holidays);
        // The sentence below already separates its parts with commas, so those inside the holidays
        // become blanks: "a,b" reads "a b".
        std::replace(lHolidays.begin(), lHolidays.end(), ',', ' ');
        lHtml.push_back("    <p><b>Working time</b><br>");
        lHtml.push_back("    Minutes and days are counted in working time: days " +
                        WorkingDaysText(lCalendar.Days) + " (1 is Monday), " +
                        TimeOfDayText(lCalendar.StartMinute) + " to " +
                        TimeOfDayText(lCalendar.EndMinute) +
                        (lHolidays.empty() ? std::string() : ", holidays " + lHolidays) + "</p>");
    }
}

// Appends a block of configured HTML lines. Without a placeholder they go in unchanged; with one,
// each occurrence in every line is replaced whatever its case. Neither the lines nor pValue are
// escaped, so both must be fit for HTML. An empty block adds nothing.
void TReportGenerator::AddBlock(const TStringList& pLines, const char* pPlaceholder,
                                const std::string& pValue)
{
    for (const std::string& lLine : pLines) {
        if (!pPlaceholder) {
            FOut.HtmlContent.push_back(lLine);
            continue;
        }
        // The detour through QString is for its case-insensitive replace, which std::string does
        // not offer.
        QString lText = QString::fromStdString(lLine);
        lText.replace(QString::fromLatin1(pPlaceholder), QString::fromStdString(pValue),
                      Qt::CaseInsensitive);
        FOut.HtmlContent.push_back(lText.toStdString());
    }
}

// Writes one table and registers each of its tickets with FReceivers, so leaving a table out also
// leaves out the receivers it would bring. The kind decides two things: whether there is a user
// column, and which dates carry a count. The heading and the rows test the kind separately and
// must agree, or the cells shift against their titles.
void TReportGenerator::AddTable(const std::vector<const tyRestTicket*>& pTickets, TTableKind pKind)
{
    auto& lHtml = FOut.HtmlContent;
    lHtml.push_back("    <table style=\"width: 100%\" border=\"1\">");
    lHtml.push_back("      <thead>");
    lHtml.push_back("        <tr>");
    lHtml.push_back("          <td align=\"center\">Organization</td>");
    lHtml.push_back("          <td align=\"center\">Ticket</td>");
    lHtml.push_back("          <td align=\"center\">Title</td>");
    lHtml.push_back("          <td align=\"center\">Assigned&nbsp;Team</td>");
    if (pKind != TTableKind::Unassigned)
        lHtml.push_back("          <td align=\"center\">Assigned&nbsp;User</td>");
    lHtml.push_back("          <td align=\"center\">Creation&nbsp;Date</td>");
    lHtml.push_back("          <td align=\"center\">Last&nbsp;Update</td>");
    lHtml.push_back("          <td align=\"center\">Priority</td>");
    lHtml.push_back("          <td align=\"center\">Status</td>");
    lHtml.push_back("        </tr>");
    lHtml.push_back("      </thead>");
    lHtml.push_back("      <tbody>");
    constexpr std::size_t cLinesPerRow = 11; // <tr>, at most nine cells, </tr>
    // The 2 stands for the closing tbody and table lines: 100 tickets reserve room for 1102 more
    // lines.
    lHtml.reserve(lHtml.size() + pTickets.size() * cLinesPerRow + 2);
    for (const tyRestTicket* lTicket : pTickets) {
        // The annotations count to the report time, as the not-updated rule does.
        const TDateTime lNow = FIn.ReportTime;
        const TDateTime lCreation = RestTimestamp2DateTime(lTicket->creationDate);
        const TDateTime lLastUpdate = RestTimestamp2DateTime(lTicket->lastUpdate);
        lHtml.push_back("        <tr>");
        // Organization, title and team come from the ticket as plain text and are escaped here;
        // the link cell is markup already and must not be.
        lHtml.push_back(EscapedCellLine(cNoWrapOpen, lTicket->organization.name));
        if (NewTicket(*lTicket))
            lHtml.push_back(NoWrapCell(GetHtmlTicketLink(*lTicket) + cNewTicketMark));
        else
            lHtml.push_back(NoWrapCell(GetHtmlTicketLink(*lTicket)));
        lHtml.push_back(EscapedCellLine(cCellOpen, lTicket->title));
        lHtml.push_back(EscapedCellLine(cNoWrapOpen, lTicket->assignedTeam.name));
        // HtmlEscape runs first, so whatever Str2Html writes afterwards is not escaped a second
        // time.
        if (pKind != TTableKind::Unassigned)
            lHtml.push_back(NoWrapCell(Str2Html(HtmlEscape(lTicket->assignedUser.name))));
        // Unassigned tickets show their age in hours, the other two kinds count days. Each
        // DateText result is copied into a cell before the next call, as that call may overwrite
        // it.
        switch (pKind) {
        case TTableKind::Unassigned:
            lHtml.push_back(
                AnnotatedCell(DateText(lCreation), WholeHoursBetween(lCreation, lNow), "hours"));
            lHtml.push_back(CentredCell(DateText(lLastUpdate)));
            break;
        case TTableKind::WithoutUpdate:
            lHtml.push_back(CentredCell(DateText(lCreation)));
            lHtml.push_back(
                AnnotatedCell(DateText(lLastUpdate), WholeDaysSince(lLastUpdate, lNow), "days"));
            break;
        case TTableKind::Gt10Exch:
            lHtml.push_back(
                AnnotatedCell(DateText(lCreation), WholeDaysSince(lCreation, lNow), "days"));
            lHtml.push_back(
                AnnotatedCell(DateText(lLastUpdate), WholeDaysSince(lLastUpdate, lNow), "days"));
            break;
        }
        // The coloured cells are cached without indentation, so it is added here.
        lHtml.push_back(Indented(GetHtmlTdPriority(*lTicket)));
        lHtml.push_back(Indented(GetHtmlTdStatus(*lTicket)));
        lHtml.push_back("        </tr>");
        // The flag tells the collector that the ticket comes from the unassigned table. A ticket
        // listed in several tables is passed once for each.
        FReceivers.AddTicket(*lTicket, pKind == TTableKind::Unassigned);
    }
    lHtml.push_back("      </tbody>");
    lHtml.push_back("    </table>");
}

// Without a previous report the first operand already gives false, and the null pointer is not
// followed.
bool TReportGenerator::NewTicket(const tyRestTicket& pTicket) const
{
    return FIn.PreviousReport && !FIn.PreviousReport->Lists(pTicket.id);
}

// Collects the ids of all three lists that the previous report did not hold, then counts the
// distinct ones, since one ticket can stand in several lists.
std::size_t TReportGenerator::NewTicketCount()
{
    if (!FIn.PreviousReport)
        return 0;
    const tyReportTickets lNow = ReportTickets(FIn.Tickets, Lists());
    std::vector<std::int32_t> lNew;
    for (const std::vector<std::int32_t>* lList :
         {&lNow.Unassigned, &lNow.WithoutUpdate, &lNow.Gt10Exch})
        for (const std::int32_t lId : *lList)
            if (!FIn.PreviousReport->Lists(lId))
                lNew.push_back(lId);
    // std::unique only drops equal neighbours, hence the sort: 7, 3, 7 becomes 3, 7, 7, then 3, 7,
    // and the count is 2.
    std::sort(lNew.begin(), lNew.end());
    return static_cast<std::size_t>(std::unique(lNew.begin(), lNew.end()) - lNew.begin());
}

// Classifies on the first call and keeps the result, so the counts, the tables and the number of
// new tickets agree. The reference refers to FLists and must not be used after a later Generate
// has replaced it.
const tyClassification& TReportGenerator::Lists()
{
    if (!FLists) {
        // The two moments as the caller gave them: rule 1 counts to the
        // extraction, rule 2 to the report time.
        tyClassificationParams lParams;
        lParams.ExtractionTickets = FIn.ExtractionTickets;
        lParams.ReportTime = FIn.ReportTime;
        lParams.NbMinutes = FIn.NbMinutes;
        lParams.NbDays = FIn.NbDays;
        lParams.StatusToIgnore = FIn.StatusToIgnore;
        lParams.SelectedTeams = FIn.SelectedTeams;
        lParams.WorkingTime = FIn.WorkingTime;
        FLists = ClassifyTickets(FIn.Tickets, lParams);
    }
    return *FLists;
}

// Turns indexes into pointers and keeps their order, which becomes the order of the rows. The
// pointers lead into the caller's ticket list, which must not change while they are in use.
std::vector<const tyRestTicket*>
TReportGenerator::TicketsAt(const std::vector<std::size_t>& pIndexes) const
{
    std::vector<const tyRestTicket*> lTickets;
    lTickets.reserve(pIndexes.size());
    for (const std::size_t lIndex : pIndexes)
        lTickets.push_back(&FIn.Tickets[lIndex]);
    return lTickets;
}

// The title, with the number of minutes put in, appears whether or not there are tickets. An empty
// list then gets its own text and no table, so it brings no receivers.
void TReportGenerator::Mail_03_AddUnassigned()
{
    TRACE_METHOD("TfrmMain.Mail_03_AddUnassigned");
    const std::vector<const tyRestTicket*> lTickets = TicketsAt(Lists().Unassigned);
    FOut.NbUnassigned = static_cast<int>(lTickets.size());
    SendInteger("FNbUnassigned", FOut.NbUnassigned);
    AddBlock(FIn.HtmlTexts.Unassigned_Title, cPlaceholderNbMinutes, std::to_string(FIn.NbMinutes));
    if (lTickets.empty()) {
        AddBlock(FIn.HtmlTexts.Unassigned_Without);
        return;
    }
    AddBlock(FIn.HtmlTexts.Unassigned_With);
    AddTable(lTickets, TTableKind::Unassigned);
}

// Same course as the unassigned section, except that the number of days is put into the text
// before the table and not into the title.
void TReportGenerator::Mail_04_AddWithoutUpdate()
{
    TRACE_METHOD("TfrmMain.Mail_04_AddWithoutUpdate");
    const std::vector<const tyRestTicket*> lTickets = TicketsAt(Lists().WithoutUpdate);
    FOut.NbWithoutUpdate = static_cast<int>(lTickets.size());
    SendInteger("FNbWithoutUpdate", FOut.NbWithoutUpdate);
    AddBlock(FIn.HtmlTexts.WithoutUpdate_Title);
    if (lTickets.empty()) {
        AddBlock(FIn.HtmlTexts.WithoutUpdate_Without);
        return;
    }
    AddBlock(FIn.HtmlTexts.WithoutUpdate_With, cPlaceholderNbDays, std::to_string(FIn.NbDays));
    AddTable(lTickets, TTableKind::WithoutUpdate);
}

void TReportGenerator::Mail_05_Gt10Exchanges()
{
    TRACE_METHOD("TfrmMain.Mail_05_Gt10Exchanges");
    const std::vector<const tyRestTicket*> lTickets = TicketsAt(Lists().Gt10Exch);
    FOut.NbGt10Exch = static_cast<int>(lTickets.size());
    SendInteger("FNbGt10Exch", FOut.NbGt10Exch);
    // Unlike the two sections before, this one leaves no trace in the report when it has no
    // tickets, not even a title.
    if (lTickets.empty())
        return;
    AddBlock(FIn.HtmlTexts.More10);
    AddTable(lTickets, TTableKind::Gt10Exch);
}

// Completes what the tables collected, using the selected teams, and moves the four resulting
// lists into the output. Run before the tables, it would miss their tickets' receivers.
void TReportGenerator::CompleteRecipients()
{
    TRACE_METHOD("TfrmMain.CompleteRecipients");
    tyFoundReceivers lFound = FReceivers.Complete(FIn.SelectedTeams);
    FOut.SlRecipientTo = std::move(lFound.SlRecipientTo);
    FOut.SlRecipientCc = std::move(lFound.SlRecipientCc);
    FOut.RecipientTo = std::move(lFound.RecipientTo);
    FOut.RecipientCC = std::move(lFound.RecipientCC);
    SendInteger("FSlRecipientTo.Count", static_cast<long long>(FOut.SlRecipientTo.size()));
    SendInteger("FSlRecipientCc.Count", static_cast<long long>(FOut.SlRecipientCc.size()));
}

// Prints the addresses found in FOut, so CompleteRecipients must have run, and closes the body and
// html elements that the first two steps opened. Nothing may be appended to the page after it.
void TReportGenerator::Mail_06_AddFooter()
{
    TRACE_METHOD("TfrmMain.Mail_06_AddFooter");
    AddBlock(FIn.HtmlTexts.Why, cPlaceholderVarnelItsm, FIn.InstanceUrl);
    TStringList lTo;
    for (const auto& lAddress : FOut.SlRecipientTo)
        lTo.push_back(HtmlEscape(lAddress));
    TStringList lCc;
    for (const auto& lAddress : FOut.SlRecipientCc)
        lCc.push_back(HtmlEscape(lAddress));
    auto& lHtml = FOut.HtmlContent;
    lHtml.push_back("    <h2>DEBUG</h2>");
    lHtml.push_back("    <p>Here is the list of email recipients if the program was not running "
                    "in debug mode.</p>");
    lHtml.push_back("    <p><b>SendTo:</b><br>");
    lHtml.push_back("    " + Joined(lTo, ", ") + "</p>");
    lHtml.push_back("    <p><b>CC:</b><br>");
    lHtml.push_back("    " + Joined(lCc, ", ") + "</p>");
    lHtml.push_back("    <p>&nbsp;</p>");
    lHtml.push_back("    <p>&nbsp;</p>");
    lHtml.push_back(std::string("    <p align=\"center\">This email was generated by <a href=\"") +
                    PEL_INFO_PAGE_URL + "\"  target=\"_blank\">pelVarnelITSM_Tickets</a>.</p>");
    lHtml.push_back("  </body>");
    lHtml.push_back("</html>");
}

// Formats a moment through a table of 1024 slots. Two moments that fall on the same slot displace
// each other, which costs a new formatting but never gives a wrong text, because the stored moment
// is compared first.
const std::string& TReportGenerator::DateText(TDateTime pMoment)
{
    constexpr int cSlotBits = 10;
    if (FDateTexts.empty())
        FDateTexts.resize(std::size_t{1} << cSlotBits);
    // The eight bytes of the moment are copied as they stand, to be hashed as an integer; memcpy
    // does this without breaking the aliasing rules.
    std::uint64_t lBits = 0;
    std::memcpy(&lBits, &pMoment, sizeof lBits);
    // Fibonacci hashing: the top bits of the product mix every bit of the moment.
    tyDateSlot& lSlot = FDateTexts[(lBits * 0x9E3779B97F4A7C15ULL) >> (64 - cSlotBits)];
    // Used is needed for moment 0: an unfilled slot also holds 0 and would otherwise pass as a
    // match with an empty text.
    if (!lSlot.Used || !(lSlot.Moment == pMoment)) {
        lSlot.Text = Str2Html(DateTimeToRegionalStr(pMoment).toStdString());
        lSlot.Moment = pMoment;
        lSlot.Used = true;
    }
    return lSlot.Text;
}

// Asks the colour look-up once for each pair of type and value and answers from FColors
// afterwards.
TColor TReportGenerator::SavedColor(const std::string& pType, const std::string& pValue)
{
    // The line break keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
    // share the key "abc".
    const std::string lKey = pType + '\n' + pValue;
    const auto lFound = FColors.find(lKey);
    if (lFound != FColors.end())
        return lFound->second;
    const TColor lColor = FIn.Colors.GetSavedColor(pType, pValue);
    FColors.emplace(lKey, lColor);
    return lColor;
}

// The cell shows the short code, and the colour is looked up by that code too, so references with
// the same code share a colour. The cell itself is kept by reference. Later insertions do not move
// the elements of an unordered_map, so the returned reference stays good as the cache grows.
const std::string& TReportGenerator::GetHtmlTdPriority(const tyRestTicket& pTicket)
{
    const auto lFound = FPriorityCells.find(pTicket.priority.reference);
    if (lFound != FPriorityCells.end())
        return lFound->second;
    const std::string lCode = FIn.Colors.GetPriorityText(pTicket.priority.reference.str());
    const TColor lBackground = SavedColor("Priority", lCode);
    // The text colour is derived from the background, so a change of the saved colour keeps the
    // two in contrast.
    const TColor lText = GetContrastedColor(lBackground);
    return FPriorityCells
        .emplace(pTicket.priority.reference, "<td align=\"center\" " +
                                                 ColourAttributes(lText, lBackground) + ">" +
                                                 HtmlEscape(lCode) + "</td>")
        .first->second;
}

// Works like the priority cell, but the status reference serves directly as colour key and as
// text, with no short code between, and the cell does not wrap.
const std::string& TReportGenerator::GetHtmlTdStatus(const tyRestTicket& pTicket)
{
    const auto lFound = FStatusCells.find(pTicket.status._reference);
    if (lFound != FStatusCells.end())
        return lFound->second;
    const TColor lBackground = SavedColor("Status", pTicket.status._reference.str());
    const TColor lText = GetContrastedColor(lBackground);
    return FStatusCells
        .emplace(pTicket.status._reference, "<td align=\"center\" nowrap " +
                                                ColourAttributes(lText, lBackground) + ">" +
                                                HtmlEscape(pTicket.status._reference) + "</td>")
        .first->second;
}

// The path begins with a slash, which is why InstanceUrl must not end with one.
std::string TReportGenerator::TicketUrl(const tyRestTicket& pTicket) const
{
    return FIn.InstanceUrl + "/operators/tickets/all/" + std::to_string(pTicket.id);
}

std::string TReportGenerator::TicketLabel(const tyRestTicket& pTicket) const
{
    return TypeLabel(pTicket._type) + " " + std::to_string(pTicket.id);
}

// Returns finished markup that opens in a new tab; callers put it into a cell without escaping it.
std::string TReportGenerator::GetHtmlTicketLink(const tyRestTicket& pTicket) const
{
    return "<a href=\"" + TicketUrl(pTicket) + "\" target=\"_blank\">" + TicketLabel(pTicket) +
           "</a>";
}

// Compares ids, not names. With no team selected the answer is false.
bool TReportGenerator::TeamInSelectedTeams(std::int32_t pTeamId) const
{
    return std::any_of(FIn.SelectedTeams.begin(), FIn.SelectedTeams.end(),
                       [pTeamId](const tyRestTeam& pTeam) { return pTeam.id == pTeamId; });
}

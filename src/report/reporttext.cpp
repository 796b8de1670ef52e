#include "reporttext.h"

#include "common/datetime.h"
#include "common/regional.h"
#include "followup/classification.h"
#include "followup/timestamps.h"

namespace {

std::string Joined(const std::vector<std::string>& pItems)
{
    std::string lText;
    // The separator depends on the text so far, not on the position: "A" and "B" give "A, B", and
    // an empty first name leaves no leading comma.
    for (const std::string& lItem : pItems)
        lText += (lText.empty() ? "" : ", ") + lItem;
    return lText;
}

std::string DateText(std::string_view pTimestamp)
{
    return DateTimeToRegionalStr(RestTimestamp2DateTime(pTimestamp)).toStdString();
}

// One field of a ticket's line: control characters (a title's line break)
// would split the line; nothing at all shows as "-".
std::string OrDash(std::string_view pField)
{
    std::string lText(pField);
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
    // blanked as control characters.
    for (char& lChar : lText)
        if (static_cast<unsigned char>(lChar) < ' ' || lChar == 0x7F)
            lChar = ' ';
    return lText.find_first_not_of(' ') == std::string::npos ? "-" : lText;
}

} // namespace

std::string ReportPlainText(TReportGenerator& pGenerator)
{
    const tyReportInput& pInput = pGenerator.Input();
    const tyClassification& lLists = pGenerator.Lists();

    std::vector<std::string> lOrganizations;
    for (const auto& lOrganization : pInput.SelectedOrganizations)
        lOrganizations.push_back(lOrganization.name);
    std::vector<std::string> lTeams;
    for (const auto& lTeam : pInput.SelectedTeams)
        lTeams.push_back(lTeam.name);

    std::string lText;
    auto lLine = [&lText](const std::string& pLine) { lText += pLine + "\r\n"; };
    lLine("Varnel ITSM tickets follow-up");
    lLine("");
    lLine("Organization(s): " + Joined(lOrganizations));
    lLine("Team(s): " + Joined(lTeams));
    lLine("Extraction: " + DateTimeToRegionalStr(pInput.ExtractionTickets).toStdString());
    if (pInput.PreviousReport)
        lLine("New tickets: " + std::to_string(pGenerator.NewTicketCount()) +
              " not in the last report sent");
    auto lSection = [&](const std::string& pTitle, const std::vector<std::size_t>& pTickets) {
        lLine("");
        lLine(pTitle + ": " + std::to_string(pTickets.size()));
        for (const std::size_t lIndex : pTickets) {
            const tyRestTicket& lTicket = pInput.Tickets[lIndex];
            lLine(
                "- " + OrDash(lTicket.organization.name) + " | " + pGenerator.TicketLabel(lTicket) +
                (pGenerator.NewTicket(lTicket) ? " (new)" : "") + " | " + OrDash(lTicket.title) +
                " | " + OrDash(lTicket.assignedTeam.name) + " | " +
                OrDash(lTicket.assignedUser.name) + " | created " + DateText(lTicket.creationDate) +
                " | updated " + DateText(lTicket.lastUpdate) + " | " +
                OrDash(lTicket.priority.reference) + " | " + OrDash(lTicket.status._reference));
            lLine("  " + pGenerator.TicketUrl(lTicket));
        }
    };
    lSection("Unassigned for more than " + std::to_string(pInput.NbMinutes) + " minutes",
             lLists.Unassigned);
    lSection("Without update for more than " + std::to_string(pInput.NbDays) + " days",
             lLists.WithoutUpdate);
    lSection("More than 10 exchanges", lLists.Gt10Exch);
    return lText;
}

// The HTML report of "Generate Mail" and the receivers it concerns, built
// without windows from the pieces of the run's state it reads. The caller
// loads the operators and their team pairs first when it has none, and
// writes the report files (report/reportfiles.h) in an interactive run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "followup/classification.h"
#include "followup/colors.h"
#include "records/failures.h"
#include "records/settingsrecords.h"
#include "report/foundreceivers.h"
#include "report/htmltexts.h"
#include "report/lastreport.h"

// What the generation reads; the lists it refers to must outlive the generator.
struct tyReportInput {
    const tyRestTickets& Tickets;
    // When "Get tickets" started (the run's FExtractionTickets): the clock of
    // the unassigned rule and the report's "Extraction".
    TDateTime ExtractionTickets = 0;
    // When the report is generated, read once by the caller: the clock of the
    // not-updated rule and of every row's count of hours or days.
    TDateTime ReportTime = 0;
    int NbMinutes = 15;
    int NbDays = 14;
    const TStringList& StatusToIgnore;
    const tyRestOrganizations& SelectedOrganizations;
    const tyRestTeams& SelectedTeams;
    const tyRestOperators& Operators;
    const tyRestTeamsOperators& TeamsOperators;
    const tyHtmlTexts& HtmlTexts;
    std::string InstanceUrl; // the instance's web address, no trailing slash
    // The colours and short priority codes of the cells. What the look-ups
    // add to a TColorSettings is the caller's to store (Commit), once the
    // report is made: the generator opens no file.
    IColorLookup& Colors;
    // What went wrong while the tickets were read: the report warns its readers.
    tyFailures Failures = {};
    tyWorkingTime WorkingTime = {}; // when enabled, the first two rules count working time
    // The last report sent, when its new tickets are to be marked; nullptr:
    // nothing is marked.
    const tyReportTickets* PreviousReport = nullptr;
};

// What the generation leaves in the run's state.
struct tyReportOutput {
    TStringList HtmlContent;     // FHtmlContent
    TStringList SlRecipientTo;   // FSlRecipientTo: final, lower-case, sorted addresses
    TStringList SlRecipientCc;   // FSlRecipientCc
    tyRestOperators RecipientTo; // FRecipientTo
    tyRestOperators RecipientCC; // FRecipientCC
    int NbUnassigned = 0;
    int NbWithoutUpdate = 0;
    int NbGt10Exch = 0;
};

class TReportGenerator {
public:
    explicit TReportGenerator(const tyReportInput& pInput);
    ~TReportGenerator();
    TReportGenerator(const TReportGenerator&) = delete;
    TReportGenerator& operator=(const TReportGenerator&) = delete;

    // Every step of the command after the operators are loaded, in order.
    // The output is moved out: Output() is empty afterwards.
    tyReportOutput Generate();
    // The same over lists of the caller's (indexes into the input's tickets,
    // in the order the tables show them): a digest of some of the tickets.
    tyReportOutput Generate(tyClassification pLists);

    // The steps, for a caller that runs them itself (same order as Generate).
    void Mail_01_AddHeader();
    void Mail_02_AddTitle();
    void Mail_03_AddUnassigned();
    void Mail_04_AddWithoutUpdate();
    void Mail_05_Gt10Exchanges();
    void CompleteRecipients(); // primary receivers completed, copied ones gathered, both listed
    void Mail_06_AddFooter();
    const tyReportOutput& Output() const { return FOut; }

    const std::string& GetHtmlTdPriority(const tyRestTicket& pTicket);
    const std::string& GetHtmlTdStatus(const tyRestTicket& pTicket);
    std::string GetHtmlTicketLink(const tyRestTicket& pTicket) const;
    // The parts of that link: the ticket's address and its text ("Incident 12").
    std::string TicketUrl(const tyRestTicket& pTicket) const;
    std::string TicketLabel(const tyRestTicket& pTicket) const;
    const tyReportInput& Input() const { return FIn; }
    bool TeamInSelectedTeams(std::int32_t pTeamId) const;
    // The three lists, classified once per generation at the first section;
    // every rendering of this report reads these.
    const tyClassification& Lists();
    // Against the last report sent (Input().PreviousReport): the ticket is to
    // be marked, as none of its lists held it; and how many listed tickets
    // are, each once. Without a previous report, none.
    bool NewTicket(const tyRestTicket& pTicket) const;
    std::size_t NewTicketCount();

private:
    tyReportOutput GenerateSteps();
    enum class TTableKind { Unassigned, WithoutUpdate, Gt10Exch };
    std::vector<const tyRestTicket*> TicketsAt(const std::vector<std::size_t>& pIndexes) const;
    void AddBlock(const TStringList& pLines, const char* pPlaceholder = nullptr,
                  const std::string& pValue = {});
    void AddTable(const std::vector<const tyRestTicket*>& pTickets, TTableKind pKind);
    TColor SavedColor(const std::string& pType, const std::string& pValue);
    // The cell text of a moment; it serves until the next call.
    const std::string& DateText(TDateTime pMoment);

    const tyReportInput FIn;
    tyReportOutput FOut;
    std::optional<tyClassification> FLists;
    TFoundReceivers FReceivers;
    // One look-up per status or code and generation. The coloured cells
    // depend on nothing else, so each is written once.
    std::unordered_map<std::string, TColor> FColors;
    std::unordered_map<TText, std::string> FPriorityCells; // by priority reference
    std::unordered_map<TText, std::string> FStatusCells;   // by status reference
    // The cells' date texts of the moments met last: many tickets share one
    // (never updated, created in the same minute), most have their own. A
    // fixed table, one slot per moment by its bits, a newer moment taking
    // the slot: no allocation and no look-up structure per moment.
    struct tyDateSlot {
        TDateTime Moment = 0;
        bool Used = false;
        std::string Text;
    };
    std::vector<tyDateSlot> FDateTexts;
};

// The "Parameters" section's warning line when ticket retrieval failed for
// some organization, else empty: each organization once, in the order its
// first failure came, with its distinct causes.
std::string IncompleteRetrievalLine(const tyFailures& pFailures);

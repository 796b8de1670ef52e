// The digests: besides the supervisor's report, each receiver found gets a
// mail of their own, in the report's layout and texts, listing only the
// tickets that concern them (ForEachOperatorConcerned), each list most
// delayed first.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "followup/classification.h"
#include "report/mailer.h"
#include "report/reportgeneration.h"

// One receiver's tickets: indexes into the report's tickets, per list.
struct tyDigestList {
    std::string Address;       // bare, lower case
    tyClassification Lists;    // most delayed first
    std::size_t NbTickets = 0; // distinct tickets over the three lists
};

struct tyDigestLists {
    std::vector<tyDigestList> Receivers; // by address; empty when over the limit
    std::size_t Found = 0;               // receivers with at least one ticket
    bool OverLimit = false;              // more found than pMaxDigests: none listed
    TStringList LeftOut;                 // found addresses that are no usable address
};

// The receivers of pLists' tickets (pTickets' indexes) and what concerns
// each: the unassigned tickets of their teams, the not-updated and "> 10
// exchanges" tickets assigned to them. Receivers are operators with an
// address (ReceiverAddress); one address shared by several operators gets
// one digest. Unassigned ones ordered by creation, not-updated ones by last
// update, "> 10 exchanges" ones by creation, oldest first; list order among
// equals. Above pMaxDigests receivers nothing is listed.
tyDigestLists DigestLists(const tyRestTickets& pTickets, const tyClassification& pLists,
                          const tyRestOperators& pOperators,
                          const tyRestTeamsOperators& pTeamsOperators, std::size_t pMaxDigests);

// One digest mail, made.
struct tyDigest {
    std::string Address;
    std::size_t NbTickets = 0;
    TStringList HtmlContent; // as the report's FHtmlContent
    std::string TextContent; // the plain-text part, "" for none
};

struct tyDigests {
    std::vector<tyDigest> Mails;
    std::size_t Found = 0;
    bool OverLimit = false;
    TStringList LeftOut;
};

// The digests of the report that pInput makes, over the lists pLists it
// classified: each rendered by its own generator on the same input (the same
// moments, texts, colours and failures), with its plain text when
// pPlainText. At most pMaxDigests (else none, OverLimit).
tyDigests MakeDigests(const tyReportInput& pInput, const tyClassification& pLists, bool pPlainText,
                      std::size_t pMaxDigests);

// "Varnel ITSM tickets follow-up: your 3 tickets".
std::string DigestSubject(std::size_t pNbTickets);

// The digest's mail: the report mail's form, to its one receiver.
tyMailMessage DigestMailMessage(const tyDigest& pDigest);

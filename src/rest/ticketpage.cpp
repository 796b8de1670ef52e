// A page of the open-ticket list read into records: the members of each
// ticket, the page's totals, and the room the list takes.
#include "rest/ticketpage.h"

#include <algorithm>
#include <iterator>
#include <sys/mman.h>

#include "common/trace.h"
#include "rest/jsonread.h"
#include "rest/pagedread.h"
#include "rest/queryguard.h"
#include "rest/restclient.h"

namespace {

// The members of a ticket that are read, in reading order.
enum TTicketKey : size_t {
    tkId,
    tkType,
    tkOrganization,
    tkAssignedTeam,
    tkAssignedUser,
    tkTitle,
    tkDescription,
    tkCreationDate,
    tkLastUpdate,
    tkAuthor,
    tkAuthorName,
    tkAuthorEmail,
    tkCreatedBy,
    tkAuthorSite,
    tkAuthorEmailNotify,
    tkTicketOrigin,
    tkResolutionDelay,
    tkSlaResolutionDelay,
    tkSlaCompletionStatus,
    tkActualAcknowledgeDate,
    tkSlaAcknowledgementStatus,
    tkPriority,
    tkStatus,
    tkApplication,
    tkCustomProperties,
    tkTasksPublic,
    tkAccess,
    tkWriteAccess,
    tkWaitingDate,
    tkWaitingDelay,
    tkFlagApi,
    tkArchived,
    tkActualResolutionDate,
    tkChange,
    tkChecks,
    tkIncident,
    tkSla,
    tkStartDate,
    tkSupplier,
    tkTask,
    tkTemplate,
    tkTheoreticalAcknowledgeDate,
    tkTheoreticalResolutionDate,
    tkValidationLevel,
    tkValidationWorkflow
};

const TJsonKeyIndex cTicketKeys{"id",
                                "type",
                                "organization",
                                "assignedTeam",
                                "assignedUser",
                                "title",
                                "description",
                                "creationDate",
                                "lastUpdate",
                                "author",
                                "authorName",
                                "authorEmail",
                                "createdBy",
                                "authorSite",
                                "authorEmailNotify",
                                "ticketOrigin",
                                "resolutionDelay",
                                "slaResolutionDelay",
                                "slaCompletionStatus",
                                "actualAcknowledgeDate",
                                "slaAcknowledgementStatus",
                                "priority",
                                "status",
                                "application",
                                "customProperties",
                                "tasksPublic",
                                "access",
                                "writeAccess",
                                "waitingDate",
                                "waitingDelay",
                                "flagApi",
                                "archived",
                                "actualResolutionDate",
                                "change",
                                "checks",
                                "incident",
                                "sla",
                                "startDate",
                                "supplier",
                                "task",
                                "template",
                                "theoreticalAcknowledgeDate",
                                "theoreticalResolutionDate",
                                "validationLevel",
                                "validationWorkflow"};

// Plain reads of the ticket's own members, found by one pass over it.
class TTicketReader {
public:
    TTicketReader(const TJsonTape& pTape, const TJsonKeyIndex::TMembers& pMembers,
                  TTextArena& pTexts)
        : FTape(pTape)
        , FMembers(pMembers)
        , FTexts(pTexts)
    {}

    PEL_TAPE_INLINE void Int(TTicketKey pKey, std::int32_t& pField) const
    {
        if (const size_t lAt = FMembers.Find(pKey))
            FTape.Integer(lAt, pField);
    }
    PEL_TAPE_INLINE void Text(TTicketKey pKey, TText& pField) const
    {
        if (const size_t lAt = FMembers.Find(pKey))
            FTape.Text(lAt, pField, FTexts);
    }
    PEL_TAPE_INLINE void Bool(TTicketKey pKey, bool& pField) const
    {
        if (const size_t lAt = FMembers.Find(pKey))
            FTape.Boolean(lAt, pField);
    }
    // The place of the member when it holds an object (or an array), else 0.
    size_t Object(TTicketKey pKey) const
    {
        const size_t lAt = FMembers.Find(pKey);
        return lAt != 0 && FTape.IsObject(lAt) ? lAt : 0;
    }
    size_t Array(TTicketKey pKey) const
    {
        const size_t lAt = FMembers.Find(pKey);
        return lAt != 0 && FTape.IsArray(lAt) ? lAt : 0;
    }
    // ParseSubName, ParseSubDesc, ParseSubRef: text emptied, then the
    // object's "id" and text member.
    template <typename TSub>
    void Sub(TTicketKey pKey, TSub& pField, std::string_view pTextKey, TText& pText) const
    {
        pText.clear();
        if (const size_t lSub = Object(pKey))
            ReadTapeSubMembers(FTape, lSub, pField.id, pTextKey, pText, FTexts);
    }
    void SubName(TTicketKey pKey, tyRestSubName& pField) const
    {
        Sub(pKey, pField, "name", pField.name);
    }
    void SubDesc(TTicketKey pKey, tyRestSubDescription& pField) const
    {
        Sub(pKey, pField, "description", pField.description);
    }
    void SubRef(TTicketKey pKey, tyRestSubReference& pField) const
    {
        Sub(pKey, pField, "reference", pField.reference);
    }

private:
    const TJsonTape& FTape;
    const TJsonKeyIndex::TMembers& FMembers;
    TTextArena& FTexts;
};

// The entries of one of a ticket's arrays ("checks", "customProperties"): an
// element that is no object is left out on its own, with a warning naming the
// ticket and the member, and so is every element beyond a sane number, so
// that neither spoils the ticket nor the tickets after it.
class TSubEntries {
public:
    TSubEntries(const TJsonTape& pTape, size_t pTicket, const char* pMember)
        : FTape(pTape)
        , FTicket(pTicket)
        , FMember(pMember)
    {}
    ~TSubEntries()
    {
        if (FIndex > cMostEntries)
            SendDebugWarning(Where() + std::to_string(FIndex - cMostEntries) +
                             " élément(s) au-delà de " + std::to_string(cMostEntries) +
                             " ignoré(s)");
    }
    TSubEntries(const TSubEntries&) = delete;
    TSubEntries& operator=(const TSubEntries&) = delete;

    // The room for the entries of the array at pList: no more than are read.
    size_t Room(size_t pList) const { return std::min(FTape.Count(pList), cMostEntries); }
    // True when the element at pElement is to be read.
    bool Next(size_t pElement)
    {
        const size_t lIndex = FIndex++;
        if (lIndex >= cMostEntries)
            return false;
        if (FTape.IsObject(pElement))
            return true;
        SendDebugWarning(Where() + "élément " + std::to_string(lIndex) +
                         " ignoré : JSON array element is not an object");
        return false;
    }

private:
    static constexpr size_t cMostEntries = 1000;
    std::string Where() const
    {
        return "Ticket " + std::to_string(FTicket) + ", \"" + FMember + "\" : ";
    }
    const TJsonTape& FTape;
    size_t FTicket;
    const char* FMember;
    size_t FIndex = 0;
};

// Every member from the ticket's own object (at pObject on the tape), in this
// order. pIndex: the ticket's place in its page, for the warnings.
void ReadTicket(const TJsonTape& pTape, size_t pObject, size_t pIndex,
                TJsonKeyIndex::TMembers& pMembers, TTextArena& pTexts, tyRestTicket& pTicket)
{
    cTicketKeys.Collect(pTape, pObject, pMembers);
    const TTicketReader r(pTape, pMembers, pTexts);
    r.Int(tkId, pTicket.id);
    r.Text(tkType, pTicket._type);
    r.SubName(tkOrganization, pTicket.organization);
    r.SubName(tkAssignedTeam, pTicket.assignedTeam);
    r.SubName(tkAssignedUser, pTicket.assignedUser);
    r.Text(tkTitle, pTicket.title);
    r.Text(tkDescription, pTicket.description);
    r.Text(tkCreationDate, pTicket.creationDate);
    r.Text(tkLastUpdate, pTicket.lastUpdate);
    r.SubName(tkAuthor, pTicket.author);
    r.Text(tkAuthorName, pTicket.authorName);
    r.Text(tkAuthorEmail, pTicket.authorEmail);
    r.SubName(tkCreatedBy, pTicket.createdBy);
    r.SubName(tkAuthorSite, pTicket.authorSite);
    r.Bool(tkAuthorEmailNotify, pTicket.authorEmailNotify);
    r.Text(tkTicketOrigin, pTicket.ticketOrigin);
    r.Int(tkResolutionDelay, pTicket.resolutionDelay);
    r.Int(tkSlaResolutionDelay, pTicket.slaResolutionDelay);
    r.Text(tkSlaCompletionStatus, pTicket.slaCompletionStatus);
    r.Text(tkActualAcknowledgeDate, pTicket.actualAcknowledgeDate);
    r.Text(tkSlaAcknowledgementStatus, pTicket.slaAcknowledgementStatus);
    r.SubRef(tkPriority, pTicket.priority);
    if (const size_t lSub = r.Object(tkStatus)) {
        const TJsonTapeFewMembers<3> lStatus(pTape, lSub, {"id", "reference", "category"});
        lStatus.Integer(0, pTicket.status.id);
        lStatus.Text(1, pTicket.status._reference, pTexts);
        lStatus.Text(2, pTicket.status.category, pTexts);
    }
    r.SubName(tkApplication, pTicket.application);
    if (const size_t lList = r.Array(tkCustomProperties)) {
        TSubEntries lEntries(pTape, pIndex, "customProperties");
        pTicket.customProperties.reserve(lEntries.Room(lList));
        pTape.Elements(lList, [&](size_t pEntry) {
            if (!lEntries.Next(pEntry))
                return;
            tyRestCustomProperty& lProperty = pTicket.customProperties.emplace_back();
            const TJsonTapeFewMembers<2> lParts(pTape, pEntry,
                                                {"customProperty", "selectedOption"});
            if (const size_t lSub = lParts.Object(0))
                ReadTapeSubMembers(pTape, lSub, lProperty.customProperty.id, "reference",
                                   lProperty.customProperty.reference, pTexts);
            if (const size_t lSub = lParts.Object(1))
                ReadTapeSubMembers(pTape, lSub, lProperty.selectedOption.id, "description",
                                   lProperty.selectedOption.description, pTexts);
        });
    }
    r.Bool(tkTasksPublic, pTicket.tasksPublic);
    r.Bool(tkAccess, pTicket.access);
    r.Bool(tkWriteAccess, pTicket.writeAccess);
    r.Text(tkWaitingDate, pTicket.waitingDate);
    r.Int(tkWaitingDelay, pTicket.waitingDelay);
    r.Bool(tkFlagApi, pTicket.flagApi);
    r.Bool(tkArchived, pTicket.archived);
    r.Text(tkActualResolutionDate, pTicket.actualResolutionDate);
    if (const size_t lSub = r.Object(tkChange)) {
        tyRestChange& lChange = pTicket.change;
        const TJsonTapeFewMembers<7> lMembers(pTape, lSub,
                                              {"changelogDescription", "changelogType",
                                               "deploymentPlan", "impact", "reason", "risks",
                                               "rollbackPlan"});
        lMembers.Text(0, lChange.changelogDescription, pTexts);
        lMembers.Text(1, lChange.changelogType, pTexts);
        lMembers.Text(2, lChange.deploymentPlan, pTexts);
        lMembers.Text(3, lChange.impact, pTexts);
        lMembers.Text(4, lChange.reason, pTexts);
        lMembers.Text(5, lChange.risks, pTexts);
        lMembers.Text(6, lChange.rollbackPlan, pTexts);
    }
    if (const size_t lList = r.Array(tkChecks)) {
        TSubEntries lEntries(pTape, pIndex, "checks");
        pTicket.checks.reserve(lEntries.Room(lList));
        pTape.Elements(lList, [&](size_t pEntry) {
            if (!lEntries.Next(pEntry))
                return;
            tyRestSubDescription& lCheck = pTicket.checks.emplace_back();
            ReadTapeSubMembers(pTape, pEntry, lCheck.id, "description", lCheck.description, pTexts);
        });
    }
    if (const size_t lSub = r.Object(tkIncident)) {
        const TJsonTapeFewMembers<2> lMembers(pTape, lSub, {"incidentImpact", "incidentUrgency"});
        lMembers.Text(0, pTicket.incident.incidentImpact, pTexts);
        lMembers.Text(1, pTicket.incident.incidentUrgency, pTexts);
    }
    r.SubDesc(tkSla, pTicket.sla);
    r.Text(tkStartDate, pTicket.startDate);
    r.SubName(tkSupplier, pTicket.supplier);
    r.SubDesc(tkTask, pTicket.task);
    r.SubDesc(tkTemplate, pTicket._template);
    r.Text(tkTheoreticalAcknowledgeDate, pTicket.theoreticalAcknowledgeDate);
    r.Text(tkTheoreticalResolutionDate, pTicket.theoreticalResolutionDate);
    if (const size_t lSub = r.Object(tkValidationLevel)) {
        const TJsonTapeFewMembers<3> lMembers(pTape, lSub, {"description", "id", "level"});
        lMembers.Text(0, pTicket.validationLevel.description, pTexts);
        lMembers.Integer(1, pTicket.validationLevel.id);
        lMembers.Integer(2, pTicket.validationLevel.level);
    }
    r.SubDesc(tkValidationWorkflow, pTicket.validationWorkflow);
}

} // namespace

void ReserveAnnouncedTickets(const tyTicketPage& pFirst, tyRestTickets& pTickets,
                             std::int64_t pMost)
{
    // A made-up count must not reserve gigabytes: beyond this the list just grows.
    constexpr std::int64_t cMostReserved = 200000;
    if (!pFirst.HasTotalElements || !pFirst.HasTotalPages || pFirst.End)
        return;
    const std::int64_t lAnnounced = std::min<std::int64_t>(
        {pFirst.TotalElements, static_cast<std::int64_t>(pFirst.TotalPages) * cTicketPageSize,
         cMostReserved,
         static_cast<std::int64_t>(pTickets.size()) + std::min(pMost, cMostReserved)});
    if (lAnnounced <= static_cast<std::int64_t>(pTickets.size()))
        return;
    // Records are large (some 2 KB before their texts): the list of a big
    // organization takes tens of megabytes, and touching them page by page
    // costs more than reading their JSON. Huge pages where the system lends
    // them on request; only a hint, nothing changes when refused.
    const auto HintHugePages = [](const void* pBegin, const void* pEnd) {
        constexpr std::uintptr_t cHugePage = 2u << 20;
        const auto lBegin = reinterpret_cast<std::uintptr_t>(pBegin);
        const auto lEnd = reinterpret_cast<std::uintptr_t>(pEnd);
        const std::uintptr_t lFirst = (lBegin + cHugePage - 1) & ~(cHugePage - 1);
        const std::uintptr_t lLast = lEnd & ~(cHugePage - 1);
        if (lLast > lFirst)
            madvise(reinterpret_cast<void*>(lFirst), lLast - lFirst, MADV_HUGEPAGE);
    };
    if (pTickets.capacity() >= static_cast<size_t>(lAnnounced)) {
        HintHugePages(pTickets.data() + pTickets.size(), pTickets.data() + pTickets.capacity());
        return;
    }
    // The new room is hinted before the tickets read so far move in, so that
    // they land on huge pages too.
    tyRestTickets lRoom;
    lRoom.reserve(static_cast<size_t>(lAnnounced));
    HintHugePages(lRoom.data(), lRoom.data() + lRoom.capacity());
    lRoom.insert(lRoom.end(), std::make_move_iterator(pTickets.begin()),
                 std::make_move_iterator(pTickets.end()));
    pTickets.swap(lRoom);
}

void ReadTicketPageAnswer(simdjson::dom::parser& pParser, const std::string& pContent,
                          tyTicketPage& pPage, tyRestTickets& pInto)
{
    TJsonElement lRoot;
    const TJsonAnswerKind lKind = ParseJsonAnswer(pParser, pContent, lRoot);
    if (lKind == TJsonAnswerKind::Empty) {
        SendDebugWarning("RESTResponse.Content = \"\"");
        pPage.Fault = FailureOfAnswer(0, lKind);
        pPage.End = true;
        return;
    }
    if (lKind != TJsonAnswerKind::Object) {
        SendDebugWarning("Réponse absente ou qui n'est pas un objet JSON");
        pPage.Fault = FailureOfAnswer(0, lKind);
        pPage.End = true;
        return;
    }
    const TJsonObject lObject = lRoot.get_object().value_unsafe();
    if (ReadInteger(lObject, "totalNumberOfPages", pPage.TotalPages))
        pPage.HasTotalPages = true;
    if (ReadInteger(lObject, "totalNumberOfElements", pPage.TotalElements))
        pPage.HasTotalElements = true;
    TJsonArray lContent;
    if (!ReadArray(lObject, "content", lContent)) {
        SendDebugWarning("Pas de tableau \"content\" dans la réponse");
        pPage.Fault = FailureOfAnswer(0, TFailureKind::fkWrongAnswer, cNoContentArray);
        pPage.End = true;
        return;
    }
    const size_t lElements = lContent.size();
    if (lElements == 0) {
        SendDebugWarning("ContentArray.Count = 0");
        pPage.End = true;
        return;
    }
    // A page gives no more tickets than it was asked for: a few megabytes of
    // bare elements must not become gigabytes of records.
    const size_t lCount = std::min<size_t>(lElements, cTicketPageSize);
    if (lElements > lCount) {
        SendDebugWarning("ContentArray.Count = " + std::to_string(lElements) + " : seuls les " +
                         std::to_string(lCount) + " premiers éléments sont lus");
        pPage.Fault =
            OverfullPageFailure(static_cast<std::int64_t>(lElements), cTicketPageSize, "tickets");
    }
    // Each ticket is built in its place while its JSON is hot, rather than
    // the whole page made first and filled later.
    const size_t lOffset = pInto.size();
    if (pInto.capacity() < lOffset + lCount)
        pInto.reserve(std::max(lOffset + lCount, 2 * lOffset));
    TJsonKeyIndex::TMembers lMembers;
    TTextArena lTexts; // the page's texts, a few blocks for all of them
    // The tickets are read from the tape itself; "content" is the member the
    // lookup above found.
    const TJsonTape lTape(pParser);
    const size_t lContentAt = lTape.Member(TJsonTape::cRoot, "content");
    const size_t lContentEnd = lTape.After(lContentAt) - 1;
    size_t lIndex = 0;
    try {
        lTape.Elements(lContentAt, [&](size_t pElement) {
            if (lIndex == lCount)
                return;
            if (lTape.IsObject(pElement)) {
                // The texts of the next ticket are asked for while this one
                // is read (as many as this one has, within bounds).
                const size_t lNext = lTape.After(pElement);
                if (lNext < lContentEnd && lTape.IsObject(lNext)) {
                    const size_t lHere = lTape.TextsAt(pElement);
                    const size_t lThere = lTape.TextsAt(lNext);
                    if (lHere != 0 && lThere > lHere)
                        lTape.PrefetchTexts(lThere, std::min<size_t>(lThere - lHere, 16384));
                }
                ReadTicket(lTape, pElement, lIndex, lMembers, lTexts, pInto.emplace_back());
            } else {
                SendDebugWarning("Ticket ignoré : JSON array element " + std::to_string(lIndex) +
                                 " is not an object");
            }
            ++lIndex;
            TRESTClient::CallIdleHook();
        });
    } catch (...) {
        // No memory, or the like: a record for every element of the page.
        pInto.resize(lOffset + lCount);
        throw;
    }
}

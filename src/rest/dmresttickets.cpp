// The open tickets of one organization, page by page.
#include "rest/dmrest.h"
#include "rest/dmrestguard.h"
#include "rest/textencode.h"

namespace {

// Goes into the request and into both calculations from the announced totals, the room to reserve
// and the pages to ask for. These have to use the same size, or the page count would not fit the
// pages received.
constexpr int cTicketPageSize = 500;

// Builds the JSON by hand. Organization 7, page 0 and no search give organizationId 7, page 0,
// pageSize 500 and the sort. Pages count from 0, and the sort is the same for each page, so that
// all pages cut up one order.
std::string TicketPageBody(std::int32_t pOrgID, std::int32_t pPage, const std::string& pSearch)
{
    std::string lBody = "{\"organizationId\":" + std::to_string(pOrgID) +
                        ",\"page\":" + std::to_string(pPage) +
                        ",\"pageSize\":" + std::to_string(cTicketPageSize);
    // Without a search text the member is left out altogether, not sent as an empty string.
    if (!pSearch.empty()) {
        lBody += ",\"search\":";
        // The one free text in the body, so it goes through the JSON writer, while the numbers
        // need no quoting or escaping.
        AppendJsonString(lBody, pSearch);
    }
    lBody += ",\"sort\":[{\"column\":\"assignedUser\",\"dir\":\"ASC\"}]}";
    return lBody;
}

// Every member from the ticket's own object, in this order: a failure in the
// middle leaves the fields after it fresh.
void ReadTicket(const TJsonObject& pObject, tyRestTicket& pTicket)
{
    TJsonObject lSub;
    TJsonArray lList;
    ReadInteger(pObject, "id", pTicket.id);
    ReadText(pObject, "type", pTicket._type);
    ParseSubName(pObject, "organization", pTicket.organization);
    ParseSubName(pObject, "assignedTeam", pTicket.assignedTeam);
    ParseSubName(pObject, "assignedUser", pTicket.assignedUser);
    ReadText(pObject, "title", pTicket.title);
    ReadText(pObject, "description", pTicket.description);
    ReadText(pObject, "creationDate", pTicket.creationDate);
    ReadText(pObject, "lastUpdate", pTicket.lastUpdate);
    ParseSubName(pObject, "author", pTicket.author);
    ReadText(pObject, "authorName", pTicket.authorName);
    ReadText(pObject, "authorEmail", pTicket.authorEmail);
    ParseSubName(pObject, "createdBy", pTicket.createdBy);
    ParseSubName(pObject, "authorSite", pTicket.authorSite);
    ReadBoolean(pObject, "authorEmailNotify", pTicket.authorEmailNotify);
    ReadText(pObject, "ticketOrigin", pTicket.ticketOrigin);
    ReadInteger(pObject, "resolutionDelay", pTicket.resolutionDelay);
    ReadInteger(pObject, "slaResolutionDelay", pTicket.slaResolutionDelay);
    ReadText(pObject, "slaCompletionStatus", pTicket.slaCompletionStatus);
    ReadText(pObject, "actualAcknowledgeDate", pTicket.actualAcknowledgeDate);
    ReadText(pObject, "slaAcknowledgementStatus", pTicket.slaAcknowledgementStatus);
    ParseSubRef(pObject, "priority", pTicket.priority);
    if (ReadObject(pObject, "status", lSub)) {
        ReadInteger(lSub, "id", pTicket.status.id);
        ReadText(lSub, "reference", pTicket.status._reference);
        ReadText(lSub, "category", pTicket.status.category);
    }
    ParseSubName(pObject, "application", pTicket.application);
    if (ReadArray(pObject, "customProperties", lList)) {
        size_t lIndex = 0;
        for (const TJsonElement lElement : lList) {
            const TJsonObject lEntry = RequireObject(lElement, lIndex++);
            tyRestCustomProperty& lProperty = pTicket.customProperties.emplace_back();
            if (ReadObject(lEntry, "customProperty", lSub)) {
                ReadInteger(lSub, "id", lProperty.customProperty.id);
                ReadText(lSub, "reference", lProperty.customProperty.reference);
            }
            if (ReadObject(lEntry, "selectedOption", lSub)) {
                ReadInteger(lSub, "id", lProperty.selectedOption.id);
                ReadText(lSub, "description", lProperty.selectedOption.description);
            }
        }
    }
    ReadBoolean(pObject, "tasksPublic", pTicket.tasksPublic);
    ReadBoolean(pObject, "access", pTicket.access);
    ReadBoolean(pObject, "writeAccess", pTicket.writeAccess);
    ReadText(pObject, "waitingDate", pTicket.waitingDate);
    ReadInteger(pObject, "waitingDelay", pTicket.waitingDelay);
    ReadBoolean(pObject, "flagApi", pTicket.flagApi);
    ReadBoolean(pObject, "archived", pTicket.archived);
    ReadText(pObject, "actualResolutionDate", pTicket.actualResolutionDate);
    if (ReadObject(pObject, "change", lSub)) {
        tyRestChange& lChange = pTicket.change;
        ReadText(lSub, "changelogDescription", lChange.changelogDescription);
        ReadText(lSub, "changelogType", lChange.changelogType);
        ReadText(lSub, "deploymentPlan", lChange.deploymentPlan);
        ReadText(lSub, "impact", lChange.impact);
        ReadText(lSub, "reason", lChange.reason);
        ReadText(lSub, "risks", lChange.risks);
        ReadText(lSub, "rollbackPlan", lChange.rollbackPlan);
    }
    if (ReadArray(pObject, "checks", lList)) {
        size_t lIndex = 0;
        for (const TJsonElement lElement : lList) {
            const TJsonObject lEntry = RequireObject(lElement, lIndex++);
            tyRestSubDescription& lCheck = pTicket.checks.emplace_back();
            ReadInteger(lEntry, "id", lCheck.id);
            ReadText(lEntry, "description", lCheck.description);
        }
    }
    if (ReadObject(pObject, "incident", lSub)) {
        ReadText(lSub, "incidentImpact", pTicket.incident.incidentImpact);
        ReadText(lSub, "incidentUrgency", pTicket.incident.incidentUrgency);
    }
    ParseSubDesc(pObject, "sla", pTicket.sla);
    ReadText(pObject, "startDate", pTicket.startDate);
    ParseSubName(pObject, "supplier", pTicket.supplier);
    ParseSubDesc(pObject, "task", pTicket.task);
    ParseSubDesc(pObject, "template", pTicket._template);
    ReadText(pObject, "theoreticalAcknowledgeDate", pTicket.theoreticalAcknowledgeDate);
    ReadText(pObject, "theoreticalResolutionDate", pTicket.theoreticalResolutionDate);
    if (ReadObject(pObject, "validationLevel", lSub)) {
        ReadText(lSub, "description", pTicket.validationLevel.description);
        ReadInteger(lSub, "id", pTicket.validationLevel.id);
        ReadInteger(lSub, "level", pTicket.validationLevel.level);
    }
    ParseSubDesc(pObject, "validationWorkflow", pTicket.validationWorkflow);
}

} // namespace

tyRestTickets TdmRest::GET_TicketsListOpen(const tyVarnelITSM& pICI, std::int32_t pOrgID,
                                           const std::string& pSearch)
{
    TRACE_METHOD("TdmRest.GET_TicketsListOpen");
    SendInteger("organizationId", pOrgID);
    SendDebug("Search = \"" + pSearch + "\"");
    tyRestTickets lResult;
    SetURL(GetVarnelItsmUrl(pICI) + "/api/ticket/list/open");

    std::int32_t lPage = 0;
    size_t lOffset = 0;
    std::int32_t lTotalPages = -1;
    std::int32_t lTotalElements = 0;
    bool lHasTotalElements = false;
    do {
        SendInteger("Page", lPage);
        bool lEnd = false;
        RunTrapped([&] {
            const std::string lBody = TicketPageBody(pOrgID, lPage, pSearch);
            Execute(TRESTRequestMethod::rmGET, &lBody);
            TJsonElement lRoot;
            const TJsonAnswerKind lKind = ParseAnswer(lRoot);
            if (lKind == TJsonAnswerKind::Empty) {
                SendDebugWarning("RESTResponse.Content = \"\"");
                lEnd = true;
                return;
            }
            if (lKind != TJsonAnswerKind::Object) {
                SendDebugWarning("Réponse absente ou qui n'est pas un objet JSON");
                lEnd = true;
                return;
            }
            const TJsonObject lObject = lRoot.get_object().value_unsafe();
            ReadInteger(lObject, "totalNumberOfPages", lTotalPages);
            if (ReadInteger(lObject, "totalNumberOfElements", lTotalElements))
                lHasTotalElements = true;
            TJsonArray lContent;
            if (!ReadArray(lObject, "content", lContent)) {
                SendDebugWarning("Pas de tableau \"content\" dans la réponse");
                lEnd = true;
                return;
            }
            const size_t lCount = lContent.size();
            if (lCount == 0) {
                SendDebugWarning("ContentArray.Count = 0");
                lEnd = true;
                return;
            }
            // Each ticket is read straight into its place; the list grows
            // once per page.
            lResult.resize(lOffset + lCount);
            size_t lIndex = 0;
            for (const TJsonElement lElement : lContent) {
                const TJsonObject lTicket = RequireObject(lElement, lIndex);
                ReadTicket(lTicket, lResult[lOffset + lIndex]);
                ++lIndex;
                TRESTClient::CallIdleHook();
            }
        });
        if (lEnd)
            return lResult;
        ++lPage;
        lOffset = lResult.size();
    } while (lPage < lTotalPages);

    if (lHasTotalElements && lResult.size() > static_cast<size_t>(std::max(lTotalElements, 0)))
        lResult.resize(static_cast<size_t>(std::max(lTotalElements, 0)));
    return lResult;
}

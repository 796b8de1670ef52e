// The anchor of the reader's speed (bench measurement 1). Built for the
// machine's SIMD kernel (see CMakeLists.txt): On-Demand reads values with the
// kernel its file is compiled for, where the DOM parser picks one at run time.
#include "ondemandanchor.h"

#include "rest/ticketpage.h"

#include <simdjson.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>

// The anchor of the reader's speed: a plain simdjson On-Demand extraction of
// exactly the members the reader keeps, into the same records, in document
// order and with no reading rules beyond the types (no bounds, no warnings,
// no duplicate handling, no mending).
namespace {

namespace od = simdjson::ondemand;

// kNone has to stay the zero value: value-initialised slots in TKeys read as kNone, which is how a
// free slot is recognised. The other enumerators stand in the order in which TicketByName looks
// the members up. A new member needs an enumerator here, a row in the TKeys table, a case in
// Ticket and a lookup in TicketByName, or the two ways of reading no longer fill the same fields.
enum TKey : std::uint8_t {
    kNone,
    kId,
    kType,
    kOrganization,
    kAssignedTeam,
    kAssignedUser,
    kTitle,
    kDescription,
    kCreationDate,
    kLastUpdate,
    kAuthor,
    kAuthorName,
    kAuthorEmail,
    kCreatedBy,
    kAuthorSite,
    kAuthorEmailNotify,
    kTicketOrigin,
    kResolutionDelay,
    kSlaResolutionDelay,
    kSlaCompletionStatus,
    kActualAcknowledgeDate,
    kSlaAcknowledgementStatus,
    kPriority,
    kStatus,
    kApplication,
    kCustomProperties,
    kTasksPublic,
    kAccess,
    kWriteAccess,
    kWaitingDate,
    kWaitingDelay,
    kFlagApi,
    kArchived,
    kActualResolutionDate,
    kChange,
    kChecks,
    kIncident,
    kSla,
    kStartDate,
    kSupplier,
    kTask,
    kTemplate,
    kTheoreticalAcknowledgeDate,
    kTheoreticalResolutionDate,
    kValidationLevel,
    kValidationWorkflow
};

// An open-addressing table on length and three letters: the usual hand-made
// dispatch on member names.
class TKeys {
public:
    // Fills the table once. The names are string literals, so the views kept in the slots stay
    // valid after the local list is gone. A name listed twice would take two slots, and Find would
    // only ever return the first.
    TKeys()
    {
        const std::pair<std::string_view, TKey> lKeys[] = {
            {"id", kId},
            {"type", kType},
            {"organization", kOrganization},
            {"assignedTeam", kAssignedTeam},
            {"assignedUser", kAssignedUser},
            {"title", kTitle},
            {"description", kDescription},
            {"creationDate", kCreationDate},
            {"lastUpdate", kLastUpdate},
            {"author", kAuthor},
            {"authorName", kAuthorName},
            {"authorEmail", kAuthorEmail},
            {"createdBy", kCreatedBy},
            {"authorSite", kAuthorSite},
            {"authorEmailNotify", kAuthorEmailNotify},
            {"ticketOrigin", kTicketOrigin},
            {"resolutionDelay", kResolutionDelay},
            {"slaResolutionDelay", kSlaResolutionDelay},
            {"slaCompletionStatus", kSlaCompletionStatus},
            {"actualAcknowledgeDate", kActualAcknowledgeDate},
            {"slaAcknowledgementStatus", kSlaAcknowledgementStatus},
            {"priority", kPriority},
            {"status", kStatus},
            {"application", kApplication},
            {"customProperties", kCustomProperties},
            {"tasksPublic", kTasksPublic},
            {"access", kAccess},
            {"writeAccess", kWriteAccess},
            {"waitingDate", kWaitingDate},
            {"waitingDelay", kWaitingDelay},
            {"flagApi", kFlagApi},
            {"archived", kArchived},
            {"actualResolutionDate", kActualResolutionDate},
            {"change", kChange},
            {"checks", kChecks},
            {"incident", kIncident},
            {"sla", kSla},
            {"startDate", kStartDate},
            {"supplier", kSupplier},
            {"task", kTask},
            {"template", kTemplate},
            {"theoreticalAcknowledgeDate", kTheoreticalAcknowledgeDate},
            {"theoreticalResolutionDate", kTheoreticalResolutionDate},
            {"validationLevel", kValidationLevel},
            {"validationWorkflow", kValidationWorkflow}};
        for (const auto& [lName, lKey] : lKeys) {
            size_t lPos = Hash(lName);
            // Linear probing: a taken slot sends the name on to the next one, wrapping from 255 to
            // 0. The loop ends because 45 names leave most of the 256 slots free. "id" is inserted
            // first, so it sits exactly at its hash, slot 165.
            while (FSlots[lPos].second != kNone)
                lPos = (lPos + 1) % FSlots.size();
            FSlots[lPos] = {lName, lKey};
        }
    }
    // Walks the same probe path as the constructor. A free slot proves the name is absent, since
    // insertion would have used it, so an unknown member usually costs one hash and few or no
    // comparisons. The whole name is compared, because different names can share a hash.
    TKey Find(std::string_view pName) const
    {
        for (size_t lPos = Hash(pName); FSlots[lPos].second != kNone;
             lPos = (lPos + 1) % FSlots.size())
            if (FSlots[lPos].first == pName)
                return FSlots[lPos].second;
        return kNone;
    }

private:
    // Mixes the length with the first, middle and last letters. For "id": 2 * 131 + 105 * 31 + 100
    // * 7 + 100 * 3 = 4517, and 4517 % 256 = 165. The middle letter of a two-letter name is its
    // last one, as 2 / 2 = 1. The modulus must equal the size of FSlots, because the result is
    // used as an index without a further check.
    static size_t Hash(std::string_view pName)
    {
        // A JSON member name may be empty, and then there is no first or last letter to read:
        // size() - 1 would wrap around. With one letter all three positions are 0, which is fine.
        if (pName.empty())
            return 0;
        // The cast gives bytes above 127, as in UTF-8 names, the same positive value whether or
        // not char is signed on the platform.
        const auto lAt = [&](size_t i) { return static_cast<unsigned char>(pName[i]); };
        return (pName.size() * 131u + lAt(0) * 31u + lAt(pName.size() / 2) * 7u +
                lAt(pName.size() - 1) * 3u) %
               256u;
    }
    // The braces matter: they set every slot to an empty name and kNone, the free mark on which
    // both probe loops stop.
    std::array<std::pair<std::string_view, TKey>, 256> FSlots{};
};

// Writes the field only when the value is an integer that fits 32 bits. Null, a string, 1.5 or
// 2147483648 leave it as it was, so an absent and an unusable number look the same afterwards.
void Int(od::value pValue, std::int32_t& pField)
{
    std::int64_t lValue;
    if (pValue.get_int64().get(lValue) == simdjson::SUCCESS && lValue >= INT32_MIN &&
        lValue <= INT32_MAX)
        pField = static_cast<std::int32_t>(lValue);
}
void Bool(od::value pValue, bool& pField)
{
    bool lValue;
    if (pValue.get_bool().get(lValue) == simdjson::SUCCESS)
        pField = lValue;
}
// Three outcomes: a string is stored through the arena, null empties the field, and any other type
// leaves it alone. get_string unescapes into the parser's own buffer, which the next document
// reuses, so the field is set from what the arena returns and not from lText.
void Text(od::value pValue, TText& pField, TTextArena& pTexts)
{
    std::string_view lText;
    if (pValue.get_string().get(lText) == simdjson::SUCCESS)
        pField = pTexts.Add(lText);
    else if (pValue.is_null())
        pField.clear();
}
// Each member of an object to pMember(name, value).
template <typename TMember> void Members(od::value pValue, TMember&& pMember)
{
    od::object lObject;
    if (pValue.get_object().get(lObject) != simdjson::SUCCESS)
        return;
    for (auto lField : lObject) {
        std::string_view lName;
        if (lField.unescaped_key().get(lName) != simdjson::SUCCESS)
            return;
        pMember(lName, lField.value());
    }
}
// Reads the id and one text of a small record. pText is passed separately, though callers hand in
// a member of pField, so that one template serves records whose text is called name, reference or
// description.
template <typename TSub>
void Sub(od::value pValue, TSub& pField, std::string_view pTextKey, TText& pText,
         TTextArena& pTexts)
{
    // Cleared before the value is looked at, so null, a wrong type or an object without the text
    // member all end with an empty text. The id gets no such reset: for "organization": null the
    // name becomes empty and the id keeps its value.
    pText.clear();
    Members(pValue, [&](std::string_view pName, od::value pMember) {
        if (pName == "id")
            Int(pMember, pField.id);
        else if (pName == pTextKey)
            Text(pMember, pText, pTexts);
    });
}
// Hands on only the elements that are objects. In [null, 5, {"id": 1}] pEach runs once, so callers
// that append a record in pEach add none for the other two. Asking for the type does not consume
// the value, so pEach can still open it.
template <typename TEach> void Elements(od::value pValue, TEach&& pEach)
{
    od::array lArray;
    if (pValue.get_array().get(lArray) != simdjson::SUCCESS)
        return;
    for (auto lElement : lArray) {
        od::value lValue;
        if (lElement.get(lValue) == simdjson::SUCCESS && lValue.type() == od::json_type::object)
            pEach(lValue);
    }
}

// Dispatches in document order, whatever that order is. A repeated member is simply read again: a
// later string replaces the earlier one, while a repeated customProperties or checks array appends
// to its list. An unreadable key stops the ticket there, and the remaining fields keep the values
// they had.
void Ticket(const TKeys& pKeys, od::object pObject, tyRestTicket& t, TTextArena& a)
{
    for (auto lField : pObject) {
        std::string_view lName;
        if (lField.unescaped_key().get(lName) != simdjson::SUCCESS)
            return;
        od::value v = lField.value();
        switch (pKeys.Find(lName)) {
        case kNone:
            // Nothing to do for an unknown member: the loop steps over its unread value, nested
            // objects included.
            break;
        case kId:
            Int(v, t.id);
            break;
        case kType:
            Text(v, t._type, a);
            break;
        case kOrganization:
            Sub(v, t.organization, "name", t.organization.name, a);
            break;
        case kAssignedTeam:
            Sub(v, t.assignedTeam, "name", t.assignedTeam.name, a);
            break;
        case kAssignedUser:
            Sub(v, t.assignedUser, "name", t.assignedUser.name, a);
            break;
        case kTitle:
            Text(v, t.title, a);
            break;
        case kDescription:
            Text(v, t.description, a);
            break;
        case kCreationDate:
            Text(v, t.creationDate, a);
            break;
        case kLastUpdate:
            Text(v, t.lastUpdate, a);
            break;
        case kAuthor:
            Sub(v, t.author, "name", t.author.name, a);
            break;
        case kAuthorName:
            Text(v, t.authorName, a);
            break;
        case kAuthorEmail:
            Text(v, t.authorEmail, a);
            break;
        case kCreatedBy:
            Sub(v, t.createdBy, "name", t.createdBy.name, a);
            break;
        case kAuthorSite:
            Sub(v, t.authorSite, "name", t.authorSite.name, a);
            break;
        case kAuthorEmailNotify:
            Bool(v, t.authorEmailNotify);
            break;
        case kTicketOrigin:
            Text(v, t.ticketOrigin, a);
            break;
        case kResolutionDelay:
            Int(v, t.resolutionDelay);
            break;
        case kSlaResolutionDelay:
            Int(v, t.slaResolutionDelay);
            break;
        case kSlaCompletionStatus:
            Text(v, t.slaCompletionStatus, a);
            break;
        case kActualAcknowledgeDate:
            Text(v, t.actualAcknowledgeDate, a);
            break;
        case kSlaAcknowledgementStatus:
            Text(v, t.slaAcknowledgementStatus, a);
            break;
        case kPriority:
            Sub(v, t.priority, "reference", t.priority.reference, a);
            break;
        case kStatus:
            // Status carries two texts beside its id, one more than Sub can take, hence the
            // explicit member list. Unlike Sub it clears nothing first, so it relies on t being a
            // fresh record.
            Members(v, [&](std::string_view n, od::value m) {
                if (n == "id")
                    Int(m, t.status.id);
                else if (n == "reference")
                    Text(m, t.status._reference, a);
                else if (n == "category")
                    Text(m, t.status.category, a);
            });
            break;
        case kApplication:
            Sub(v, t.application, "name", t.application.name, a);
            break;
        case kCustomProperties:
            Elements(v, [&](od::value e) {
                // The record is appended before its members are read, so an object with neither
                // known member still counts as an entry. The reference p is used only until this
                // callback returns, before the next element appends again.
                tyRestCustomProperty& p = t.customProperties.emplace_back();
                Members(e, [&](std::string_view n, od::value m) {
                    if (n == "customProperty")
                        Sub(m, p.customProperty, "reference", p.customProperty.reference, a);
                    else if (n == "selectedOption")
                        Sub(m, p.selectedOption, "description", p.selectedOption.description, a);
                });
            });
            break;
        case kTasksPublic:
            Bool(v, t.tasksPublic);
            break;
        case kAccess:
            Bool(v, t.access);
            break;
        case kWriteAccess:
            Bool(v, t.writeAccess);
            break;
        case kWaitingDate:
            Text(v, t.waitingDate, a);
            break;
        case kWaitingDelay:
            Int(v, t.waitingDelay);
            break;
        case kFlagApi:
            Bool(v, t.flagApi);
            break;
        case kArchived:
            Bool(v, t.archived);
            break;
        case kActualResolutionDate:
            Text(v, t.actualResolutionDate, a);
            break;
        case kChange:
            Members(v, [&](std::string_view n, od::value m) {
                tyRestChange& c = t.change;
                if (n == "changelogDescription")
                    Text(m, c.changelogDescription, a);
                else if (n == "changelogType")
                    Text(m, c.changelogType, a);
                else if (n == "deploymentPlan")
                    Text(m, c.deploymentPlan, a);
                else if (n == "impact")
                    Text(m, c.impact, a);
                else if (n == "reason")
                    Text(m, c.reason, a);
                else if (n == "risks")
                    Text(m, c.risks, a);
                else if (n == "rollbackPlan")
                    Text(m, c.rollbackPlan, a);
            });
            break;
        case kChecks:
            Elements(v, [&](od::value e) {
                tyRestSubDescription& c = t.checks.emplace_back();
                Sub(e, c, "description", c.description, a);
            });
            break;
        case kIncident:
            Members(v, [&](std::string_view n, od::value m) {
                if (n == "incidentImpact")
                    Text(m, t.incident.incidentImpact, a);
                else if (n == "incidentUrgency")
                    Text(m, t.incident.incidentUrgency, a);
            });
            break;
        case kSla:
            Sub(v, t.sla, "description", t.sla.description, a);
            break;
        case kStartDate:
            Text(v, t.startDate, a);
            break;
        case kSupplier:
            Sub(v, t.supplier, "name", t.supplier.name, a);
            break;
        case kTask:
            Sub(v, t.task, "description", t.task.description, a);
            break;
        case kTemplate:
            Sub(v, t._template, "description", t._template.description, a);
            break;
        case kTheoreticalAcknowledgeDate:
            Text(v, t.theoreticalAcknowledgeDate, a);
            break;
        case kTheoreticalResolutionDate:
            Text(v, t.theoreticalResolutionDate, a);
            break;
        case kValidationLevel:
            Members(v, [&](std::string_view n, od::value m) {
                if (n == "description")
                    Text(m, t.validationLevel.description, a);
                else if (n == "id")
                    Int(m, t.validationLevel.id);
                else if (n == "level")
                    Int(m, t.validationLevel.level);
            });
            break;
        case kValidationWorkflow:
            Sub(v, t.validationWorkflow, "description", t.validationWorkflow.description, a);
            break;
        }
    }
}

// The same members looked up by name in reading order, On-Demand's own way:
// each lookup goes on from the previous one, so when the answer lists them in
// that order (the service does) it is one pass over the ticket.
template <typename TRead> void At(od::object& pObject, std::string_view pKey, TRead&& pRead)
{
    od::value lValue;
    if (pObject.find_field_unordered(pKey).get(lValue) == simdjson::SUCCESS)
        pRead(lValue);
}
// Opens a nested object for lookups by name; any other type, null included, is passed over
// silently. The object handed to pRead is a local, so it must not be kept after the call.
template <typename TRead> void AtObject(od::value pValue, TRead&& pRead)
{
    od::object lObject;
    if (pValue.get_object().get(lObject) == simdjson::SUCCESS)
        pRead(lObject);
}
// The by-name counterpart of Sub. The text is cleared before the lookup, so it also ends up empty
// when the key is missing from the parent; in Ticket, Sub runs only when the member is present.
template <typename TSub>
void SubByName(od::object& pObject, std::string_view pKey, TSub& pField, std::string_view pTextKey,
               TText& pText, TTextArena& a)
{
    pText.clear();
    At(pObject, pKey, [&](od::value v) {
        AtObject(v, [&](od::object& s) {
            At(s, "id", [&](od::value m) { Int(m, pField.id); });
            At(s, pTextKey, [&](od::value m) { Text(m, pText, a); });
        });
    });
}

// Fills the same fields as Ticket, driven by this list of names instead of by the document. The
// order of the calls affects the cost, not the result: a name placed ahead of its turn makes the
// following lookups wrap round and scan the ticket again. With a repeated member only one
// occurrence is read, where Ticket reads each of them.
void TicketByName(od::object& o, tyRestTicket& t, TTextArena& a)
{
    const auto lInt = [&](std::string_view k, std::int32_t& f) {
        At(o, k, [&](od::value v) { Int(v, f); });
    };
    const auto lBool = [&](std::string_view k, bool& f) {
        At(o, k, [&](od::value v) { Bool(v, f); });
    };
    const auto lText = [&](std::string_view k, TText& f) {
        At(o, k, [&](od::value v) { Text(v, f, a); });
    };
    lInt("id", t.id);
    lText("type", t._type);
    SubByName(o, "organization", t.organization, "name", t.organization.name, a);
    SubByName(o, "assignedTeam", t.assignedTeam, "name", t.assignedTeam.name, a);
    SubByName(o, "assignedUser", t.assignedUser, "name", t.assignedUser.name, a);
    lText("title", t.title);
    lText("description", t.description);
    lText("creationDate", t.creationDate);
    lText("lastUpdate", t.lastUpdate);
    SubByName(o, "author", t.author, "name", t.author.name, a);
    lText("authorName", t.authorName);
    lText("authorEmail", t.authorEmail);
    SubByName(o, "createdBy", t.createdBy, "name", t.createdBy.name, a);
    SubByName(o, "authorSite", t.authorSite, "name", t.authorSite.name, a);
    lBool("authorEmailNotify", t.authorEmailNotify);
    lText("ticketOrigin", t.ticketOrigin);
    lInt("resolutionDelay", t.resolutionDelay);
    lInt("slaResolutionDelay", t.slaResolutionDelay);
    lText("slaCompletionStatus", t.slaCompletionStatus);
    lText("actualAcknowledgeDate", t.actualAcknowledgeDate);
    lText("slaAcknowledgementStatus", t.slaAcknowledgementStatus);
    SubByName(o, "priority", t.priority, "reference", t.priority.reference, a);
    // Within a nested object the lookups also follow an order: id, reference, category. Members of
    // the status that stay unread are skipped by the next lookup on the ticket.
    At(o, "status", [&](od::value v) {
        AtObject(v, [&](od::object& s) {
            At(s, "id", [&](od::value m) { Int(m, t.status.id); });
            At(s, "reference", [&](od::value m) { Text(m, t.status._reference, a); });
            At(s, "category", [&](od::value m) { Text(m, t.status.category, a); });
        });
    });
    SubByName(o, "application", t.application, "name", t.application.name, a);
    At(o, "customProperties", [&](od::value v) {
        Elements(v, [&](od::value e) {
            tyRestCustomProperty& p = t.customProperties.emplace_back();
            AtObject(e, [&](od::object& s) {
                SubByName(s, "customProperty", p.customProperty, "reference",
                          p.customProperty.reference, a);
                SubByName(s, "selectedOption", p.selectedOption, "description",
                          p.selectedOption.description, a);
            });
        });
    });
    lBool("tasksPublic", t.tasksPublic);
    lBool("access", t.access);
    lBool("writeAccess", t.writeAccess);
    lText("waitingDate", t.waitingDate);
    lInt("waitingDelay", t.waitingDelay);
    lBool("flagApi", t.flagApi);
    lBool("archived", t.archived);
    lText("actualResolutionDate", t.actualResolutionDate);
    At(o, "change", [&](od::value v) {
        AtObject(v, [&](od::object& s) {
            tyRestChange& c = t.change;
            At(s, "changelogDescription", [&](od::value m) { Text(m, c.changelogDescription, a); });
            At(s, "changelogType", [&](od::value m) { Text(m, c.changelogType, a); });
            At(s, "deploymentPlan", [&](od::value m) { Text(m, c.deploymentPlan, a); });
            At(s, "impact", [&](od::value m) { Text(m, c.impact, a); });
            At(s, "reason", [&](od::value m) { Text(m, c.reason, a); });
            At(s, "risks", [&](od::value m) { Text(m, c.risks, a); });
            At(s, "rollbackPlan", [&](od::value m) { Text(m, c.rollbackPlan, a); });
        });
    });
    At(o, "checks", [&](od::value v) {
        Elements(v, [&](od::value e) {
            tyRestSubDescription& c = t.checks.emplace_back();
            // An array element has no key to look up in a parent, so SubByName does not fit here.
            // Its steps are written out instead, starting with the same clearing of the text.
            c.description.clear();
            AtObject(e, [&](od::object& s) {
                At(s, "id", [&](od::value m) { Int(m, c.id); });
                At(s, "description", [&](od::value m) { Text(m, c.description, a); });
            });
        });
    });
    At(o, "incident", [&](od::value v) {
        AtObject(v, [&](od::object& s) {
            At(s, "incidentImpact", [&](od::value m) { Text(m, t.incident.incidentImpact, a); });
            At(s, "incidentUrgency", [&](od::value m) { Text(m, t.incident.incidentUrgency, a); });
        });
    });
    SubByName(o, "sla", t.sla, "description", t.sla.description, a);
    lText("startDate", t.startDate);
    SubByName(o, "supplier", t.supplier, "name", t.supplier.name, a);
    SubByName(o, "task", t.task, "description", t.task.description, a);
    SubByName(o, "template", t._template, "description", t._template.description, a);
    lText("theoreticalAcknowledgeDate", t.theoreticalAcknowledgeDate);
    lText("theoreticalResolutionDate", t.theoreticalResolutionDate);
    At(o, "validationLevel", [&](od::value v) {
        AtObject(v, [&](od::object& s) {
            At(s, "description", [&](od::value m) { Text(m, t.validationLevel.description, a); });
            At(s, "id", [&](od::value m) { Int(m, t.validationLevel.id); });
            At(s, "level", [&](od::value m) { Int(m, t.validationLevel.level); });
        });
    });
    SubByName(o, "validationWorkflow", t.validationWorkflow, "description",
              t.validationWorkflow.description, a);
}

// The tickets of every page.
tyRestTickets ReadAll(od::parser& pParser, const std::vector<std::string>& pPages, bool pByName)
{
    // Built on the first call and shared by the later ones, so only the first read pays for
    // filling the table.
    static const TKeys sKeys;
    tyRestTickets lTickets;
    for (const std::string& lPage : pPages) {
        TTextArena lTexts;
        od::document lDocument;
        od::object lRoot;
        // Read in place when the room past the end is there, as the DOM parser does.
        simdjson::padded_string lCopy;
        simdjson::padded_string_view lBytes(lPage.data(), lPage.size(), lPage.capacity());
        // simdjson may load whole blocks beyond the last byte, and iterate rejects a view whose
        // capacity falls short of length plus SIMDJSON_PADDING. Pages without that spare room are
        // copied into a padded string, which adds the copy to the measured time. lCopy lives as
        // long as the page's loop turn because lBytes only points into it.
        if (lPage.capacity() < lPage.size() + simdjson::SIMDJSON_PADDING) {
            lCopy = simdjson::padded_string(lPage);
            lBytes = lCopy;
        }
        // A page that can't be indexed or whose root is not an object adds no tickets, and reading
        // goes on with the next. If it is the first page, the reservation below is skipped too.
        // Errors deeper inside a page show only when the value concerned is reached.
        if (pParser.iterate(lBytes).get(lDocument) != simdjson::SUCCESS ||
            lDocument.get_object().get(lRoot) != simdjson::SUCCESS)
            continue;
        // Both counts stay 0 when the page does not give them as 32-bit integers.
        std::int32_t lPages = 0;
        std::int32_t lElements = 0;
        // The counts and the content are taken in whichever order the page has them, so no count
        // can be relied on while the tickets are being read.
        for (auto lField : lRoot) {
            std::string_view lName;
            if (lField.unescaped_key().get(lName) != simdjson::SUCCESS)
                break;
            if (lName == "totalNumberOfPages") {
                Int(lField.value(), lPages);
            } else if (lName == "totalNumberOfElements") {
                Int(lField.value(), lElements);
            } else if (lName == "content") {
                Elements(lField.value(), [&](od::value e) {
                    od::object lObject;
                    // The object is opened before a record is appended, so a failure here leaves
                    // no empty ticket in the list. A ticket that breaks off later stays in it with
                    // the members read so far.
                    if (e.get_object().get(lObject) == simdjson::SUCCESS) {
                        if (pByName)
                            TicketByName(lObject, lTickets.emplace_back(), lTexts);
                        else
                            Ticket(sKeys, lObject, lTickets.emplace_back(), lTexts);
                    }
                });
            }
        }
        // The room for the announced tickets as the list query makes it, so
        // that both sides pay the same for their records' memory.
        if (&lPage == &pPages.front()) {
            tyTicketPage lFirst;
            lFirst.HasTotalPages = true;
            lFirst.TotalPages = lPages;
            lFirst.HasTotalElements = true;
            lFirst.TotalElements = lElements;
            ReserveAnnouncedTickets(lFirst, lTickets);
        }
    }
    return lTickets;
}

} // namespace

// Defined here so that the header can do with a declaration and its users need no simdjson.
// Keeping the parser between reads lets it reuse its buffers instead of allocating them for each
// one. It also means that one anchor can't run two reads at the same time.
struct TOnDemandAnchor::TParser {
    od::parser Parser;
};

TOnDemandAnchor::TOnDemandAnchor()
    : FParser(std::make_unique<TParser>())
{}

// Defaulted here and not in the header, because deleting the TParser needs its full definition.
TOnDemandAnchor::~TOnDemandAnchor() = default;

// The kernel's name is fixed when this code is compiled: the macro names the implementation chosen
// by the compiler flags, and SIMDJSON_STRINGIFY turns that name into text. It says nothing about
// what the DOM parser picks at run time.
std::string TOnDemandAnchor::Kernel()
{
    return SIMDJSON_STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION);
}

// TWay::ByName selects the lookups of TicketByName; any other value takes the dispatch through
// TKeys.
tyRestTickets TOnDemandAnchor::Read(const std::vector<std::string>& pPages, TWay pWay)
{
    return ReadAll(FParser->Parser, pPages, pWay == TWay::ByName);
}

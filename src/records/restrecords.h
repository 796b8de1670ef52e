// The service's objects as the REST client reads them, shared by the layers
// above it. Plain value types: a copy
// is a copy of the values (the texts of tickets and their sub-records are
// immutable TText that share their bytes), and a value-initialised record is
// all zero, empty and false.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/commontypes.h"
#include "common/textarena.h"
#include "records/settingsrecords.h"

// ---------------------------------------------------------------- sub-records

struct tyRestSubName {
    std::int32_t id = 0;
    TText name;
};

struct tyRestSubDescription {
    std::int32_t id = 0;
    TText description;
};

struct tyRestSubReference {
    std::int32_t id = 0;
    TText reference;
};

struct tyRestStatus {
    TText category;
    std::int32_t id = 0;
    TText _reference;
};

struct tyEngine {
    std::int32_t id = 0;
    std::string description;
};
using tyEngines = std::vector<tyEngine>;

// ---------------------------------------------------------------- organizations, teams, operators

struct tyRestOrganization {
    std::int32_t id = 0;
    std::string name;
    bool monitoringAndInfrastructureModuleEnabled = false;
    bool passwordModuleEnabled = false;
    bool ticketingModuleEnabled = false;
};
using tyRestOrganizations = std::vector<tyRestOrganization>;

struct tyRestTeam {
    std::int32_t id = 0;
    std::vector<tyRestSubName> members;
    std::string name;
    std::vector<tyRestSubName> organizations;
    std::string remarks;
};
using tyRestTeams = std::vector<tyRestTeam>;

using tyRestAssociatedTeams = std::vector<tyRestSubName>;

struct tyRestOperator {
    std::string authenticationMode;
    tyRestSubDescription authenticationService;
    std::string creationTimestamp;
    std::string creationUser;
    std::string dateFormat;
    tyRestSubName department;
    std::string email;
    std::string externalReference;
    std::string firstName;
    std::int32_t hourFormat = 0;
    std::int32_t id = 0;
    std::string language;
    std::string lastConnectionTimestamp;
    std::string lastName;
    std::string lastUpdateTimestamp;
    std::string lastUpdateUser;
    std::string login;
    tyRestSubName manager;
    std::string mobileNumber;
    std::string notificationEmail;
    std::string phoneNumber;
    std::string position;
    tyRestSubDescription profile;
    std::string remarks;
    tyRestSubDescription serviceDeskProfile;
    tyRestSubName site;
    std::string status;
    tyRestAssociatedTeams teams;
    std::string timeZone;
    bool twoFactorAuthActive = false;
};
using tyRestOperators = std::vector<tyRestOperator>;

// ---------------------------------------------------------------- pairs built by the program

struct tyRestTeamOperator {
    std::int32_t IdTeam = 0;
    std::int32_t IdOperator = 0;
};
using tyRestTeamsOperators = std::vector<tyRestTeamOperator>;

struct tyRestOrganizationTeam {
    std::int32_t IdOrganization = 0;
    std::int32_t IdTeam = 0;
};
using tyRestOrganizationsTeamss = std::vector<tyRestOrganizationTeam>;

// ---------------------------------------------------------------- repository objects

struct tyRestObject {
    std::int32_t id = 0;
    std::string module;
    tyRestSubName organization;
    std::string _reference;
    std::string subType;
    std::string _type;
    std::string Text;   // display text, set by the program
    TColor BgColor = 0; // background colour, set by the program
};
using tyRestObjects = std::vector<tyRestObject>;

// ---------------------------------------------------------------- tickets

struct tyRestChange {
    TText changelogDescription;
    TText changelogType;
    TText deploymentPlan;
    TText impact;
    TText reason;
    TText risks;
    TText rollbackPlan;
};

struct tyRestIncident {
    TText incidentImpact;
    TText incidentUrgency;
};

struct tyRestValidationLevel {
    TText description;
    std::int32_t id = 0;
    std::int32_t level = 0;
};

struct tyRestCustomProperty {
    tyRestSubReference customProperty;
    tyRestSubDescription selectedOption;
};
using tyRestCustomProperties = std::vector<tyRestCustomProperty>;

struct tyRestAttachment {
    bool _auto = false; // "auto" is a C++ keyword
    TText contentType;
    TText dataUrl;
    TText description;
    TText extension;
    std::int32_t id = 0;
    TText lastUpdateTimestamp;
    TText lastUpdateUser;
    TText privacy;
    std::int32_t size = 0;
};

struct tyRestProblem {
    TText definitiveSolution;
    tyRestSubName documentSolution;
    TText impact;
    bool knownError = false;
    TText rootCause;
    TText symptom;
    TText workaroundSolution;
};

struct tyRestRelease {
    TText implementationPlan;
    TText testPlan;
};

struct tyRestTask {
    TText date;
    TText deadlineDate;
    TText description;
    std::int32_t estimatedLoad = 0;
    std::int32_t id = 0;
    std::int32_t load = 0;
    TText notes;
    tyRestSubName organization;
    TText status;
    tyRestSubName team;
    std::int32_t ticketId = 0;
    TText ticketTitle;
    TText ticketType;
    TText _type;
    tyRestSubName user;
};
using tyRestTasks = std::vector<tyRestTask>;

using tyRestchecks = std::vector<tyRestSubDescription>;

// Counts the copies of the records that hold one (moves are not counted):
// tickets are large and numerous, and the retrieval moves them from the page
// to the grid; a test checks that nothing copies them on the way.
class TCopyCount {
public:
    TCopyCount() = default;
    TCopyCount(const TCopyCount&) noexcept { Count(); }
    TCopyCount(TCopyCount&&) noexcept = default;
    TCopyCount& operator=(const TCopyCount&) noexcept
    {
        Count();
        return *this;
    }
    TCopyCount& operator=(TCopyCount&&) noexcept = default;
    static std::uint64_t Copies() { return Counter().load(std::memory_order_relaxed); }

private:
    static std::atomic<std::uint64_t>& Counter()
    {
        static std::atomic<std::uint64_t> sCopies{0};
        return sCopies;
    }
    static void Count() { Counter().fetch_add(1, std::memory_order_relaxed); }
};

// A part of a record kept out of line: null (and free) while every member
// holds its default, which reads give then; a copy copies the part.
template <typename T> class TOutOfLine {
public:
    TOutOfLine() noexcept = default;
    TOutOfLine(const TOutOfLine& pOther)
        : FPart(pOther.FPart ? std::make_unique<T>(*pOther.FPart) : nullptr)
    {}
    TOutOfLine(TOutOfLine&&) noexcept = default;
    TOutOfLine& operator=(const TOutOfLine& pOther)
    {
        if (this != &pOther)
            FPart = pOther.FPart ? std::make_unique<T>(*pOther.FPart) : nullptr;
        return *this;
    }
    TOutOfLine& operator=(TOutOfLine&&) noexcept = default;
    const T& operator*() const noexcept { return FPart ? *FPart : Defaults(); }
    const T* operator->() const noexcept { return &**this; }
    // The part to change, made when there was none.
    T& Edit()
    {
        if (!FPart)
            FPart = std::make_unique<T>();
        return *FPart;
    }

private:
    static const T& Defaults() noexcept
    {
        static const T sDefaults{};
        return sDefaults;
    }
    std::unique_ptr<T> FPart;
};

// The members of a ticket that the open-ticket list never reads: out of
// line, so that the tens of thousands of tickets of a run do not carry them.
struct tyRestTicketUnread {
    std::vector<tyRestAttachment> attachments;
    tyRestSubName contract;
    std::int32_t cost = 0;
    TText costUnit;
    TText endDate;
    std::int32_t estimatedEffort = 0;
    tyRestSubDescription ola;
    TText olaDate;
    std::int32_t olaDelay = 0;
    std::int32_t olaFullDelay = 0;
    tyRestProblem problem;
    tyRestSubDescription project;
    tyRestSubDescription projectStage;
    std::int32_t rating = 0;
    tyRestRelease release;
    tyRestTasks tasks;
};

// The members in the order of the service's object, save the few small ones
// grouped so that they fill no padding of their own.
struct tyRestTicket {
    [[no_unique_address]] TCopyCount FCopies; // see TCopyCount
    bool tenExchangesAdded = false;           // set by the retrieval, never read from JSON
    bool access = false;
    bool archived = false;
    bool authorEmailNotify = false;
    std::int32_t id = 0;
    TText actualAcknowledgeDate;
    TText actualResolutionDate;
    tyRestSubName application;
    tyRestSubName assignedTeam;
    tyRestSubName assignedUser;
    tyRestSubName author;
    TText authorEmail;
    TText authorName;
    tyRestSubName authorSite;
    tyRestChange change;
    tyRestchecks checks;
    tyRestSubName createdBy;
    TText creationDate;
    tyRestCustomProperties customProperties;
    TText description;
    bool flagApi = false;
    bool tasksPublic = false;
    bool writeAccess = false;
    std::int32_t resolutionDelay = 0;
    tyRestIncident incident;
    TText lastUpdate;
    tyRestSubName organization;
    tyRestSubReference priority;
    tyRestSubDescription sla;
    TText slaAcknowledgementStatus;
    TText slaCompletionStatus;
    std::int32_t slaResolutionDelay = 0;
    std::int32_t waitingDelay = 0;
    TText startDate;
    tyRestStatus status;
    tyRestSubName supplier;
    tyRestSubDescription task;
    tyRestSubDescription _template; // "template" is a C++ keyword
    TText theoreticalAcknowledgeDate;
    TText theoreticalResolutionDate;
    TText ticketOrigin;
    TText title;
    TText _type;
    tyRestValidationLevel validationLevel;
    tyRestSubDescription validationWorkflow;
    TText waitingDate;
    TOutOfLine<tyRestTicketUnread> unread;
};
using tyRestTickets = std::vector<tyRestTicket>;

"""Data of the simulated Varnel ITSM instance: the generator of a realistic
instance and the indexed, pre-serialised form the server answers from.

A scenario is one JSON document (see README.md). Generated data goes through
the same path as a scenario file, so both behave alike."""

import datetime
import json
import math
import random
import threading

NOTE_EN = ("10 exchanges have been added automatically by the supervisor, no exchanges will be "
           "added to this ticket during the next executions of the control")
NOTE_FR = ("10 échanges ont été ajoutés automatiquement par le superviseur, aucun échange ne "
           "sera ajouté lors des prochaines exécutions du contrôle pour ce ticket")

SCENARIO_SECTIONS = ("organizations", "teams", "operators", "objects", "tickets", "servers",
                     "storages", "networks", "sapSystems", "databases", "securedData",
                     "acceptedTokens")


def timestamp(pMoment):
    """The service's timestamp form: local time with milliseconds and offset."""
    return pMoment.astimezone().isoformat(timespec="milliseconds")


def dumps(pValue):
    return json.dumps(pValue, ensure_ascii=False, separators=(",", ":"))


def public(pValue):
    """A copy without the simulator's private members (names starting with "__")."""
    if isinstance(pValue, dict):
        return {k: public(v) for k, v in pValue.items() if not k.startswith("__")}
    if isinstance(pValue, list):
        return [public(v) for v in pValue]
    return pValue


# ---------------------------------------------------------------- generator

_ORG_NAMES = [
    "Acme Logistics", "Boréal Énergie", "Cobalt Insurance", "Delta Foods", "Élan Pharma",
    "Fjord Shipping", "Granite Bank", "Helios Solar", "Iris Retail", "Jura Watches",
    "Kestrel Aviation", "Lumen Hospitals", "Meridian Telecom", "Nordic Timber", "Orion Media",
    "Prisme Conseil", "Quartz Mining", "Riviera Hôtels", "Saphir Chimie", "Tundra Outdoor",
]
_TEAM_NAMES = [
    "Service Desk", "Network Operations", "Windows Systems", "Linux Systems", "Applications",
    "Database Administration", "Security", "Workplace", "Cloud Platform", "ERP Support",
    "Field Services", "Telephony",
]
_FIRST = ["Alice", "Bruno", "Chloé", "David", "Émilie", "François", "Gaëlle", "Hugo", "Inès",
          "Julien", "Karim", "Léa", "Marc", "Nadia", "Olivier", "Pauline", "Quentin", "Rania",
          "Sébastien", "Théo", "Ursula", "Victor", "Wendy", "Xavier", "Yasmine", "Zoé"]
_LAST = ["Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit", "Durand",
         "Leroy", "Moreau", "Simon", "Laurent", "Lefèvre", "Michel", "Garcia", "David",
         "Bertrand", "Roux", "Vincent", "Fournier", "Morel", "Girard", "André", "Mercier"]

STATUS_REFERENCES = [
    ("New", "NEW"), ("Acknowledged", "ACKNOWLEDGED"), ("In progress", "IN_PROGRESS"),
    ("To do", "IN_PROGRESS"), ("Waiting", "WAITING"), ("To validate", "WAITING"),
    ("To validate by customer", "WAITING"), ("To be validated by customer", "WAITING"),
    ("Planned (without SLA)", "IN_PROGRESS"), ("Estimated - To be validated", "WAITING"),
    ("Resolved", "RESOLVED"), ("Solved", "RESOLVED"), ("Completed", "CLOSED"),
    ("Autocompleted", "CLOSED"), ("Canceled", "CLOSED"), ("On hold", "WAITING"),
]
_OPEN_STATUSES = ["New", "Acknowledged", "In progress", "To do", "Waiting", "To validate",
                  "To validate by customer", "Planned (without SLA)",
                  "Estimated - To be validated", "On hold"]
# Priority references by ticket kind, in the forms the client maps to short codes.
PRIORITIES = {
    "Incident": ["Critical [ P1 ]", "High [P2]", "Medium [P3]", "Low [P4]", "Planning [P5]"],
    "Request": ["Urgent - R1", "High - R2", "Normal - R3", "Low - r4"],
    "Problem": ["Major - O1", "Significant - O2", "Moderate - O3", "Minor - O4"],
    "Change": ["Emergency - P1", "Standard - P3", "Not classified - NC", "Medium"],
}
_KIND_OF_TYPE = {"INCIDENT": "Incident", "REQUEST": "Request", "PROBLEM": "Problem",
                 "CHANGE": "Change", "RELEASE": "Change"}
_TITLES = {
    "INCIDENT": ["Printer on floor {n} offline", "VPN drops every few minutes",
                 "Mail client cannot reach the server", "ERP screen freezes on invoice entry",
                 "Wi-Fi unreachable in meeting room {n}", "File share \\\\fs{n} not mounted",
                 "Application crash at start-up", "Slow network in building {n}"],
    "REQUEST": ["New laptop for a newcomer", "Access to the finance share",
                "Install a PDF editor", "Create a mailbox for the reception",
                "Reset of the badge for site {n}", "Second screen request"],
    "PROBLEM": ["Recurring VPN disconnections", "Nightly backup fails twice a week",
                "Memory leak in the reporting service"],
    "CHANGE": ["Upgrade of the core switch", "Firewall rule for the new partner",
               "Migration of the file server {n}"],
    "RELEASE": ["Release 4.{n} of the customer portal", "Quarterly patch release"],
}
_SENTENCES = [
    "The user reports that the problem started this morning.",
    "Several colleagues in the same department see the same behaviour.",
    "A restart of the workstation did not help.",
    "Please call back on the mobile number given in the ticket.",
    "The issue is blocking the month-end closing.",
    "Screenshots are attached to the first exchange.",
    "L'utilisateur signale que le problème est apparu après la dernière mise à jour.",
    "Le poste a été redémarré sans succès.",
    "Merci de rappeler le demandeur avant midi.",
    "The error message reads: \"The remote server returned an error: (503) Server Unavailable\".",
    "Affected users: the whole accounting team, about 25 people on two floors.",
    "Workaround in place: the users save their files locally and upload them later.",
    "Le fournisseur a été contacté, un technicien passera demain matin.",
    "Update from the second level: the logs show repeated authentication failures since 08:12.",
    "Please do not close the ticket before the user has confirmed the fix.",
]


class _Generator:
    def __init__(self, pSpec):
        self.FOrgCount = int(pSpec.get("organizations", 3))
        self.FTicketsPerOrg = int(pSpec.get("tickets", 40))
        self.FRandom = random.Random(int(pSpec.get("seed", 1)))
        self.FTeamCount = int(pSpec.get("teams", max(3, min(self.FOrgCount + 2, 12))))
        self.FOperatorCount = int(pSpec.get("operators", max(8, self.FTeamCount * 3)))
        self.FNow = datetime.datetime.now().astimezone()
        self.FNextId = 10000

    def Ago(self, pMinutes):
        return timestamp(self.FNow - datetime.timedelta(minutes=pMinutes))

    def Build(self):
        r = self.FRandom
        lOrgs = []
        lExtra = max(1, math.ceil(self.FOrgCount / 3))
        for i in range(self.FOrgCount + lExtra):
            lName = _ORG_NAMES[i % len(_ORG_NAMES)]
            if i >= len(_ORG_NAMES):
                lName += " " + str(i // len(_ORG_NAMES) + 1)
            lOrgs.append({
                "id": 101 + i,
                "name": lName,
                "monitoringAndInfrastructureModuleEnabled": i % 3 != 1,
                "passwordModuleEnabled": i % 2 == 0,
                "ticketingModuleEnabled": i < self.FOrgCount,
            })
        lTicketing = lOrgs[:self.FOrgCount]

        lTeams = []
        for i in range(self.FTeamCount):
            lName = _TEAM_NAMES[i % len(_TEAM_NAMES)]
            if i >= len(_TEAM_NAMES):
                lName += " " + str(i // len(_TEAM_NAMES) + 1)
            if i == 0:
                lServed = list(lTicketing)
            else:
                lServed = r.sample(lOrgs, min(len(lOrgs), r.randint(1, 3)))
            lTeams.append({"id": 201 + i, "name": lName,
                           "remarks": "Level %d support" % (1 + i % 3) if i % 4 else "",
                           "members": [], "organizations": [
                               {"id": o["id"], "name": o["name"]}
                               for o in sorted(lServed, key=lambda o: o["id"])]})
        # Every ticketing organization is served by at least two teams.
        for lOrg in lTicketing:
            lServing = [t for t in lTeams if any(o["id"] == lOrg["id"] for o in t["organizations"])]
            if len(lServing) < 2 and len(lTeams) > 1:
                lTeam = lTeams[1 + (lOrg["id"] % (len(lTeams) - 1))]
                if lTeam not in lServing:
                    lTeam["organizations"].append({"id": lOrg["id"], "name": lOrg["name"]})

        lOperators = []
        for i in range(self.FOperatorCount):
            lFirst = _FIRST[i % len(_FIRST)]
            lLast = _LAST[(i * 7 + i // len(_FIRST)) % len(_LAST)]
            lLogin = (lFirst[0] + lLast).lower().translate(str.maketrans("éèêëàâçîïôöûüÉ", "eeeeaaciioouuE"))
            if i >= len(_FIRST):
                lLogin += str(i)
            lMail = lLogin + "@servicedesk.example"
            if i % 7 == 3:
                lNotify = ""
            elif i % 5 == 2:
                lNotify = (lFirst + "." + lLast).replace(" ", "") + "@Notify.Example"
            else:
                lNotify = lMail
            lTeamsOf = [lTeams[i % len(lTeams)]]
            if i % 3 == 0 and len(lTeams) > 1:
                lTeamsOf.append(lTeams[(i + 1 + i // 3) % len(lTeams)])
            if i % 5 == 0:
                lTeamsOf.append(lTeams[0])
            lTeamsOf = list({t["id"]: t for t in lTeamsOf}.values())
            lCreated = self.Ago(60 * 24 * (400 + i * 11))
            lOp = {
                "authenticationMode": "LOCAL" if i % 4 else "LDAP",
                "authenticationService": {"id": 1 if i % 4 == 0 else 0,
                                          "description": "Corporate directory" if i % 4 == 0 else ""},
                "creationTimestamp": lCreated,
                "creationUser": "admin",
                "dateFormat": "dd/MM/yyyy" if i % 2 else "MM/dd/yyyy",
                "department": {"id": 50 + i % 4, "name": ["IT", "Support", "Infrastructure", "Projects"][i % 4]},
                "email": lMail,
                "externalReference": "EMP%05d" % (1000 + i),
                "firstName": lFirst,
                "hourFormat": 24 if i % 3 else 12,
                "id": 301 + i,
                "language": "fr" if i % 2 else "en",
                "lastConnectionTimestamp": self.Ago(30 + i * 97),
                "lastName": lLast,
                "lastUpdateTimestamp": self.Ago(60 * 24 * (3 + i)),
                "lastUpdateUser": "admin",
                "login": lLogin,
                "manager": {"id": 301, "name": _FIRST[0] + " " + _LAST[0]} if i else None,
                "mobileNumber": "+33 6 %02d %02d %02d %02d" % (i % 100, (i * 3) % 100, (i * 7) % 100, (i * 11) % 100),
                "notificationEmail": lNotify,
                "phoneNumber": "+33 1 40 00 %02d %02d" % (i // 100, i % 100),
                "position": "Support engineer" if i % 3 else "Team leader",
                "profile": {"id": 2 + i % 2, "description": "Operator" if i % 2 else "Supervisor"},
                "remarks": "",
                "serviceDeskProfile": {"id": 10, "description": "Full access"},
                "site": {"id": 60 + i % 3, "name": ["Paris", "Lyon", "Geneva"][i % 3]},
                "status": "INACTIVE" if i % 6 == 5 else "ACTIVE",
                "teams": [{"id": t["id"], "name": t["name"]} for t in lTeamsOf],
                "timeZone": "Europe/Paris",
                "twoFactorAuthActive": i % 4 == 1,
            }
            lOperators.append(lOp)
            for t in lTeamsOf:
                t["members"].append({"id": lOp["id"], "name": lFirst + " " + lLast})

        lObjects = []
        lObjId = 401
        for lRef, _ in STATUS_REFERENCES:
            lObjects.append({"id": lObjId, "module": "TICKETING", "organization": None,
                             "reference": lRef, "subType": "", "type": "TICKET_STATUS"})
            lObjId += 1
        # An organization-specific copy and a letter-case variant: the client keeps one of each.
        lObjects.append({"id": lObjId, "module": "TICKETING",
                         "organization": {"id": lOrgs[0]["id"], "name": lOrgs[0]["name"]},
                         "reference": "In progress", "subType": "", "type": "TICKET_STATUS"})
        lObjects.append({"id": lObjId + 1, "module": "TICKETING", "organization": None,
                         "reference": "waiting", "subType": "", "type": "TICKET_STATUS"})
        lObjId = 501
        lPriorityIds = {}
        for lKind, lRefs in PRIORITIES.items():
            for lRef in lRefs:
                lObjects.append({"id": lObjId, "module": "TICKETING", "organization": None,
                                 "reference": lRef, "subType": lKind, "type": "TICKET_PRIORITY"})
                lPriorityIds[(lKind, lRef)] = lObjId
                lObjId += 1
        lObjects.append({"id": 601, "module": "TICKETING", "organization": None,
                         "reference": "Hardware", "subType": "", "type": "TICKET_CATEGORY"})
        lObjects.append({"id": 602, "module": "INFRASTRUCTURE", "organization": None,
                         "reference": "In production", "subType": "", "type": "SERVER_STATUS"})
        lStatusIds = {o["reference"]: o["id"] for o in lObjects if o["type"] == "TICKET_STATUS"}
        lCategories = dict(STATUS_REFERENCES)

        lTickets = {}
        for lOrg in lTicketing:
            lServing = [t for t in lTeams if any(o["id"] == lOrg["id"] for o in t["organizations"])]
            lList = []
            for j in range(self.FTicketsPerOrg):
                lList.append(self.Ticket(lOrg, lServing, lOperators, j, lStatusIds, lCategories,
                                         lPriorityIds))
            lTickets[str(lOrg["id"])] = lList

        lInventory = self.Inventory(lOrgs)
        lScenario = {"organizations": lOrgs, "teams": lTeams, "operators": lOperators,
                     "objects": lObjects, "tickets": lTickets}
        lScenario.update(lInventory)
        return lScenario

    def Ticket(self, pOrg, pTeams, pOperators, pIndex, pStatusIds, pCategories, pPriorityIds):
        r = self.FRandom
        self.FNextId += 1 + r.randint(0, 3)
        lId = self.FNextId
        lType = r.choices(["INCIDENT", "REQUEST", "PROBLEM", "CHANGE", "RELEASE"],
                          [45, 35, 8, 8, 4])[0]
        # The first tickets of each organization cover every rule of the follow-up.
        lCase = pIndex if pIndex < 6 else r.choices(
            ["unassigned", "stale", "normal"], [12, 20, 68])[0]
        lTeam = r.choice(pTeams) if pTeams else None
        lMembers = [o for o in pOperators if lTeam and any(t["id"] == lTeam["id"] for t in o["teams"])]
        lUser = r.choice(lMembers) if lMembers else None
        lNote = ""
        if lCase == 0 or lCase == 1 or lCase == "unassigned":
            lUser = None
            lCreatedMin = {0: 5, 1: 180}.get(lCase, r.randint(2, 600))
            lUpdatedMin = max(1, lCreatedMin - r.randint(0, 2))
            lStatus = "New"
            if lCase == "unassigned" and r.random() < 0.2:
                lTeam = None
        elif lCase == 2 or lCase == "stale":
            lUpdatedMin = 60 * 24 * r.randint(15, 90) + r.randint(0, 600)
            lCreatedMin = lUpdatedMin + 60 * 24 * r.randint(0, 60)
            lStatus = r.choice(_OPEN_STATUSES[1:])
        else:
            lUpdatedMin = r.randint(10, 60 * 24 * 13)
            lCreatedMin = lUpdatedMin + r.randint(0, 60 * 24 * 30)
            lStatus = r.choice(_OPEN_STATUSES)
        lRoll = r.random()
        if lCase == 3 or (isinstance(lCase, str) and lRoll < 0.06):
            lNote = NOTE_EN
        elif lCase == 4 or (isinstance(lCase, str) and lRoll < 0.12):
            lNote = NOTE_FR
        elif lCase == 5 or (isinstance(lCase, str) and lRoll < 0.14):
            lNote = NOTE_EN + "\n" + NOTE_FR
        lKind = _KIND_OF_TYPE[lType]
        lPriority = r.choice(PRIORITIES[lKind])
        lTitle = r.choice(_TITLES[lType]).format(n=r.randint(1, 9))
        # A few paragraphs, as a ticket reads after some exchanges (about 1 to 3 KB).
        lDescription = "\n\n".join(" ".join(r.choices(_SENTENCES, k=r.randint(3, 6)))
                                    for _ in range(r.randint(2, 5)))
        if lNote:
            lDescription += "\n\n" + lNote
        lAuthor = r.choice(pOperators)
        lAuthorName = lAuthor["firstName"] + " " + lAuthor["lastName"]
        lCreated = self.Ago(lCreatedMin)
        lTicket = {
            "id": lId,
            "type": lType,
            "organization": {"id": pOrg["id"], "name": pOrg["name"]},
            "assignedTeam": {"id": lTeam["id"], "name": lTeam["name"]} if lTeam else None,
            "assignedUser": ({"id": lUser["id"], "name": lUser["firstName"] + " " + lUser["lastName"]}
                             if lUser else None),
            "title": lTitle,
            "description": lDescription,
            "creationDate": lCreated,
            "lastUpdate": self.Ago(lUpdatedMin),
            "author": {"id": lAuthor["id"], "name": lAuthorName},
            "authorName": lAuthorName,
            "authorEmail": lAuthor["email"],
            "createdBy": {"id": lAuthor["id"], "name": lAuthorName},
            "authorSite": lAuthor["site"],
            "authorEmailNotify": pIndex % 2 == 0,
            "ticketOrigin": r.choice(["EMAIL", "PORTAL", "PHONE", "API"]),
            "resolutionDelay": r.randint(0, 5000),
            "slaResolutionDelay": r.choice([240, 480, 960, 2400]),
            "slaCompletionStatus": r.choice(["IN_PROGRESS", "LATE", "ON_TIME"]),
            "actualAcknowledgeDate": None if lUser is None else self.Ago(max(0, lCreatedMin - 7)),
            "slaAcknowledgementStatus": "ON_TIME" if lUser else "IN_PROGRESS",
            "priority": {"id": pPriorityIds[(lKind, lPriority)], "reference": lPriority},
            "status": {"id": pStatusIds[lStatus], "reference": lStatus,
                       "category": pCategories[lStatus]},
            "application": {"id": 70 + pIndex % 5, "name": ["ERP", "Mail", "CRM", "Intranet", "VPN"][pIndex % 5]}
            if pIndex % 3 else None,
            "customProperties": [
                {"customProperty": {"id": 81, "reference": "Impacted site"},
                 "selectedOption": {"id": 810 + pIndex % 3, "description": ["Paris", "Lyon", "Geneva"][pIndex % 3]}},
            ] if pIndex % 4 == 0 else [],
            "tasksPublic": pIndex % 5 == 0,
            "access": True,
            "writeAccess": pIndex % 7 != 0,
            "waitingDate": self.Ago(max(0, lUpdatedMin - 1)) if lStatus == "Waiting" else None,
            "waitingDelay": r.randint(0, 300) if lStatus == "Waiting" else 0,
            "flagApi": pIndex % 11 == 0,
            "archived": False,
            "actualResolutionDate": None,
            "change": {"changelogDescription": "Planned maintenance", "changelogType": "STANDARD",
                       "deploymentPlan": "Night window", "impact": "Low", "reason": "Obsolescence",
                       "risks": "Short outage", "rollbackPlan": "Restore the previous configuration"}
            if lType in ("CHANGE", "RELEASE") else None,
            "checks": [{"id": 90 + k, "description": "Check %d" % (k + 1)} for k in range(pIndex % 3)],
            "incident": {"incidentImpact": r.choice(["LOW", "MEDIUM", "HIGH"]),
                         "incidentUrgency": r.choice(["LOW", "MEDIUM", "HIGH"])}
            if lType == "INCIDENT" else None,
            "sla": {"id": 31, "description": "Standard SLA"},
            "startDate": lCreated if lType in ("CHANGE", "RELEASE") else None,
            "supplier": {"id": 41, "name": "Hardware Partner"} if pIndex % 9 == 0 else None,
            "task": None,
            "template": {"id": 51, "description": "Default " + lKind.lower()} if pIndex % 2 else None,
            "theoreticalAcknowledgeDate": self.Ago(lCreatedMin - 30),
            "theoreticalResolutionDate": self.Ago(lCreatedMin - 60 * 24),
            "validationLevel": {"description": "Manager", "id": 61, "level": 1}
            if lType == "CHANGE" else None,
            "validationWorkflow": {"id": 62, "description": "Change approval"}
            if lType == "CHANGE" else None,
            "attachments": [{"auto": False, "contentType": "image/png", "dataUrl": "",
                             "description": "screenshot.png", "extension": "png", "id": lId * 10,
                             "lastUpdateTimestamp": lCreated, "lastUpdateUser": lAuthorName,
                             "privacy": "PUBLIC", "size": 48213}] if pIndex % 6 == 1 else [],
            "contract": None,
            "cost": 0,
            "costUnit": "EUR",
        }
        return lTicket

    def Inventory(self, pOrgs):
        lServers, lStorages, lNetworks, lSaps, lDbs, lSecured = [], [], [], [], [], []
        lSrvId, lSecId = 7001, 9001
        for k, lOrg in enumerate(pOrgs):
            lSub = {"id": lOrg["id"], "name": lOrg["name"]}
            for s in range(2):
                lName = "srv-%s-%02d" % (lOrg["name"].split()[0].lower()[:5], s + 1)
                lServers.append({
                    "assetReference": "AS-%d" % lSrvId, "brand": "Dell", "connectionTimeout": 30,
                    "connectionType": "SSH" if s else "WINRM", "description": "Application server",
                    "dnsName": lName + ".corp.example", "engineId": 1 + k % 2,
                    "hostSystem": "esx-01" if s else "", "id": lSrvId, "inventoryEnabled": True,
                    "lastInventoryMessage": "OK", "lastInventoryTimestamp": self.Ago(60 * (k + s + 1)),
                    "lastInventoryUser": "inventory", "locationOption": "DATACENTER",
                    "metricsEnabled": s == 0, "model": "PowerEdge R650", "monitoringEnabled": True,
                    "name": lName, "notes": "", "numberOfOrganizations": 1,
                    "organizationFilter": "", "os": "Linux" if s else "Windows Server 2022",
                    "port": 22 if s else 5986, "relaxSsl": False, "serialNumber": "SN%06d" % lSrvId,
                    "snmpAuthPassphrase": "", "snmpAuthProtocol": "SHA", "snmpAuthUsername": "",
                    "snmpCommunity": "public", "snmpPort": 161, "snmpPrivacyPassphrase": "",
                    "snmpPrivacyProtocol": "AES", "snmpVersion": 2, "subType": "VIRTUAL" if s else "PHYSICAL",
                    "technicalNotes": "", "useHostSystem": bool(s), "useSsl": True, "username": "svc-inventory",
                    "dataCenter": {"id": 11, "name": "DC Paris"}, "environment": {"id": 12, "name": "Production"},
                    "location": {"id": 13, "description": "Room A"},
                    "locationSite": {"id": 14, "name": "Paris"}, "organization": lSub,
                    "rack": {"id": 15, "description": "Rack 4"}, "sshKey": {"id": 16, "description": "Inventory key"},
                    "status": {"id": 17, "reference": "In production"},
                    "supplier": {"id": 18, "description": "Hardware Partner"},
                    "type": {"id": 19, "reference": "Server"}, "organizations": [lSub],
                    "tags": [{"id": 20, "name": "critical"}] if s == 0 else [],
                })
                lSecured.append(self.Secured(lSecId, lSub, "__serverIds", lSrvId, "Administrator account", "admin"))
                lSecId += 1
                lSrvId += 1
            lStorages.append({
                "connectionTimeout": 30, "connectionType": "HTTPS", "description": "Main storage array",
                "dnsName": "san-%d.corp.example" % lOrg["id"], "engineId": 1, "id": 7500 + k,
                "inventoryEnabled": True, "locationOption": "DATACENTER", "metricsEnabled": False,
                "monitoringEnabled": True, "name": "SAN %d" % (k + 1), "port": 443, "relaxSsl": True,
                "snmpAuthProtocol": "", "snmpAuthUsername": "", "snmpCommunity": "", "snmpPort": 161,
                "snmpPrivacyProtocol": "", "snmpVersion": 3, "subType": "SAN", "useSsl": True,
                "username": "monitor", "dataCenter": {"id": 11, "name": "DC Paris"},
                "environment": {"id": 12, "name": "Production"}, "location": {"id": 13, "description": "Room A"},
                "organization": lSub, "rack": {"id": 15, "description": "Rack 4"},
                "sshKey": {"id": 0, "description": ""}, "status": {"id": 17, "reference": "In production"},
                "type": {"id": 21, "reference": "Storage"}, "tags": [],
            })
            lNetworks.append({
                "id": 7700 + k, "organization": lSub, "environment": {"id": 12, "name": "Production"},
                "name": "core-sw-%d" % (k + 1), "description": "Core switch",
                "type": {"id": 22, "reference": "Switch"}, "subType": "L3", "os": "NX-OS",
                "status": {"id": 17, "reference": "In production"}, "tags": [], "notes": "",
                "supplier": {"id": 18, "name": "Network Partner"}, "brand": "Cisco", "model": "Nexus 9300",
                "serialNumber": "FDO%06d" % (7700 + k), "technicalNotes": "", "locationOption": "DATACENTER",
                "locationSite": {"id": 14, "description": "Paris"}, "location": {"id": 13, "description": "Room A"},
                "dataCenter": {"id": 11, "name": "DC Paris"}, "rack": {"id": 15, "description": "Rack 4"},
                "inventoryEnabled": True, "lastInventoryTimestamp": self.Ago(90), "lastInventoryUser": "inventory",
                "lastInventoryMessage": "OK", "metricsEnabled": True, "monitoringEnabled": True, "engineId": 1,
                "dnsName": "core-sw-%d.corp.example" % (k + 1), "username": "netops", "connectionType": "SSH",
                "sshKey": {"id": 16, "description": "Inventory key"}, "connectionTimeout": 20, "port": 22,
                "snmpPort": 161, "snmpCommunity": "public", "snmpVersion": 2, "snmpAuthProtocol": "",
                "snmpAuthUsername": "", "snmpPrivacyProtocol": "", "assetReference": "AS-N%d" % k,
                "hostSystem": "", "useHostSystem": False, "relaxSsl": False, "useSsl": True,
            })
            if k % 2 == 0:
                lSapId = 7900 + k
                lSaps.append({
                    "id": lSapId, "organization": lSub, "environment": {"id": 12, "name": "Production"},
                    "description": "ERP production", "systemId": "P%02d" % k, "stackType": "ABAP",
                    "infrastructureMode": "ON_PREMISE", "equipment": {"id": 7001 + 2 * k, "name": "sap-host"},
                    "serverName": "sap%d.corp.example" % k,
                    "engine": {"id": 1 + k % 2, "description": ["Engine Paris", "Engine Lyon"][k % 2]},
                    "authenticationMode": "PASSWORD", "authUser": "", "authPassword": "", "authPort": 443,
                    "authClientId": "", "authClientSecret": "", "fingerprint": "", "region": "", "tenant": "",
                    "abapCentralService": {"id": 31, "name": "ASCS"}, "username": "monitor", "password": "",
                    "javaCentralService": None, "javaUsername": "", "javaPassword": "", "clientId": "100",
                    "router": "", "logonGroupEnabled": False, "logonGroup": "", "logonGroupPort": 3200,
                    "sncEnabled": False, "sncSecurityLevel": "", "sncMyName": "", "sncPartnerName": "",
                    "monitoringEnabled": True, "inventoryEnabled": True,
                    "lastInventoryTimestamp": self.Ago(45), "lastInventoryMessage": "OK",
                    "lastInventoryUser": "inventory", "remarks": "", "tags": [],
                    "instances": [{"id": 7950 + k, "systemNumber": "00",
                                   "equipment": {"id": 7001 + 2 * k, "name": "sap-host"},
                                   "equipmentName": "sap-host", "javaCheckPort": 0, "javaPort": 50000,
                                   "useForInventory": True, "useForReports": True}],
                })
                lSecured.append(self.Secured(lSecId, lSub, "__sapIds", lSapId, "SAP monitoring user", "monitor"))
                lSecId += 1
            lDbId = 8100 + k
            lDbs.append({
                "id": lDbId, "description": "Main database server", "dbDriver": "postgresql",
                "connectionType": "JDBC", "connectionOption": "", "jdbcUrl": "jdbc:postgresql://db%d:5432/app" % k,
                "metricsEnabled": True, "port": 5432, "username": "monitor", "remarks": "",
                "organization": lSub, "equipment": {"id": 7002 + 2 * k, "name": "db-host"},
                "databases": [{"id": 8200 + k, "name": "app", "metricsEnabled": True,
                               "server": {"id": lDbId, "description": "Main database server"}}],
            })
            lSecured.append(self.Secured(lSecId, lSub, "__dbServerIds", lDbId, "Database owner", "dbo"))
            lSecId += 1
        return {"servers": lServers, "storages": lStorages, "networks": lNetworks,
                "sapSystems": lSaps, "databases": lDbs, "securedData": lSecured}

    def Secured(self, pId, pOrg, pLinkKey, pLinkId, pDescription, pUser):
        return {"id": pId, "organization": pOrg, "vault": {"id": 3, "name": "Operations vault"},
                "type": {"id": 4, "reference": "Account"}, "description": pDescription,
                "username": pUser, "password": "********", pLinkKey: [pLinkId],
                "__decrypted": "Pw-%d!" % (pId * 7919 % 100000)}


def ParseGenerateSpec(pText):
    """"organizations=3,tickets=40,seed=1" -> dict; raises ValueError on a bad item."""
    lSpec = {}
    for lItem in filter(None, (s.strip() for s in pText.split(","))):
        lKey, lSep, lValue = lItem.partition("=")
        if not lSep or lKey not in ("organizations", "tickets", "seed", "operators", "teams"):
            raise ValueError("bad generate item: " + lItem)
        lSpec[lKey] = int(lValue)
        if lSpec[lKey] < 0:
            raise ValueError("negative generate value: " + lItem)
    return lSpec


def Generate(pSpec):
    if isinstance(pSpec, str):
        pSpec = ParseGenerateSpec(pSpec)
    return _Generator(pSpec).Build()


def ResolveScenario(pScenario):
    """A scenario document -> full scenario dict (a "generate" member starts from generated data
    and the sections given replace the generated ones)."""
    if not isinstance(pScenario, dict):
        raise ValueError("a scenario is a JSON object")
    lUnknown = [k for k in pScenario if k not in SCENARIO_SECTIONS and k != "generate"]
    if lUnknown:
        raise ValueError("unknown scenario members: " + ", ".join(lUnknown))
    lResult = {k: [] for k in SCENARIO_SECTIONS}
    lResult["tickets"] = {}
    if "generate" in pScenario:
        lResult.update(Generate(pScenario["generate"]))
    for k in SCENARIO_SECTIONS:
        if k in pScenario:
            lResult[k] = pScenario[k]
    return lResult


# ---------------------------------------------------------------- indexed instance

def _Text(pValue):
    return pValue if isinstance(pValue, str) else ""


def _SortKey(pTicket, pColumn):
    lValue = pTicket.get(pColumn) if isinstance(pTicket, dict) else None
    if isinstance(lValue, dict):
        for lKey in ("name", "reference", "description"):
            if isinstance(lValue.get(lKey), str):
                return (1, lValue[lKey].casefold())
        return (0, "")
    if lValue is None:
        return (0, "")
    if isinstance(lValue, bool):
        return (1, int(lValue))
    if isinstance(lValue, (int, float)):
        return (1, lValue)
    return (1, str(lValue).casefold())


class TInstance:
    """One instance's data, indexed, with the ticket answers serialised once and kept."""

    def __init__(self, pScenario):
        s = ResolveScenario(pScenario)
        self.Scenario = s
        self.Organizations = s["organizations"]
        self.OrganizationIds = {o.get("id") for o in self.Organizations if isinstance(o, dict)}
        self.Teams = s["teams"]
        self.Operators = s["operators"]
        self.Objects = s["objects"]
        self.Servers = s["servers"]
        self.Storages = s["storages"]
        self.Networks = s["networks"]
        self.SapSystems = s["sapSystems"]
        self.Databases = s["databases"]
        self.SecuredData = s["securedData"]
        self.AcceptedTokens = [t for t in s["acceptedTokens"] if isinstance(t, str)]
        self.Tickets = {}
        lTickets = s["tickets"]
        if isinstance(lTickets, dict):
            for lKey, lList in lTickets.items():
                self.Tickets[int(lKey)] = list(lList)
        else:
            for lTicket in lTickets:
                lOrgId = lTicket.get("organization", {}).get("id") if isinstance(lTicket, dict) else None
                self.Tickets.setdefault(lOrgId, []).append(lTicket)
        # Serialised tickets are cached per (organization, search, sort); pages per page too.
        self.FLock = threading.Lock()
        self.FSelections = {}
        self.FPages = {}
        self.FTicketJson = {}

    def WarmUp(self, pSearches, pSort, pPageSize):
        """Serialises the pages the client asks for most, ahead of the first request."""
        for lOrgId in list(self.Tickets):
            if not isinstance(lOrgId, int):
                continue
            for lSearch in pSearches:
                lCount = len(self.TicketSelection(lOrgId, lSearch, pSort))
                for lPage in range(max(1, (lCount + pPageSize - 1) // pPageSize)):
                    self.TicketPage(lOrgId, lSearch, pSort, lPage, pPageSize)

    def TicketSelection(self, pOrgId, pSearch, pSort):
        lKey = (pOrgId, pSearch.casefold(), pSort)
        with self.FLock:
            lFound = self.FSelections.get(lKey)
        if lFound is not None:
            return lFound
        lList = list(self.Tickets.get(pOrgId, []))
        if pSearch:
            lNeedle = pSearch.casefold()
            lList = [t for t in lList if isinstance(t, dict) and lNeedle in
                     (_Text(t.get("title")) + "\n" + _Text(t.get("description"))).casefold()]
        for lColumn, lDir in reversed(pSort):
            lList.sort(key=lambda t: _SortKey(t, lColumn), reverse=(lDir == "DESC"))
        lJson = []
        for t in lList:
            lId = id(t)
            with self.FLock:
                lText = self.FTicketJson.get(lId)
            if lText is None:
                lText = dumps(public(t))
                with self.FLock:
                    self.FTicketJson[lId] = lText
            lJson.append(lText)
        with self.FLock:
            if len(self.FSelections) > 512:
                self.FSelections.clear()
            self.FSelections[lKey] = lJson
        return lJson

    def TicketPage(self, pOrgId, pSearch, pSort, pPage, pPageSize):
        lKey = (pOrgId, pSearch.casefold(), pSort, pPage, pPageSize)
        with self.FLock:
            lFound = self.FPages.get(lKey)
        if lFound is not None:
            return lFound
        lJson = self.TicketSelection(pOrgId, pSearch, pSort)
        lTotal = len(lJson)
        lPages = (lTotal + pPageSize - 1) // pPageSize
        lSlice = lJson[pPage * pPageSize:(pPage + 1) * pPageSize]
        lBody = ('{"totalNumberOfPages":%d,"totalNumberOfElements":%d,"page":%d,"pageSize":%d,'
                 '"content":[%s]}' % (lPages, lTotal, pPage, pPageSize, ",".join(lSlice))).encode("utf-8")
        with self.FLock:
            if len(self.FPages) > 4096:
                self.FPages.clear()
            self.FPages[lKey] = lBody
        return lBody

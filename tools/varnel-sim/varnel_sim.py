#!/usr/bin/python3
"""Varnel ITSM service simulator: the REST API the desktop tool talks to, over HTTPS on a
loopback port, with generated or scripted data and scripted faults. Standard library only.

Run /usr/bin/python3 varnel_sim.py --help; README.md documents the scenario and fault formats."""

import argparse
import http.server
import json
import os
import re
import secrets
import signal
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import simdata  # noqa: E402

MAX_PAGE_SIZE = 500
JSON_TYPE = "application/json;charset=UTF-8"


class TApiError(Exception):
    def __init__(self, pStatus, pMessage, pError=None):
        super().__init__(pMessage)
        self.Status = pStatus
        self.Message = pMessage
        self.Error = pError


class TResponse:
    def __init__(self, pStatus, pBody=b"", pType=JSON_TYPE, pHeaders=None):
        self.Status = pStatus
        self.Body = pBody if isinstance(pBody, bytes) else pBody.encode("utf-8")
        self.Type = pType
        self.Headers = dict(pHeaders or {})
        self.Reason = None  # None: the standard reason phrase of the status


def JsonResponse(pValue, pStatus=200, pHeaders=None):
    return TResponse(pStatus, simdata.dumps(pValue).encode("utf-8"), JSON_TYPE, pHeaders)


def ErrorResponse(pStatus, pMessage, pPath, pHeaders=None):
    """The service's error object: {"timestamp","status","error","message","path"}."""
    try:
        lError = http.HTTPStatus(pStatus).phrase
    except ValueError:
        lError = "Error"
    return JsonResponse({"timestamp": simdata.timestamp(simdata.datetime.datetime.now()),
                         "status": pStatus, "error": lError, "message": pMessage, "path": pPath},
                        pStatus, pHeaders)


class TRequest:
    def __init__(self, pMethod, pTarget, pHeaders, pBody):
        lParts = urllib.parse.urlsplit(pTarget)
        self.Method = pMethod
        self.Path = lParts.path
        self.Query = lParts.query
        self.Headers = pHeaders
        self.Body = pBody
        self.Text = pBody.decode("utf-8", errors="replace")
        self.FJson = None
        self.FJsonDone = False

    def QueryParams(self):
        return dict(urllib.parse.parse_qsl(self.Query, keep_blank_values=True))

    def JsonOrNone(self):
        if not self.FJsonDone:
            self.FJsonDone = True
            try:
                self.FJson = json.loads(self.Text) if self.Text.strip() else None
            except ValueError:
                self.FJson = None
        return self.FJson

    def Record(self):
        # receivedNs: CLOCK_MONOTONIC when the request was read, comparable with
        # the clients' steady clocks on this machine (answeredNs comes later).
        return {"method": self.Method, "path": self.Path, "query": self.Query,
                "headers": self.Headers, "body": self.Text, "receivedNs": time.monotonic_ns()}


# ---------------------------------------------------------------- faults

_MATCHERS = ("method", "path", "pathPrefix", "page", "bodyContains", "nth", "times")
_ACTIONS = ("status", "empty", "invalidJson", "wrongKind", "wrongTypes", "nonObjectElement",
            "delay", "reset", "stall", "close", "totals", "huge", "invalidUtf8", "byteOrderMark")
_ENVELOPE = ("totalNumberOfPages", "totalNumberOfElements", "page", "pageSize")
# How a whole answer's end is told: its Content-Length, its chunks, or the end of the connection.
_FRAMINGS = ("length", "chunked", "close")


def _PageOf(pRequest):
    """The page a request asks for: in its JSON body (top level or in one of the page-request
    objects of the inventory queries), else in its query string; None when it names none."""
    lBody = pRequest.JsonOrNone()
    if isinstance(lBody, dict):
        lHolders = [lBody, lBody.get("pageRequest"), lBody.get("pageRequestBean")]
        lBean = lBody.get("pageRequestWithSearchBean")
        if isinstance(lBean, dict):
            lHolders.append(lBean.get("pageRequest"))
        for lHolder in lHolders:
            if isinstance(lHolder, dict) and "page" in lHolder:
                return lHolder["page"]
    lQuery = pRequest.QueryParams()
    if "page" in lQuery:
        try:
            return int(lQuery["page"])
        except ValueError:
            return lQuery["page"]
    return None


class TFaultRule:
    def __init__(self, pRule):
        if not isinstance(pRule, dict):
            raise ValueError("a fault rule is a JSON object")
        lUnknown = [k for k in pRule if k not in _MATCHERS + ("action", "status", "reason", "body", "headers",
                                                               "ms", "bytes", "framing",
                                                               "totalNumberOfPages",
                                                               "totalNumberOfElements")]
        if lUnknown:
            raise ValueError("unknown fault members: " + ", ".join(lUnknown))
        if pRule.get("action") not in _ACTIONS:
            raise ValueError("unknown fault action: %r" % (pRule.get("action"),))
        if pRule["action"] == "status" and not isinstance(pRule.get("status"), int):
            raise ValueError("the status action needs an integer \"status\"")
        for lName, lTypes in (("method", str), ("path", str), ("pathPrefix", str),
                              ("bodyContains", str), ("page", int), ("nth", int), ("times", int),
                              ("ms", (int, float)), ("bytes", int), ("body", str),
                              ("headers", dict), ("reason", str), ("framing", str),
                              ("totalNumberOfPages", int),
                              ("totalNumberOfElements", int)):
            if lName in pRule and (not isinstance(pRule[lName], lTypes) or
                                   isinstance(pRule[lName], bool)):
                raise ValueError("fault member \"%s\" has the wrong type" % lName)
        if pRule.get("framing", "length") not in _FRAMINGS:
            raise ValueError("unknown framing: %r" % (pRule["framing"],))
        self.Rule = pRule
        self.Action = pRule["action"]
        self.FMatched = 0
        self.FApplied = 0

    def Matches(self, pRequest):
        r = self.Rule
        if "method" in r and r["method"].upper() != pRequest.Method:
            return False
        if "path" in r and r["path"] != pRequest.Path:
            return False
        if "pathPrefix" in r and not pRequest.Path.startswith(r["pathPrefix"]):
            return False
        if "bodyContains" in r and r["bodyContains"] not in pRequest.Text:
            return False
        if "page" in r and _PageOf(pRequest) != r["page"]:
            return False
        return True

    def Count(self):
        """Counts one matching request; true when the rule may apply to it."""
        self.FMatched += 1
        if "nth" in self.Rule and self.FMatched != self.Rule["nth"]:
            return False
        return "times" not in self.Rule or self.FApplied < self.Rule["times"]


class TFaults:
    def __init__(self):
        self.FLock = threading.Lock()
        self.FRules = []

    def Set(self, pRules):
        if not isinstance(pRules, list):
            raise ValueError("faults are a JSON array of rules")
        lRules = [TFaultRule(r) for r in pRules]
        with self.FLock:
            self.FRules = lRules

    def Pick(self, pRequest):
        lChosen = None
        with self.FLock:
            for lRule in self.FRules:
                if lRule.Matches(pRequest) and lRule.Count() and lChosen is None:
                    lRule.FApplied += 1
                    lChosen = lRule
        return lChosen


def _Stringify(pValue):
    if isinstance(pValue, bool):
        return "true" if pValue else "false"
    if isinstance(pValue, (int, float)):
        return str(pValue)
    if isinstance(pValue, dict):
        return {k: _Stringify(v) for k, v in pValue.items()}
    if isinstance(pValue, list):
        return [_Stringify(v) for v in pValue]
    return pValue


def _ElementsOf(pValue):
    """The array of elements of an answer: the answer itself, or its "content"."""
    if isinstance(pValue, list):
        return pValue
    if isinstance(pValue, dict) and isinstance(pValue.get("content"), list):
        return pValue["content"]
    return None


def TransformAnswer(pRule, pResponse):
    """Applies a fault that rewrites a normal answer; the answer stays as it is when it has no
    JSON to rewrite."""
    lAction = pRule.Action
    if lAction == "invalidUtf8":
        # A lone byte and a cut two-byte sequence at the start of the first title, else of the
        # first string value: a text damaged, the data otherwise the same.
        lBody = pResponse.Body
        lAt = b'"title":"' if b'"title":"' in lBody else b':"'
        return TResponse(pResponse.Status, lBody.replace(lAt, lAt + b"\xff\xc3", 1),
                         pResponse.Type, pResponse.Headers)
    if lAction == "byteOrderMark":
        return TResponse(pResponse.Status, b"\xef\xbb\xbf" + pResponse.Body, pResponse.Type,
                         pResponse.Headers)
    try:
        lValue = json.loads(pResponse.Body.decode("utf-8")) if pResponse.Body.strip() else None
    except ValueError:
        lValue = None
    if lAction == "wrongKind":
        if isinstance(lValue, list):
            lValue = {"content": lValue, "unexpected": "an object instead of an array"}
        else:
            lValue = [lValue] if lValue is not None else []
    elif lAction == "wrongTypes":
        if isinstance(lValue, dict):
            lValue = {k: (v if k in _ENVELOPE else _Stringify(v)) for k, v in lValue.items()}
        else:
            lValue = _Stringify(lValue)
    elif lAction == "nonObjectElement":
        lElements = _ElementsOf(lValue)
        if lElements is not None:
            if lElements:
                lElements[len(lElements) // 2] = "not an object"
            else:
                lElements.append("not an object")
    elif lAction == "totals":
        if isinstance(lValue, dict):
            for lKey in ("totalNumberOfPages", "totalNumberOfElements"):
                if lKey in pRule.Rule:
                    lValue[lKey] = pRule.Rule[lKey]
    elif lAction == "huge":
        lText = simdata.dumps(lValue)
        lWanted = int(pRule.Rule.get("bytes", 50 * 1024 * 1024))
        lPad = max(0, lWanted - len(lText.encode("utf-8")) - len(',"padding":""'))
        if isinstance(lValue, dict):
            lValue["padding"] = "x" * lPad
        else:
            lElements = _ElementsOf(lValue)
            lTarget = next((e for e in reversed(lElements or []) if isinstance(e, dict)), None)
            if lTarget is not None:
                lTarget["padding"] = "x" * lPad
            else:
                return TResponse(pResponse.Status, lText.encode("utf-8") + b" " * lPad,
                                 pResponse.Type, pResponse.Headers)
    if lValue is None:
        return pResponse
    return TResponse(pResponse.Status, simdata.dumps(lValue).encode("utf-8"), pResponse.Type,
                     pResponse.Headers)


# ---------------------------------------------------------------- request checks

def _Int(pValue):
    return isinstance(pValue, int) and not isinstance(pValue, bool)


def JsonBody(pRequest, pRequired=True):
    """The request's JSON body as a service would accept it; raises TApiError otherwise."""
    if not pRequest.Text.strip():
        if pRequired:
            raise TApiError(400, "Required request body is missing")
        return None
    lType = pRequest.Headers.get("content-type", "")
    if not lType.lower().startswith("application/json"):
        raise TApiError(415, "Content type '%s' not supported" % lType)
    try:
        return json.loads(pRequest.Text)
    except ValueError as e:
        raise TApiError(400, "JSON parse error: %s" % e) from None


def CheckMembers(pObject, pWhere, pSpec):
    """pSpec: name -> (check, required). Unknown members and wrong types are refused as the
    service's JSON binding refuses them."""
    if not isinstance(pObject, dict):
        raise TApiError(400, "JSON parse error: %s must be an object" % pWhere)
    for lName in pObject:
        if lName not in pSpec:
            raise TApiError(400, "JSON parse error: Unrecognized field \"%s\" in %s" % (lName, pWhere))
    for lName, (lCheck, lRequired) in pSpec.items():
        if lName not in pObject:
            if lRequired:
                raise TApiError(400, "Missing required member \"%s\" in %s" % (lName, pWhere))
            continue
        if not lCheck(pObject[lName]):
            raise TApiError(400, "JSON parse error: wrong type or value for \"%s\" in %s" % (lName, pWhere))


def _PageIndex(v):
    return _Int(v) and v >= 0


def _PageSize(v):
    return _Int(v) and 1 <= v <= MAX_PAGE_SIZE


def CheckPageRequest(pObject, pWhere):
    CheckMembers(pObject, pWhere, {"page": (_PageIndex, True), "pageSize": (_PageSize, True)})
    return pObject["page"], pObject["pageSize"]


def IntParam(pRequest, pName):
    lValue = pRequest.QueryParams().get(pName)
    if lValue is None:
        raise TApiError(400, "Required request parameter '%s' is not present" % pName)
    try:
        return int(lValue)
    except ValueError:
        raise TApiError(400, "Failed to convert parameter '%s' to an integer" % pName) from None


def IntPath(pText, pWhat):
    try:
        return int(pText)
    except ValueError:
        raise TApiError(400, "Failed to convert path variable '%s' to an integer" % pWhat) from None


_TICKET_SORT_COLUMNS = {"id", "type", "organization", "assignedTeam", "assignedUser", "title",
                        "creationDate", "lastUpdate", "priority", "status", "author"}


def _SortSpec(v):
    if not isinstance(v, list):
        return False
    for s in v:
        if not (isinstance(s, dict) and set(s) <= {"column", "dir"} and
                s.get("column") in _TICKET_SORT_COLUMNS and s.get("dir", "ASC") in ("ASC", "DESC")):
            return False
    return True


def _OrgOf(pItem):
    lOrg = pItem.get("organization") if isinstance(pItem, dict) else None
    return lOrg.get("id") if isinstance(lOrg, dict) else None


def _Paged(pItems, pPage, pSize):
    lTotal = len(pItems)
    return {"totalNumberOfPages": (lTotal + pSize - 1) // pSize, "totalNumberOfElements": lTotal,
            "page": pPage, "pageSize": pSize,
            "content": simdata.public(pItems[pPage * pSize:(pPage + 1) * pSize])}


def _ById(pItems, pId):
    for lItem in pItems:
        if isinstance(lItem, dict) and lItem.get("id") == pId:
            return lItem
    return None


# ---------------------------------------------------------------- the service

class TService:
    def __init__(self, pArgs, pScenario):
        self.Args = pArgs
        self.FLock = threading.Lock()
        self.Instance = simdata.TInstance(pScenario)
        self.Faults = TFaults()
        self.FRequests = []
        self.FTokens = set()
        self.Stopping = threading.Event()
        self.Routes = [
            ("GET", r"/api/organization/list", self.OrganizationList),
            ("POST", r"/api/teams", self.TeamList),
            ("GET", r"/api/teams/([^/]+)", self.TeamDetail),
            ("POST", r"/api/operators/list", self.OperatorList),
            ("GET", r"/api/repository/objects", self.Objects),
            ("GET", r"/api/ticket/list/open", self.TicketsOpen),
            ("POST", r"/api/infrastructure/server/list", self.ServerList),
            ("GET", r"/api/infrastructure/equipment/1/([^/]+)", self.ServerOne),
            ("POST", r"/api/infrastructure/storage/list", self.StorageList),
            ("POST", r"/api/infrastructure/network/list", self.NetworkList),
            ("POST", r"/api/infrastructure/sap/list", self.SapList),
            ("GET", r"/api/infrastructure/sap/system/([^/]+)", self.SapOne),
            ("POST", r"/api/infrastructure/db/list", self.DatabaseList),
            ("GET", r"/api/infrastructure/db/server/([^/]+)", self.DatabaseOne),
            ("POST", r"/api/secured-data/list", self.SecuredList),
            ("GET", r"/api/secured-data/([^/]+)", self.SecuredOne),
            ("POST", r"/api/secured-data/([^/]+)/decrypt", self.SecuredDecrypt),
        ]
        self.Routes = [(m, re.compile(p + r"\Z"), f) for m, p, f in self.Routes]

    # ---- bookkeeping

    def Record(self, pRequest):
        """Logs pRequest; returns its entry, for Answered."""
        lEntry = pRequest.Record()
        with self.FLock:
            self.FRequests.append(lEntry)
        return lEntry

    def Answered(self, pEntry):
        # When the last byte of the answer (or of its broken part) was handed to the socket.
        lNow = time.monotonic_ns()
        with self.FLock:
            pEntry["answeredNs"] = lNow

    def Requests(self):
        with self.FLock:
            return [dict(r) for r in self.FRequests]

    def ClearRequests(self):
        with self.FLock:
            self.FRequests = []

    def SetScenario(self, pScenario):
        lInstance = simdata.TInstance(pScenario)
        with self.FLock:
            self.Instance = lInstance
        self.WarmUp(lInstance)

    @staticmethod
    def WarmUp(pInstance):
        # In the background: the answers are the same whether the warm-up or a request
        # serialises a page first.
        threading.Thread(target=pInstance.WarmUp, daemon=True,
                         args=(("", simdata.NOTE_EN, simdata.NOTE_FR), (("assignedUser", "ASC"),),
                               MAX_PAGE_SIZE)).start()

    def TokenKnown(self, pToken):
        with self.FLock:
            return pToken in self.FTokens or pToken in self.Instance.AcceptedTokens

    # ---- dispatch

    def Control(self, pRequest):
        p, m = pRequest.Path, pRequest.Method
        try:
            if p == "/__sim/health" and m == "GET":
                return TResponse(200, b"ok", "text/plain;charset=UTF-8")
            if p == "/__sim/faults" and m == "POST":
                self.Faults.Set(json.loads(pRequest.Text))
                return JsonResponse({"ok": True})
            if p == "/__sim/faults/clear" and m == "POST":
                self.Faults.Set([])
                return JsonResponse({"ok": True})
            if p == "/__sim/requests" and m == "GET":
                return JsonResponse(self.Requests())
            if p == "/__sim/requests/clear" and m == "POST":
                self.ClearRequests()
                return JsonResponse({"ok": True})
            if p == "/__sim/scenario" and m == "POST":
                self.SetScenario(json.loads(pRequest.Text))
                return JsonResponse({"ok": True})
            if p == "/__sim/scenario" and m == "GET":
                return JsonResponse(self.Instance.Scenario)
            if p == "/__sim/tokens/clear" and m == "POST":
                with self.FLock:
                    self.FTokens.clear()
                return JsonResponse({"ok": True})
        except (ValueError, TypeError) as e:
            return ErrorResponse(400, "Bad control request: %s" % e, p)
        return ErrorResponse(404, "No such control endpoint", p)

    def Answer(self, pRequest):
        """The normal answer of the service to one request."""
        try:
            if pRequest.Path == "/oauth/token":
                if pRequest.Method != "POST":
                    raise TApiError(405, "Request method '%s' not supported" % pRequest.Method)
                return self.Token(pRequest)
            lPathKnown = False
            for lMethod, lPattern, lHandler in self.Routes:
                lMatch = lPattern.match(pRequest.Path)
                if not lMatch:
                    continue
                lPathKnown = True
                if lMethod != pRequest.Method:
                    continue
                self.CheckBearer(pRequest)
                return lHandler(pRequest, *lMatch.groups())
            if lPathKnown:
                raise TApiError(405, "Request method '%s' not supported" % pRequest.Method)
            if pRequest.Path.startswith("/api/"):
                self.CheckBearer(pRequest)
            raise TApiError(404, "No handler found for %s %s" % (pRequest.Method, pRequest.Path))
        except TApiError as e:
            if e.Error is not None:
                return JsonResponse(e.Error, e.Status)
            lHeaders = {"WWW-Authenticate": 'Bearer error="invalid_token"'} if e.Status == 401 else None
            return ErrorResponse(e.Status, e.Message, pRequest.Path, lHeaders)
        except Exception as e:  # a fault of the simulator itself: answer 500 and show why
            traceback.print_exc()
            return ErrorResponse(500, "Simulator failure: %s" % e, pRequest.Path)

    def CheckBearer(self, pRequest):
        lValue = pRequest.Headers.get("authorization", "")
        lScheme, _, lToken = lValue.partition(" ")
        if lScheme.lower() != "bearer" or not lToken or not self.TokenKnown(lToken):
            raise TApiError(401, "Invalid or missing access token")

    # ---- token

    def Token(self, pRequest):
        def Refuse(pStatus, pError, pText):
            raise TApiError(pStatus, pText, {"error": pError, "error_description": pText})

        lType = pRequest.Headers.get("content-type", "")
        if not lType.lower().startswith("application/x-www-form-urlencoded"):
            Refuse(400, "invalid_request", "Content type must be application/x-www-form-urlencoded")
        try:
            lPairs = urllib.parse.parse_qsl(pRequest.Text, keep_blank_values=True,
                                            strict_parsing=bool(pRequest.Text), errors="strict")
        except (ValueError, UnicodeDecodeError):
            Refuse(400, "invalid_request", "Malformed form body")
        lForm = {}
        for lKey, lValue in lPairs:
            if lKey in lForm:
                Refuse(400, "invalid_request", "Duplicate parameter: " + lKey)
            lForm[lKey] = lValue
        for lKey in ("grant_type", "client_id", "client_secret", "username", "password", "scope"):
            if lKey not in lForm:
                Refuse(400, "invalid_request", "Missing parameter: " + lKey)
        if lForm["grant_type"] != "password":
            Refuse(400, "unsupported_grant_type", "Unsupported grant type: " + lForm["grant_type"])
        a = self.Args
        if lForm["client_id"] != a.client_id or lForm["client_secret"] != a.client_secret:
            Refuse(401, "invalid_client", "Bad client credentials")
        if lForm["username"] != a.username or lForm["password"] != a.password:
            Refuse(401, "invalid_grant", "Bad credentials")
        if lForm["scope"] != "public-api":
            Refuse(400, "invalid_scope", "Invalid scope: " + lForm["scope"])
        lToken = secrets.token_urlsafe(32)
        with self.FLock:
            self.FTokens.add(lToken)
        return JsonResponse({"access_token": lToken, "token_type": "bearer", "expires_in": 86399,
                             "scope": "public-api"}, 200, {"Cache-Control": "no-store"})

    # ---- reference queries

    def OrganizationList(self, pRequest):
        return JsonResponse(self.Instance.Organizations)

    def TeamList(self, pRequest):
        return JsonResponse([{k: v for k, v in t.items() if k != "organizations"}
                             if isinstance(t, dict) else t for t in simdata.public(self.Instance.Teams)])

    def TeamDetail(self, pRequest, pId):
        lTeam = _ById(self.Instance.Teams, IntPath(pId, "id"))
        if lTeam is None:
            raise TApiError(404, "Team not found: " + pId)
        return JsonResponse(simdata.public(lTeam))

    def OperatorList(self, pRequest):
        lBody = JsonBody(pRequest)
        CheckMembers(lBody, "the operators request", {"pageRequest": (lambda v: True, True)})
        lPage, lSize = CheckPageRequest(lBody["pageRequest"], "pageRequest")
        return JsonResponse(_Paged(self.Instance.Operators, lPage, lSize))

    def Objects(self, pRequest):
        lBody = JsonBody(pRequest, pRequired=False)
        if lBody is not None:
            CheckMembers(lBody, "the request", {})
        lQuery = pRequest.QueryParams()
        for lName in ("module", "types"):
            if not lQuery.get(lName):
                raise TApiError(400, "Required request parameter '%s' is not present" % lName)
        lTypes = set(lQuery["types"].split(","))
        return JsonResponse(simdata.public([o for o in self.Instance.Objects if isinstance(o, dict) and
                                            o.get("module") == lQuery["module"] and
                                            o.get("type") in lTypes]))

    def TicketsOpen(self, pRequest):
        lBody = JsonBody(pRequest)
        CheckMembers(lBody, "the ticket list request", {
            "organizationId": (_Int, True), "page": (_PageIndex, True), "pageSize": (_PageSize, True),
            "search": (lambda v: isinstance(v, str), False), "sort": (_SortSpec, False)})
        lInstance = self.Instance
        lOrgId = lBody["organizationId"]
        if lOrgId not in lInstance.OrganizationIds:
            raise TApiError(404, "Organization not found: %d" % lOrgId)
        lSort = tuple((s["column"], s.get("dir", "ASC")) for s in lBody.get("sort", []))
        return TResponse(200, lInstance.TicketPage(lOrgId, lBody.get("search", ""), lSort,
                                                   lBody["page"], lBody["pageSize"]))

    # ---- inventory and vault

    def _InventoryList(self, pRequest, pItems, pWrapped):
        lOrgId = IntParam(pRequest, "organizationId")
        lBody = JsonBody(pRequest)
        if pWrapped:
            CheckMembers(lBody, "the list request", {"pageRequestWithSearchBean": (lambda v: True, True)})
            lBean = lBody["pageRequestWithSearchBean"]
            CheckMembers(lBean, "pageRequestWithSearchBean", {
                "pageRequest": (lambda v: True, True), "search": (lambda v: isinstance(v, str), False)})
            lPage, lSize = CheckPageRequest(lBean["pageRequest"], "pageRequest")
        else:
            CheckMembers(lBody, "the list request", {"pageRequest": (lambda v: True, True)})
            lPage, lSize = CheckPageRequest(lBody["pageRequest"], "pageRequest")
        return JsonResponse(_Paged([i for i in pItems if _OrgOf(i) == lOrgId], lPage, lSize))

    def _InventoryOne(self, pRequest, pItems, pId, pWhat, pWrapped):
        lBody = JsonBody(pRequest, pRequired=False)
        if lBody is not None:
            if pWrapped:
                CheckMembers(lBody, "the request", {"pageRequestWithSearchBean": (lambda v: True, False)})
            else:
                CheckMembers(lBody, "the request", {"pageRequest": (lambda v: True, False)})
        lItem = _ById(pItems, IntPath(pId, "id"))
        if lItem is None:
            raise TApiError(404, "%s not found: %s" % (pWhat, pId))
        return JsonResponse(simdata.public(lItem))

    def ServerList(self, pRequest):
        return self._InventoryList(pRequest, self.Instance.Servers, True)

    def ServerOne(self, pRequest, pId):
        return self._InventoryOne(pRequest, self.Instance.Servers, pId, "Equipment", True)

    def StorageList(self, pRequest):
        return self._InventoryList(pRequest, self.Instance.Storages, True)

    def NetworkList(self, pRequest):
        return self._InventoryList(pRequest, self.Instance.Networks, True)

    def SapList(self, pRequest):
        return self._InventoryList(pRequest, self.Instance.SapSystems, False)

    def SapOne(self, pRequest, pId):
        return self._InventoryOne(pRequest, self.Instance.SapSystems, pId, "SAP system", False)

    def DatabaseList(self, pRequest):
        return self._InventoryList(pRequest, self.Instance.Databases, False)

    def DatabaseOne(self, pRequest, pId):
        return self._InventoryOne(pRequest, self.Instance.Databases, pId, "Database server", False)

    def SecuredOne(self, pRequest, pId):
        lBody = JsonBody(pRequest, pRequired=False)
        if lBody is not None:
            CheckMembers(lBody, "the request", {})
        lItem = _ById(self.Instance.SecuredData, IntPath(pId, "id"))
        if lItem is None:
            raise TApiError(404, "Secured data not found: " + pId)
        return JsonResponse(simdata.public(lItem))

    def SecuredDecrypt(self, pRequest, pId):
        lItem = _ById(self.Instance.SecuredData, IntPath(pId, "id"))
        if lItem is None:
            raise TApiError(404, "Secured data not found: " + pId)
        return TResponse(200, str(lItem.get("__decrypted", "")), "text/plain;charset=UTF-8")

    def SecuredList(self, pRequest):
        lBody = JsonBody(pRequest)
        CheckMembers(lBody, "the secured data request", {
            "pageRequestBean": (lambda v: True, True), "serverId": (_Int, False),
            "dbServerId": (_Int, False), "sapId": (_Int, False),
            "search": (lambda v: isinstance(v, str), False)})
        lPage, lSize = CheckPageRequest(lBody["pageRequestBean"], "pageRequestBean")
        lItems = [i for i in self.Instance.SecuredData if isinstance(i, dict)]
        for lMember, lLink in (("serverId", "__serverIds"), ("dbServerId", "__dbServerIds"),
                               ("sapId", "__sapIds")):
            if lMember in lBody:
                lItems = [i for i in lItems if lBody[lMember] in i.get(lLink, [])]
        lSearch = lBody.get("search", "").casefold()
        if lSearch:
            lItems = [i for i in lItems if lSearch in (str(i.get("description", "")) + "\n" +
                                                       str(i.get("username", ""))).casefold()]
        return JsonResponse(_Paged(lItems, lPage, lSize))


# ---------------------------------------------------------------- HTTP layer

class THandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VarnelITSM-Sim/1.0"
    sys_version = ""

    def log_message(self, pFormat, *pArgs):
        if self.server.Service.Args.verbose:
            sys.stderr.write("varnel-sim: " + (pFormat % pArgs) + "\n")

    def do_GET(self):
        self.Serve()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_GET

    def ReadBody(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            lParts = []
            while True:
                lSize = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if lSize == 0:
                    while self.rfile.readline().strip():
                        pass
                    break
                lParts.append(self.rfile.read(lSize))
                self.rfile.readline()
            return b"".join(lParts)
        lLength = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(lLength) if lLength > 0 else b""

    def Serve(self):
        self.Framing = "length"
        lService = self.server.Service
        lHeaders = {}
        for lName, lValue in self.headers.items():
            lKey = lName.lower()
            lHeaders[lKey] = lHeaders[lKey] + ", " + lValue if lKey in lHeaders else lValue
        lRequest = TRequest(self.command, self.path, lHeaders, self.ReadBody())
        if lRequest.Path.startswith("/__sim/"):
            self.Send(lService.Control(lRequest))
            return
        lEntry = lService.Record(lRequest)
        try:
            self.ServeRecorded(lService, lRequest)
        finally:
            lService.Answered(lEntry)

    def ServeRecorded(self, pService, pRequest):
        if pService.Args.latency_ms > 0:
            time.sleep(pService.Args.latency_ms / 1000.0)
        lRule = pService.Faults.Pick(pRequest)
        if lRule is None:
            self.Send(pService.Answer(pRequest))
            return
        self.Framing = lRule.Rule.get("framing", "length")
        a, r = lRule.Action, lRule.Rule
        if a == "status":
            lBody = r.get("body")
            if lBody is None:
                lResponse = ErrorResponse(r["status"], "Simulated failure", pRequest.Path)
                lResponse.Status = r["status"]
            else:
                lResponse = TResponse(r["status"], str(lBody), JSON_TYPE)
            for lName, lValue in (r.get("headers") or {}).items():
                if lName.lower() == "content-type":
                    lResponse.Type = str(lValue)
                else:
                    lResponse.Headers[lName] = lValue
            lResponse.Reason = r.get("reason")
            self.Send(lResponse)
        elif a == "empty":
            self.Send(TResponse(200, b""))
        elif a == "invalidJson":
            self.Send(TResponse(200, b"{not json"))
        elif a == "delay":
            pService.Stopping.wait(float(r.get("ms", 1000)) / 1000.0)
            self.Send(pService.Answer(pRequest))
        elif a in ("reset", "stall"):
            self.SendPartial(pService.Answer(pRequest), a, float(r.get("ms", 120000)) / 1000.0)
        elif a == "close":
            # The whole answer, then the end of the connection, unannounced: a
            # client that keeps it finds it dead at its next request.
            self.Send(pService.Answer(pRequest))
            self.close_connection = True
        else:
            self.Send(TransformAnswer(lRule, pService.Answer(pRequest)))

    def StartAnswer(self, pResponse, pLength, pFraming="length"):
        self.send_response(pResponse.Status, pResponse.Reason)
        self.send_header("Content-Type", pResponse.Type)
        if pFraming == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        elif pFraming == "close":
            self.send_header("Connection", "close")  # also ends this connection after the answer
        else:
            self.send_header("Content-Length", str(pLength))
        for lName, lValue in pResponse.Headers.items():
            self.send_header(lName, str(lValue))
        self.end_headers()

    def Send(self, pResponse):
        lFraming = self.Framing
        self.StartAnswer(pResponse, len(pResponse.Body), lFraming)
        if self.command == "HEAD":
            return
        lBody = pResponse.Body
        if lFraming == "chunked":
            for lAt in range(0, len(lBody), 16384):
                lPiece = lBody[lAt:lAt + 16384]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(lPiece), lPiece))
            self.wfile.write(b"0\r\n\r\n")
        elif lBody:
            self.wfile.write(lBody)

    def SendPartial(self, pResponse, pAction, pStallSeconds):
        lBody = pResponse.Body
        lDeclared = max(len(lBody), 64)
        self.StartAnswer(pResponse, lDeclared)
        self.wfile.write(lBody[:len(lBody) // 2])
        self.wfile.flush()
        if pAction == "stall":
            self.server.Service.Stopping.wait(pStallSeconds)
        else:
            # Linger 0 turns the close into a TCP reset.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.close_connection = True
        try:
            self.connection.close()
        except OSError:
            pass  # the peer may already be gone; the connection is finished either way


class TServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, pAddress, pService, pContext):
        self.Service = pService
        self.Context = pContext
        super().__init__(pAddress, THandler)

    def get_request(self):
        lSocket, lAddress = self.socket.accept()
        lSocket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return lSocket, lAddress

    def finish_request(self, pRequest, pAddress):
        # The TLS handshake runs on the connection's own thread so that a slow or refused
        # client never holds up accepting the others.
        try:
            pRequest.settimeout(30)
            lTls = self.Context.wrap_socket(pRequest, server_side=True)
            lTls.settimeout(None)
        except (ssl.SSLError, OSError):
            return  # refused handshake (a client that does not trust us): nothing to answer
        try:
            self.RequestHandlerClass(lTls, pAddress, self)
        except (ConnectionError, ssl.SSLError, OSError):
            pass  # the client went away mid-answer; its connection is simply over
        finally:
            try:
                lTls.close()
            except OSError:
                pass  # already closed by a reset fault

    def handle_error(self, pRequest, pAddress):
        if self.Service.Args.verbose:
            super().handle_error(pRequest, pAddress)


# ---------------------------------------------------------------- start-up

def ParseArgs(pArgv):
    p = argparse.ArgumentParser(description="Varnel ITSM service simulator (HTTPS, loopback).")
    p.add_argument("--cert", required=True, help="PEM server certificate")
    p.add_argument("--key", required=True, help="PEM private key of the certificate")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0: a free port")
    p.add_argument("--ready-file", help="written with the port number once listening")
    p.add_argument("--scenario", help="JSON scenario file (see README.md)")
    p.add_argument("--generate", help="organizations=N,tickets=M,seed=S[,operators=K,teams=T]")
    p.add_argument("--latency-ms", type=int, default=0)
    p.add_argument("--client-id", default="demo-client")
    p.add_argument("--client-secret", default="demo-secret")
    p.add_argument("--username", default="supervisor")
    p.add_argument("--password", default="demo-password")
    p.add_argument("--parent-pid", type=int, help="exit when this process is gone")
    p.add_argument("--exit-on-stdin-eof", action="store_true")
    p.add_argument("--verbose", action="store_true", help="log requests and errors to stderr")
    lArgs = p.parse_args(pArgv)
    if lArgs.scenario and lArgs.generate:
        p.error("--scenario and --generate exclude each other")
    return lArgs


def WriteReadyFile(pPath, pPort):
    lTemp = "%s.tmp%d" % (pPath, os.getpid())
    with open(lTemp, "w") as f:
        f.write("%d\n" % pPort)
    os.replace(lTemp, pPath)


def Stop(*_):
    os.kill(os.getpid(), signal.SIGTERM)


def WatchParent(pPid):
    while True:
        try:
            os.kill(pPid, 0)
        except ProcessLookupError:
            Stop()
            return
        except PermissionError:
            pass  # the process exists under another user
        time.sleep(0.5)


def WatchStdin():
    # Unbuffered reads: a daemon thread blocked inside the buffered reader
    # makes the interpreter abort at exit ("_enter_buffered_busy").
    lFd = sys.stdin.fileno()
    while os.read(lFd, 65536):
        pass
    Stop()


def main(pArgv):
    lArgs = ParseArgs(pArgv)
    if lArgs.scenario:
        with open(lArgs.scenario, encoding="utf-8") as f:
            lScenario = json.load(f)
    else:
        lScenario = {"generate": lArgs.generate or "organizations=3,tickets=40,seed=1"}
    lService = TService(lArgs, lScenario)
    lService.WarmUp(lService.Instance)
    lContext = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    lContext.load_cert_chain(lArgs.cert, lArgs.key)
    lContext.set_alpn_protocols(["http/1.1"])
    lServer = TServer((lArgs.host, lArgs.port), lService, lContext)
    lPort = lServer.server_address[1]

    def OnSignal(pSignal, pFrame):
        # Only the first stop request ends the server: later ones (the input
        # closing, the parent going) arrive while it is already shutting down.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, OnSignal)
    signal.signal(signal.SIGINT, OnSignal)
    if lArgs.parent_pid:
        threading.Thread(target=WatchParent, args=(lArgs.parent_pid,), daemon=True).start()
    if lArgs.exit_on_stdin_eof:
        threading.Thread(target=WatchStdin, daemon=True).start()
    if lArgs.ready_file:
        WriteReadyFile(lArgs.ready_file, lPort)
    print("READY %d" % lPort, flush=True)
    try:
        lServer.serve_forever(poll_interval=0.2)
    finally:
        lService.Stopping.set()
        lServer.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

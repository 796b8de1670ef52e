#!/usr/bin/python3
"""Self-test of the Varnel ITSM simulator: starts real simulator processes over TLS on
127.0.0.1 with a CA made by the openssl tool, and talks to them with http.client."""

import http.client
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "varnel_sim.py")
sys.path.insert(0, HERE)
import simdata  # noqa: E402

FORM_OK = {"grant_type": "password", "client_id": "demo-client", "client_secret": "demo-secret",
           "username": "supervisor", "password": "demo-password", "scope": "public-api"}


def Openssl(*pArgs):
    subprocess.run(["openssl"] + list(pArgs), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def MakeCA(pFolder):
    ca, key = os.path.join(pFolder, "ca.pem"), os.path.join(pFolder, "ca.key")
    Openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", key, "-out", ca, "-days", "2", "-subj", "/CN=simulator self-test CA",
            "-addext", "basicConstraints=critical,CA:TRUE")
    srv, srvkey, csr = (os.path.join(pFolder, n) for n in ("server.pem", "server.key", "server.csr"))
    Openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", srvkey, "-out", csr, "-subj", "/CN=localhost")
    ext = os.path.join(pFolder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    Openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", key, "-CAcreateserial", "-out", srv,
            "-days", "2", "-extfile", ext)
    return ca, srv, srvkey


class TSim:
    """One simulator process; stopped by Stop() or when this test process ends."""

    def __init__(self, pFolder, pCert, pKey, pExtra=(), pStdin=subprocess.PIPE):
        self.Ready = os.path.join(pFolder, "ready-%d" % time.monotonic_ns())
        self.Process = subprocess.Popen(
            ["/usr/bin/python3", SCRIPT, "--cert", pCert, "--key", pKey, "--port", "0",
             "--ready-file", self.Ready, "--parent-pid", str(os.getpid())] + list(pExtra),
            stdin=pStdin, stdout=subprocess.PIPE)
        lLine = self.Process.stdout.readline().decode()
        if not lLine.startswith("READY "):
            raise RuntimeError("simulator did not start: %r" % lLine)
        self.Port = int(lLine.split()[1])

    def Stop(self):
        if self.Process.poll() is None:
            self.Process.send_signal(signal.SIGTERM)
            self.Process.wait(timeout=60)
        for f in (self.Process.stdin, self.Process.stdout):
            if f:
                f.close()


class TSimTest(unittest.TestCase):
    """Base: one simulator for the class, with a client speaking TLS to it."""
    EXTRA = ()

    @classmethod
    def setUpClass(cls):
        cls.Folder = tempfile.TemporaryDirectory(prefix="varnelsim-test-")
        cls.CA, cls.Cert, cls.Key = MakeCA(cls.Folder.name)
        cls.Sim = TSim(cls.Folder.name, cls.Cert, cls.Key, cls.EXTRA)
        cls.Context = ssl.create_default_context(cafile=cls.CA)

    @classmethod
    def tearDownClass(cls):
        cls.Sim.Stop()
        cls.Folder.cleanup()

    def setUp(self):
        self.Control("POST", "/__sim/faults/clear")
        self.Control("POST", "/__sim/requests/clear")

    def Call(self, pMethod, pPath, pBody=None, pHeaders=None, pToken=None, pTimeout=60):
        lConnection = http.client.HTTPSConnection("localhost", self.Sim.Port, context=self.Context,
                                                  timeout=pTimeout)
        lHeaders = dict(pHeaders or {})
        if pToken is not None:
            lHeaders["Authorization"] = "Bearer " + pToken
        if isinstance(pBody, (dict, list)):
            pBody = json.dumps(pBody)
            lHeaders.setdefault("Content-Type", "application/json")
        try:
            lConnection.request(pMethod, pPath, body=pBody, headers=lHeaders)
            lResponse = lConnection.getresponse()
            return lResponse.status, lResponse.headers, lResponse.read()
        finally:
            lConnection.close()

    def Control(self, pMethod, pPath, pBody=None):
        lStatus, _, lBody = self.Call(pMethod, pPath, pBody)
        self.assertEqual(200, lStatus, lBody)
        return json.loads(lBody) if lBody.startswith((b"[", b"{")) else lBody

    def Token(self):
        lStatus, _, lBody = self.Call("POST", "/oauth/token", urllib.parse.urlencode(FORM_OK),
                                      {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(200, lStatus, lBody)
        return json.loads(lBody)["access_token"]

    def Json(self, pMethod, pPath, pBody=None, pToken=None):
        lStatus, _, lBody = self.Call(pMethod, pPath, pBody, pToken=pToken or self.Token())
        self.assertEqual(200, lStatus, lBody)
        return json.loads(lBody)

    def Tickets(self, pToken, pOrg, pPage=0, pSearch=None, pSize=500):
        lBody = {"organizationId": pOrg, "page": pPage, "pageSize": pSize}
        if pSearch is not None:
            lBody["search"] = pSearch
        lBody["sort"] = [{"column": "assignedUser", "dir": "ASC"}]
        return self.Json("GET", "/api/ticket/list/open", lBody, pToken)


PINNED = {
    "organizations": [
        {"id": 7, "name": "Alpha", "monitoringAndInfrastructureModuleEnabled": True,
         "passwordModuleEnabled": False, "ticketingModuleEnabled": True},
        {"id": 9, "name": "Bêta", "monitoringAndInfrastructureModuleEnabled": False,
         "passwordModuleEnabled": True, "ticketingModuleEnabled": False},
    ],
    "teams": [{"id": 3, "name": "Desk", "remarks": "", "members": [{"id": 31, "name": "Zoé"}],
               "organizations": [{"id": 7, "name": "Alpha"}, {"id": 9, "name": "Bêta"}]}],
    "operators": [{"id": 31, "firstName": "Zoé", "status": "ACTIVE", "notificationEmail": "",
                   "teams": [{"id": 3, "name": "Desk"}]}],
    "objects": [
        {"id": 1, "module": "TICKETING", "type": "TICKET_STATUS", "reference": "New"},
        {"id": 2, "module": "TICKETING", "type": "TICKET_PRIORITY", "reference": "High [P2]",
         "subType": "Incident"},
        {"id": 3, "module": "OTHER", "type": "TICKET_STATUS", "reference": "Elsewhere"},
    ],
    "tickets": {"7": [
        {"id": 1, "title": "b", "assignedUser": {"id": 31, "name": "Zoé"}, "description": ""},
        {"id": 2, "title": "Printer", "assignedUser": None, "description": "no toner",
         "__note": "private"},
        {"id": 3, "title": "c", "assignedUser": {"id": 32, "name": "adam"}, "description": "x"},
    ]},
    "servers": [{"id": 50, "name": "srv", "organization": {"id": 7, "name": "Alpha"}}],
    "sapSystems": [{"id": 60, "organization": {"id": 7}}],
    "databases": [{"id": 70, "organization": {"id": 9}}],
    "securedData": [
        {"id": 80, "description": "Admin", "username": "root", "password": "***",
         "__serverIds": [50], "__decrypted": "s3cret"},
        {"id": 81, "description": "DB owner", "username": "dbo", "__dbServerIds": [70]},
    ],
    "acceptedTokens": ["pinned-token"],
}


class TokenAndBearerTest(TSimTest):
    def test_token_grant(self):
        lCases = [
            ({}, "application/x-www-form-urlencoded", 200, None),
            ({"client_secret": "nope"}, "application/x-www-form-urlencoded", 401, "invalid_client"),
            ({"client_id": "other"}, "application/x-www-form-urlencoded", 401, "invalid_client"),
            ({"password": "nope"}, "application/x-www-form-urlencoded", 401, "invalid_grant"),
            ({"username": "Supervisor"}, "application/x-www-form-urlencoded", 401, "invalid_grant"),
            ({"grant_type": "client_credentials"}, "application/x-www-form-urlencoded", 400,
             "unsupported_grant_type"),
            ({"scope": "admin"}, "application/x-www-form-urlencoded", 400, "invalid_scope"),
            ({"password": None}, "application/x-www-form-urlencoded", 400, "invalid_request"),
            ({}, "application/json", 400, "invalid_request"),
        ]
        for lChange, lType, lStatus, lError in lCases:
            with self.subTest(change=lChange, type=lType):
                lForm = {k: v for k, v in dict(FORM_OK, **lChange).items() if v is not None}
                lCode, _, lBody = self.Call("POST", "/oauth/token", urllib.parse.urlencode(lForm),
                                            {"Content-Type": lType})
                self.assertEqual(lStatus, lCode, lBody)
                lJson = json.loads(lBody)
                if lError is None:
                    self.assertEqual("bearer", lJson["token_type"])
                    self.assertGreater(len(lJson["access_token"]), 20)
                else:
                    self.assertEqual(lError, lJson["error"])
                    self.assertNotIn("access_token", lJson)

    def test_tokens_are_distinct_and_all_valid(self):
        lFirst, lSecond = self.Token(), self.Token()
        self.assertNotEqual(lFirst, lSecond)
        for lToken in (lFirst, lSecond):
            self.Json("GET", "/api/organization/list", pToken=lToken)

    def test_bearer_check_on_every_api_path(self):
        lToken = self.Token()
        lPaths = [("GET", "/api/organization/list"), ("POST", "/api/teams"),
                  ("GET", "/api/teams/201"), ("POST", "/api/operators/list"),
                  ("GET", "/api/repository/objects?module=TICKETING&types=TICKET_STATUS"),
                  ("GET", "/api/ticket/list/open"), ("POST", "/api/infrastructure/sap/list"),
                  ("GET", "/api/secured-data/9001"), ("GET", "/api/no/such/thing")]
        lBadHeaders = [{}, {"Authorization": "Bearer "}, {"Authorization": "Bearer wrong"},
                       {"Authorization": "Basic " + lToken}, {"Authorization": lToken}]
        for lMethod, lPath in lPaths:
            for lHeaders in lBadHeaders:
                with self.subTest(path=lPath, headers=lHeaders):
                    lStatus, lResponseHeaders, lBody = self.Call(lMethod, lPath, pHeaders=lHeaders)
                    self.assertEqual(401, lStatus)
                    lJson = json.loads(lBody)
                    self.assertIsInstance(lJson, dict)
                    self.assertTrue(lJson["message"])
                    self.assertIn("Bearer", lResponseHeaders["WWW-Authenticate"])
        self.assertEqual(404, self.Call("GET", "/api/no/such/thing", pToken=lToken)[0])

    def test_cleared_tokens_are_refused(self):
        lToken = self.Token()
        self.Json("GET", "/api/organization/list", pToken=lToken)
        self.Control("POST", "/__sim/tokens/clear")
        self.assertEqual(401, self.Call("GET", "/api/organization/list", pToken=lToken)[0])


class SpecialCredentialsTest(TSimTest):
    SECRET = "s&cr=t+ é%"
    EXTRA = ("--client-secret", SECRET, "--password", "p a&s")

    def test_form_encoded_credentials_are_decoded(self):
        lForm = dict(FORM_OK, client_secret=self.SECRET, password="p a&s")
        lStatus, _, lBody = self.Call("POST", "/oauth/token", urllib.parse.urlencode(lForm),
                                      {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(200, lStatus, lBody)
        # The same values sent raw break the form apart and are refused.
        lRaw = "&".join("%s=%s" % kv for kv in lForm.items())
        lStatus, _, _ = self.Call("POST", "/oauth/token", lRaw,
                                  {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertNotEqual(200, lStatus)


class TicketsTest(TSimTest):
    EXTRA = ("--generate", "organizations=2,tickets=1234,seed=5,operators=600")

    def test_operator_pages(self):
        lToken = self.Token()
        lPages = [self.Json("POST", "/api/operators/list", {"pageRequest": {"page": p, "pageSize": 500}},
                            lToken) for p in range(3)]
        self.assertEqual([500, 100, 0], [len(p["content"]) for p in lPages])
        self.assertEqual({(2, 600)}, {(p["totalNumberOfPages"], p["totalNumberOfElements"]) for p in lPages})
        self.assertEqual(600, len({o["id"] for p in lPages for o in p["content"]}))
        for lBody in ({"pageRequest": {"page": 0, "pageSize": 501}}, {"pageRequest": {"page": 0}},
                      {"pageRequest": {"page": 0, "pageSize": 500}, "search": "x"}):
            with self.subTest(lBody):
                self.assertEqual(400, self.Call("POST", "/api/operators/list", lBody, pToken=lToken)[0])

    def test_paging_totals_cut_and_order(self):
        lToken = self.Token()
        lScenario = self.Control("GET", "/__sim/scenario")
        lOrg = lScenario["organizations"][0]["id"]
        lPages = [self.Tickets(lToken, lOrg, p) for p in range(4)]
        self.assertEqual([500, 500, 234, 0], [len(p["content"]) for p in lPages])
        for lPage in lPages:
            self.assertEqual(3, lPage["totalNumberOfPages"])
            self.assertEqual(1234, lPage["totalNumberOfElements"])
        lIds = [t["id"] for p in lPages for t in p["content"]]
        self.assertEqual(sorted(t["id"] for t in lScenario["tickets"][str(lOrg)]), sorted(lIds))
        lNames = [(t["assignedUser"] or {}).get("name", "").casefold()
                  for p in lPages for t in p["content"]]
        self.assertEqual(sorted(lNames), lNames)
        self.assertEqual("", lNames[0])  # unassigned tickets come first

    def test_smaller_page_size_pages_the_same_list(self):
        lToken = self.Token()
        lOrg = self.Control("GET", "/__sim/scenario")["organizations"][1]["id"]
        lWhole = [t["id"] for t in self.Tickets(lToken, lOrg, 0, pSize=500)["content"]]
        lSmall = self.Tickets(lToken, lOrg, 1, pSize=100)
        self.assertEqual(13, lSmall["totalNumberOfPages"])
        self.assertEqual(lWhole[100:200], [t["id"] for t in lSmall["content"]])

    def test_search_in_title_and_description(self):
        lToken = self.Token()
        lScenario = self.Control("GET", "/__sim/scenario")
        lOrg = lScenario["organizations"][0]["id"]
        lAll = lScenario["tickets"][str(lOrg)]
        for lText in (simdata.NOTE_EN, simdata.NOTE_FR, simdata.NOTE_FR.upper(), "printer"):
            with self.subTest(search=lText[:20]):
                lExpected = sorted(t["id"] for t in lAll if lText.casefold() in
                                   (t["title"] + "\n" + t["description"]).casefold())
                self.assertTrue(lExpected)
                lFound = self.Tickets(lToken, lOrg, 0, lText)
                self.assertEqual(lExpected, sorted(t["id"] for t in lFound["content"]))
                self.assertEqual(len(lExpected), lFound["totalNumberOfElements"])

    def test_escaped_search_text_is_decoded(self):
        lToken = self.Token()
        lOrg = self.Control("GET", "/__sim/scenario")["organizations"][0]["id"]
        lBody = ('{"organizationId":%d,"page":0,"pageSize":500,"search":%s}'
                 % (lOrg, json.dumps(simdata.NOTE_FR, ensure_ascii=True)))
        lStatus, _, lAnswer = self.Call("GET", "/api/ticket/list/open", lBody,
                                        {"Content-Type": "application/json"}, lToken)
        self.assertEqual(200, lStatus, lAnswer)
        self.assertGreater(json.loads(lAnswer)["totalNumberOfElements"], 0)

    def test_requests_the_service_would_refuse(self):
        lToken = self.Token()
        lOrg = self.Control("GET", "/__sim/scenario")["organizations"][0]["id"]
        lGood = {"organizationId": lOrg, "page": 0, "pageSize": 500}
        lCases = [
            ("unknown member", dict(lGood, organisationId=lOrg), 400),
            ("page size above 500", dict(lGood, pageSize=501), 400),
            ("negative page", dict(lGood, page=-1), 400),
            ("id as text", dict(lGood, organizationId=str(lOrg)), 400),
            ("missing page", {"organizationId": lOrg, "pageSize": 500}, 400),
            ("bad sort column", dict(lGood, sort=[{"column": "nobody", "dir": "ASC"}]), 400),
            ("bad sort direction", dict(lGood, sort=[{"column": "assignedUser", "dir": "UP"}]), 400),
            ("sort as object", dict(lGood, sort={"column": "assignedUser"}), 400),
            ("unknown organization", dict(lGood, organizationId=99999), 404),
            ("array body", [lGood], 400),
        ]
        for lName, lBody, lStatus in lCases:
            with self.subTest(lName):
                lCode, _, lAnswer = self.Call("GET", "/api/ticket/list/open", lBody, pToken=lToken)
                self.assertEqual(lStatus, lCode, lAnswer)
                self.assertTrue(json.loads(lAnswer)["message"])
        for lName, lMethod, lBody, lHeaders, lStatus in [
                ("no body", "GET", None, {}, 400),
                ("not JSON", "GET", "{page", {"Content-Type": "application/json"}, 400),
                ("form content type", "GET", json.dumps(lGood),
                 {"Content-Type": "application/x-www-form-urlencoded"}, 415),
                ("POST instead of GET", "POST", json.dumps(lGood), {"Content-Type": "application/json"}, 405)]:
            with self.subTest(lName):
                lCode, _, _ = self.Call(lMethod, "/api/ticket/list/open", lBody, lHeaders, lToken)
                self.assertEqual(lStatus, lCode)

    def test_keep_alive_connection_serves_many_requests(self):
        lToken = self.Token()
        lOrg = self.Control("GET", "/__sim/scenario")["organizations"][0]["id"]
        lConnection = http.client.HTTPSConnection("localhost", self.Sim.Port, context=self.Context,
                                                  timeout=60)
        lBody = json.dumps({"organizationId": lOrg, "page": 0, "pageSize": 500})
        lSockets = set()
        for _ in range(5):
            lConnection.request("GET", "/api/ticket/list/open", lBody,
                                {"Authorization": "Bearer " + lToken, "Content-Type": "application/json"})
            lSockets.add(id(lConnection.sock))
            lResponse = lConnection.getresponse()
            self.assertEqual(500, len(json.loads(lResponse.read())["content"]))
        lConnection.close()
        self.assertEqual(1, len(lSockets))


class ReferenceAndInventoryTest(TSimTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        lStatus, _, lBody = cls.Call(cls, "POST", "/__sim/scenario", PINNED)
        assert lStatus == 200, lBody

    def test_pinned_reference_lists(self):
        t = "pinned-token"
        self.assertEqual(PINNED["organizations"], self.Json("GET", "/api/organization/list", pToken=t))
        lTeams = self.Json("POST", "/api/teams", pToken=t)
        self.assertEqual([{"id": 3, "name": "Desk", "remarks": "", "members": [{"id": 31, "name": "Zoé"}]}],
                         lTeams)
        self.assertEqual(PINNED["teams"][0], self.Json("GET", "/api/teams/3", pToken=t))
        self.assertEqual(404, self.Call("GET", "/api/teams/4", pToken=t)[0])
        self.assertEqual(400, self.Call("GET", "/api/teams/x", pToken=t)[0])
        lOperators = self.Json("POST", "/api/operators/list", {"pageRequest": {"page": 0, "pageSize": 500}}, t)
        self.assertEqual(PINNED["operators"], lOperators["content"])
        self.assertEqual(400, self.Call("POST", "/api/operators/list", {"page": 0}, pToken=t)[0])
        for lQuery, lIds in [("module=TICKETING&types=TICKET_STATUS", [1]),
                             ("module=TICKETING&types=TICKET_PRIORITY", [2]),
                             ("module=TICKETING&types=TICKET_STATUS,TICKET_PRIORITY", [1, 2]),
                             ("module=OTHER&types=TICKET_STATUS", [3])]:
            with self.subTest(lQuery):
                lObjects = self.Json("GET", "/api/repository/objects?" + lQuery, {}, t)
                self.assertEqual(lIds, [o["id"] for o in lObjects])
        self.assertEqual(400, self.Call("GET", "/api/repository/objects?module=TICKETING", {}, pToken=t)[0])
        self.assertEqual(400, self.Call("GET", "/api/repository/objects?module=TICKETING&types=TICKET_STATUS",
                                        {"module": "TICKETING"}, pToken=t)[0])

    def test_pinned_tickets_are_served_as_given_in_sorted_order(self):
        lPage = self.Tickets("pinned-token", 7)
        self.assertEqual([2, 3, 1], [t["id"] for t in lPage["content"]])
        self.assertEqual(PINNED["tickets"]["7"][1]["title"], lPage["content"][0]["title"])
        self.assertNotIn("__note", lPage["content"][0])
        self.assertEqual([], self.Tickets("pinned-token", 9)["content"])
        self.assertEqual(0, self.Tickets("pinned-token", 9)["totalNumberOfPages"])

    def test_inventory_and_vault(self):
        t = "pinned-token"
        lWrapped = {"pageRequestWithSearchBean": {"pageRequest": {"page": 0, "pageSize": 450}}}
        lPlain = {"pageRequest": {"page": 0, "pageSize": 200}}
        lCases = [
            ("POST", "/api/infrastructure/server/list?organizationId=7", lWrapped, [50]),
            ("POST", "/api/infrastructure/server/list?organizationId=9", lWrapped, []),
            ("POST", "/api/infrastructure/storage/list?organizationId=7", lWrapped, []),
            ("POST", "/api/infrastructure/network/list?organizationId=7", lWrapped, []),
            ("POST", "/api/infrastructure/sap/list?organizationId=7", lPlain, [60]),
            ("POST", "/api/infrastructure/db/list?organizationId=9", lPlain, [70]),
            ("POST", "/api/secured-data/list", {"pageRequestBean": {"page": 0, "pageSize": 200}}, [80, 81]),
            ("POST", "/api/secured-data/list",
             {"pageRequestBean": {"page": 0, "pageSize": 200}, "serverId": 50}, [80]),
            ("POST", "/api/secured-data/list",
             {"pageRequestBean": {"page": 0, "pageSize": 200}, "dbServerId": 70, "search": "OWNER"}, [81]),
            ("POST", "/api/secured-data/list",
             {"pageRequestBean": {"page": 0, "pageSize": 200}, "sapId": 60}, []),
        ]
        for lMethod, lPath, lBody, lIds in lCases:
            with self.subTest(lPath, body=lBody):
                lAnswer = self.Json(lMethod, lPath, lBody, t)
                self.assertEqual(lIds, [i["id"] for i in lAnswer["content"]])
                for lItem in lAnswer["content"]:
                    self.assertFalse([k for k in lItem if k.startswith("__")])
        for lPath, lBody, lId in [("/api/infrastructure/equipment/1/50", lWrapped, 50),
                                  ("/api/infrastructure/sap/system/60", lPlain, 60),
                                  ("/api/infrastructure/db/server/70", lPlain, 70),
                                  ("/api/secured-data/80", {}, 80)]:
            with self.subTest(lPath):
                self.assertEqual(lId, self.Json("GET", lPath, lBody, t)["id"])
        self.assertEqual(404, self.Call("GET", "/api/infrastructure/sap/system/61", lPlain, pToken=t)[0])
        lStatus, lHeaders, lBody = self.Call("POST", "/api/secured-data/80/decrypt", pToken=t)
        self.assertEqual((200, b"s3cret"), (lStatus, lBody))
        self.assertTrue(lHeaders["Content-Type"].startswith("text/plain"))
        for lName, lPath, lBody in [
                ("missing organization", "/api/infrastructure/server/list", lWrapped),
                ("unwrapped page request", "/api/infrastructure/server/list?organizationId=7", lPlain),
                ("wrapped page request", "/api/infrastructure/sap/list?organizationId=7", lWrapped),
                ("unknown link", "/api/secured-data/list", {"pageRequestBean": {"page": 0, "pageSize": 200},
                                                             "equipmentId": 1})]:
            with self.subTest(lName):
                self.assertEqual(400, self.Call("POST", lPath, lBody, pToken=t)[0])


class FaultsTest(TSimTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        lStatus, _, lBody = cls.Call(cls, "POST", "/__sim/scenario", PINNED)
        assert lStatus == 200, lBody

    def Faults(self, pRules):
        self.Control("POST", "/__sim/faults", pRules)

    def Orgs(self):
        return self.Call("GET", "/api/organization/list", pToken="pinned-token")

    def test_close_ends_the_connection_after_the_whole_answer(self):
        self.Faults([{"path": "/api/organization/list", "action": "close", "times": 1}])
        lConnection = http.client.HTTPSConnection("localhost", self.Sim.Port, context=self.Context,
                                                  timeout=60)
        lHeaders = {"Authorization": "Bearer pinned-token"}
        lConnection.request("GET", "/api/organization/list", headers=lHeaders)
        lResponse = lConnection.getresponse()
        self.assertEqual(200, lResponse.status)
        self.assertIsNone(lResponse.getheader("Connection"))
        self.assertEqual(self.Orgs()[2], lResponse.read())
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            lConnection.request("GET", "/api/organization/list", headers=lHeaders)
            lConnection.getresponse()
        lConnection.close()

    def test_status_action_with_body_and_headers(self):
        self.Faults([{"path": "/api/organization/list", "action": "status", "status": 503,
                      "body": "down", "headers": {"Retry-After": "3"}}])
        lStatus, lHeaders, lBody = self.Orgs()
        self.assertEqual((503, b"down", "3"), (lStatus, lBody, lHeaders["Retry-After"]))
        self.Faults([{"path": "/api/teams/3", "action": "status", "status": 200, "body": "<html/>",
                      "headers": {"content-type": "text/html"}}])
        lStatus, lHeaders, lBody = self.Call("GET", "/api/teams/3", pToken="pinned-token")
        self.assertEqual((200, b"<html/>", ["text/html"]), (lStatus, lBody, lHeaders.get_all("Content-Type")))
        for lRule, lReason in [({}, "Service Unavailable"), ({"reason": "Maintenance"}, "Maintenance")]:
            with self.subTest(lRule):
                self.Faults([dict(lRule, path="/api/organization/list", action="status", status=503)])
                lConnection = http.client.HTTPSConnection("localhost", self.Sim.Port, context=self.Context)
                lConnection.request("GET", "/api/organization/list")
                self.assertEqual(lReason, lConnection.getresponse().reason)
                lConnection.close()
        self.Faults([{"path": "/oauth/token", "action": "status", "status": 500}])
        lStatus, _, lBody = self.Call("POST", "/oauth/token", urllib.parse.urlencode(FORM_OK),
                                      {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(500, lStatus)
        self.assertEqual(500, json.loads(lBody)["status"])

    def test_matchers(self):
        lPage1 = {"organizationId": 7, "page": 1, "pageSize": 500}
        lCases = [
            ({"method": "GET"}, ("GET", "/api/organization/list", None), True),
            ({"method": "POST"}, ("GET", "/api/organization/list", None), False),
            ({"path": "/api/organization"}, ("GET", "/api/organization/list", None), False),
            ({"pathPrefix": "/api/org"}, ("GET", "/api/organization/list", None), True),
            ({"page": 1}, ("GET", "/api/ticket/list/open", lPage1), True),
            ({"page": 0}, ("GET", "/api/ticket/list/open", lPage1), False),
            ({"page": 0}, ("POST", "/api/operators/list", {"pageRequest": {"page": 0, "pageSize": 500}}), True),
            ({"page": 2}, ("GET", "/api/organization/list?page=2", None), True),
            ({"bodyContains": "\"pageSize\":500"}, ("GET", "/api/ticket/list/open", lPage1), False),
            ({"bodyContains": "\"pageSize\": 500"}, ("GET", "/api/ticket/list/open", lPage1), True),
        ]
        for lMatchers, (lMethod, lPath, lBody), lHit in lCases:
            with self.subTest(lMatchers, path=lPath):
                self.Faults([dict(lMatchers, action="status", status=418)])
                lStatus = self.Call(lMethod, lPath, lBody, pToken="pinned-token")[0]
                self.assertEqual(lHit, lStatus == 418)

    def test_nth_and_times(self):
        for lRule, lExpected in [({"nth": 2}, [200, 418, 200, 200]),
                                 ({"times": 2}, [418, 418, 200, 200]),
                                 ({"nth": 3, "times": 1}, [200, 200, 418, 200])]:
            with self.subTest(lRule):
                self.Faults([dict(lRule, path="/api/organization/list", action="status", status=418)])
                self.assertEqual(lExpected, [self.Orgs()[0] for _ in range(4)])
        # The first applicable rule wins; a later rule still counts its matches.
        self.Faults([{"path": "/api/organization/list", "action": "status", "status": 418, "times": 1},
                     {"path": "/api/organization/list", "action": "status", "status": 419, "nth": 2}])
        self.assertEqual([418, 419, 200], [self.Orgs()[0] for _ in range(3)])
        # A rule passed over for an earlier one keeps its budget.
        self.Faults([{"path": "/api/organization/list", "action": "status", "status": 418, "times": 2},
                     {"path": "/api/organization/list", "action": "status", "status": 419, "times": 1}])
        self.assertEqual([418, 418, 419, 200], [self.Orgs()[0] for _ in range(4)])

    def test_answer_rewrites(self):
        lCases = [("empty", {}, lambda b: self.assertEqual(b"", b)),
                  ("invalidJson", {}, lambda b: self.assertRaises(ValueError, json.loads, b)),
                  ("wrongKind", {}, lambda b: self.assertIsInstance(json.loads(b), dict)),
                  ("wrongTypes", {}, lambda b: self.assertEqual(
                      ("7", "true", "Alpha"), tuple(json.loads(b)[0][k] for k in (
                          "id", "monitoringAndInfrastructureModuleEnabled", "name")))),
                  ("nonObjectElement", {}, lambda b: self.assertEqual(
                      [dict, str], [type(e) for e in json.loads(b)])),
                  ("delay", {"ms": 50}, lambda b: self.assertEqual(PINNED["organizations"], json.loads(b))),
                  ("huge", {"bytes": 300000}, lambda b: self.assertEqual(
                      (True, 7), (len(b) >= 300000, json.loads(b)[0]["id"]))),
                  ("invalidUtf8", {}, lambda b: self.assertEqual(
                      ("\ufffd\ufffdAlpha", 2), (json.loads(b.decode("utf-8", "replace"))[0]["name"],
                                           b.decode("utf-8", "replace").count("\ufffd")))),
                  ("byteOrderMark", {}, lambda b: self.assertEqual(
                      PINNED["organizations"], json.loads(b.decode("utf-8-sig"))))]
        for lAction, lExtra, lCheck in lCases:
            with self.subTest(lAction):
                self.Faults([dict(lExtra, path="/api/organization/list", action=lAction)])
                lStatus, _, lBody = self.Orgs()
                self.assertEqual(200, lStatus)
                lCheck(lBody)

    def test_rewrites_of_a_ticket_page(self):
        lPath = "/api/ticket/list/open"
        self.Faults([{"path": lPath, "action": "wrongKind"}])
        self.assertIsInstance(self.RawTickets(), list)
        self.Faults([{"path": lPath, "action": "nonObjectElement"}])
        lPage = self.RawTickets()
        self.assertEqual([dict, str, dict], [type(t) for t in lPage["content"]])
        self.assertEqual(3, lPage["totalNumberOfElements"])
        self.Faults([{"path": lPath, "action": "wrongTypes"}])
        lPage = self.RawTickets()
        self.assertEqual((1, 3), (lPage["totalNumberOfPages"], lPage["totalNumberOfElements"]))
        self.assertEqual("1", lPage["content"][0]["id"])  # no sort asked: the given order
        self.Faults([{"path": lPath, "action": "totals", "totalNumberOfPages": 3, "totalNumberOfElements": 2}])
        lPage = self.RawTickets()
        self.assertEqual((3, 2, 3), (lPage["totalNumberOfPages"], lPage["totalNumberOfElements"],
                                     len(lPage["content"])))

    def RawTickets(self):
        lStatus, _, lBody = self.Call("GET", "/api/ticket/list/open",
                                      {"organizationId": 7, "page": 0, "pageSize": 500},
                                      pToken="pinned-token")
        self.assertEqual(200, lStatus)
        return json.loads(lBody)

    def RawExchange(self, pRequest):
        """Sends one request over TLS kept in memory buffers, so that the TCP end of the
        answer shows: "reset", "eof" or "close_notify"; returns (answer bytes, end)."""
        lSocket = socket.create_connection(("127.0.0.1", self.Sim.Port), timeout=60)
        lIn, lOut = ssl.MemoryBIO(), ssl.MemoryBIO()
        lTls = self.Context.wrap_bio(lIn, lOut, server_hostname="localhost")

        def Flush():
            lData = lOut.read()
            if lData:
                lSocket.sendall(lData)
        try:
            while True:
                try:
                    lTls.do_handshake()
                    break
                except ssl.SSLWantReadError:
                    Flush()
                    lIn.write(lSocket.recv(65536))
            Flush()
            lTls.write(pRequest)
            Flush()
            lAnswer = b""
            while True:
                try:
                    lRaw = lSocket.recv(65536)
                except ConnectionResetError:
                    return lAnswer, "reset"
                if not lRaw:
                    return lAnswer, "eof"
                lIn.write(lRaw)
                try:
                    while True:
                        lAnswer += lTls.read(65536)
                except ssl.SSLWantReadError:
                    pass
                except ssl.SSLZeroReturnError:
                    return lAnswer, "close_notify"
        finally:
            lSocket.close()

    def test_reset_and_stall_break_the_answer(self):
        lRequest = b"GET /api/organization/list HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer pinned-token\r\n\r\n"
        lWhole = self.Orgs()[2]
        for lRule, lEnd in (({"action": "reset"}, "reset"), ({"action": "stall", "ms": 200}, "eof")):
            with self.subTest(lRule):
                self.Faults([dict(lRule, path="/api/organization/list")])
                lAnswer, lHow = self.RawExchange(lRequest)
                self.assertEqual(lEnd, lHow)
                lHead, _, lBody = lAnswer.partition(b"\r\n\r\n")
                self.assertIn(b"Content-Length: %d" % len(lWhole), lHead)
                self.assertEqual(lWhole[:len(lWhole) // 2], lBody)
                with self.assertRaises((http.client.IncompleteRead, ConnectionError, ssl.SSLError)):
                    self.Orgs()
                self.Control("POST", "/__sim/faults/clear")
                self.assertEqual(200, self.Orgs()[0])

    def test_framing_tells_the_end_without_a_length(self):
        lBody = "0123456789" * 5000
        for lFraming, lHeader, lValue in (("chunked", "Transfer-Encoding", "chunked"),
                                          ("close", "Connection", "close"),
                                          ("length", "Content-Length", str(len(lBody)))):
            with self.subTest(lFraming):
                self.Faults([{"path": "/api/organization/list", "action": "status", "status": 200,
                              "body": lBody, "framing": lFraming}])
                lConnection = http.client.HTTPSConnection("localhost", self.Sim.Port,
                                                          context=self.Context, timeout=60)
                lConnection.request("GET", "/api/organization/list",
                                    headers={"Authorization": "Bearer pinned-token"})
                lResponse = lConnection.getresponse()
                self.assertEqual(lValue, lResponse.getheader(lHeader))
                if lFraming != "length":
                    self.assertIsNone(lResponse.getheader("Content-Length"))
                self.assertEqual(lBody.encode(), lResponse.read())
                lConnection.close()
        self.Control("POST", "/__sim/faults/clear")

    def test_stall_holds_the_answer(self):
        self.Faults([{"path": "/api/organization/list", "action": "stall"}])
        with self.assertRaises(socket.timeout):
            self.Call("GET", "/api/organization/list", pToken="pinned-token", pTimeout=0.5)

    def test_bad_rules_are_refused(self):
        for lRules in ([{"action": "explode"}], [{"path": "/x"}], {"action": "empty"},
                       [{"action": "status"}], [{"action": "empty", "colour": "red"}],
                       [{"action": "empty", "page": "1"}], [{"action": "empty", "nth": True}],
                       [{"action": "empty", "framing": "gzip"}],
                       [{"action": "empty", "framing": 1}]):
            with self.subTest(lRules):
                self.assertEqual(400, self.Call("POST", "/__sim/faults", lRules)[0])

    def test_requests_are_recorded(self):
        self.Call("GET", "/api/organization/list?x=1&y=%C3%A9", pToken="pinned-token",
                  pHeaders={"X-Mixed-Case": "v"})
        self.Call("GET", "/api/ticket/list/open", {"organizationId": 7, "page": 0, "pageSize": 1,
                                                   "search": "é"}, pToken="pinned-token")
        lConnection = http.client.HTTPSConnection("localhost", self.Sim.Port, context=self.Context)
        lConnection.request("POST", "/api/teams", body=iter([b'{"a":', b'"chunked"}']),
                            headers={"Authorization": "Bearer pinned-token"}, encode_chunked=True)
        self.assertEqual(200, lConnection.getresponse().status)
        lConnection.close()
        self.Control("GET", "/__sim/health")
        lRequests = self.Control("GET", "/__sim/requests")
        self.assertEqual('{"a":"chunked"}', lRequests[2]["body"])
        self.assertEqual([("GET", "/api/organization/list", "x=1&y=%C3%A9"),
                          ("GET", "/api/ticket/list/open", ""), ("POST", "/api/teams", "")],
                         [(r["method"], r["path"], r["query"]) for r in lRequests])
        self.assertEqual("v", lRequests[0]["headers"]["x-mixed-case"])
        self.assertEqual("Bearer pinned-token", lRequests[0]["headers"]["authorization"])
        self.assertEqual("é", json.loads(lRequests[1]["body"])["search"])
        # One after the other, each answered before the next was read.
        lTimes = [t for r in lRequests for t in (r["receivedNs"], r["answeredNs"])]
        self.assertEqual(sorted(lTimes), lTimes)
        self.assertLess(lRequests[0]["receivedNs"], lRequests[0]["answeredNs"])
        self.Control("POST", "/__sim/requests/clear")
        self.assertEqual([], self.Control("GET", "/__sim/requests"))


class GeneratedDataTest(unittest.TestCase):
    def test_generated_instance_exercises_every_rule(self):
        s = simdata.Generate("organizations=3,tickets=40,seed=1")
        lNow = simdata.datetime.datetime.now().astimezone()
        self.assertTrue(any(not o["ticketingModuleEnabled"] for o in s["organizations"]))
        self.assertTrue(any(len(t["organizations"]) > 1 for t in s["teams"]))
        self.assertTrue(any(o["status"] == "INACTIVE" for o in s["operators"]))
        self.assertTrue(any(o["notificationEmail"] == "" for o in s["operators"]))
        self.assertTrue(any(len(o["teams"]) > 1 for o in s["operators"]))
        lStatuses = {o["reference"] for o in s["objects"] if o["type"] == "TICKET_STATUS"}
        self.assertLessEqual({"New", "In progress", "Waiting", "To validate by customer"}, lStatuses)
        lPriorities = [o["reference"] for o in s["objects"] if o["type"] == "TICKET_PRIORITY"]
        self.assertTrue(any("[" in p for p in lPriorities) and any(" - " in p for p in lPriorities))
        lStamp = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d\Z")
        for lOrg, lTickets in s["tickets"].items():
            with self.subTest(org=lOrg):
                self.assertEqual(40, len(lTickets))
                self.assertEqual({"INCIDENT", "REQUEST"}, {"INCIDENT", "REQUEST"} & {t["type"] for t in lTickets})
                for t in lTickets:
                    self.assertRegex(t["creationDate"], lStamp)
                    self.assertRegex(t["lastUpdate"], lStamp)
                lAges = [(lNow - simdata.datetime.datetime.fromisoformat(t["creationDate"])).total_seconds() / 60
                         for t in lTickets if t["assignedUser"] is None]
                self.assertTrue(any(a < 15 for a in lAges) and any(15 < a < 24 * 60 for a in lAges))
                self.assertTrue(any((lNow - simdata.datetime.datetime.fromisoformat(t["lastUpdate"])).days > 14
                                    for t in lTickets))
                self.assertTrue(any(simdata.NOTE_EN in t["description"] for t in lTickets))
                self.assertTrue(any(simdata.NOTE_FR in t["description"] for t in lTickets))

    def test_same_seed_same_instance(self):
        def Shape(s):
            return [(t["id"], t["title"], t["type"], (t["assignedUser"] or {}).get("id"))
                    for lList in s["tickets"].values() for t in lList]
        self.assertEqual(Shape(simdata.Generate("organizations=2,tickets=30,seed=4")),
                         Shape(simdata.Generate("organizations=2,tickets=30,seed=4")))
        self.assertNotEqual(Shape(simdata.Generate("organizations=2,tickets=30,seed=4")),
                            Shape(simdata.Generate("organizations=2,tickets=30,seed=5")))

    def test_bad_generate_and_scenario_are_refused(self):
        for lSpec in ("organizations=x", "colour=3", "tickets"):
            with self.subTest(lSpec):
                self.assertRaises(ValueError, simdata.ParseGenerateSpec, lSpec)
        self.assertRaises(ValueError, simdata.ResolveScenario, {"ticket": []})
        self.assertRaises(ValueError, simdata.ResolveScenario, [])


class LifecycleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.Folder = tempfile.TemporaryDirectory(prefix="varnelsim-life-")
        cls.CA, cls.Cert, cls.Key = MakeCA(cls.Folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.Folder.cleanup()

    def test_ready_file_holds_the_port(self):
        lSim = TSim(self.Folder.name, self.Cert, self.Key)
        try:
            with open(lSim.Ready) as f:
                self.assertEqual("%d\n" % lSim.Port, f.read())
        finally:
            lSim.Stop()

    def test_ways_to_stop(self):
        lParent = subprocess.Popen(["/bin/sleep", "600"])
        lCases = [
            ("SIGTERM", (), lambda s: s.Process.send_signal(signal.SIGTERM)),
            ("SIGINT", (), lambda s: s.Process.send_signal(signal.SIGINT)),
            ("stdin closed", ("--exit-on-stdin-eof",), lambda s: s.Process.stdin.close()),
            ("parent gone", ("--parent-pid", str(lParent.pid)), lambda s: (lParent.kill(), lParent.wait())),
        ]
        try:
            for lName, lExtra, lStop in lCases:
                with self.subTest(lName):
                    lSim = TSim(self.Folder.name, self.Cert, self.Key, lExtra)
                    lStop(lSim)
                    # A guard against a hang, not a speed check.
                    self.assertEqual(0, lSim.Process.wait(timeout=60))
                    lSim.Stop()
        finally:
            lParent.kill()
            lParent.wait()

    def test_untrusted_client_does_not_disturb_the_server(self):
        lSim = TSim(self.Folder.name, self.Cert, self.Key)
        try:
            lWrong = ssl.create_default_context()  # the system store does not know the test CA
            with self.assertRaises(ssl.SSLCertVerificationError):
                http.client.HTTPSConnection("localhost", lSim.Port, context=lWrong, timeout=30).request(
                    "GET", "/__sim/health")
            lRight = http.client.HTTPSConnection("localhost", lSim.Port, timeout=30,
                                                 context=ssl.create_default_context(cafile=self.CA))
            lRight.request("GET", "/__sim/health")
            self.assertEqual(b"ok", lRight.getresponse().read())
            lRight.close()
        finally:
            lSim.Stop()


if __name__ == "__main__":
    unittest.main()

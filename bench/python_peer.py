#!/usr/bin/env python3
"""A plain Python 3 program doing the network job of one unattended run
against the same service: the token request, the requests before the ticket
pages one after the other, the ticket pages over BOUND threads, every answer
read with json, then the requests after the pages. Standard library only:
threads, json, ssl, urllib / http.client.

    python_peer.py JOB.json BOUND plain|kept

JOB.json: {"host": "localhost", "port": N, "caFile": PATH, "requests":
[{"method", "path", "query", "contentType", "body"}, ...]} - the requests the
program sent, in its order; the first is the token request. The ticket pages
of one organization and search wait for its first page, as the program's do
(their number comes with it). plain: urllib.request, a new connection for
every request, as a plain program writes it; kept: http.client, one
connection kept by each thread. Prints the number of answers and of tickets."""

import http.client
import json
import ssl
import sys
import threading
import urllib.request

TICKETS = "/api/ticket/list/open"


class TPlain:
    def __init__(self, pJob, pContext):
        self.Base = "https://%s:%d" % (pJob["host"], pJob["port"])
        self.Context = pContext

    def Send(self, pRequest, pToken):
        lTarget = pRequest["path"] + ("?" + pRequest["query"] if pRequest["query"] else "")
        lBody = pRequest["body"].encode("utf-8") if pRequest["body"] else None
        lAsk = urllib.request.Request(self.Base + lTarget, data=lBody, method=pRequest["method"])
        lAsk.add_header("Accept", "application/json")
        if pRequest["contentType"]:
            lAsk.add_header("Content-Type", pRequest["contentType"])
        if pToken:
            lAsk.add_header("Authorization", "Bearer " + pToken)
        with urllib.request.urlopen(lAsk, context=self.Context, timeout=60) as lAnswer:
            return json.load(lAnswer)

    def Close(self):
        pass


class TKept:
    def __init__(self, pJob, pContext):
        self.Connection = http.client.HTTPSConnection(pJob["host"], pJob["port"],
                                                      context=pContext, timeout=60)

    def Send(self, pRequest, pToken):
        lTarget = pRequest["path"] + ("?" + pRequest["query"] if pRequest["query"] else "")
        lHeaders = {"Accept": "application/json"}
        if pRequest["contentType"]:
            lHeaders["Content-Type"] = pRequest["contentType"]
        if pToken:
            lHeaders["Authorization"] = "Bearer " + pToken
        lBody = pRequest["body"].encode("utf-8") if pRequest["body"] else None
        self.Connection.request(pRequest["method"], lTarget, body=lBody, headers=lHeaders)
        lAnswer = self.Connection.getresponse()
        lData = lAnswer.read()
        if lAnswer.status != 200:
            raise RuntimeError("%s: HTTP %d" % (lTarget, lAnswer.status))
        return json.loads(lData)

    def Close(self):
        self.Connection.close()


def GroupOf(pRequest):
    lBody = json.loads(pRequest["body"])
    lPage = lBody.pop("page")
    return json.dumps(lBody, sort_keys=True), lPage


def main(pArgv):
    with open(pArgv[1], encoding="utf-8") as f:
        lJob = json.load(f)
    lBound = int(pArgv[2])
    lClient = {"plain": TPlain, "kept": TKept}[pArgv[3]]
    lContext = ssl.create_default_context(cafile=lJob["caFile"])
    lRequests = lJob["requests"]
    lTicketAt = [i for i, r in enumerate(lRequests) if r["path"] == TICKETS]
    lFirst, lLast = lTicketAt[0], lTicketAt[-1]

    lMain = lClient(lJob, lContext)
    lToken = lMain.Send(lRequests[0], None)["access_token"]
    lAnswers = 1
    for lRequest in lRequests[1:lFirst]:
        lMain.Send(lRequest, lToken)
        lAnswers += 1

    # Each group's first page, then the rest of the group once it is read.
    lRest = {}
    lReady = []
    lAfter = []  # requests among the pages (none so far) go after them, in order
    for lRequest in lRequests[lFirst:lLast + 1]:
        if lRequest["path"] != TICKETS:
            lAfter.append(lRequest)
            continue
        lGroup, lPage = GroupOf(lRequest)
        if lPage == 0:
            lReady.append((lGroup, lRequest))
        else:
            lRest.setdefault(lGroup, []).append(lRequest)
    lLock = threading.Condition()
    lAfter += lRequests[lLast + 1:]
    lState = {"pending": 0, "answers": 0, "tickets": 0, "error": None}

    def Worker():
        lOwn = lClient(lJob, lContext)
        try:
            while True:
                with lLock:
                    while not lReady and lState["pending"] and not lState["error"]:
                        lLock.wait(60)
                    if not lReady or lState["error"]:
                        return
                    lGroup, lRequest = lReady.pop(0)
                    lState["pending"] += 1
                try:
                    lPage = lOwn.Send(lRequest, lToken)
                except Exception as lError:  # told by the main thread, which exits non-zero
                    with lLock:
                        lState["error"] = repr(lError)
                        lLock.notify_all()
                    return
                with lLock:
                    lState["pending"] -= 1
                    lState["answers"] += 1
                    lState["tickets"] += len(lPage.get("content", []))
                    if lGroup is not None:
                        lReady.extend((None, r) for r in lRest.pop(lGroup, []))
                    lLock.notify_all()
        finally:
            lOwn.Close()

    lThreads = [threading.Thread(target=Worker) for _ in range(lBound)]
    for lThread in lThreads:
        lThread.start()
    for lThread in lThreads:
        lThread.join()
    if lState["error"]:
        print("peer failed: " + lState["error"], file=sys.stderr)
        return 1
    for lRequest in lAfter:
        lMain.Send(lRequest, lToken)
        lAnswers += 1
    lMain.Close()
    print("%d answers, %d tickets" % (lAnswers + lState["answers"], lState["tickets"]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""Python baseline of the page reading: json.loads of the same pages, then one dict of the
members the program reads per ticket. Prints the best time in seconds."""
import json
import sys
import time

SUBS = ("organization", "assignedTeam", "assignedUser", "author", "createdBy", "authorSite",
        "application", "supplier", "priority", "sla", "task", "template", "validationWorkflow",
        "status", "change", "incident", "validationLevel")
PLAIN = ("id", "type", "title", "description", "creationDate", "lastUpdate", "authorName",
         "authorEmail", "authorEmailNotify", "ticketOrigin", "resolutionDelay",
         "slaResolutionDelay", "slaCompletionStatus", "actualAcknowledgeDate",
         "slaAcknowledgementStatus", "tasksPublic", "access", "writeAccess", "waitingDate",
         "waitingDelay", "flagApi", "archived", "actualResolutionDate", "startDate",
         "theoreticalAcknowledgeDate", "theoreticalResolutionDate")


def Read(pPages):
    lTickets = []
    for lPage in pPages:
        lObject = json.loads(lPage)
        for t in lObject["content"]:
            r = {k: t.get(k) for k in PLAIN}
            for k in SUBS:
                v = t.get(k)
                r[k] = dict(v) if isinstance(v, dict) else None
            r["customProperties"] = [dict(p) for p in t.get("customProperties") or []]
            r["checks"] = [dict(c) for c in t.get("checks") or []]
            lTickets.append(r)
    return lTickets


def main():
    with open(sys.argv[1], "rb") as f:
        lPages = [l for l in f.read().split(b"\n") if l]
    lRepeat = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    lBest = None
    for _ in range(lRepeat):
        t = time.perf_counter()
        lKept = Read(lPages)  # freed outside the time, as the C++ side does
        d = time.perf_counter() - t
        del lKept
        lBest = d if lBest is None else min(lBest, d)
    print("%.6f" % lBest)


main()

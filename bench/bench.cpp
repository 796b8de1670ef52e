// The program's speed on this machine, as ratios of measurements made in the
// same run: page reading, "Get tickets" against a distant service, report
// generation, memory of loaded tickets, filling the grid, the whole unattended
// run. Prints one line per measurement with its target and PASS or MISS; never
// fails the build.
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTableView>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appcore/programstate.h"
#include "common/datetime.h"
#include "common/regional.h"
#include "common/trace.h"
#include "config/configsettings.h"
#include "followup/colors.h"
#include "followup/gridcolumnwidths.h"
#include "followup/gridcolumnwidths_reference.h"
#include "followup/ticketgridmodel.h"
#include "followup/ticketretrieval.h"
#include "ondemandanchor.h"
#include "parallel/ticketdigest.h"
#include "report/htmltextfiles.h"
#include "report/reportgeneration.h"
#include "rest/serviceclient.h"
#include "rest/ticketpage.h"
#include "support/postfixserver.h"
#include "support/smtpsink.h"
#include "support/tempdir.h"
#include "support/varnelsim.h"

namespace {

using TClockType = std::chrono::steady_clock;

// Runs pWork once and gives its wall time on the steady clock, which no change of the system time
// can move. An exception from pWork passes through, so a failed run yields no figure.
double Seconds(const std::function<void()>& pWork)
{
    const auto lStart = TClockType::now();
    pWork();
    return std::chrono::duration<double>(TClockType::now() - lStart).count();
}

// Best of pRepeat runs: the least disturbed one.
double Best(int pRepeat, const std::function<void()>& pWork)
{
    // Larger than any time that can be measured, so the first run replaces it. With a pRepeat of 0
    // the loop does not run and 1e300 itself comes back.
    double lBest = 1e300;
    for (int i = 0; i < pRepeat; ++i)
        lBest = std::min(lBest, Seconds(pWork));
    return lBest;
}

// The same, with pReset run before each run and outside its time (e.g. to
// free what the previous run built).
double Best(int pRepeat, const std::function<void()>& pReset, const std::function<void()>& pWork)
{
    double lBest = 1e300;
    for (int i = 0; i < pRepeat; ++i) {
        // Has to come before Seconds() starts its clock: the cost of freeing, say, 20,000 tickets
        // would otherwise be charged to the work that follows.
        pReset();
        lBest = std::min(lBest, Seconds(pWork));
    }
    return lBest;
}

// One judged measurement as text, with its verdict. Name, Value and Target are kept as printed;
// main() looks at Pass alone when it counts the misses.
struct tyRow {
    std::string Name;
    std::string Value;
    std::string Target;
    bool Pass;
};
// Filled by Row() in the order of the measurements and read by main() for the closing summary.
// What Info() prints does not enter it and so cannot count as a miss.
std::vector<tyRow> gRows;

// The caller works out pPass from the unrounded figures, so text and verdict can seem to disagree
// at the limit: a ratio of 0.549 against ">= 0.55x" is shown as 0.55x and still gets MISS.
void Row(std::string pName, std::string pValue, std::string pTarget, bool pPass)
{
    std::printf("  %-58s %-22s %-14s %s\n", pName.c_str(), pValue.c_str(), pTarget.c_str(),
                pPass ? "PASS" : "MISS");
    // Standard output is buffered in blocks when it goes to a file or a pipe. Flushing each line
    // shows the progress of the long measurements and keeps the lines already earned if the
    // process is killed.
    std::fflush(stdout);
    // The strings are moved away here, so this has to stay after the printf that reads them.
    gRows.push_back({std::move(pName), std::move(pValue), std::move(pTarget), pPass});
}

// A remark between the rows: figures that explain a result but have no target. It is flushed for
// the same reason as a row.
void Info(const std::string& pText)
{
    std::printf("  . %s\n", pText.c_str());
    std::fflush(stdout);
}

// The number of decimals is handed to printf through the asterisk: Fixed(12.345, 1) gives "12.3",
// Fixed(12.345, 0) gives "12". A text longer than the buffer is cut by snprintf, not written past
// its end.
std::string Fixed(double pValue, int pDigits = 2)
{
    char lText[64];
    std::snprintf(lText, sizeof lText, "%.*f", pDigits, pValue);
    return lText;
}
// Takes seconds, as every time in this program is kept, and turns them into milliseconds for
// display only: 0.0123 becomes "12.3 ms".
std::string Ms(double pSeconds)
{
    return Fixed(pSeconds * 1000, 1) + " ms";
}

// ---------------------------------------------------------------- data

tyVarnelITSM InstanceOf(const TVarnelSim& pSim)
{
    // The connection settings that point the program's own REST code at pSim. The API values are
    // given by position, so a change in the order of that structure's fields changes what each of
    // them means here.
    tyVarnelITSM lICI;
    lICI.SaaS = false;
    lICI.Instance = pSim.HostPort();
    lICI.API = {TVarnelSim::cClientId,
                TVarnelSim::cClientSecret,
                TVarnelSim::cUsername,
                TVarnelSim::cPassword,
                0,
                24,
                ""};
    return lICI;
}

// Every page of 500 open tickets of the simulator's first organization, as
// the service sends them.
std::vector<std::string> FetchPages(TVarnelSim& pSim, int pPages)
{
    tyVarnelITSM lICI = InstanceOf(pSim);
    TdmRest lRest;
    // The token has to be there before the page requests below, which put lRest.FToken into their
    // Authorization header themselves instead of going through the list query.
    if (!lRest.GetToken(lICI))
        throw std::runtime_error("no token from the simulator");
    const std::int32_t lOrg = lRest.GET_OrganizationsList(lICI).at(0).id;
    TRESTClient lClient;
    std::vector<std::string> lPages;
    // Pages are numbered from 0, so pPages = 100 asks for pages 0 to 99, which is 50,000 tickets
    // when each page is full.
    for (int lPage = 0; lPage < pPages; ++lPage) {
        tyRestExchange lExchange;
        lExchange.Method = TRESTRequestMethod::rmGET;
        lExchange.URL = pSim.BaseUrl() + "/api/ticket/list/open";
        lExchange.Headers = {{"Authorization", "Bearer " + lRest.FToken},
                             {"Content-Type", "application/json"}};
        // The request is a GET that nevertheless carries a JSON body, hence HasBody below. The
        // sort is part of the query, which keeps the page contents in a defined order of assigned
        // users.
        lExchange.Body = "{\"organizationId\":" + std::to_string(lOrg) +
                         ",\"page\":" + std::to_string(lPage) +
                         ",\"pageSize\":500,\"sort\":[{\"column\":\"assignedUser\",\"dir\":"
                         "\"ASC\"}]}";
        lExchange.HasBody = true;
        TRESTResponse lResponse;
        lClient.Execute(lExchange, lResponse);
        if (lResponse.StatusCode() != 200)
            throw std::runtime_error("page " + std::to_string(lPage) + ": HTTP " +
                                     std::to_string(lResponse.StatusCode()));
        // Kept with the room past the end that the client leaves for the
        // parser, so that it reads them in place as in the program.
        std::string& lContent = lPages.emplace_back();
        // The room is reserved before the assignment, which then reuses the larger buffer;
        // assigned first, the string would hold just its text. When lPages grows, its strings are
        // moved, not copied, and a moved string of this size keeps its buffer and so its spare
        // room.
        lContent.reserve(lResponse.Content().size() + simdjson::SIMDJSON_PADDING);
        lContent = lResponse.Content();
    }
    return lPages;
}

// Size of the first pCount pages, the divisor and comparison value for speeds and memory. pCount
// is not checked against the number of pages; the caller must not ask for more than there are.
size_t Bytes(const std::vector<std::string>& pPages, size_t pCount)
{
    size_t lBytes = 0;
    for (size_t i = 0; i < pCount; ++i)
        lBytes += pPages[i].size();
    return lBytes;
}

// The tickets of the first pCount pages, read as the list query reads them.
tyRestTickets ReadPages(simdjson::dom::parser& pParser, const std::vector<std::string>& pPages,
                        size_t pCount)
{
    // Tickets of all the pages gather in this one list, in page order. The parser comes from the
    // caller because simdjson keeps its buffers inside it: used again, it does not have to
    // allocate them for each page or each call.
    tyRestTickets lResult;
    for (size_t i = 0; i < pCount; ++i) {
        tyTicketPage lPage;
        ReadTicketPageAnswer(pParser, pPages[i], lPage, lResult);
        // The announced number is known once the first page has been read, so the room for the
        // whole list is made at that point. Later pages then append without moving the earlier
        // tickets again and again. With pCount 0 the result is simply empty.
        if (i == 0)
            ReserveAnnouncedTickets(lPage, lResult);
    }
    return lResult;
}

// ---------------------------------------------------------------- 1. page reading

double gReadSecondsPerByte = 0; // the project reader, for the later comparisons

// Times the project's page reader against three other readings of the same bytes: a bare simdjson
// parse, an On-Demand extraction of the same members, and Python's json module. The pages must
// have spare room behind their text, since the parser reads them in place.
void BenchPageReading(const std::vector<std::string>& pPages, const std::string& pWorkDir)
{
    std::printf("\n1. Page reading (%zu pages of 500 tickets, %.1f MB)\n", pPages.size(),
                Bytes(pPages, pPages.size()) / 1e6);
    simdjson::dom::parser lParser;
    size_t lElements = 0;
    // Set to anything, even to an empty value, the variable turns this measurement into 60 runs of
    // the project reader with nothing else mixed in, so that a profile shows that code alone. No
    // rows are printed in that case.
    const bool lProfile = std::getenv("PEL_BENCH_PROFILE") != nullptr; // the reader alone
    // The two are timed in turns, so that both see the machine alike; the
    // tickets of the previous run are freed outside the time, as the program
    // keeps what it read.
    double lRaw = 1e300;
    double lReader = 1e300;
    // The On-Demand anchor both ways; the faster one counts.
    using TWay = TOnDemandAnchor::TWay;
    double lEachMember = 1e300;
    double lByName = 1e300;
    TOnDemandAnchor lAnchor;
    // Decided in the first round for both ways of the anchor and kept from then on. One way that
    // builds different records is enough to make it false.
    bool lSameRecords = true;
    // The tickets are declared outside the loop so that the result of a run outlives its timed
    // call. Inside the lambda, their destruction would be part of the reader's time.
    tyRestTickets lTickets;
    tyRestTickets lAnchorTickets;
    for (int i = 0; i < (lProfile ? 60 : 15); ++i) {
        if (!lProfile) {
            // Parses each page and asks for the length of its content array, without building a
            // ticket. It is the part of the work that a reader based on the same parser has to pay
            // in any case.
            lRaw = std::min(lRaw, Seconds([&] {
                                for (const auto& lPage : pPages) {
                                    simdjson::dom::element lRoot;
                                    if (lParser.parse(lPage).get(lRoot) == simdjson::SUCCESS)
                                        lElements += lRoot["content"].get_array().size();
                                }
                            }));
            for (const TWay lWay : {TWay::EachMember, TWay::ByName}) {
                // Swapping with an empty temporary destroys the old tickets and gives back their
                // storage here, before the clock starts. A plain assignment in the timed call
                // would have to free them there.
                tyRestTickets().swap(lAnchorTickets);
                // A reference to the minimum that belongs to this way, so that one loop body
                // serves both and each keeps its own best time.
                double& lBest = lWay == TWay::ByName ? lByName : lEachMember;
                lBest =
                    std::min(lBest, Seconds([&] { lAnchorTickets = lAnchor.Read(pPages, lWay); }));
                // The anchor counts only when it builds the very records the reader builds.
                if (i == 0)
                    lSameRecords = lSameRecords &&
                                   TicketDigests(lAnchorTickets) ==
                                       TicketDigests(ReadPages(lParser, pPages, pPages.size()));
            }
        }
        tyRestTickets().swap(lTickets);
        lReader = std::min(lReader,
                           Seconds([&] { lTickets = ReadPages(lParser, pPages, pPages.size()); }));
    }
    // Leaves before the comparisons, whose minimums are still 1e300 in this mode because their
    // loops were skipped.
    if (lProfile)
        return;
    const double lOnDemand = std::min(lEachMember, lByName);
    if (!lSameRecords)
        Info("the On-Demand extraction built other records than the reader");
    // One page per line, so that the Python script can tell the pages apart by line feeds alone.
    // JSON text escapes a line feed inside a string, so only a page laid out over several lines
    // would break this, and the check below stops on one.
    const std::string lFile = pWorkDir + "/pages.jsonl";
    {
        // The stream lives in a block of its own: its destructor writes out the buffer and closes
        // the file before the Python process opens it.
        std::ofstream lOut(lFile, std::ios::binary);
        for (const auto& lPage : pPages) {
            if (lPage.find('\n') != std::string::npos)
                throw std::runtime_error("a page holds a line feed");
            lOut << lPage << '\n';
        }
    }
    const std::string lCommand =
        "/usr/bin/python3 " + std::string(PEL_BENCH_DIR) + "/json_baseline.py " + lFile + " 3";
    // Stays 0 when Python cannot be started or prints nothing. The row below then shows "n/a", and
    // 0 divided by the reader's time is under 8, so it counts as a miss, not as a pass.
    double lPython = 0;
    if (FILE* lPipe = popen(lCommand.c_str(), "r")) {
        char lLine[128] = {};
        if (std::fgets(lLine, sizeof lLine, lPipe))
            lPython = std::atof(lLine);
        pclose(lPipe);
    }
    gReadSecondsPerByte = lReader / static_cast<double>(Bytes(pPages, pPages.size()));
    Info("raw simdjson DOM parse " + Ms(lRaw) + ", project reader " + Ms(lReader) +
         ", Python json " + Ms(lPython) + " (" +
         Fixed(Bytes(pPages, pPages.size()) / lReader / 1e6, 0) + " MB/s)");
    Info("ticket record " + std::to_string(sizeof(tyRestTicket)) + " bytes before its texts");
    // A ratio below 1 is expected, as the reader parses and then builds records. With a raw parse
    // of 100 ms, a reader of 160 ms gives 0.63x and passes, one of 200 ms gives 0.50x and misses;
    // the limit is about 1.8 times the raw time.
    Row("reader speed vs raw DOM parse (raw time / reader time)", Fixed(lRaw / lReader) + "x",
        ">= 0.55x", lRaw / lReader >= 0.55);
    Info("On-Demand extraction of the same members (" + TOnDemandAnchor::Kernel() +
         " kernel): member by member " + Ms(lEachMember) + ", by name in reading order " +
         Ms(lByName) + ", best " + Ms(lOnDemand) + " (" +
         Fixed(Bytes(pPages, pPages.size()) / lOnDemand / 1e6, 0) + " MB/s)");
    // Speed counts here only between readers that do the same work. If the anchor built other
    // records, the row says so and misses whatever the times were.
    Row("reader speed vs On-Demand extraction (its time / reader time)",
        lSameRecords ? Fixed(lOnDemand / lReader) + "x" : "other records", ">= 0.95x",
        lSameRecords && lOnDemand / lReader >= 0.95);
    Row("reader speed vs Python json (Python time / reader time)",
        lPython > 0 ? Fixed(lPython / lReader, 1) + "x" : "n/a", ">= 8x", lPython / lReader >= 8);
}

// ---------------------------------------------------------------- 2. Get tickets

struct tyRunOutput {
    // The time of the GetTickets call alone; turning the tickets into digests and formatting the
    // trace happen after the clock has stopped.
    double Seconds = 0;
    // What must not depend on the number of parallel requests, all as lines of text, so that two
    // runs can be compared with == and the first difference can be printed.
    std::vector<std::string> Tickets, Log, Trace;
};

// Explains why two runs were found unequal, with at most one line for each of the three lists.
// Equal lists print nothing, so callers that fill only some of them can use it as well.
void ShowFirstDifference(const tyRunOutput& pOne, const tyRunOutput& pOther)
{
    const auto lShow = [](const char* pWhat, const std::vector<std::string>& pA,
                          const std::vector<std::string>& pB) {
        // Only the common length is compared line by line. If one list is the beginning of the
        // other, no line differs and the sizes are printed instead: {a, b} against {a, b, c} gives
        // "2 / 3 lines".
        const size_t lCount = std::min(pA.size(), pB.size());
        for (size_t i = 0; i < lCount; ++i)
            if (pA[i] != pB[i]) {
                Info(std::string(pWhat) + " differ at " + std::to_string(i) + ": \"" +
                     pA[i].substr(0, 120) + "\" / \"" + pB[i].substr(0, 120) + "\"");
                // The first difference is enough: one missing ticket shifts all the lines after
                // it, and printing each of them would bury the cause.
                return;
            }
        if (pA.size() != pB.size())
            Info(std::string(pWhat) + ": " + std::to_string(pA.size()) + " / " +
                 std::to_string(pB.size()) + " lines");
    };
    lShow("tickets", pOne.Tickets, pOther.Tickets);
    lShow("run logs", pOne.Log, pOther.Log);
    lShow("traces", pOne.Trace, pOther.Trace);
}

// pRest lives from run to run, as in the program: its connections are kept.
tyRunOutput RunGetTickets(TdmRest& pRest, tyVarnelITSM& pICI, const tyRestOrganizations& pSelected,
                          int pBound)
{
    // Empties the collected trace first. TraceMessages() below would otherwise return the messages
    // of earlier runs too, and no two runs would have the same trace.
    SendDebugClear();
    pICI.MaxParallelRequests = pBound;
    tyRunOutput lOutput;
    tyRestTickets lTickets;
    TDateTime lExtraction = 0;
    // GetTickets delivers through this structure: the log lines land in lOutput.Log and the
    // tickets in lTickets, which is why both are declared before it and read after the call.
    tyGetTicketsData lData{pSelected, pICI, lOutput.Log, lTickets, lExtraction};
    TNullProgress lProgress;
    lOutput.Seconds = Seconds([&] { GetTickets(pRest, lData, lProgress, [] {}); });
    lOutput.Tickets = TicketDigests(lTickets);
    for (const auto& lMessage : TraceMessages())
        lOutput.Trace.push_back(TraceFormatLine(lMessage));
    return lOutput;
}

// Runs the same retrieval with 1, 6 and 32 parallel requests against a simulator that answers
// late, and judges two things: how much time the parallel requests save, and whether tickets, run
// log and trace stay the same as with one request at a time.
void BenchGetTickets()
{
    std::printf("\n2. \"Get tickets\": 10 organizations x 1,200 open tickets and both searches, "
                "50 ms added to every answer\n");
    const TFixedClock lClock(46000.5); // the same log stamps in every run
    // The clock object is a local of this function and only its address is handed over. It
    // therefore has to be taken back with SetClock(nullptr) at the end, before lClock is gone.
    SetClock(&lClock);
    // One description for both simulators, so that the far and the near one hold the same tickets
    // and their times differ by the added latency alone.
    const std::string lData = "organizations=10,tickets=1200,seed=7";
    TVarnelSim lFar({{}, lData, 50, {}});
    TVarnelSim lNear({{}, lData, 0, {}});
    // OpenSSL looks up its CA certificates through this variable. It is set before the first
    // connection because the simulator's certificate comes from a test CA that the system does not
    // know.
    setenv("SSL_CERT_FILE", lFar.CaFile().c_str(), 1);

    // Makes the instance settings with a token in them and the list of organizations to query.
    // pSelected is appended to, not cleared, so it has to come in empty. Organizations without
    // ticketing are left out.
    const auto lPrepare = [](const TVarnelSim& pSim, tyVarnelITSM& pICI,
                             tyRestOrganizations& pSelected) {
        pICI = InstanceOf(pSim);
        TdmRest lRest;
        lRest.GetToken(pICI); // the cached token serves the runs, as after a first command
        for (const auto& lOrganization : lRest.GET_OrganizationsList(pICI))
            if (lOrganization.ticketingModuleEnabled)
                pSelected.push_back(lOrganization);
    };
    tyVarnelITSM lICI;
    tyRestOrganizations lSelected;
    lPrepare(lFar, lICI, lSelected);

    std::vector<double> lSequentialTimes, lParallelTimes, lWideTimes;
    tyRunOutput lSequential, lParallel, lWide;
    bool lIdentical = true;
    // One object for all nine runs, so that its open connections pass from run to run. A new one
    // each time would add the connection set-up to every figure.
    TdmRest lRest;
    lRest.GetToken(lICI); // every run then starts alike
    // The comparison covers order as well as content, since the lists are compared element by
    // element: the same tickets in another sequence count as a difference.
    const auto lSame = [](const tyRunOutput& pOne, const tyRunOutput& pOther) {
        const bool lResult =
            pOne.Tickets == pOther.Tickets && pOne.Log == pOther.Log && pOne.Trace == pOther.Trace;
        if (!lResult)
            ShowFirstDifference(pOne, pOther);
        return lResult;
    };
    // The three bounds take turns within each round. A slow spell of the machine then touches all
    // of them and not just the bound that happened to be measured at that time.
    for (int i = 0; i < 3; ++i) {
        lSequential = RunGetTickets(lRest, lICI, lSelected, 1);
        lParallel = RunGetTickets(lRest, lICI, lSelected, 6);
        lWide = RunGetTickets(lRest, lICI, lSelected, 32);
        lSequentialTimes.push_back(lSequential.Seconds);
        lParallelTimes.push_back(lParallel.Seconds);
        lWideTimes.push_back(lWide.Seconds);
        // lIdentical stands last on purpose. In front, a difference in an earlier round would cut
        // the expression short, and the later rounds would be neither compared nor explained.
        lIdentical = lSame(lSequential, lParallel) && lSame(lSequential, lWide) && lIdentical;
    }
    // The first runs open the connections, as the first command of a session.
    std::sort(lSequentialTimes.begin(), lSequentialTimes.end());
    // Sorting puts the median at index 1 of the three. With times of 9.0, 6.1 and 6.3 s it picks
    // 6.3 s, so the first run, which also opened its connections, does not decide the figure.
    std::sort(lParallelTimes.begin(), lParallelTimes.end());
    std::sort(lWideTimes.begin(), lWideTimes.end());
    const double lOne = lSequentialTimes[1], lSix = lParallelTimes[1]; // medians of 3
    const double lThirtyTwo = lWideTimes[1];

    tyVarnelITSM lNearICI;
    tyRestOrganizations lNearSelected;
    lPrepare(lNear, lNearICI, lNearSelected);
    TdmRest lNearRest;
    lNearRest.GetToken(lNearICI);
    // The result of this run is thrown away; it opens the connections so that the two near
    // measurements after it start with them.
    RunGetTickets(lNearRest, lNearICI, lNearSelected, 6); // connections opened
    const double lNearSix = RunGetTickets(lNearRest, lNearICI, lNearSelected, 6).Seconds;
    const double lNearOne = RunGetTickets(lNearRest, lNearICI, lNearSelected, 1).Seconds;

    // Each list request leaves a trace line with its page number, so counting the lines that hold
    // this text gives the number of requests. The comparison yields 0 or 1, which is added.
    size_t lRequests = 0;
    for (const auto& lLine : lSequential.Trace)
        lRequests += lLine.find("Page = ") != std::string::npos;
    // The floor is the added delay alone: 40 requests one after the other cannot take less than 40
    // x 50 ms = 2000 ms. Bound 1 shows how much transfer and reading come on top of it.
    Info(std::to_string(lSequential.Tickets.size()) + " tickets, " + std::to_string(lRequests) +
         " list requests; bound 1: " + Ms(lOne) + ", bound 6: " + Ms(lSix) +
         ", bound 32: " + Ms(lThirtyTwo) +
         " (medians of 3); floor of one after the other: " + Ms(lRequests * 0.050));
    // Without the delay little is left to gain from waiting in parallel, so these two times show
    // what the simulator and the reading cost by themselves.
    Info("without the added latency: bound 1 " + Ms(lNearOne) + ", bound 6 " + Ms(lNearSix) +
         " (simulator and reading, not the network)");
    Row("Get tickets, bound 6 vs bound 1 (time 1 / time 6)", Fixed(lOne / lSix) + "x", ">= 5x",
        lOne / lSix >= 5);
    Row("Get tickets, bound 32 vs bound 1 (time 1 / time 32)", Fixed(lOne / lThirtyTwo) + "x",
        ">= 8x", lOne / lThirtyTwo >= 8);
    Row("identical FTickets, run log and trace (bounds 1, 6, 32)",
        lIdentical ? "identical: yes" : "identical: no", "yes", lIdentical);
    // Takes back the pointer to lClock before this function's locals end; later measurements run
    // on the real time again.
    SetClock(nullptr);
}

// ---------------------------------------------------------------- 3. Generate Mail

void BenchReport(const std::vector<std::string>& pPages, const std::string& pWorkDir)
{
    std::printf("\n3. \"Generate Mail\" over 2,000 and 20,000 tickets, colours from a filled "
                "configuration\n");
    // Generation is timed for a small and a large ticket list, and the large one also against
    // reading its JSON and with the working-time calendar on. pPages must hold at least 40 pages,
    // as 40 x 500 makes the 20,000 tickets.
    simdjson::dom::parser lParser;
    tyRestTickets lAll = ReadPages(lParser, pPages, 40);
    // Marks tickets 0, 7, 14 and so on, which gives both lists the same share of marked tickets:
    // 286 of the first 2,000 and 2,858 of the 20,000. The ratio of the two times then compares
    // like with like.
    for (size_t i = 0; i < lAll.size(); ++i)
        lAll[i].tenExchangesAdded = i % 7 == 0;
    const tyRestTickets lSmall(lAll.begin(), lAll.begin() + 2000);
    const std::string lIni = pWorkDir + "/report.ini";
    const TStringList lIgnore{"Planned (without SLA)"};
    const tyRestOrganizations lOrganizations;
    const tyRestTeams lTeams;
    const tyRestOperators lOperators;
    const tyRestTeamsOperators lTeamsOperators;
    const tyHtmlTexts lTexts = DefaultHtmlTexts();
    // Adds up the bytes of HTML that were generated; it is no count of lines.
    size_t lLines = 0;
    tyWorkingTime lCalendar; // off unless a line says otherwise
    // One whole generation as it is timed: load the colour settings from the file, build the
    // report, commit the settings. The load and the commit are inside the time on purpose, because
    // they belong to the command.
    const auto lGenerate = [&](const tyRestTickets& pTickets) {
        TColorSettings lColors(lIni);
        const TDateTime lNow = Now();
        tyReportInput lInput{pTickets,
                             lNow,
                             lNow,
                             15,
                             14,
                             lIgnore,
                             lOrganizations,
                             lTeams,
                             lOperators,
                             lTeamsOperators,
                             lTexts,
                             "https://desk.example",
                             lColors};
        // Assigned on its own because it is not among the positional values above. lCalendar is
        // captured by reference, so switching it on further down changes the later calls of this
        // same lambda.
        lInput.WorkingTime = lCalendar;
        TReportGenerator lGenerator(lInput);
        lLines += lGenerator.Generate().HtmlContent.size();
        lColors.Commit();
    };
    // An untimed run over all the tickets. Without it, the first timed run would also pay for
    // entering names into the file, which measurement 14 looks at separately.
    lGenerate(lAll); // every status and code is in the configuration from now on
    const double lTwo = Best(5, [&] { lGenerate(lSmall); });
    const double lTwenty = Best(3, [&] { lGenerate(lAll); });
    tyRestTickets lReadBack;
    const double lRead = Best(
        5, [&] { tyRestTickets().swap(lReadBack); },
        [&] { lReadBack = ReadPages(lParser, pPages, 40); });
    Info("2,000 tickets " + Ms(lTwo) + ", 20,000 tickets " + Ms(lTwenty) +
         ", reading the 20,000 tickets' JSON " + Ms(lRead));
    // Ten times the tickets should take about ten times as long. 30 ms and 330 ms give 11.0 and
    // pass; growth with the square of the number would give something near 100.
    Row("Generate Mail, 20,000 vs 2,000 tickets (time ratio)", Fixed(lTwenty / lTwo, 1), "<= 12",
        lTwenty / lTwo <= 12);
    Row("Generate Mail 20,000 vs reading their JSON (time ratio)", Fixed(lTwenty / lRead), "< 1",
        lTwenty < lRead);
    // From here lGenerate works with the calendar. This must stay behind the runs above, whose
    // lTwenty is the value without the calendar that the last row compares with.
    lCalendar.Enabled = true;
    const double lWorking = Best(3, [&] { lGenerate(lAll); });
    Info("20,000 tickets with the working-time calendar " + Ms(lWorking));
    Row("Generate Mail 20,000, calendar on vs off (time ratio)", Fixed(lWorking / lTwenty),
        "<= 1.3", lWorking <= 1.3 * lTwenty);
}

// ---------------------------------------------------------------- 4. memory

void BenchMemory(const std::vector<std::string>& pPages)
{
    std::printf("\n4. Memory held by 20,000 loaded tickets\n");
    simdjson::dom::parser lParser;
    // The tickets of this call are dropped at once; what remains is the room inside lParser.
    // Allocated later, it would be counted as memory of the tickets.
    ReadPages(lParser, pPages, 1); // the parser's own buffers are there before
    malloc_trim(0);
    // In use in the heap, large blocks of their own included.
    const auto lInUse = [] {
        const struct mallinfo2 lInfo = mallinfo2();
        return lInfo.uordblks + lInfo.hblkhd;
    };
    const size_t lBefore = lInUse();
    // Declared outside the block below so that it alone is left when the heap is read again. The
    // list the pages were read into has gone by then.
    tyRestTickets lTickets;
    {
        // As "Get tickets" leaves them: read per query, then merged.
        tyRestTickets lAll = ReadPages(lParser, pPages, 40);
        TNullProgress lProgress;
        // The two empty arguments stand for queries that brought nothing. lAll is moved in, so the
        // merge may take over the tickets and their texts instead of holding them twice.
        MergeOrganizationTickets(std::move(lAll), {}, {}, lTickets, lProgress);
    }
    // Has to be read after the closing brace: inside the block, the remains of lAll and of the
    // merge would count as held.
    const size_t lAfter = lInUse();
    const double lJson = static_cast<double>(Bytes(pPages, 40));
    // What the heap gained between the two readings, set against the size of the JSON it came
    // from: 30 MB held for 24 MB of JSON gives 1.25x and passes.
    const double lHeld = static_cast<double>(lAfter - lBefore);
    Info(std::to_string(lTickets.size()) + " tickets: heap " + Fixed(lHeld / 1e6, 1) +
         " MB, JSON " + Fixed(lJson / 1e6, 1) + " MB; one record is " +
         std::to_string(sizeof(tyRestTicket)) + " bytes before its texts");
    Row("heap held by 20,000 tickets vs their JSON size", Fixed(lHeld / lJson) + "x", "<= 1.5x",
        lHeld / lJson <= 1.5);
}

// ---------------------------------------------------------------- 5. grid

void BenchGrid(const std::vector<std::string>& pPages)
{
    std::printf("\n5. Grid model and table view with 50,000 tickets (offscreen)\n");
    simdjson::dom::parser lParser;
    // At most 100 pages, which is 50,000 tickets at 500 each. Fewer pages give a smaller
    // measurement without an error; the ticket count printed below tells.
    const size_t lPages = std::min<size_t>(pPages.size(), 100);
    const tyRestTickets lTickets = ReadPages(lParser, pPages, lPages);
    tyRestTickets lReadBack;
    const double lRead = Best(
        3, [&] { tyRestTickets().swap(lReadBack); },
        [&] { lReadBack = ReadPages(lParser, pPages, lPages); });
    // Each run builds the model and the view anew, fills, shows and paints them. Both are
    // destroyed at the end of the lambda, so taking them down is part of the time too.
    const double lFill = Best(3, [&] {
        TTicketGridModel lModel;
        QTableView lView;
        lView.resize(1200, 800);
        // The model is attached while still empty, so that the view takes part in the filling: it
        // has to react to what SetTickets announces, as in a window that is already open.
        lView.setModel(&lModel);
        lModel.SetTickets(lTickets);
        lView.show();
        // show() only asks for the window; the events handled here lay it out. repaint() then
        // paints the visible cells at once, where update() would leave the painting to a later
        // event outside the time.
        QApplication::processEvents();
        lView.viewport()->repaint();
    });
    Info(std::to_string(lTickets.size()) + " tickets: model and view " + Ms(lFill) +
         ", reading their JSON " + Ms(lRead));
    Row("grid filled with 50,000 tickets vs reading their JSON", Fixed(lFill / lRead), "< 1",
        lFill < lRead);
}

// ---------------------------------------------------------------- 11. column sizing

void BenchColumnSizing(const std::vector<std::string>& pPages)
{
    // Compares the sizing code with a reference that measures every text, for speed and for equal
    // results, on two sizes of grid.
    std::printf("\n11. Grid column sizing (offscreen fonts)\n");
    // The grid's fonts: the main window's, and its bold 11-pixel header.
    QFont lCell = QApplication::font();
    lCell.setFamilies({QStringLiteral("Segoe UI"), lCell.family()});
    lCell.setPointSize(9);
    // Copied after the family and the size are set, so the header shares the cells' family. The
    // pixel size given below then takes the place of the copied point size.
    QFont lHeader = lCell;
    lHeader.setBold(true);
    lHeader.setPixelSize(11);
    constexpr int cPadding = 5;
    // Sizes a model without tickets, so that what this first call prepares for the fonts is timed
    // here. It has to stay ahead of the loop, or the first grid size would carry that cost.
    const double lBoundSetUp = Seconds([&] {
        TTicketGridModel lEmpty;
        GridColumnWidths(lEmpty, lCell, lHeader, cPadding);
    });
    Info("first sizing of a program run (the font's advances): " + Ms(lBoundSetUp));
    simdjson::dom::parser lParser;
    constexpr size_t cTicketsPerPage = 500;
    for (const size_t lCount : {size_t{12000}, size_t{50000}}) {
        // 12,000 tickets are 24 pages of 500 and 50,000 are 100 pages, limited to the pages at
        // hand.
        const size_t lPages = std::min(pPages.size(), lCount / cTicketsPerPage);
        TTicketGridModel lModel;
        lModel.SetTickets(ReadPages(lParser, pPages, lPages));
        std::vector<int> lExpected, lWidths;
        // The reference both sets the time to beat and supplies the widths that count as right.
        const double lToday =
            Best(3, [&] { lExpected = ReferenceColumnWidths(lModel, lCell, lHeader, cPadding); });
        const double lNow =
            Best(5, [&] { lWidths = GridColumnWidths(lModel, lCell, lHeader, cPadding); });
        const bool lSame = lWidths == lExpected;
        // The grid has one row that shows no ticket, hence the 1 taken off to get the number of
        // tickets.
        const std::string lTickets = std::to_string(lModel.GridRowCount() - 1);
        Info(lTickets + " tickets: every text measured " + Ms(lToday) + ", now " + Ms(lNow) +
             (lSame ? ", same widths" : ", DIFFERENT widths"));
        // The limit of 0.05 means at least twenty times faster: if measuring every text takes 400
        // ms, the sizing may take 20 ms. Widths that differ from the reference miss however fast
        // they came.
        Row("column sizing, " + lTickets + " tickets vs every text measured",
            Fixed(lNow / lToday, 3), "<= 0.05", lSame && lNow <= 0.05 * lToday);
    }
}

// ---------------------------------------------------------------- the program itself

// Starts the program with one argument and only the given environment, its
// standard output (and, when pQuiet, its error output) thrown away.
pid_t SpawnProgram(const char* pArgument, std::vector<std::string> pEnvironment, bool pQuiet)
{
    // PEL_BENCH_WRAPPER names a program that runs the measured one (a
    // profiler, say): it gets the program's path and argument.
    std::string lProgram = PEL_PROGRAM_FILE;
    // posix_spawn wants pointers to writable characters, so the arguments are kept in strings of
    // this function. They must not be changed once their data() pointers are in lArgv.
    std::string lArgument = pArgument;
    std::vector<char*> lArgv;
    std::string lWrapper;
    // A variable that is set but empty counts as no wrapper. Otherwise the wrapper becomes the
    // file that is started, and the program's path moves to its first argument.
    if (const char* lWrap = std::getenv("PEL_BENCH_WRAPPER"); lWrap && *lWrap) {
        lWrapper = lWrap;
        lArgv.push_back(lWrapper.data());
    }
    lArgv.push_back(lProgram.data());
    lArgv.push_back(lArgument.data());
    lArgv.push_back(nullptr);
    std::vector<char*> lEnvp;
    // The pointers lead into pEnvironment, which is this function's own copy and is left alone
    // from here to the spawn. The child gets these entries and nothing of this process's
    // environment.
    for (auto& lEntry : pEnvironment)
        lEnvp.push_back(lEntry.data());
    // Both arrays have to end in a null pointer; that is how the system finds their length. With
    // an empty pEnvironment this is the only entry.
    lEnvp.push_back(nullptr);
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    // Descriptor 1 of the child is opened on /dev/null, so what the program prints does not land
    // among the rows. Descriptor 2 follows only when pQuiet is set, so that messages stay visible
    // in the other cases.
    posix_spawn_file_actions_addopen(&lActions, 1, "/dev/null", O_WRONLY, 0);
    if (pQuiet)
        posix_spawn_file_actions_addopen(&lActions, 2, "/dev/null", O_WRONLY, 0);
    pid_t lPid = 0;
    // posix_spawn does not search PATH, so the first argument, the wrapper included, has to be a
    // path to the file. It returns the error as its result, and 0 stands for success.
    const int lSpawned =
        posix_spawn(&lPid, lArgv.front(), &lActions, nullptr, lArgv.data(), lEnvp.data());
    posix_spawn_file_actions_destroy(&lActions);
    if (lSpawned != 0)
        throw std::runtime_error("the program could not be started");
    // The child is running from here on. The caller has to wait for this process id, or the ended
    // child stays behind as a zombie.
    return lPid;
}

// ---------------------------------------------------------------- 12. start-up

// A loopback listener that notes when the first connection arrives: the
// program's token request, the first thing its unattended run sends.
class TFirstConnection {
public:
    // Binds to port 0, left so by the zeroed address, which lets the system choose a free port;
    // getsockname then tells which one. The socket is listening when the constructor returns, so a
    // program started afterwards cannot come too early. The close-on-exec flag keeps the socket
    // out of that program.
    TFirstConnection()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in lAddress{};
        lAddress.sin_family = AF_INET;
        lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The order matters: the chain stops at the first failure, so bind and listen are not
        // tried on a socket that could not be made.
        if (FSocket < 0 ||
            ::bind(FSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) != 0 ||
            ::listen(FSocket, 4) != 0)
            throw std::runtime_error("no loopback listener");
        socklen_t lLength = sizeof lAddress;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&lAddress), &lLength);
        FPort = ntohs(lAddress.sin_port);
    }
    ~TFirstConnection() { ::close(FSocket); }
    int Port() const { return FPort; }
    // Waits for a connection and closes it at once (the request fails and the
    // run ends); false after pTimeoutMs without one.
    bool Wait(int pTimeoutMs)
    {
        // poll gives 1 when a connection is waiting, 0 after the time limit and -1 on an error.
        // The last two both make the function return false.
        pollfd lPoll{FSocket, POLLIN, 0};
        if (::poll(&lPoll, 1, pTimeoutMs) != 1)
            return false;
        const int lClient = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (lClient >= 0)
            ::close(lClient);
        return lClient >= 0;
    }

private:
    int FSocket = -1;
    int FPort = 0;
};

// Masking the secrets in a trace text: 2 MB of ticket pages (JSON, with its
// escapes) against the eight texts a run registers, compared with the same
// text and no secret; and a tenth of it, to see the cost stay linear.
void BenchSecretMasking(const std::vector<std::string>& pPages)
{
    std::printf("\n15. Masking of secrets in the trace\n");
    std::string lText;
    // Goes round the pages as often as needed to reach two million bytes, so the length does not
    // depend on how many pages there are; the last page is then cut off at the exact size.
    for (size_t i = 0; lText.size() < 2'000'000; ++i)
        lText += pPages[i % pPages.size()];
    lText.resize(2'000'000);
    // A form body and an SMTP reply among the pages, as a trace would have them.
    lText.replace(500'000, 60, "password=Apw%2BHn4V+d8%26&client_secret=Cs%22ec+7f3Qz9L&x=1 ");
    // The list of secrets has to be empty for the run that follows, which is the time without
    // secrets. They are registered only after it.
    ClearTraceSecrets();
    const double lNone = Best(5, [&] { RedactSecrets(lText); });
    // The first four are two values, each in its form-encoded and in its plain spelling. A trace
    // can hold either, and both spellings have to be looked for.
    for (const char* lSecret :
         {"Apw%2BHn4V+d8%26", "Apw+Hn4V d8&", "Cs%22ec+7f3Qz9L", "Cs\"ec 7f3Qz9L",
          "tok-9f8e7d6c5b4a3f2e1d0c9b8a7f6e5d4c", "Spw-Bj5Xc0Pn7Gf3Lo", "U3B3LUJqNVhjMFBuN0dmM0xv",
          "AHJlcG9ydGVyAFNwdy1CajVYYzBQbjdHZjNMbw=="})
        AddTraceSecret(lSecret);
    std::string lMasked;
    const double lAll = Best(5, [&] { lMasked = RedactSecrets(lText); });
    // A tenth of the same text, 200,000 bytes, with the same eight secrets registered. If the cost
    // grows with the length alone, the two times are about 10 apart; the row allows 15.
    const std::string lTenth = lText.substr(0, lText.size() / 10);
    const double lSmall = Best(5, [&] { RedactSecrets(lTenth); });
    // The worst case: escapes everywhere, here a line break every 40 characters.
    std::string lLines;
    // Cuts the text into 50,000 pieces of 40 characters with a line feed after each, which makes
    // 2,050,000 bytes.
    for (size_t i = 0; i < lText.size(); i += 40)
        lLines.append(lText, i, 40).append("\n");
    const double lBroken = Best(5, [&] { RedactSecrets(lLines); });
    // The secrets are global to the process. Left registered, they would be searched for in the
    // trace of each later measurement and slow it down.
    ClearTraceSecrets();
    // The masked text is searched for the beginning of the first secret. Finding it adds a remark
    // to this line; the rows below judge the times alone.
    Info("secret masking: 2 MB with no secret " + Ms(lNone) + ", with 8 secrets " + Ms(lAll) +
         ", 200 kB with 8 secrets " + Ms(lSmall) +
         (lMasked.find("Apw") == std::string::npos ? "" : " (a secret was left!)"));
    Row("secret masking: 2 MB with 8 secrets", Ms(lAll), "<= 50 ms", lAll <= 0.050);
    Row("secret masking: 2 MB / 200 kB (linear)", Fixed(lAll / lSmall, 1), "<= 15",
        lAll / lSmall <= 15);
    Row("secret masking: 2 MB, a line break every 40 characters", Ms(lBroken), "<= 100 ms",
        lBroken <= 0.100);
}

// Measures from the start of the process to the moment its first request reaches a listener in
// this process, best of five. Loading the libraries is measured separately, so that the part that
// belongs to the program's own start can be seen.
void BenchStartup(const std::string& pWorkDir)
{
    std::printf("\n12. Start-up of the program, unattended, offscreen\n");
    TFirstConnection lService;
    const std::string lConfig = pWorkDir + "/startup-config";
    // Set for this process as well, because the TdmMain below finds its configuration folder
    // through it. The spawned program gets the same path and so reads what is saved here.
    setenv("XDG_CONFIG_HOME", lConfig.c_str(), 1);
    {
        // The configuration a scheduled run starts from: an instance here.
        TdmMain lState("pelVarnelITSM_Tickets", Now());
        lState.FormCreate();
        lState.FICI.SaaS = false;
        // The instance is the listener above with the port the system gave it, so the program's
        // first request goes straight into lService.Wait().
        lState.FICI.Instance = "127.0.0.1:" + std::to_string(lService.Port());
        lState.FICI.API = {"client", "secret", "user", "password", 0, 0, ""};
        lState.SaveConfigITSM();
        tyRestOrganization lOrga;
        lOrga.id = 1;
        lOrga.name = "Acme";
        // One organization is selected so that the unattended run has something to ask for. It
        // need not exist, as the run does not get past its token request.
        lState.FSelectedOrganizations = {lOrga};
        lState.SaveConfigOrgaAndTeams();
        SendDebugShutdown(); // the program writes this folder's trace log itself
    }
    double lBest = 1e300;
    for (int lRun = 0; lRun < 5; ++lRun) {
        const auto lStart = TClockType::now();
        const pid_t lPid = SpawnProgram("auto",
                                        {"XDG_CONFIG_HOME=" + lConfig, "HOME=" + pWorkDir,
                                         "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin"},
                                        false);
        // Returns as soon as the connection is there. The clock is read right after it, before the
        // program is killed, so that ending the process adds nothing to the time.
        const bool lAsked = lService.Wait(30000);
        const double lSeconds = std::chrono::duration<double>(TClockType::now() - lStart).count();
        // What comes after the token request is not measured here.
        ::kill(lPid, SIGKILL);
        int lStatus = 0;
        ::waitpid(lPid, &lStatus, 0);
        // Checked only after the child has been killed and waited for, so that the exception
        // leaves no running program behind.
        if (!lAsked)
            throw std::runtime_error("the program sent no token request");
        lBest = std::min(lBest, lSeconds);
    }
    // Removed again so that later measurements in this process do not work on the start-up
    // configuration.
    unsetenv("XDG_CONFIG_HOME");
    // What no change of the program's own start can shorten: loading its
    // libraries (an exec that only prints its version) and the window's timer.
    double lLoading = 1e300;
    for (int lRun = 0; lRun < 5; ++lRun) {
        const auto lStart = TClockType::now();
        // Started with an empty environment, and this time waited for to its own end: from exec to
        // exit is the span wanted here.
        const pid_t lPid = SpawnProgram("--version", {}, false);
        int lStatus = 0;
        ::waitpid(lPid, &lStatus, 0);
        lLoading =
            std::min(lLoading, std::chrono::duration<double>(TClockType::now() - lStart).count());
    }
    Info("of which the window's timer 100.0 ms; exec to exit of --version (loading the "
         "libraries) " +
         Ms(lLoading));
    // The limit contains the 100 ms of the window's timer, so about 50 ms remain for loading the
    // libraries, setting up and sending the request.
    Row("start-up: from exec to the token request", Ms(lBest), "<= 150 ms", lBest <= 0.150);
}

// ---------------------------------------------------------------- 13. whole unattended run

std::int64_t MonotonicNs()
{
    // All moments that are compared across processes use this clock. On Linux it is one clock for
    // the whole machine, so times taken by the simulator can be subtracted from times taken here.
    timespec lNow{};
    ::clock_gettime(CLOCK_MONOTONIC, &lNow); // the simulator's time.monotonic_ns()
    // The seconds are widened to 64 bits before the multiplication; a narrower product would
    // overflow after a little over two seconds.
    return static_cast<std::int64_t>(lNow.tv_sec) * 1000000000 + lNow.tv_nsec;
}

// The CPU time of one thread of another process, read from /proc every half
// millisecond while it lives: the time spent on the CPU (nanoseconds, the
// first field of schedstat) against the monotonic clock.
class TThreadCpuSampler {
public:
    // Starts sampling at once, so it should be built right after the program is spawned: moments
    // before the first sample cannot be answered later.
    explicit TThreadCpuSampler(pid_t pPid)
    {
        // The first thread of a process has the process id as its thread id, so this path names
        // the main thread, on which Qt runs its windows. The CPU time of the other threads is not
        // in it.
        const std::string lFile =
            "/proc/" + std::to_string(pPid) + "/task/" + std::to_string(pPid) + "/schedstat";
        FFile = ::open(lFile.c_str(), O_RDONLY | O_CLOEXEC);
        if (FFile < 0)
            throw std::runtime_error("no " + lFile);
        // The last step of the constructor, since the thread uses the open file from its first
        // moment.
        FThread = std::thread([this] { Sample(); });
    }
    ~TThreadCpuSampler()
    {
        // The thread has to be finished before the descriptor is closed. The other way round it
        // could read from a closed number, or from another file that was given the same number.
        Stop();
        ::close(FFile);
    }
    // Copying is ruled out because the thread holds the address of this object and the object owns
    // a descriptor that may be closed once.
    TThreadCpuSampler(const TThreadCpuSampler&) = delete;
    TThreadCpuSampler& operator=(const TThreadCpuSampler&) = delete;
    // Can be called more than once: the first call joins the thread, later ones find nothing to
    // join. The samples are shared without a lock, so call this before asking for any CPU time.
    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    // The thread's CPU time at pNs, between the two samples around it.
    double CpuSecondsAt(std::int64_t pNs) const
    {
        // A binary search, which works because the samples were added in the order of the
        // monotonic clock. It finds the first sample that is not earlier than pNs.
        const auto lAfter =
            std::lower_bound(FSamples.begin(), FSamples.end(), pNs,
                             [](const std::pair<std::int64_t, std::int64_t>& pSample,
                                std::int64_t pTime) { return pSample.first < pTime; });
        // At the first position there is no sample before the moment, at the end none after it.
        // Both raise an error, because a guessed value would silently falsify the figure.
        if (lAfter == FSamples.begin() || lAfter == FSamples.end())
            throw std::runtime_error("a moment of the run is outside the CPU samples");
        const auto lBefore = lAfter - 1;
        // The share of the gap that had passed at pNs. With samples of 400 ns at time 1000 and 600
        // ns at time 1500, time 1250 gives a share of 0.5 and so 500 ns of CPU time.
        const double lPart = static_cast<double>(pNs - lBefore->first) /
                             static_cast<double>(lAfter->first - lBefore->first);
        return (static_cast<double>(lBefore->second) +
                lPart * static_cast<double>(lAfter->second - lBefore->second)) /
               1e9;
    }

    // The thread's CPU time at its last sample (the process ends soon after).
    double LastCpuSeconds() const
    {
        // Also needs Stop() first, as it reads the list that the thread appends to.
        if (FSamples.empty())
            throw std::runtime_error("no CPU sample of the run");
        return static_cast<double>(FSamples.back().second) / 1e9;
    }

private:
    void Sample()
    {
        char lText[128];
        while (!FStop) {
            const ssize_t lRead = ::pread(FFile, lText, sizeof lText - 1, 0);
            // Reads from offset 0 each time; the proc file system then produces fresh content, so
            // the file need not be opened again. One byte of the buffer stays free for the zero
            // written below.
            if (lRead <= 0)
                return; // the thread is gone: the process ended
            lText[lRead] = 0;
            // strtoll stops at the first blank, so of the line's several numbers only the first is
            // taken. The moment is noted directly after the reading it belongs to.
            FSamples.emplace_back(MonotonicNs(), std::strtoll(lText, nullptr, 10));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    int FFile = -1;
    std::atomic<bool> FStop{false};
    // Pairs of a monotonic time and the CPU time read then, both in nanoseconds. The sampling
    // thread alone appends to it, and readers come after Stop().
    std::vector<std::pair<std::int64_t, std::int64_t>> FSamples;
    std::thread FThread;
};

// All that is learnt from one run of the program, put together by RunUnattendedProgram() from the
// simulator's record, the CPU samples, the run log and the mail. Before, Network, Tail and After
// follow one another on the clock; with the operators request itself they make up WallSeconds.
struct tyUnattendedRun {
    double WallSeconds = 0;    // from the start of the process to its end
    double NetworkSeconds = 0; // first ticket request read to last ticket answer written
    double TailCpuSeconds = 0; // GUI thread, last ticket answer to the operators request
    double TailSeconds = 0;    // the same stretch on the clock
    double BeforeSeconds = 0;  // from the start of the process to its first ticket request
    double AfterSeconds = 0;   // from the operators answer to the end of the process
    // Within AfterSeconds, as the SMTP sink saw it: up to its DATA command, then from there
    // to the mail's end. Both 0 when the sink recorded no times.
    double ToSmtpDataSeconds = 0;
    double SmtpDataSeconds = 0;
    double TicketsCpuSeconds = 0;   // GUI thread, first ticket request to the operators request
    double GuiCpuSeconds = 0;       // GUI thread, first ticket request to the end of the process
    double ExitAfterLogSeconds = 0; // from the run log's last write to the end of the process
    double PeakRssBytes = 0;
    // Stays -1 when the program was ended by a signal, so a crash is not taken for an exit with
    // status 0.
    int Exit = -1;
    std::vector<std::string> Log;    // the run log's lines without their time stamps
    std::vector<std::string> Report; // the sent report's ticket lines
    std::vector<std::pair<std::string, std::string>> TicketRequests; // path?query, body
};

// Where an unattended run's report arrives: the test sink, which notes when
// the DATA command started and ended, or a production mail server (Postfix),
// which reads in large chunks and answers at once.
class TReportInbox {
public:
    // Keeps the address of the sink, which therefore has to live longer than this object. User
    // name and password stay empty, so the configured mail settings have none.
    TReportInbox(const TSmtpSink& pSink) // implicit: most measurements use the sink
        : FSink(&pSink)
        , FPort(pSink.Port())
    {}
    // The other kind of inbox: FPostfix is set and FSink stays null, and Receive() decides by that
    // which way to look. Exactly one of the two pointers is set in either constructor.
    TReportInbox(const TPostfixServer& pPostfix, std::string pUser, std::string pPassword)
        : FPostfix(&pPostfix)
        , FPort(pPostfix.SubmissionPort())
        , FUser(std::move(pUser))
        , FPassword(std::move(pPassword))
    {}
    int Port() const { return FPort; }
    const std::string& User() const { return FUser; }
    const std::string& Password() const { return FPassword; }
    // The mail for pReceiver that the run just sent; waits for the server's
    // delivery, at most 30 s. Nothing when none came.
    std::optional<tyReceivedMail> Receive(const std::string& pReceiver) const
    {
        // The sink is asked once, without waiting. Its mails are gone through from the newest
        // back, so the latest one for this receiver is taken.
        if (FSink) {
            const std::vector<tyReceivedMail> lMails = FSink->Mails();
            for (auto lIt = lMails.rbegin(); lIt != lMails.rend(); ++lIt)
                if (std::find(lIt->RcptTos.begin(), lIt->RcptTos.end(), pReceiver) !=
                    lIt->RcptTos.end())
                    return *lIt;
            return std::nullopt;
        }
        // A mail server delivers some time after it has accepted the mail, so the run may have
        // ended before the mail is in the box. The loop looks at least once and then again every
        // 50 ms until the time is up.
        const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            for (tyDeliveredMail& lMail : FPostfix->WaitForMails(0, 0))
                if (lMail.DeliveredTo == pReceiver) {
                    // The Maildir holds the message with bare line feeds.
                    tyReceivedMail lReceived;
                    // Room for one extra character per 32, which suffices without growing again as
                    // long as the lines are 32 characters long on average.
                    lReceived.Eml.reserve(lMail.Eml.size() + lMail.Eml.size() / 32);
                    // Puts the carriage returns back in front of the line feeds.
                    // ReportTicketLines() looks for "\r\n\r\n" and "\r\n--" and would find no HTML
                    // part in the text as it is stored.
                    for (const char lChar : lMail.Eml) {
                        if (lChar == '\n')
                            lReceived.Eml += '\r';
                        lReceived.Eml += lChar;
                    }
                    return lReceived;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < lDeadline);
        return std::nullopt;
    }

private:
    // Neither server is owned here; the caller keeps it alive for as long as the inbox is used.
    const TSmtpSink* FSink = nullptr;
    const TPostfixServer* FPostfix = nullptr;
    int FPort = 0;
    std::string FUser, FPassword;
};

// The lines of the mail's HTML part that show tickets (the rows of its tables).
std::vector<std::string> ReportTicketLines(const std::string& pEml)
{
    // Finds the HTML part by its content type, then the blank line that ends its headers. When the
    // type is missing, the "not found" value is passed on, so that a single check covers both
    // cases.
    const size_t lPart = pEml.find("Content-Type: text/html");
    const size_t lStart = lPart == std::string::npos ? lPart : pEml.find("\r\n\r\n", lPart);
    if (lStart == std::string::npos)
        throw std::runtime_error("the mail has no HTML part");
    // The part ends at the line that begins with two hyphens, the next boundary. Base64 has no
    // hyphen in its alphabet, so the content cannot be mistaken for one. Without a boundary the
    // rest of the mail is taken.
    const size_t lEnd = pEml.find("\r\n--", lStart);
    const std::string lBase64 =
        pEml.substr(lStart + 4, lEnd == std::string::npos ? std::string::npos : lEnd - lStart - 4);
    // The decoder skips characters that are not base64, so the line breaks within the encoded text
    // do no harm.
    const QByteArray lHtml = QByteArray::fromBase64(QByteArray::fromStdString(lBase64));
    std::vector<std::string> lLines;
    bool lInTable = false;
    // Keeps what stands between a line "<tbody>" and a line "</tbody>", so titles, styles and
    // table heads are left out. The markers are recognised only when they fill a line by
    // themselves, apart from blanks around them.
    for (const QByteArray& lLine : lHtml.split('\n')) {
        const std::string lText = lLine.trimmed().toStdString();
        if (lText == "<tbody>")
            lInTable = true;
        else if (lText == "</tbody>")
            lInTable = false;
        else if (lInTable)
            lLines.push_back(lText);
    }
    return lLines;
}

// One measured run: adapt the configuration, clear the traces of the run before, start the program
// and wait for it, then work out the stretches from the times the simulator noted. The order is
// strict, since logs and request record are told apart only by having been emptied before. Throws
// when a run sent no tickets request or no report.
tyUnattendedRun RunUnattendedProgram(TVarnelSim& pSim, const TReportInbox& pInbox,
                                     const std::string& pWorkDir, const std::string& pIni,
                                     int pBound)
{
    // Read back from the file and not built anew, because the previous run saved its token there.
    // Only the bound is changed, so a run asks for a new token only when its caller has cleared
    // the old one.
    tyVarnelITSM lICI;
    ReadConfigITSM(pIni, lICI); // with the token the previous run kept
    lICI.MaxParallelRequests = pBound;
    SaveConfigITSM(pIni, lICI);
    // A receiver of its own for each run, so that its report is told apart.
    static int sRun = 0;
    tySMTPserver lSmtp;
    ReadConfigSMTP(pIni, lSmtp);
    lSmtp.DefaultTo = "supervisor+" + std::to_string(++sRun) + "@bench.example";
    SaveConfigSMTP(pIni, lSmtp);
    const std::filesystem::path lData = std::filesystem::path(pIni).parent_path();
    // With the old run logs removed, the file found after the run is the one this run wrote, and
    // its time of last change belongs to this run.
    for (const auto& lEntry : std::filesystem::directory_iterator(lData))
        if (lEntry.path().filename().string().starts_with("pelVarnelITSM_Tickets_"))
            std::filesystem::remove(lEntry.path()); // the run logs
    // Makes the simulator's record start with this run; the first and the last ticket request are
    // searched in it below.
    pSim.ClearRequests();

    tyUnattendedRun lRun;
    const std::int64_t lStart = MonotonicNs();
    const pid_t lPid = SpawnProgram("auto",
                                    {"XDG_CONFIG_HOME=" + pWorkDir + "/run-config",
                                     "XDG_RUNTIME_DIR=" + pWorkDir + "/run-runtime",
                                     "HOME=" + pWorkDir, "QT_QPA_PLATFORM=offscreen",
                                     "SSL_CERT_FILE=" + pSim.CaFile(), "PATH=/usr/bin:/bin"},
                                    true);
    // Opens the file of the child under /proc. The entry is there even if the program should end
    // at once, because a child stays listed until it has been waited for.
    TThreadCpuSampler lSampler(lPid);
    int lStatus = 0;
    rusage lUsage{};
    ::wait4(lPid, &lStatus, 0, &lUsage);
    const std::int64_t lEnd = MonotonicNs();
    timespec lEndReal{};
    ::clock_gettime(CLOCK_REALTIME, &lEndReal); // the run log's time stamp is on this clock
    // Linux reports the peak in units of 1024 bytes. The figure comes from wait4 and so belongs to
    // this child alone; getrusage for all children would keep the largest of any run.
    lRun.PeakRssBytes = static_cast<double>(lUsage.ru_maxrss) * 1024;
    lRun.WallSeconds = static_cast<double>(lEnd - lStart) / 1e9;
    // Joins the sampling thread before its list is read by the CPU figures further down.
    lSampler.Stop();
    lRun.Exit = WIFEXITED(lStatus) ? WEXITSTATUS(lStatus) : -1;

    // 0 means "not seen yet" for all four, which works because the monotonic clock is far from 0
    // when a run starts.
    std::int64_t lFirstTicket = 0, lLastAnswer = 0, lOperators = 0, lOperatorsAnswered = 0;
    const QJsonArray lRequests =
        QJsonDocument::fromJson(QByteArray::fromStdString(pSim.Requests())).array();
    for (const QJsonValue& lValue : lRequests) {
        const QJsonObject lRequest = lValue.toObject();
        const QString lPath = lRequest[QStringLiteral("path")].toString();
        // JSON numbers arrive as doubles. These hold nanoseconds exactly up to 2^53, which is
        // about 104 days on this clock; beyond that they are rounded by a nanosecond or so, far
        // below what is measured.
        const auto lReceived =
            static_cast<std::int64_t>(lRequest[QStringLiteral("receivedNs")].toDouble());
        const auto lAnswered =
            static_cast<std::int64_t>(lRequest[QStringLiteral("answeredNs")].toDouble());
        if (lPath == QStringLiteral("/api/ticket/list/open")) {
            // With parallel requests the record need not be in the order of receipt, nor does the
            // first request have to be answered first. So the earliest receipt and the latest
            // answer are each searched for over all ticket requests.
            if (lFirstTicket == 0 || lReceived < lFirstTicket)
                lFirstTicket = lReceived;
            lLastAnswer = std::max(lLastAnswer, lAnswered);
            const QString lQuery = lRequest[QStringLiteral("query")].toString();
            // Kept in the form in which they can be asked again, by ReadTheirAnswers().
            lRun.TicketRequests.emplace_back(
                (lPath + (lQuery.isEmpty() ? QString() : "?" + lQuery)).toStdString(),
                lRequest[QStringLiteral("body")].toString().toStdString());
        } else if (lPath == QStringLiteral("/api/operators/list") && lOperators == 0) {
            lOperators = lReceived;
            lOperatorsAnswered = lAnswered;
        }
    }
    // The stretches below rest on this order: tickets first, then the operators. A missing
    // operators request leaves 0, which is before the last answer, so the same condition catches
    // it.
    if (lFirstTicket == 0 || lOperators < lLastAnswer)
        throw std::runtime_error("the run sent no ticket request, or no operators request after "
                                 "them (exit status " +
                                 std::to_string(lRun.Exit) + ")");
    lRun.NetworkSeconds = static_cast<double>(lLastAnswer - lFirstTicket) / 1e9;
    lRun.TailSeconds = static_cast<double>(lOperators - lLastAnswer) / 1e9;
    lRun.BeforeSeconds = static_cast<double>(lFirstTicket - lStart) / 1e9;
    lRun.AfterSeconds = static_cast<double>(lEnd - lOperatorsAnswered) / 1e9;
    // The difference of two interpolated values, each taken between two samples about half a
    // millisecond apart, so stretches of a few milliseconds can still be told apart.
    lRun.TailCpuSeconds = lSampler.CpuSecondsAt(lOperators) - lSampler.CpuSecondsAt(lLastAnswer);
    lRun.TicketsCpuSeconds =
        lSampler.CpuSecondsAt(lOperators) - lSampler.CpuSecondsAt(lFirstTicket);
    lRun.GuiCpuSeconds = lSampler.LastCpuSeconds() - lSampler.CpuSecondsAt(lFirstTicket);

    for (const auto& lEntry : std::filesystem::directory_iterator(lData))
        if (lEntry.path().filename().string().starts_with("pelVarnelITSM_Tickets_")) {
            struct stat lStat {};
            // File times are on the real-time clock, which is why lEndReal was taken besides the
            // monotonic end. Seconds and nanoseconds are subtracted separately and may differ in
            // sign: from 100.95 to 101.02 gives 1 - 0.93 = 0.07 s.
            if (::stat(lEntry.path().c_str(), &lStat) == 0)
                lRun.ExitAfterLogSeconds =
                    static_cast<double>(lEndReal.tv_sec - lStat.st_mtim.tv_sec) +
                    static_cast<double>(lEndReal.tv_nsec - lStat.st_mtim.tv_nsec) / 1e9;
            std::ifstream lIn(lEntry.path(), std::ios::binary);
            std::string lLine;
            while (std::getline(lIn, lLine)) {
                if (!lLine.empty() && lLine.back() == '\r')
                    lLine.pop_back();
                // Cuts off what stands before the first " - ", the time stamp: "10:00:00 - Start"
                // is kept as " - Start". The stamps differ from run to run, and with them no two
                // logs would be equal.
                const size_t lText = lLine.find(" - ");
                lRun.Log.push_back(lText == std::string::npos ? lLine : lLine.substr(lText));
            }
        }
    const std::optional<tyReceivedMail> lReceived = pInbox.Receive(lSmtp.DefaultTo);
    // A run without a report cannot be judged. The ERROR lines of its log go into the exception,
    // because the temporary folder with the log does not outlast this program.
    if (!lReceived) {
        std::string lErrors;
        for (const std::string& lLine : lRun.Log)
            if (lLine.find("ERROR") != std::string::npos)
                lErrors += "\n" + lLine;
        throw std::runtime_error("the run sent no report (exit status " +
                                 std::to_string(lRun.Exit) + ")" + lErrors);
    }
    const tyReceivedMail& lMail = *lReceived;
    lRun.Report = ReportTicketLines(lMail.Eml);
    // Times that the receiving server did not note are 0 and leave both stretches at 0.
    // Subtracting them would give huge negative figures.
    if (lMail.DataStartNs != 0 && lMail.DataEndNs != 0) {
        lRun.ToSmtpDataSeconds = static_cast<double>(lMail.DataStartNs - lOperatorsAnswered) / 1e9;
        lRun.SmtpDataSeconds = static_cast<double>(lMail.DataEndNs - lMail.DataStartNs) / 1e9;
    }
    return lRun;
}

// The project reader over the pages that answer pRequests (asked again of
// pSim without delay), as the program's workers read them; best of 5.
double ReadTheirAnswers(TVarnelSim& pSim,
                        const std::vector<std::pair<std::string, std::string>>& pRequests,
                        size_t& pBytes)
{
    // Fetches the same answers again, one after the other and outside the time, then times only
    // their reading. This gives the unit in which measurement 13 expresses the work of the GUI
    // thread.
    tyVarnelITSM lICI = InstanceOf(pSim);
    TdmRest lRest;
    if (!lRest.GetToken(lICI))
        throw std::runtime_error("no token from the simulator");
    TRESTClient lClient;
    std::vector<std::string> lPages;
    for (const auto& [lTarget, lBody] : pRequests) {
        tyRestExchange lExchange;
        lExchange.Method = TRESTRequestMethod::rmGET;
        lExchange.URL = pSim.BaseUrl() + lTarget;
        lExchange.Headers = {{"Authorization", "Bearer " + lRest.FToken},
                             {"Content-Type", "application/json"}};
        lExchange.Body = lBody;
        // An empty recorded body is sent as no body at all, so that the repeated request matches
        // the first one.
        lExchange.HasBody = !lBody.empty();
        TRESTResponse lResponse;
        lClient.Execute(lExchange, lResponse);
        if (lResponse.StatusCode() != 200)
            throw std::runtime_error(lTarget + ": HTTP " + std::to_string(lResponse.StatusCode()));
        std::string& lContent = lPages.emplace_back();
        lContent.reserve(lResponse.Content().size() + simdjson::SIMDJSON_PADDING);
        lContent = lResponse.Content();
    }
    // Handed back for the caller's remark on the amount of JSON.
    pBytes = Bytes(lPages, lPages.size());
    simdjson::dom::parser lParser;
    tyRestTickets lTickets;
    // All answers are read into one list by one parser, with the list freed before each of the
    // five runs.
    return Best(
        5, [&] { tyRestTickets().swap(lTickets); },
        [&] {
            for (const auto& lPage : lPages) {
                tyTicketPage lRead;
                ReadTicketPageAnswer(lParser, lPage, lRead, lTickets);
            }
        });
}

// Where a scheduled run's configuration is, and the trace log it writes.
struct tyRunConfiguration {
    std::string Ini;
    std::string TraceLog;
};

// A scheduled run's configuration in pWorkDir/run-config: the instance, the
// report's mail server, every organization with ticketing and every team.
tyRunConfiguration ConfigureUnattendedRun(const TVarnelSim& pSim, const TReportInbox& pInbox,
                                          const std::string& pWorkDir)
{
    const std::string lConfig = pWorkDir + "/run-config";
    // Creates the folders above it as well, so callers may pass a pWorkDir that does not exist
    // yet.
    std::filesystem::create_directories(pWorkDir + "/run-runtime");
    // A folder for XDG_RUNTIME_DIR has to be open to its owner alone; Qt complains about one with
    // wider rights.
    std::filesystem::permissions(pWorkDir + "/run-runtime", std::filesystem::perms::owner_all);
    // Directs the TdmMain below to the folder that the spawned program will use. It is taken back
    // at the end, so that nothing else in this process writes there.
    setenv("XDG_CONFIG_HOME", lConfig.c_str(), 1);
    tyRunConfiguration lConfiguration;
    {
        TdmMain lState("pelVarnelITSM_Tickets", Now());
        lState.FormCreate();
        lState.FICI = InstanceOf(pSim);
        lState.SaveConfigITSM();
        // The organizations and teams are fetched here once, through a connection of their own,
        // and saved. The measured runs then find their selection in the configuration, as a
        // scheduled run does.
        TdmRest lRest;
        tyVarnelITSM lICI = InstanceOf(pSim);
        lRest.GetToken(lICI);
        for (const auto& lOrganization : lRest.GET_OrganizationsList(lICI))
            if (lOrganization.ticketingModuleEnabled)
                lState.FSelectedOrganizations.push_back(lOrganization);
        lState.FSelectedTeams = lRest.GET_Teams(lICI, false);
        lState.SaveConfigOrgaAndTeams();
        lState.FSmtp.Server = "localhost";
        lState.FSmtp.Port = pInbox.Port();
        lState.FSmtp.UserName = pInbox.User();
        lState.FSmtp.Password = pInbox.Password();
        lState.FSmtp.DefaultTo = "supervisor@bench.example";
        lState.FSmtp.From = "follow-up@bench.example";
        lState.SaveConfigSMTP();
        // Copied into the result before lState ends with this block; the callers change the file
        // by this path between runs.
        lConfiguration.Ini = lState.Folder().FFichINI;
        lConfiguration.TraceLog = lState.Folder().TraceLogPath();
        SendDebugShutdown(); // the program writes this folder's trace log itself
    }
    unsetenv("XDG_CONFIG_HOME");
    return lConfiguration;
}

// Settings shared by the measurements that send a report to the sink: certificate and key come
// from the simulator's test CA, so the program can check the mail server as it checks the service.
tySinkOptions StartTlsSink()
{
    tySinkOptions lSinkOptions;
    lSinkOptions.Tls = TSinkTls::StartTls; // the program sends nothing in clear
    lSinkOptions.CertFile = TVarnelSim::TestCA().ServerCert();
    lSinkOptions.KeyFile = TVarnelSim::TestCA().ServerKey();
    return lSinkOptions;
}

void BenchUnattendedRun(const std::string& pWorkDir)
{
    std::printf("\n13. Whole unattended run, offscreen: 10 organizations x 1,200 open tickets "
                "and both searches, 50 ms added to every ticket answer, report over SMTP\n");
    // The general delay is 0 here. Only the ticket list is slowed down, by the rule set below, so
    // that token, teams and operators requests do not add waiting time to the other stretches.
    TVarnelSim lSim({{}, "organizations=10,tickets=1200,seed=7", 0, {}});
    setenv("SSL_CERT_FILE", lSim.CaFile().c_str(), 1);
    const TSmtpSink lSink(StartTlsSink());
    const std::string lIni = ConfigureUnattendedRun(lSim, lSink, pWorkDir).Ini;
    // Only the ticket answers come late, as from a distant service.
    lSim.SetFaults(R"([{"path": "/api/ticket/list/open", "action": "delay", "ms": 50}])");
    RunUnattendedProgram(lSim, lSink, pWorkDir, lIni, 6); // token kept, pages made once

    // Bound 1 has to stay first: the first run of the first round becomes the reference for all
    // the others, and it is called bound 1 in the messages.
    const int cBounds[] = {1, 6, 32};
    // Used as a place for one run at most, empty until the reference is there.
    std::vector<tyUnattendedRun> lFirst;
    bool lIdentical = true;
    double lBeyond = 1e300, lTailCpu = 1e300, lTail = 0;
    tyUnattendedRun lBest6;
    std::map<int, double> lWallOf;
    for (int lRound = 0; lRound < 3; ++lRound)
        for (const int lBound : cBounds) {
            tyUnattendedRun lRun = RunUnattendedProgram(lSim, lSink, pWorkDir, lIni, lBound);
            if (lRun.Exit != 0)
                Info("bound " + std::to_string(lBound) + ": exit status " +
                     std::to_string(lRun.Exit));
            // The right side is evaluated before the assignment's left side, so count() still sees
            // whether the bound is new. Without the check, operator[] would supply 0 for a new
            // bound and the minimum would stay 0.
            lWallOf[lBound] = lWallOf.count(lBound) ? std::min(lWallOf[lBound], lRun.WallSeconds)
                                                    : lRun.WallSeconds;
            // Takes all the stretches from the same run, the one with the least time outside the
            // network, so that the parts printed later add up. Minimums taken one by one would
            // come from different runs.
            if (lBound == 6 && lRun.WallSeconds - lRun.NetworkSeconds < lBeyond) {
                lBeyond = lRun.WallSeconds - lRun.NetworkSeconds;
                lBest6.WallSeconds = lRun.WallSeconds;
                lBest6.NetworkSeconds = lRun.NetworkSeconds;
                lBest6.BeforeSeconds = lRun.BeforeSeconds;
                lBest6.TailSeconds = lRun.TailSeconds;
                lBest6.AfterSeconds = lRun.AfterSeconds;
                lBest6.ToSmtpDataSeconds = lRun.ToSmtpDataSeconds;
                lBest6.SmtpDataSeconds = lRun.SmtpDataSeconds;
            }
            // Chosen separately from the run above, since the least CPU time may come in another
            // round. lTail is the clock time of that same stretch.
            if (lBound == 6 && lRun.TailCpuSeconds < lTailCpu) {
                lTailCpu = lRun.TailCpuSeconds;
                lTail = lRun.TailSeconds;
            }
            // The reference is moved away only here, after its figures have been used above. The
            // continue is needed because lRun is empty afterwards.
            if (lFirst.empty()) {
                lFirst.push_back(std::move(lRun));
                continue;
            }
            const tyUnattendedRun& lSequential = lFirst.front();
            // ShowFirstDifference() works on the type of measurement 2, so the run log and the
            // report lines are put into its fields. Trace stays empty on both sides and prints
            // nothing.
            tyRunOutput lOne, lOther;
            lOne.Log = lSequential.Log;
            lOne.Tickets = lSequential.Report;
            lOther.Log = lRun.Log;
            lOther.Tickets = lRun.Report;
            const bool lSame = lOne.Log == lOther.Log && lOne.Tickets == lOther.Tickets;
            if (!lSame) {
                Info("bound " + std::to_string(lBound) + " differs from bound 1 (" +
                     std::to_string(lRound + 1) + ". round):");
                ShowFirstDifference(lOne, lOther);
            }
            lIdentical = lIdentical && lSame;
        }
    size_t lBytes = 0;
    // Ends the delay before the answers are fetched once more; the reading is timed, not the
    // fetching, so waiting would only lengthen the measurement.
    lSim.ClearFaults();
    const double lRead = ReadTheirAnswers(lSim, lFirst.front().TicketRequests, lBytes);
    const double lRatio = lTailCpu / lRead;
    Info(std::to_string(lFirst.front().TicketRequests.size()) + " ticket requests, " +
         Fixed(lBytes / 1e6, 1) + " MB of JSON, read in " + Ms(lRead) + "; " +
         std::to_string(lFirst.front().Report.size()) + " report table lines, " +
         std::to_string(lFirst.front().Log.size()) + " run log lines");
    Info("process time (best of 3): bound 1 " + Ms(lWallOf[1]) + ", bound 6 " + Ms(lWallOf[6]) +
         ", bound 32 " + Ms(lWallOf[32]));
    Info("bound 6, best: process " + Ms(lBest6.WallSeconds) + " = up to the first ticket request " +
         Ms(lBest6.BeforeSeconds) + " + ticket network phase " + Ms(lBest6.NetworkSeconds) +
         " + to the operators request " + Ms(lBest6.TailSeconds) +
         " + from the operators answer to the end " + Ms(lBest6.AfterSeconds) +
         " (+ the operators request)");
    // Divides the stretch after the operators answer into three: up to the mail's DATA, the
    // transfer, and the rest. The rest is what remains after subtracting the other two.
    if (lBest6.SmtpDataSeconds > 0)
        Info("bound 6, best: of the " + Ms(lBest6.AfterSeconds) +
             " from the operators answer to the end, the SMTP server received the mail for " +
             Ms(lBest6.SmtpDataSeconds) + " (" +
             Fixed(100 * lBest6.SmtpDataSeconds / lBest6.AfterSeconds, 0) +
             " %, from its DATA command to the mail's end); before its DATA command " +
             Ms(lBest6.ToSmtpDataSeconds) + ", after the mail's end " +
             Ms(lBest6.AfterSeconds - lBest6.ToSmtpDataSeconds - lBest6.SmtpDataSeconds));
    else
        Info("bound 6, best: the SMTP sink recorded no DATA times");
    Info("bound 6, least GUI-thread CPU from the last ticket answer to the operators request: " +
         Ms(lTailCpu) + " in " + Ms(lTail));
    // The handling of the tickets in the GUI thread is judged relative to reading them, so the
    // limit holds on slow and fast machines: 20 ms of CPU against 100 ms of reading gives 0.20x
    // and passes.
    Row("unattended: GUI CPU after the tickets vs reading their JSON", Fixed(lRatio) + "x",
        "<= 0.25x", lRatio <= 0.25);
    Row("unattended, bound 6: process time beyond the ticket network", Ms(lBeyond), "<= 300 ms",
        lBeyond <= 0.300);
    Row("unattended: identical run log and report tickets (bounds 1, 6, 32)",
        lIdentical ? "identical: yes" : "identical: no", "yes", lIdentical);
}

// ---------------------------------------------------------------- 16., 17. TLS set-up, Python peer

// The service of measurement 13 (10 organizations x 1,200 open tickets, 50 ms
// added to every ticket answer, the report over SMTP) with a scheduled run's
// configuration under pWorkDir; each run asks for a new token.
class TScheduledService {
public:
    // Everything is started and configured in the constructor, including one unmeasured run, so
    // that an object of this type is ready for measured ones. The simulator and the sink are
    // members and serve until it ends.
    explicit TScheduledService(const std::string& pWorkDir)
        : FWorkDir(pWorkDir)
        , FSim({{}, "organizations=10,tickets=1200,seed=7", 0, {}})
        , FSink(StartTlsSink())
    {
        setenv("SSL_CERT_FILE", FSim.CaFile().c_str(), 1);
        const tyRunConfiguration lConfiguration = ConfigureUnattendedRun(FSim, FSink, pWorkDir);
        FIni = lConfiguration.Ini;
        FTraceLog = lConfiguration.TraceLog;
        FSim.SetFaults(R"([{"path": "/api/ticket/list/open", "action": "delay", "ms": 50}])");
        Run(6); // the pages made once
    }

    // One run of the program at pBound, from a forgotten token.
    tyUnattendedRun Run(int pBound)
    {
        // Empties the token in the saved configuration before the run. RunUnattendedProgram()
        // reads that file again and keeps what it finds, so the program starts without a token and
        // has to ask for one.
        tyVarnelITSM lICI;
        ReadConfigITSM(FIni, lICI);
        lICI.API.Token.clear();
        lICI.API.TokenRequest = 0;
        SaveConfigITSM(FIni, lICI);
        return RunUnattendedProgram(FSim, FSink, FWorkDir, FIni, pBound);
    }

    TVarnelSim& Sim() { return FSim; }
    const std::string& TraceLog() const { return FTraceLog; }

private:
    std::string FWorkDir;
    TVarnelSim FSim;
    TSmtpSink FSink;
    std::string FIni;
    std::string FTraceLog;
};

// The simulator's record of one request.
struct tySimRequest {
    std::string Method, Path, Query, ContentType, Body;
    std::int64_t ReceivedNs = 0, AnsweredNs = 0;
};

std::vector<tySimRequest> SimRequests(const TVarnelSim& pSim)
{
    std::vector<tySimRequest> lResult;
    const QJsonArray lRequests =
        QJsonDocument::fromJson(QByteArray::fromStdString(pSim.Requests())).array();
    for (const QJsonValue& lValue : lRequests) {
        const QJsonObject lRequest = lValue.toObject();
        // This reference is good until the next emplace_back, which may move the whole list; it is
        // used only within its own round.
        tySimRequest& lOne = lResult.emplace_back();
        lOne.Method = lRequest[QStringLiteral("method")].toString().toStdString();
        lOne.Path = lRequest[QStringLiteral("path")].toString().toStdString();
        lOne.Query = lRequest[QStringLiteral("query")].toString().toStdString();
        lOne.ContentType = lRequest[QStringLiteral("headers")]
                               .toObject()[QStringLiteral("content-type")]
                               .toString()
                               .toStdString();
        lOne.Body = lRequest[QStringLiteral("body")].toString().toStdString();
        lOne.ReceivedNs =
            static_cast<std::int64_t>(lRequest[QStringLiteral("receivedNs")].toDouble());
        lOne.AnsweredNs =
            static_cast<std::int64_t>(lRequest[QStringLiteral("answeredNs")].toDouble());
    }
    // Callers rely on this order to find the first request of a kind and those between two
    // requests. Being stable, the sort leaves requests with equal times as the simulator listed
    // them.
    std::stable_sort(lResult.begin(), lResult.end(),
                     [](const tySimRequest& pOne, const tySimRequest& pOther) {
                         return pOne.ReceivedNs < pOther.ReceivedNs;
                     });
    return lResult;
}

// Notes the moment a text first appears in a growing file (the trace log,
// streamed as the program writes it), reading it every 0.1 ms.
class TFileWatch {
public:
    TFileWatch(std::string pPath, std::string pText)
        : FPath(std::move(pPath))
        , FText(std::move(pText))
    {
        // Notes how long the file is now, so that the same text from an earlier run is not taken
        // for the new one. If there is no file yet, the error code keeps file_size from throwing
        // and the search begins at 0.
        std::error_code lError;
        const auto lSize = std::filesystem::file_size(FPath, lError);
        FFrom = lError ? 0 : static_cast<std::size_t>(lSize);
        FThread = std::thread([this] { Watch(); });
    }
    ~TFileWatch() { Stop(); }
    TFileWatch(const TFileWatch&) = delete;
    TFileWatch& operator=(const TFileWatch&) = delete;
    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    std::int64_t SeenNs() const { return FSeenNs; } // 0: never seen

private:
    // Runs in the thread until the text is found, Stop() is called or 30 seconds are over. In the
    // last two cases FSeenNs stays 0.
    void Watch()
    {
        std::string lText;
        const auto lEnd = TClockType::now() + std::chrono::seconds(30);
        while (!FStop && TClockType::now() < lEnd) {
            // Taken before the file is read, so the time needed for reading a long log does not
            // make the moment look later than it was.
            const std::int64_t lNow = MonotonicNs();
            std::ifstream lIn(FPath, std::ios::binary);
            lText.assign(std::istreambuf_iterator<char>(lIn), {});
            // A trace log begun anew is read from its start.
            const std::size_t lFrom = lText.size() < FFrom ? 0 : FFrom;
            if (lText.find(FText, lFrom) != std::string::npos) {
                FSeenNs = lNow;
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    std::string FPath, FText;
    std::size_t FFrom = 0;
    std::atomic<bool> FStop{false};
    // Written by the watching thread and read by the caller, hence atomic. It changes at most
    // once, as the thread ends after setting it.
    std::atomic<std::int64_t> FSeenNs{0};
    std::thread FThread;
};

// Uses the run of measurement 13, but with a forgotten token, so that each run sets up its
// connections and asks for a token. The two spans end where the simulator receives a request, so
// they include the TLS handshake the program has to wait for.
void BenchTlsSetup(const std::string& pWorkDir)
{
    std::printf("\n16. TLS set-up of an unattended run (the scenario of 13, a new token each "
                "run): from the window's start timer to the token request, and from the "
                "token answer to the first ticket request\n");
    TScheduledService lService(pWorkDir + "/tls");
    double lToToken = 1e300, lToTickets = 1e300;
    std::string lBetween;
    for (int lRun = 0; lRun < 7; ++lRun) {
        // The trace line of the timer's handler is written as it starts.
        TFileWatch lTimer(lService.TraceLog(), "TfrmMain.TimerTimer");
        lService.Run(6);
        lTimer.Stop();
        // Must be read before the next Run(), which empties the record.
        const std::vector<tySimRequest> lRequests = SimRequests(lService.Sim());
        const auto lToken =
            std::find_if(lRequests.begin(), lRequests.end(),
                         [](const tySimRequest& p) { return p.Path == "/oauth/token"; });
        const auto lTicket =
            std::find_if(lRequests.begin(), lRequests.end(),
                         [](const tySimRequest& p) { return p.Path == "/api/ticket/list/open"; });
        if (lTimer.SeenNs() == 0 || lToken == lRequests.end() || lTicket == lRequests.end())
            throw std::runtime_error("no timer trace line, token request or ticket request");
        // The start comes from this process and the end from the simulator; both are on the
        // monotonic clock and can be subtracted.
        lToToken =
            std::min(lToToken, static_cast<double>(lToken->ReceivedNs - lTimer.SeenNs()) / 1e9);
        lToTickets = std::min(lToTickets,
                              static_cast<double>(lTicket->ReceivedNs - lToken->AnsweredNs) / 1e9);
        // The requests between the two are collected once, in the first run. The list is in order
        // of receipt, so stepping from the token request to the ticket request passes just those
        // in between.
        if (lRun == 0)
            for (auto lOne = lToken + 1; lOne < lTicket; ++lOne)
                lBetween += " " + lOne->Method + " " + lOne->Path;
    }
    Info("best of 7; between the token and the first ticket request:" +
         (lBetween.empty() ? std::string(" nothing") : lBetween));
    Row("TLS set-up: start timer -> token request", Ms(lToToken), "<= 8 ms", lToToken <= 0.008);
    Row("TLS set-up: token answer -> first ticket request", Ms(lToTickets), "<= 8 ms",
        lToTickets <= 0.008);
}

// The wall time of the Python peer doing pRequests at pBound against pSim.
double RunPythonPeer(const TVarnelSim& pSim, const std::vector<tySimRequest>& pRequests, int pBound,
                     const char* pMode, const std::string& pJobFile)
{
    // Writes the requests as a job for the Python script, which receives nothing else about the
    // run: host, port, CA file and requests are all in this one file.
    QJsonArray lRequests;
    for (const tySimRequest& lOne : pRequests)
        lRequests.append(QJsonObject{{"method", QString::fromStdString(lOne.Method)},
                                     {"path", QString::fromStdString(lOne.Path)},
                                     {"query", QString::fromStdString(lOne.Query)},
                                     {"contentType", QString::fromStdString(lOne.ContentType)},
                                     {"body", QString::fromStdString(lOne.Body)}});
    const QJsonObject lJob{{"host", "localhost"},
                           {"port", pSim.Port()},
                           {"caFile", QString::fromStdString(pSim.CaFile())},
                           {"requests", lRequests}};
    // The stream is a temporary that is destroyed at the end of the statement, so the job is
    // complete on disk before the script starts.
    std::ofstream(pJobFile, std::ios::binary) << QJsonDocument(lJob).toJson().toStdString();
    std::string lScript = std::string(PEL_BENCH_DIR) + "/python_peer.py";
    std::string lBound = std::to_string(pBound);
    std::string lJobFile = pJobFile;
    std::string lMode = pMode;
    // An array and not a literal, because the argument list needs a pointer to writable
    // characters.
    char lPython[] = "/usr/bin/python3";
    char* lArgv[] = {lPython,       lScript.data(), lJobFile.data(),
                     lBound.data(), lMode.data(),   nullptr};
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_addopen(&lActions, 1, "/dev/null", O_WRONLY, 0);
    char lPath[] = "PATH=/usr/bin:/bin";
    char* lEnvp[] = {lPath, nullptr};
    // The time covers the start of the interpreter and its imports. The program's own figure
    // counts from its start as well, so the comparison is even.
    const auto lStart = TClockType::now();
    pid_t lPid = 0;
    const int lSpawned = posix_spawn(&lPid, lPython, &lActions, nullptr, lArgv, lEnvp);
    posix_spawn_file_actions_destroy(&lActions);
    if (lSpawned != 0)
        throw std::runtime_error("the Python peer could not be started");
    int lStatus = 0;
    ::waitpid(lPid, &lStatus, 0);
    const double lSeconds = std::chrono::duration<double>(TClockType::now() - lStart).count();
    // A peer that failed halfway would look very fast, so anything but a normal end with status 0
    // stops the measurement.
    if (!WIFEXITED(lStatus) || WEXITSTATUS(lStatus) != 0)
        throw std::runtime_error("the Python peer failed");
    return lSeconds;
}

// Compares the whole run, report included, with a script that does only the network part. Within a
// round, program and both kinds of peer follow each other, so that all of them meet the same state
// of the machine.
void BenchPythonPeer(const std::string& pWorkDir)
{
    std::printf("\n17. Whole unattended run (the scenario of 16) vs a plain Python 3 program "
                "doing its network job (bench/python_peer.py: threads at the same bound, json, "
                "ssl, urllib: a connection per request), best of 3 each, in turns\n");
    TScheduledService lService(pWorkDir + "/peer");
    for (const int lBound : {6, 32}) {
        double lProgram = 1e300, lPlain = 1e300, lKept = 1e300;
        for (int lRound = 0; lRound < 3; ++lRound) {
            const tyUnattendedRun lRun = lService.Run(lBound);
            lProgram = std::min(lProgram, lRun.WallSeconds);
            // The same requests, as the program sent them in this run.
            const std::vector<tySimRequest> lRequests = SimRequests(lService.Sim());
            const std::string lJob = pWorkDir + "/peer/job.json";
            // The requests were copied out of the simulator before this point for a reason: the
            // peer's own requests are added to the same record, which is emptied only by the next
            // run of the program.
            lPlain =
                std::min(lPlain, RunPythonPeer(lService.Sim(), lRequests, lBound, "plain", lJob));
            lKept = std::min(lKept, RunPythonPeer(lService.Sim(), lRequests, lBound, "kept", lJob));
        }
        const double lRatio = lProgram / lPlain;
        // The limit is written twice, as text here and as a number in the row below; change both
        // together.
        const std::string lTarget = lBound == 6 ? "<= 0.65x" : "<= 0.45x";
        Info("bound " + std::to_string(lBound) + ": program " + Ms(lProgram) + ", Python peer " +
             Ms(lPlain) + "; a peer keeping one connection per thread " + Ms(lKept) + " (" +
             Fixed(lProgram / lKept) + "x)");
        Row("whole run vs the Python peer, bound " + std::to_string(lBound), Fixed(lRatio) + "x",
            lTarget, lRatio <= (lBound == 6 ? 0.65 : 0.45));
    }
}

// ---------------------------------------------------------------- 18.-20. the run at scale

// Runs the program pRuns times against pSim at pBound; the runs, the first
// one (pages made, token kept) left out.
std::vector<tyUnattendedRun> UnattendedRuns(TVarnelSim& pSim, const TReportInbox& pInbox,
                                            const std::string& pWorkDir, int pBound, int pRuns)
{
    // pWorkDir should be one that no other measurement uses, because the configuration, the token
    // and the run logs are kept there between the runs.
    const std::string lIni = ConfigureUnattendedRun(pSim, pInbox, pWorkDir).Ini;
    pSim.SetFaults(R"([{"path": "/api/ticket/list/open", "action": "delay", "ms": 50}])");
    // Its result is dropped. With it, the token is saved and the simulator has made its pages
    // before the runs that count.
    RunUnattendedProgram(pSim, pInbox, pWorkDir, lIni, pBound);
    std::vector<tyUnattendedRun> lRuns;
    for (int i = 0; i < pRuns; ++i) {
        lRuns.push_back(RunUnattendedProgram(pSim, pInbox, pWorkDir, lIni, pBound));
        if (lRuns.back().Exit != 0)
            Info("exit status " + std::to_string(lRuns.back().Exit));
    }
    return lRuns;
}

// The least value of one figure over all runs. Two figures obtained this way may come from
// different runs, so they need not fit together. An empty list gives 1e300, which fails any upper
// limit.
template <typename TField> double Least(const std::vector<tyUnattendedRun>& pRuns, TField pField)
{
    double lLeast = 1e300;
    for (const tyUnattendedRun& lRun : pRuns)
        lLeast = std::min(lLeast, pField(lRun));
    return lLeast;
}

void BenchLargeRun(const std::string& pWorkDir)
{
    std::printf("\n18. Whole unattended run at bound 6: 10 organizations x 12,000 open tickets, "
                "50 ms added to every ticket answer (best of 3)\n");
    constexpr double cTickets = 120000;
    TVarnelSim lSim({{}, "organizations=10,tickets=12000,seed=7", 0, {}});
    setenv("SSL_CERT_FILE", lSim.CaFile().c_str(), 1);
    tySinkOptions lSinkOptions = StartTlsSink();
    // About 1.07 billion bytes. The number is made 64 bits wide before it is shifted.
    lSinkOptions.MaxMessageBytes = std::int64_t{1} << 30; // the report of 120,000 tickets
    const TSmtpSink lSink(lSinkOptions);
    std::filesystem::create_directories(pWorkDir + "/large");
    const std::vector<tyUnattendedRun> lRuns =
        UnattendedRuns(lSim, lSink, pWorkDir + "/large", 6, 3);
    for (const tyUnattendedRun& lRun : lRuns)
        Info("process " + Ms(lRun.WallSeconds) + ", ticket network " + Ms(lRun.NetworkSeconds) +
             ", GUI CPU up to the operators request " + Ms(lRun.TicketsCpuSeconds) +
             ", to the end " + Ms(lRun.GuiCpuSeconds) + ", peak RSS " +
             Fixed(lRun.PeakRssBytes / 1e6, 0) + " MB, exit after the run log " +
             Ms(lRun.ExitAfterLogSeconds) + ", " + std::to_string(lRun.Report.size()) +
             " report lines");
    // The tickets' stretch: their answers, and what the GUI thread does with
    // them after the last one, up to the next stage's first request.
    const double lCpu = Least(lRuns, [](const tyUnattendedRun& r) { return r.TicketsCpuSeconds; });
    const double lRss = Least(lRuns, [](const tyUnattendedRun& r) { return r.PeakRssBytes; });
    const double lExit =
        Least(lRuns, [](const tyUnattendedRun& r) { return r.ExitAfterLogSeconds; });
    // A fixed part of 75 MB and 1,500 bytes for each ticket: 75 + 180 = 255 MB for 120,000
    // tickets. cTickets has to match the simulator's data above.
    const double lRssLimit = 75e6 + 1500 * cTickets;
    Row("120,000 tickets: GUI-thread CPU, ticket answers and after", Ms(lCpu), "<= 350 ms",
        lCpu <= 0.350);
    Row("120,000 tickets: peak RSS", Fixed(lRss / 1e6, 0) + " MB",
        "<= " + Fixed(lRssLimit / 1e6, 0) + " MB", lRss <= lRssLimit);
    Row("120,000 tickets: process exit after the run log", Ms(lExit), "<= 40 ms", lExit <= 0.040);
}

// The same service as in measurement 13 at the highest bound, where many answers arrive close
// together. The row judges the time on the clock; the CPU time is printed beside it to tell work
// from waiting.
void BenchBound32Tail(const std::string& pWorkDir)
{
    std::printf("\n19. Unattended run at bound 32, 10 organizations x 1,200 open tickets: from the "
                "last ticket answer to the operators request (best of 5)\n");
    TVarnelSim lSim({{}, "organizations=10,tickets=1200,seed=7", 0, {}});
    setenv("SSL_CERT_FILE", lSim.CaFile().c_str(), 1);
    const TSmtpSink lSink(StartTlsSink());
    std::filesystem::create_directories(pWorkDir + "/bound32");
    const std::vector<tyUnattendedRun> lRuns =
        UnattendedRuns(lSim, lSink, pWorkDir + "/bound32", 32, 5);
    const double lTail = Least(lRuns, [](const tyUnattendedRun& r) { return r.TailSeconds; });
    const double lTailCpu = Least(lRuns, [](const tyUnattendedRun& r) { return r.TailCpuSeconds; });
    Info("least GUI-thread CPU in that stretch " + Ms(lTailCpu));
    Row("bound 32: last ticket answer to the operators request", Ms(lTail), "<= 25 ms",
        lTail <= 0.025);
}

void BenchBeyondNetwork(const std::string& pWorkDir)
{
    std::printf("\n20. Unattended run at bound 6, 10 organizations x 1,200 open tickets: the "
                "process time beyond the ticket network and the 100 ms start timer, the report "
                "read by a sink in large chunks (best of 5)\n");
    TVarnelSim lSim({{}, "organizations=10,tickets=1200,seed=7", 0, {}});
    setenv("SSL_CERT_FILE", lSim.CaFile().c_str(), 1);
    tySinkOptions lOptions = StartTlsSink();
    lOptions.LargeReads = true;
    const TSmtpSink lSink(lOptions);
    std::filesystem::create_directories(pWorkDir + "/beyond");
    const std::vector<tyUnattendedRun> lRuns =
        UnattendedRuns(lSim, lSink, pWorkDir + "/beyond", 6, 5);
    // Where the time beyond the network goes, run by run.
    for (const tyUnattendedRun& lRun : lRuns)
        Info("start to first ticket request " + Ms(lRun.BeforeSeconds - 0.100) +
             " (timer left out), last ticket answer to operators request " + Ms(lRun.TailSeconds) +
             ", operators answer to DATA " + Ms(lRun.ToSmtpDataSeconds) + ", DATA " +
             Ms(lRun.SmtpDataSeconds) + ", mail's end to process end " +
             Ms(lRun.AfterSeconds - lRun.ToSmtpDataSeconds - lRun.SmtpDataSeconds));
    // Takes the ticket network and the 100 ms timer off each run's time before the minimum is
    // formed. A run of 480 ms with 290 ms of network leaves 90 ms and passes. The subtraction has
    // to be per run, as the least of each figure could come from different ones.
    const double lBeyond = Least(
        lRuns, [](const tyUnattendedRun& r) { return r.WallSeconds - r.NetworkSeconds - 0.100; });
    Info("the same with the sink's DATA left out: " + Ms(Least(lRuns, [](const tyUnattendedRun& r) {
             return r.WallSeconds - r.NetworkSeconds - 0.100 - r.SmtpDataSeconds;
         })));
    // A production server, for comparison: Postfix writes the mail to its
    // queue and syncs it before it answers.
    std::optional<TPostfixServer> lPostfix;
    // Postfix serves only as a comparison and may be absent from the machine. The failure is
    // caught here, so the measurement goes on with a remark instead of ending the whole program.
    try {
        lPostfix.emplace(tyPostfixOptions{TVarnelSim::TestCA().ServerCert(),
                                          TVarnelSim::TestCA().ServerKey(), "bench",
                                          "bench-smtp-secret"});
    } catch (const std::exception& lError) {
        Info(std::string("no Postfix to compare with: ") + lError.what());
    }
    if (lPostfix) {
        // A folder of its own, so that the configuration with this server's port and login does
        // not mix with that of the sink.
        std::filesystem::create_directories(pWorkDir + "/beyond-postfix");
        const std::vector<tyUnattendedRun> lPostfixRuns =
            UnattendedRuns(lSim, TReportInbox(*lPostfix, "bench", "bench-smtp-secret"),
                           pWorkDir + "/beyond-postfix", 6, 5);
        Info("the same with Postfix receiving: " +
             Ms(Least(lPostfixRuns, [](const tyUnattendedRun& r) {
                 return r.WallSeconds - r.NetworkSeconds - 0.100;
             })));
    }
    // Only the runs with the sink are judged. The Postfix figure depends on how fast the disk can
    // sync and is printed as information.
    Row("bound 6: beyond the network and timer, large-chunk sink", Ms(lBeyond), "<= 120 ms",
        lBeyond <= 0.120);
}

} // namespace

// ---------------------------------------------------------------- 14. new names

// A report whose statuses and long priorities are all new to the
// configuration: their names go into the file in one write, so the first
// report costs little more than the next one, which finds them all.
void BenchNewNames(const std::string& pWorkDir)
{
    std::printf("\n14. \"Generate Mail\" meeting 1,000 new statuses and priorities of 256 "
                "characters\n");
    tyRestTickets lTickets(1000);
    for (size_t i = 0; i < lTickets.size(); ++i) {
        // The number in front makes each name different, and the filling after it brings them all
        // to one length. For ticket 7, "7 " and 254 letters make 256 characters; the priority has
        // 249 letters and five characters of " [P3]".
        const std::string lNumber = std::to_string(i) + " ";
        lTickets[i].id = static_cast<std::int32_t>(i + 1);
        lTickets[i].tenExchangesAdded = true;
        lTickets[i].creationDate = lTickets[i].lastUpdate = "2025-01-01T10:00:00";
        lTickets[i].status._reference = lNumber + std::string(256 - lNumber.size(), 's');
        lTickets[i].priority.reference = lNumber + std::string(251 - lNumber.size(), 'p') + " [P3]";
    }
    const TStringList lIgnore;
    const tyRestOrganizations lOrganizations;
    const tyRestTeams lTeams;
    const tyRestOperators lOperators;
    const tyRestTeamsOperators lTeamsOperators;
    const tyHtmlTexts lTexts = DefaultHtmlTexts();
    int lRound = 0;
    std::string lIni;
    // Takes the file from lIni at the moment of the call, so changing that variable decides
    // whether the report meets a new or a known configuration.
    const auto lGenerate = [&] {
        TColorSettings lColors(lIni);
        const TDateTime lNow = Now();
        tyReportInput lInput{lTickets,
                             lNow,
                             lNow,
                             15,
                             14,
                             lIgnore,
                             lOrganizations,
                             lTeams,
                             lOperators,
                             lTeamsOperators,
                             lTexts,
                             "https://desk.example",
                             lColors};
        TReportGenerator(lInput).Generate();
        lColors.Commit();
    };
    // The reset gives each run a file name that has not been used, so all three find none of the
    // names. Reusing one file would make only the first of them a first report.
    const double lFirst = Best(
        3, [&] { lIni = pWorkDir + "/names" + std::to_string(++lRound) + ".ini"; }, lGenerate);
    // Called without a reset: lIni still names the last file written above, so every status and
    // priority is found there. The difference of the two times is what the new names cost.
    const double lAgain = Best(3, lGenerate);
    Info("first report " + Ms(lFirst) + ", the same report again " + Ms(lAgain));
    // One write of about 1 MB, flushed: a fixed cost, not one per name.
    Row("Generate Mail, what 1,000 new names add to the time", Ms(lFirst - lAgain), "< 100 ms",
        lFirst - lAgain < 0.1);
}

int main(int argc, char** argv)
{
    // Has to be set before QApplication is created, which picks its platform plug-in from it. A
    // platform chosen by the caller is left as it is.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Fonts and widgets are used by measurements 5 and 11, and Qt needs the application object for
    // both.
    QApplication lApp(argc, argv);
    tyRegionalSettings lRegional;
    lRegional.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    lRegional.ShortTimeFormat = QStringLiteral("HH:mm");
    lRegional.LongTimeFormat = QStringLiteral("HH:mm:ss");
    // Fixes the date and time formats for this process, so that texts made here do not follow the
    // settings of the machine.
    SetRegional(lRegional);

    // pel_bench [N ...]: only the measurements numbered N. A number that
    // names no measurement is an error, not an empty table.
    const std::vector<int> lNumbers{1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Empty means that all measurements are wanted, which is the case without arguments.
    std::vector<int> lOnly;
    for (int i = 1; i < argc; ++i) {
        // strtol sets lEnd to the first character it did not use. An empty argument leaves it at
        // the start and "12x" leaves it at the "x"; both are refused, as is a number that is not
        // in the list.
        char* lEnd = nullptr;
        const long lNumber = std::strtol(argv[i], &lEnd, 10);
        if (lEnd == argv[i] || *lEnd != '\0' ||
            std::find(lNumbers.begin(), lNumbers.end(), lNumber) == lNumbers.end()) {
            std::fprintf(stderr, "pel_bench: no measurement \"%s\"; the measurements are", argv[i]);
            for (const int lKnown : lNumbers)
                std::fprintf(stderr, " %d", lKnown);
            std::fprintf(stderr, "\n");
            // A wrong call ends with 2, a measurement that stopped with 1, and a finished table
            // with 0.
            return 2;
        }
        lOnly.push_back(static_cast<int>(lNumber));
    }
    const auto Wanted = [&](int pNumber) {
        return lOnly.empty() || std::find(lOnly.begin(), lOnly.end(), pNumber) != lOnly.end();
    };
    // The folder for all files of the measurements. It is declared before the try block, so it is
    // still there while an exception is reported.
    const TTempDir lWork;
    std::printf("%-60s %-22s %-14s %s\n", "measurement", "value", "target", "result");
    try {
        // Fetched whichever measurements are wanted, since several of them share these pages. The
        // simulator ends with the inner block and so takes no CPU time from the measurements.
        std::vector<std::string> lPages;
        {
            TVarnelSim lSim({{}, "organizations=1,tickets=50000,seed=5", 0, {}});
            setenv("SSL_CERT_FILE", lSim.CaFile().c_str(), 1);
            lPages = FetchPages(lSim, 100);
        }
        if (Wanted(1)) {
            // Copies keep the room past the end, as the client leaves it.
            std::vector<std::string> lFirst(40);
            for (size_t i = 0; i < lFirst.size(); ++i) {
                // Reserving comes first here too: a plain copy of a string gets room for its text
                // only and would lose the spare bytes the parser relies on.
                lFirst[i].reserve(lPages[i].size() + simdjson::SIMDJSON_PADDING);
                lFirst[i] = lPages[i];
            }
            BenchPageReading(lFirst, lWork.Path());
        }
        if (Wanted(2))
            BenchGetTickets();
        if (Wanted(3))
            BenchReport(lPages, lWork.Path());
        if (Wanted(4))
            BenchMemory(lPages);
        if (Wanted(5))
            BenchGrid(lPages);
        if (Wanted(11))
            BenchColumnSizing(lPages);
        if (Wanted(12))
            BenchStartup(lWork.Path());
        if (Wanted(13))
            BenchUnattendedRun(lWork.Path());
        if (Wanted(14))
            BenchNewNames(lWork.Path());
        if (Wanted(15))
            BenchSecretMasking(lPages);
        if (Wanted(16))
            BenchTlsSetup(lWork.Path());
        if (Wanted(17))
            BenchPythonPeer(lWork.Path());

        if (Wanted(18))
            BenchLargeRun(lWork.Path());
        if (Wanted(19))
            BenchBound32Tail(lWork.Path());
        if (Wanted(20))
            BenchBeyondNetwork(lWork.Path());
    } catch (const std::exception& lError) {
        // The first exception ends the whole program: later measurements are not run and the
        // summary is not printed, but the rows already shown remain.
        std::fprintf(stderr, "benchmark stopped: %s\n", lError.what());
        return 1;
    }
    // Counts the rows whose Pass is false; each contributes 1. The number is printed and does not
    // change the exit status.
    int lMissed = 0;
    for (const auto& lRow : gRows)
        lMissed += !lRow.Pass;
    std::printf("\n%zu measurements, %d missed their target\n", gRows.size(), lMissed);
    return 0;
}

/*
 * Runs a simulator as a child process and talks to it over HTTPS. The constructor builds the
 * command line, spawns the script with a pipe as its input and polls a ready file until the port
 * is in it; the control methods then go through Control(), which needs that port. FPid and FStdin
 * are -1 when there is nothing to end or close, and Stop() relies on that to be callable at any
 * stage, from a failing constructor as well as from the destructor.
 */
#include "varnelsim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string SimulatorScript()
{
    // An override that is set but empty counts as not set.
    if (const char* lOverride = std::getenv("PEL_VARNEL_SIM"); lOverride && *lOverride)
        return lOverride;
    return std::string(PEL_SOURCE_DIR) + "/tools/varnel-sim/varnel_sim.py";
}

size_t CollectBody(char* pData, size_t pSize, size_t pCount, void* pTarget)
{
    // libcurl may deliver the body in several pieces, so each is appended. Returning anything but
    // the size received would make it abort the transfer.
    static_cast<std::string*>(pTarget)->append(pData, pSize * pCount);
    return pSize * pCount;
}

// Waits up to pSeconds for the child to end; true when it has.
bool Reap(pid_t pPid, double pSeconds)
{
    const auto lEnd = std::chrono::steady_clock::now() + std::chrono::duration<double>(pSeconds);
    for (;;) {
        int lStatus = 0;
        pid_t lDone = waitpid(pPid, &lStatus, WNOHANG);
        // With WNOHANG, 0 means the child still runs. An error other than an interruption, such as
        // no such child, also counts as ended, since there is nothing left to wait for.
        if (lDone == pPid || (lDone < 0 && errno != EINTR))
            return true;
        // Tested after the poll, so the child is checked at least once even when pSeconds is 0.
        if (std::chrono::steady_clock::now() >= lEnd)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

const TTestCA& TVarnelSim::TestCA()
{
    // Made at the first call and kept until the program ends, so openssl runs once for many
    // simulators and their certificates share one CA.
    static const TTestCA lCA;
    return lCA;
}

TVarnelSim::TVarnelSim(const tyVarnelSimOptions& pOptions)
{
    // A static initialiser runs once, however many simulators are created, and its result is
    // remembered for the later ones.
    static const bool lCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!lCurlReady)
        throw std::runtime_error("libcurl initialisation failed");
    const TTestCA& lCA = TestCA();
    const std::string lReady = FDir.File("ready");

    std::vector<std::string> lArgs = {"/usr/bin/python3",
                                      SimulatorScript(),
                                      "--cert",
                                      lCA.ServerCert(),
                                      "--key",
                                      lCA.ServerKey(),
                                      "--host",
                                      "127.0.0.1",
                                      "--port",
                                      "0",
                                      "--ready-file",
                                      lReady,
                                      "--parent-pid",
                                      std::to_string(getpid()),
                                      "--exit-on-stdin-eof"};
    if (!pOptions.ScenarioFile.empty())
        lArgs.insert(lArgs.end(), {"--scenario", pOptions.ScenarioFile});
    if (!pOptions.Generate.empty())
        lArgs.insert(lArgs.end(), {"--generate", pOptions.Generate});
    if (pOptions.LatencyMs > 0)
        lArgs.insert(lArgs.end(), {"--latency-ms", std::to_string(pOptions.LatencyMs)});
    if (const char* lVerbose = std::getenv("PEL_VARNEL_SIM_VERBOSE"); lVerbose && *lVerbose)
        lArgs.push_back("--verbose");
    // Comes after the fixture's own arguments so that a repeated option can replace them:
    // RestartOnSamePort() passes "--port" again this way, after the "0" above.
    lArgs.insert(lArgs.end(), pOptions.ExtraArgs.begin(), pOptions.ExtraArgs.end());
    // These pointers lead into the strings of lArgs, which must not grow or change from here until
    // the spawn.
    std::vector<char*> lArgv;
    for (auto& lArg : lArgs)
        lArgv.push_back(lArg.data());
    lArgv.push_back(nullptr);

    // The simulator's stdin is a pipe held only by this object: when the test program
    // dies, the pipe closes and the simulator ends.
    int lPipe[2];
    // Close-on-exec keeps the write end out of other programs this process starts; a copy held
    // there would keep the pipe open after the test program's death. The dup2 below gives the
    // child a descriptor 0 without that flag.
    if (pipe2(lPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    posix_spawn_file_actions_adddup2(&lActions, lPipe[0], 0);
    posix_spawn_file_actions_addopen(&lActions, 1, "/dev/null", O_WRONLY, 0);
    // Nothing else of the test program (sockets, pipes of other fixtures) stays open in it.
    posix_spawn_file_actions_addclosefrom_np(&lActions, 3);
    int lError = posix_spawn(&FPid, lArgv[0], &lActions, nullptr, lArgv.data(), environ);
    posix_spawn_file_actions_destroy(&lActions);
    close(lPipe[0]);
    if (lError != 0) {
        close(lPipe[1]);
        // A failed spawn leaves the pid unspecified, so it is reset before anything could signal
        // it.
        FPid = -1;
        throw std::runtime_error("cannot start the simulator: " + std::to_string(lError));
    }
    FStdin = lPipe[1];

    // A start-up guard, not a speed check: a broken simulator must not hang the tests.
    const auto lGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::string lText = ReadFileBytes(lReady);
        // The final line end shows that the number was written in full: "418" is read again later,
        // while "41873" with its line end gives port 41873.
        if (!lText.empty() && lText.back() == '\n') {
            FPort = std::stoi(lText);
            break;
        }
        int lStatus = 0;
        if (waitpid(FPid, &lStatus, WNOHANG) == FPid) {
            // waitpid has already collected the child, so its pid may be given to another process.
            // Clearing it first makes Stop() close the pipe only and send no signal.
            FPid = -1;
            Stop();
            throw std::runtime_error("the simulator ended before it was ready (see its output)");
        }
        if (std::chrono::steady_clock::now() > lGiveUp) {
            // The destructor does not run for an object whose constructor throws, so the child and
            // the pipe are released here.
            Stop();
            throw std::runtime_error("the simulator did not get ready");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TVarnelSim::~TVarnelSim()
{
    Stop();
}

void TVarnelSim::Stop() noexcept
{
    // Closing the pipe already asks the simulator to end; SIGTERM follows at once, and SIGKILL
    // only after 5 seconds. Both members are reset, so a second call does nothing.
    if (FStdin >= 0) {
        close(FStdin);
        FStdin = -1;
    }
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        if (!Reap(FPid, 5.0)) {
            kill(FPid, SIGKILL);
            Reap(FPid, 60.0);
        }
        FPid = -1;
    }
}

std::string TVarnelSim::HostPort() const
{
    return "localhost:" + std::to_string(FPort);
}
std::string TVarnelSim::CaFile() const
{
    return TestCA().CaFile();
}
std::string TVarnelSim::BaseUrl() const
{
    return "https://" + HostPort();
}

std::string TVarnelSim::Control(const std::string& pMethod, const std::string& pPath,
                                const std::string& pBody) const
{
    CURL* lCurl = curl_easy_init();
    if (!lCurl)
        throw std::runtime_error("curl_easy_init failed");
    std::string lAnswer;
    // 127.0.0.1 directly: the certificate names it, and no IPv6 attempt comes first.
    const std::string lUrl = "https://127.0.0.1:" + std::to_string(FPort) + pPath;
    const std::string lCa = CaFile();
    curl_slist* lHeaders = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(lCurl, CURLOPT_URL, lUrl.c_str());
    curl_easy_setopt(lCurl, CURLOPT_CAINFO, lCa.c_str());
    curl_easy_setopt(lCurl, CURLOPT_CUSTOMREQUEST, pMethod.c_str());
    curl_easy_setopt(lCurl, CURLOPT_HTTPHEADER, lHeaders);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(lCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(lCurl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(lCurl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(lCurl, CURLOPT_WRITEDATA, &lAnswer);
    if (pMethod == "POST") {
        // libcurl keeps only the pointer, so pBody must live until the transfer is done. The
        // explicit size lets a body hold zero bytes.
        curl_easy_setopt(lCurl, CURLOPT_POSTFIELDS, pBody.c_str());
        curl_easy_setopt(lCurl, CURLOPT_POSTFIELDSIZE, static_cast<long>(pBody.size()));
    }
    CURLcode lResult = curl_easy_perform(lCurl);
    long lStatus = 0;
    curl_easy_getinfo(lCurl, CURLINFO_RESPONSE_CODE, &lStatus);
    // Both are freed before the results are judged, so the exceptions below leak nothing. The
    // status stays 0 when no answer came.
    curl_slist_free_all(lHeaders);
    curl_easy_cleanup(lCurl);
    if (lResult != CURLE_OK)
        throw std::runtime_error("simulator control " + pPath + ": " + curl_easy_strerror(lResult));
    if (lStatus != 200)
        throw std::runtime_error("simulator control " + pPath + " answered " +
                                 std::to_string(lStatus) + ": " + lAnswer);
    return lAnswer;
}

void TVarnelSim::SetFaults(const std::string& pFaultsJson)
{
    Control("POST", "/__sim/faults", pFaultsJson);
}
void TVarnelSim::ClearFaults()
{
    Control("POST", "/__sim/faults/clear", "");
}
std::string TVarnelSim::Requests() const
{
    return Control("GET", "/__sim/requests", "");
}

size_t TVarnelSim::RequestsTo(const std::string& pPath, bool pPrefix) const
{
    size_t lCount = 0;
    const QByteArray lJson = QByteArray::fromStdString(Requests());
    for (const auto& lRequest : QJsonDocument::fromJson(lJson).array()) {
        const std::string lPath =
            lRequest.toObject()[QStringLiteral("path")].toString().toStdString();
        // The comparison adds 1 or 0. The prefix is plain text, not a path segment: "/a/b" also
        // counts "/a/bc". An answer that is no JSON array counts as 0.
        lCount += pPrefix ? lPath.starts_with(pPath) : lPath == pPath;
    }
    return lCount;
}
void TVarnelSim::ClearRequests()
{
    Control("POST", "/__sim/requests/clear", "");
}
void TVarnelSim::SetScenario(const std::string& pScenarioJson)
{
    Control("POST", "/__sim/scenario", pScenarioJson);
}
std::string TVarnelSim::Scenario() const
{
    return Control("GET", "/__sim/scenario", "");
}
void TVarnelSim::ClearTokens()
{
    Control("POST", "/__sim/tokens/clear", "");
}

void TVarnelSim::UseFor(tyVarnelITSM& pICI, std::int32_t pTokenValidity) const
{
    pICI.SaaS = false;
    pICI.Instance = HostPort();
    pICI.API = {cClientId, cClientSecret, cUsername, cPassword, 0, pTokenValidity, ""};
}

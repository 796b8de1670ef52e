// Every libcurl handle of the program shares the TLS sessions of the others:
// a handle that connects after another, on another thread, resumes its
// session. A resumed session is never taken where the certificate check would
// differ: a bundle that does not vouch for the server still refuses it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/curlsession.h"
#include "support/testca.h"

extern char** environ;

namespace {

const TTestCA& TestCA()
{
    static const TTestCA sCA;
    return sCA;
}

// tls_resumption_server.py on a free port; stopped by closing its input.
class TResumptionServer {
public:
    TResumptionServer()
    {
        int lIn[2], lOut[2];
        if (::pipe2(lIn, O_CLOEXEC) != 0 || ::pipe2(lOut, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t lActions;
        posix_spawn_file_actions_init(&lActions);
        posix_spawn_file_actions_adddup2(&lActions, lIn[0], 0);
        posix_spawn_file_actions_adddup2(&lActions, lOut[1], 1);
        std::string lScript = std::string(PEL_SOURCE_DIR) + "/tests/rest/tls_resumption_server.py";
        std::string lCert = TestCA().ServerCert(), lKey = TestCA().ServerKey();
        char lPython[] = "/usr/bin/python3";
        char* lArgv[] = {lPython, lScript.data(), lCert.data(), lKey.data(), nullptr};
        const int lSpawned = posix_spawn(&FPid, lPython, &lActions, nullptr, lArgv, environ);
        posix_spawn_file_actions_destroy(&lActions);
        ::close(lIn[0]);
        ::close(lOut[1]);
        FInput = lIn[1];
        if (lSpawned != 0) {
            ::close(lOut[0]);
            throw std::runtime_error("the TLS server could not be started");
        }
        // Its port, within 20 s.
        std::string lLine;
        pollfd lPoll{lOut[0], POLLIN, 0};
        while (lLine.find('\n') == std::string::npos && ::poll(&lPoll, 1, 20000) == 1) {
            char lBuffer[64];
            const ssize_t lRead = ::read(lOut[0], lBuffer, sizeof lBuffer);
            if (lRead <= 0)
                break;
            lLine.append(lBuffer, static_cast<size_t>(lRead));
        }
        ::close(lOut[0]);
        FPort = std::atoi(lLine.c_str());
        if (FPort <= 0)
            throw std::runtime_error("the TLS server told no port");
    }
    ~TResumptionServer()
    {
        ::close(FInput);
        int lStatus = 0;
        for (int i = 0; i < 200 && ::waitpid(FPid, &lStatus, WNOHANG) == 0; ++i)
            ::usleep(10000);
        if (::waitpid(FPid, &lStatus, WNOHANG) == 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &lStatus, 0);
        }
    }
    TResumptionServer(const TResumptionServer&) = delete;
    TResumptionServer& operator=(const TResumptionServer&) = delete;

    std::string Url(const std::string& pHost) const
    {
        return "https://" + pHost + ":" + std::to_string(FPort) + "/";
    }

private:
    pid_t FPid = -1;
    int FInput = -1;
    int FPort = 0;
};

// One transfer on a new handle made on a thread of its own, as a REST worker
// does: the body ("full" or "resumed"), or the failure's text.
std::string FetchOnAnotherThread(const std::string& pUrl, const std::string& pCaFile)
{
    std::string lResult;
    std::thread([&] {
        setenv("SSL_CERT_FILE", pCaFile.c_str(), 1);
        TCurlSession lSession;
        tyCurlLimits lLimits;
        lLimits.ConnectSeconds = 10;
        lLimits.TotalSeconds = 20;
        lSession.Prepare(lLimits);
        std::string lBody;
        lSession.SetAnswerSink([&](std::string_view pBytes) {
            lBody += pBytes;
            return true;
        });
        curl_easy_setopt(lSession.Easy(), CURLOPT_URL, pUrl.c_str());
        const tyCurlResult lTransfer = lSession.Perform();
        lResult = lTransfer.Ok() ? lBody : "failed: " + lTransfer.Text();
    }).join();
    unsetenv("SSL_CERT_FILE");
    return lResult;
}

} // namespace

TEST(CurlShare, AHandleOnAnotherThreadResumesTheSessionOfAnother)
{
    const TResumptionServer lServer;
    for (const char* lHost : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(lHost);
        const std::string lUrl = lServer.Url(lHost);
        // Each name of the server is a peer of its own: its first handshake is full.
        EXPECT_EQ(FetchOnAnotherThread(lUrl, TestCA().CaFile()), "full");
        EXPECT_EQ(FetchOnAnotherThread(lUrl, TestCA().CaFile()), "resumed");
        EXPECT_EQ(FetchOnAnotherThread(lUrl, TestCA().CaFile()), "resumed");
    }
}

TEST(CurlShare, AKeptSessionNeverPassesACertificateCheckThatWouldFail)
{
    const TResumptionServer lServer;
    const std::string lUrl = lServer.Url("localhost");
    ASSERT_EQ(FetchOnAnotherThread(lUrl, TestCA().CaFile()), "full");
    // A bundle that does not vouch for the server, after a session was kept.
    const std::string lRefused = FetchOnAnotherThread(lUrl, TestCA().OtherCaFile());
    EXPECT_EQ(lRefused.rfind("failed: SSL peer certificate or SSH remote key was not OK", 0), 0u)
        << lRefused;
    // The trusted bundle again: the kept session still serves.
    EXPECT_EQ(FetchOnAnotherThread(lUrl, TestCA().CaFile()), "resumed");
}

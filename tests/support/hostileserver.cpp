/*
 * Accepts loopback connections on one thread and runs the script for each on another, through a
 * THostileConnection that buffers what it receives. Waits for input are cut into short polls so
 * that FStopping, shared by all these threads, is noticed soon. Shutdown depends on order: stop
 * accepting, wake the scripts, join them, and only then close the sockets.
 */
#include "hostileserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int cSliceMs = 50; // how quickly a script notices the server stopping

} // namespace

// send may take only part of the bytes, hence the loop. The flag is read between sends; one that
// blocks on a full buffer is released by the shutdown in the server's destructor.
bool THostileConnection::Send(std::string_view pBytes)
{
    while (!pBytes.empty()) {
        if (FStopping)
            return false;
        // MSG_NOSIGNAL turns writing to a departed peer into an error return; otherwise SIGPIPE
        // would end the whole test program.
        const ssize_t lSent = ::send(FSocket, pBytes.data(), pBytes.size(), MSG_NOSIGNAL);
        if (lSent <= 0)
            return false;
        pBytes.remove_prefix(static_cast<size_t>(lSent));
    }
    return true;
}

// Adds one received chunk to FPending. A poll that times out just loops to look at FStopping
// again; a closed connection (0 bytes) and an error both give false.
bool THostileConnection::Fill()
{
    while (!FStopping) {
        pollfd lPoll{FSocket, POLLIN, 0};
        const int lReady = ::poll(&lPoll, 1, cSliceMs);
        if (lReady < 0)
            return false;
        if (lReady == 0)
            continue;
        char lBuffer[4096];
        const ssize_t lRead = ::recv(FSocket, lBuffer, sizeof(lBuffer), 0);
        if (lRead <= 0)
            return false;
        FPending.append(lBuffer, static_cast<size_t>(lRead));
        return true;
    }
    return false;
}

// Bytes after the line stay in FPending for the next read: "GET /\r\nHo" yields "GET /" and keeps
// "Ho".
bool THostileConnection::ReadLine(std::string& pLine)
{
    for (;;) {
        const size_t lEnd = FPending.find('\n');
        if (lEnd != std::string::npos) {
            pLine = FPending.substr(0, lEnd);
            FPending.erase(0, lEnd + 1);
            if (!pLine.empty() && pLine.back() == '\r')
                pLine.pop_back();
            return true;
        }
        if (!Fill())
            return false;
    }
}

std::string THostileConnection::ReadHttpRequest()
{
    std::string lHead;
    size_t lLength = 0;
    for (std::string lLine; ReadLine(lLine);) {
        lHead += lLine + "\r\n";
        constexpr std::string_view cLength = "content-length:";
        if (lLine.size() > cLength.size() &&
            strncasecmp(lLine.c_str(), cLength.data(), cLength.size()) == 0)
            lLength = std::stoul(lLine.substr(cLength.size()));
        if (lLine.empty()) {
            // Part of the body may have arrived with the head, so only the shortfall is read. With
            // a length of 5 and "helloGET" pending, "hello" is returned and "GET" kept for the
            // next request.
            while (FPending.size() < lLength)
                if (!Fill())
                    return {};
            const std::string lRequest = lHead + FPending.substr(0, lLength);
            FPending.erase(0, lLength);
            return lRequest;
        }
    }
    return {};
}

bool THostileConnection::Pause(int pMilliseconds)
{
    const auto lEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(pMilliseconds);
    while (!FStopping && std::chrono::steady_clock::now() < lEnd)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(pMilliseconds, 10)));
    return !FStopping;
}

// The acceptor starts last, once the listener, mutex and lists it uses exist; FAcceptor must
// therefore remain the last member declared.
THostileServer::THostileServer(TScript pScript)
    : FScript(std::move(pScript))
    , FListener(ListenOnLoopback(FPort))
    , FAcceptor([this] { Accept(); })
{}

THostileServer::~THostileServer()
{
    FStopping = true;
    // Joined first, so that no socket or thread is added while the lists below are walked.
    FAcceptor.join();
    {
        const std::lock_guard lLock(FMutex);
        // Wakes scripts blocked in a send or recv, without which the joins could wait forever.
        // Closing waits until after them, so no script can use a descriptor number that has been
        // given out again.
        for (const int lSocket : FSockets)
            ::shutdown(lSocket, SHUT_RDWR);
    }
    for (std::thread& lThread : FThreads)
        lThread.join();
    for (const int lSocket : FSockets)
        ::close(lSocket);
    ::close(FListener);
}

std::string THostileServer::Url(const std::string& pPath, const std::string& pScheme) const
{
    return pScheme + "://127.0.0.1:" + std::to_string(FPort) + pPath;
}

void THostileServer::Accept()
{
    while (!FStopping) {
        pollfd lPoll{FListener, POLLIN, 0};
        // accept alone would block and never see FStopping; the poll limits each wait to cSliceMs.
        if (::poll(&lPoll, 1, cSliceMs) <= 0)
            continue;
        const int lSocket = ::accept(FListener, nullptr, nullptr);
        if (lSocket < 0)
            continue;
        const int lOne = 1;
        // Without it every small write waits for the client's delayed ACK.
        ::setsockopt(lSocket, IPPROTO_TCP, TCP_NODELAY, &lOne, sizeof(lOne));
        ++FConnections;
        const std::lock_guard lLock(FMutex);
        FSockets.push_back(lSocket);
        FThreads.emplace_back([this, lSocket] {
            THostileConnection lConnection(lSocket, FStopping);
            FScript(lConnection);
            // The script is over: the peer sees the end of the connection.
            ::shutdown(lSocket, SHUT_RDWR);
        });
    }
}

// The port is left at 0, so the system picks a free one, and getsockname reads back which. On
// failure the socket is closed before the throw.
int ListenOnLoopback(int& pPort)
{
    const int lSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t lLength = sizeof(lAddress);
    if (lSocket < 0 || ::bind(lSocket, reinterpret_cast<sockaddr*>(&lAddress), lLength) != 0 ||
        ::listen(lSocket, 16) != 0 ||
        ::getsockname(lSocket, reinterpret_cast<sockaddr*>(&lAddress), &lLength) != 0) {
        if (lSocket >= 0)
            ::close(lSocket);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    pPort = ntohs(lAddress.sin_port);
    return lSocket;
}

// Listening briefly finds a port that was free; once closed, it refuses connections.
int ClosedLoopbackPort()
{
    int lPort = 0;
    ::close(ListenOnLoopback(lPort));
    return lPort;
}

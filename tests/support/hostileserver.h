// A scripted TCP peer on 127.0.0.1 for the tests of broken and hostile
// servers: every connection is handed to the test's script on a thread of its
// own (drip an answer, lie about its length, send too much, say nothing).
// Destroying the server stops every script and closes every connection.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class THostileConnection {
public:
    THostileConnection(int pSocket, const std::atomic<bool>& pStopping)
        : FSocket(pSocket)
        , FStopping(pStopping)
    {}
    // False once the peer has gone or the server stops.
    bool Send(std::string_view pBytes);
    // One line, its "\n" (and "\r") removed; false when none comes before
    // the peer goes or the server stops.
    bool ReadLine(std::string& pLine);
    // An HTTP request: its head (up to the blank line) and a body of its
    // Content-Length; empty when the peer went first.
    std::string ReadHttpRequest();
    // Waits, cut short when the server stops; false then.
    bool Pause(int pMilliseconds);
    bool Stopping() const { return FStopping; }

private:
    bool Fill();

    int FSocket;
    const std::atomic<bool>& FStopping;
    std::string FPending;
};

class THostileServer {
public:
    using TScript = std::function<void(THostileConnection&)>;
    explicit THostileServer(TScript pScript);
    ~THostileServer();
    THostileServer(const THostileServer&) = delete;
    THostileServer& operator=(const THostileServer&) = delete;

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" + pPath (or another scheme).
    std::string Url(const std::string& pPath = "/", const std::string& pScheme = "http") const;
    // Connections accepted so far.
    int Connections() const { return FConnections; }

private:
    void Accept();

    TScript FScript;
    int FPort = 0; // before FListener, which sets it
    int FListener = -1;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FConnections{0};
    std::mutex FMutex;
    std::vector<int> FSockets;
    std::vector<std::thread> FThreads;
    std::thread FAcceptor;
};

// A port of 127.0.0.1 where nothing listens (a refused connection).
int ClosedLoopbackPort();
// A socket listening on a free port of 127.0.0.1, that port in pPort; throws
// std::runtime_error when it cannot.
int ListenOnLoopback(int& pPort);

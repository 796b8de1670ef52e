/*
 * Collects trace messages in one sink for the whole process, which keeps them in memory and copies
 * them to an optional stream file and to stderr. A text that is sent first goes through
 * RedactSecrets, then into the capture in force on its thread or, without one, into the shared
 * list. Captured messages reach that list later through Replay. The sink's mutex guards list and
 * stream, a second one guards the secrets, and depth and capture belong to the thread. Masking
 * happens on the way in, so a secret has to be added before the first text that may hold it.
 */
#include "trace.h"

#include "secretmask.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local int tlDepth = 0;
// The capture in force on this thread and the depth it counts from.
thread_local TTraceCapture* tlCapture = nullptr;
// Points to the messages of tlCapture and is null exactly when that is; both are switched
// together.
thread_local std::vector<tyTraceMessage>* tlCaptured = nullptr;
thread_local int tlCaptureBase = 0;

// A trace log written through the descriptor its checks were made on, so
// that nothing put at its place after them is written instead. Writing is
// best effort: a full disk leaves the trace in memory.
class TTraceFile {
public:
    TTraceFile() = default;
    TTraceFile(const TTraceFile&) = delete;
    TTraceFile& operator=(const TTraceFile&) = delete;
    ~TTraceFile() { Close(); }

    // The trace log names paths and service data: it is private (0600,
    // whatever it was before), emptied, and a symbolic link or a FIFO planted
    // at its place is not followed or waited on.
    bool Open(const std::string& pPath)
    {
        Close();
        // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of hanging.
        // O_TRUNC is left out because it would empty the file before the checks below.
        const int lFd =
            ::open(pPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (lFd < 0)
            return false;
        struct stat lStat {};
        // The mode given to open applies only to a file it creates, hence the fchmod for an
        // existing one. Emptying comes last, once the file is known to be a regular one.
        if (::fstat(lFd, &lStat) != 0 || !S_ISREG(lStat.st_mode) || ::fchmod(lFd, 0600) != 0 ||
            ::ftruncate(lFd, 0) != 0) {
            ::close(lFd);
            return false;
        }
        FFd = lFd;
        return true;
    }
    bool IsOpen() const { return FFd >= 0; }
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }
    void WriteLine(const tyTraceMessage& pMessage)
    {
        std::string lLine = TraceFormatLine(pMessage);
        lLine += '\n';
        // A write may take only part of the line, so the loop goes on with the rest, and one
        // interrupted by a signal is tried again.
        for (std::string_view lRest = lLine; FFd >= 0 && !lRest.empty();) {
            const ssize_t lWritten = ::write(FFd, lRest.data(), lRest.size());
            if (lWritten < 0 && errno == EINTR)
                continue;
            if (lWritten <= 0)
                return; // best effort, see above
            lRest.remove_prefix(static_cast<size_t>(lWritten));
        }
    }

private:
    int FFd = -1;
};

struct TTraceSink {
    std::mutex Mutex;
    std::vector<tyTraceMessage> Messages;
    std::string StreamPath;
    TTraceFile Stream;
    // Read once, when the sink is made on first use; later changes to the environment have no
    // effect.
    bool ToStderr = std::getenv("PEL_TRACE_STDERR") != nullptr;

    void WriteLine(const tyTraceMessage& pMessage)
    {
        Stream.WriteLine(pMessage);
        if (ToStderr)
            std::fprintf(stderr, "%s\n", TraceFormatLine(pMessage).c_str());
    }

    void Add(TTraceKind pKind, std::string_view pText)
    {
        // Whatever a peer echoed, no known secret and no raw control character is kept.
        const std::string lText = RedactSecrets(pText);
        if (tlCaptured) {
            // Indentation is relative to the start of the capture: at depth 3 in a capture begun
            // at depth 1 a text gets 8 blanks. The depth can fall below the base when a method
            // entered earlier exits during the capture, and then counts as 0.
            const int lDepth = tlDepth > tlCaptureBase ? tlDepth - tlCaptureBase : 0;
            tyTraceMessage& lMessage = tlCaptured->emplace_back();
            lMessage.Kind = pKind;
            lMessage.Text.assign(static_cast<size_t>(lDepth) * 4, ' ');
            lMessage.Text.append(lText);
            return;
        }
        tyTraceMessage lMessage{pKind, std::string(static_cast<size_t>(tlDepth) * 4, ' ')};
        lMessage.Text.append(lText);
        Store(std::move(lMessage));
    }

    void Store(tyTraceMessage pMessage)
    {
        // File and list are written under one lock, so both have the messages in the same order.
        const std::lock_guard lLock(Mutex);
        WriteLine(pMessage);
        Messages.push_back(std::move(pMessage));
    }

    void Replay(const std::vector<tyTraceMessage>& pMessages)
    {
        // Under another capture the messages go through Add, which indents them from that
        // capture's base.
        if (tlCaptured) {
            for (const auto& lMessage : pMessages)
                Add(lMessage.Kind, lMessage.Text);
            return;
        }
        const std::string lIndent(static_cast<size_t>(tlDepth) * 4, ' ');
        // Held for the whole batch, so that no message of another thread lands inside it. A text
        // captured with 4 blanks and replayed at depth 2 ends up with 12.
        const std::lock_guard lLock(Mutex);
        for (const auto& lCaptured : pMessages) {
            tyTraceMessage lMessage{lCaptured.Kind, lIndent + lCaptured.Text};
            WriteLine(lMessage);
            Messages.push_back(std::move(lMessage));
        }
    }
};

TTraceSink& Sink()
{
    static TTraceSink lSink;
    return lSink;
}

std::mutex gSecretsMutex;
// Replaced, never changed, when a secret is added: a text being masked on
// another thread keeps the set it began with, and no lock is held meanwhile.
std::shared_ptr<const TSecretMask> gSecrets;

} // namespace

void AddTraceSecret(std::string_view pValue)
{
    if (pValue.empty())
        return;
    // Held from the copy to the swap; otherwise two threads adding at once could each start from
    // the same set, and one secret would be lost.
    const std::lock_guard lLock(gSecretsMutex);
    auto lSecrets =
        gSecrets ? std::make_shared<TSecretMask>(*gSecrets) : std::make_shared<TSecretMask>();
    lSecrets->Add(pValue);
    gSecrets = std::move(lSecrets);
}

void ClearTraceSecrets()
{
    const std::lock_guard lLock(gSecretsMutex);
    gSecrets.reset();
}

std::string RedactSecrets(std::string_view pText)
{
    std::shared_ptr<const TSecretMask> lSecrets;
    {
        const std::lock_guard lLock(gSecretsMutex);
        lSecrets = gSecrets;
    }
    // Masking comes before escaping: a secret containing a line break would no longer match once
    // that had become \x0a.
    std::string lText = lSecrets ? lSecrets->Apply(pText) : std::string(pText);
    const auto lIsControl = [](char pChar) {
        const auto lByte = static_cast<unsigned char>(pChar);
        // Tabs stay, and so do bytes from 0x80 on, which keeps UTF-8 intact. Line breaks are
        // escaped, so a message takes one line in the log.
        return (lByte < 0x20 && lByte != '\t') || lByte == 0x7F;
    };
    if (std::none_of(lText.begin(), lText.end(), lIsControl))
        return lText;
    std::string lEscaped;
    lEscaped.reserve(lText.size() + 16);
    for (const char lChar : lText) {
        if (lIsControl(lChar)) {
            static const char cHex[] = "0123456789abcdef";
            const auto lByte = static_cast<unsigned char>(lChar);
            lEscaped += "\\x";
            lEscaped += cHex[lByte >> 4];
            lEscaped += cHex[lByte & 0x0F];
        } else {
            lEscaped += lChar;
        }
    }
    return lEscaped;
}

std::string TraceFormatLine(const tyTraceMessage& pMessage)
{
    // Each label is padded to six characters, so the texts line up.
    const char* lKind = pMessage.Kind == TTraceKind::Error     ? "ERROR "
                        : pMessage.Kind == TTraceKind::Warning ? "WARN  "
                                                               : "INFO  ";
    return lKind + pMessage.Text;
}

void SendDebug(std::string_view pText)
{
    Sink().Add(TTraceKind::Info, pText);
}
void SendDebugWarning(std::string_view pText)
{
    Sink().Add(TTraceKind::Warning, pText);
}
void SendDebugError(std::string_view pText)
{
    Sink().Add(TTraceKind::Error, pText);
}

void SendBoolean(std::string_view pIdentifier, bool pValue)
{
    std::string lText(pIdentifier);
    lText += pValue ? " = True" : " = False";
    SendDebug(lText);
}

void SendInteger(std::string_view pIdentifier, long long pValue)
{
    std::string lText(pIdentifier);
    lText += " = " + std::to_string(pValue);
    SendDebug(lText);
}

void SendMethodEnter(std::string_view pName)
{
    std::string lText = "Entering ";
    lText += pName;
    SendDebug(lText);
    // Raised only after the message, and lowered before the one in SendMethodExit, so both lines
    // stand at the caller's level and what lies between is indented.
    ++tlDepth;
}

void SendMethodExit(std::string_view pName)
{
    // An exit without its enter leaves the depth at 0; a negative one would turn into a huge size
    // when the indent is made.
    if (tlDepth > 0)
        --tlDepth;
    std::string lText = "Exiting ";
    lText += pName;
    SendDebug(lText);
}

void SendDebugClear()
{
    auto& lSink = Sink();
    const std::lock_guard lLock(lSink.Mutex);
    lSink.Messages.clear();
    // Opening the stream again empties its file, so that it matches the cleared list.
    if (lSink.Stream.IsOpen())
        lSink.Stream.Open(lSink.StreamPath);
}

void SendDebugSaveLog(const std::string& pPath)
{
    auto& lSink = Sink();
    const std::lock_guard lLock(lSink.Mutex);
    // Opening this path a second time would empty the file that the stream is still writing to.
    if (lSink.Stream.IsOpen() && pPath == lSink.StreamPath)
        return; // already complete on disk
    TTraceFile lOut;
    if (!lOut.Open(pPath))
        return;
    for (const auto& lMessage : lSink.Messages)
        lOut.WriteLine(lMessage);
}

void SendDebugShutdown()
{
    auto& lSink = Sink();
    const std::lock_guard lLock(lSink.Mutex);
    // Only the stream ends here: the messages stay in memory, and new ones are still added.
    lSink.Stream.Close();
    lSink.StreamPath.clear();
}

void TraceSetStreamFile(const std::string& pPath)
{
    auto& lSink = Sink();
    const std::lock_guard lLock(lSink.Mutex);
    lSink.Stream.Close();
    lSink.StreamPath = pPath;
    if (pPath.empty())
        return;
    if (!lSink.Stream.Open(pPath))
        return; // an unwritable trace log leaves the trace in memory only
    // The messages so far are written under the same lock that Store takes, so none is missed or
    // written twice when the stream starts in mid-run.
    for (const auto& lMessage : lSink.Messages)
        lSink.Stream.WriteLine(lMessage);
}

std::vector<tyTraceMessage> TraceMessages()
{
    auto& lSink = Sink();
    const std::lock_guard lLock(lSink.Mutex);
    return lSink.Messages;
}

std::vector<std::string> TraceTexts()
{
    std::vector<std::string> lTexts;
    // TraceMessages returns a copy, so moving the texts out leaves the sink's own messages whole.
    for (auto& lMessage : TraceMessages())
        lTexts.push_back(std::move(lMessage.Text));
    return lTexts;
}

int TraceDepth()
{
    return tlDepth;
}

TTraceCapture::TTraceCapture()
    : FOuter(tlCapture)
    , FOuterBase(tlCaptureBase)
{
    // Captures nest like a stack: each remembers the one it replaces, so they must end in reverse
    // order, on the thread that made them.
    tlCapture = this;
    tlCaptured = &FMessages;
    tlCaptureBase = tlDepth;
}

TTraceCapture::~TTraceCapture()
{
    // The messages are taken out and the outer capture is restored before Replay, which would
    // otherwise add them to the capture that is ending.
    std::vector<tyTraceMessage> lLeft = std::move(FMessages);
    tlCapture = FOuter;
    tlCaptured = FOuter ? &FOuter->FMessages : nullptr;
    tlCaptureBase = FOuterBase;
    // Whatever was not taken still belongs to the trace.
    if (!lLeft.empty())
        Sink().Replay(lLeft);
}

std::vector<tyTraceMessage> TTraceCapture::Take()
{
    std::vector<tyTraceMessage> lTaken = std::move(FMessages);
    // A moved-from vector has no guaranteed content; clearing it lets the capture go on from an
    // empty list.
    FMessages.clear();
    return lTaken;
}

void TraceReplay(const std::vector<tyTraceMessage>& pMessages)
{
    Sink().Replay(pMessages);
}

TTraceMethod::TTraceMethod(std::string_view pName)
    : FName(pName)
{
    SendMethodEnter(FName);
}

TTraceMethod::~TTraceMethod()
{
    // Sent on every way out of the scope, exceptions included, which keeps the thread's depth
    // balanced.
    SendMethodExit(FName);
}

// The program's trace: ordered messages with a kind and an indentation of
// four blanks per open routine (kept per thread). Messages are kept in memory
// and, once a stream file is named, appended to it as they come, so a crash
// loses nothing. Never pass a password, client secret or token to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class TTraceKind { Info, Warning, Error };

struct tyTraceMessage {
    TTraceKind Kind = TTraceKind::Info;
    std::string Text; // indentation included
};

void SendDebug(std::string_view pText);
void SendDebugWarning(std::string_view pText);
void SendDebugError(std::string_view pText);
void SendBoolean(std::string_view pIdentifier, bool pValue);
void SendInteger(std::string_view pIdentifier, long long pValue);
void SendMethodEnter(std::string_view pName);
void SendMethodExit(std::string_view pName);
void SendDebugClear();
void SendDebugSaveLog(const std::string& pPath);
void SendDebugShutdown();

// Where the messages are streamed from now on (the trace log); what was sent
// before is written first. An empty path stops streaming.
void TraceSetStreamFile(const std::string& pPath);
// A copy of the messages since the last SendDebugClear.
std::vector<tyTraceMessage> TraceMessages();
// The messages' texts only, one per entry (tests and assertions).
std::vector<std::string> TraceTexts();
// Current indentation depth of the calling thread, in routines.
int TraceDepth();
// One line of the trace log file for a message (no line end).
std::string TraceFormatLine(const tyTraceMessage& pMessage);

// Secret values (passwords, the client secret, tokens) known to the program:
// each is registered where it is put on the wire, and kept for the run.
// Every trace message and run-log line goes through RedactSecrets, so that
// a peer that echoes a secret back cannot have it written.
void AddTraceSecret(std::string_view pValue);
// pText with every form of every registered secret in it (see secretmask.h)
// replaced by "***", and every control character other than tab written as a
// visible escape ("\x07").
std::string RedactSecrets(std::string_view pText);
// Forgets the registered secrets (tests).
void ClearTraceSecrets();

// While it lives, the messages of the calling thread are kept aside instead
// of reaching the trace, indented from the depth at which it was made. Work
// done on a helper thread is captured so that the thread that waits for it
// can write its messages later, in their place among its own.
class TTraceCapture {
public:
    TTraceCapture();
    ~TTraceCapture();
    TTraceCapture(const TTraceCapture&) = delete;
    TTraceCapture& operator=(const TTraceCapture&) = delete;
    // The messages captured so far (the capture goes on, empty).
    std::vector<tyTraceMessage> Take();

private:
    std::vector<tyTraceMessage> FMessages;
    TTraceCapture* FOuter;
    int FOuterBase;
};

// Writes captured messages as if the calling thread sent them now: each at
// the calling thread's current indentation plus its own.
void TraceReplay(const std::vector<tyTraceMessage>& pMessages);

// Enter on construction, exit on destruction: every way out of a routine
// writes its "Exiting" line.
class TTraceMethod {
public:
    explicit TTraceMethod(std::string_view pName);
    ~TTraceMethod();
    TTraceMethod(const TTraceMethod&) = delete;
    TTraceMethod& operator=(const TTraceMethod&) = delete;

private:
    std::string FName;
};

#define PEL_TRACE_CONCAT2(a, b) a##b
#define PEL_TRACE_CONCAT(a, b) PEL_TRACE_CONCAT2(a, b)
#define TRACE_METHOD(name) const TTraceMethod PEL_TRACE_CONCAT(lTraceMethod_, __LINE__)(name)

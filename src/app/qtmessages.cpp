#include "qtmessages.h"

#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "common/trace.h"

namespace {

struct tyQtMessage {
    QtMsgType Type;
    std::string Text;
};

std::mutex gMutex;
// Messages from before the trace began: the main window empties the trace
// when it is created, so they are written once the event loop runs.
std::vector<tyQtMessage> gPending;
bool gFlushQueued = false;
bool gTraceStarted = false;

void Send(const tyQtMessage& pMessage)
{
    const std::string lText = "Qt: " + pMessage.Text;
    switch (pMessage.Type) {
    case QtDebugMsg:
    case QtInfoMsg:
        SendDebug(lText);
        break;
    case QtWarningMsg:
        SendDebugWarning(lText);
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        SendDebugError(lText);
        break;
    }
}

void FlushPending()
{
    std::vector<tyQtMessage> lPending;
    {
        const std::lock_guard lLock(gMutex);
        gTraceStarted = true;
        lPending.swap(gPending);
    }
    for (const auto& lMessage : lPending)
        Send(lMessage);
}

void ToTrace(QtMsgType pType, const QMessageLogContext&, const QString& pText)
{
    tyQtMessage lMessage{pType, pText.toStdString()};
    if (pType == QtFatalMsg) {
        // The process ends now: standard error is the only place left.
        std::fprintf(stderr, "%s\n", RedactSecrets(lMessage.Text).c_str());
        Send(lMessage);
        return;
    }
    {
        const std::lock_guard lLock(gMutex);
        if (!gTraceStarted) {
            gPending.push_back(std::move(lMessage));
            // The first turn of the event loop comes after the main window's
            // creation, which begins the trace.
            if (!gFlushQueued && QCoreApplication::instance()) {
                gFlushQueued = true;
                QMetaObject::invokeMethod(QCoreApplication::instance(), &FlushPending,
                                          Qt::QueuedConnection);
            }
            return;
        }
    }
    Send(lMessage);
}

} // namespace

void InstallQtMessageHandler(bool pUnattended)
{
    if (pUnattended)
        qInstallMessageHandler(ToTrace);
}

#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "appcore/dmmain.h"

namespace {

constexpr int cConnectAttempts = 20;
constexpr int cConnectWaitMs = 100;

// A name in the abstract namespace can be taken by anybody: only a copy of
// the same user may make this one come to the front.
bool SameUser(const QLocalSocket* pSocket)
{
    struct ucred lCredentials {};
    socklen_t lLength = sizeof(lCredentials);
    if (::getsockopt(static_cast<int>(pSocket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                     &lCredentials, &lLength) != 0)
        return false;
    return lCredentials.uid == ::getuid();
}

} // namespace

TSingleInstance::TSingleInstance(const QString& pProgramPath, QObject* pParent)
    : QObject(pParent)
    , FProgramPath(pProgramPath)
{}

TSingleInstance::~TSingleInstance()
{
    if (FServer)
        FServer->close();
    if (FLock)
        FLock->unlock();
}

QString TSingleInstance::Key(const QString& pProgramPath, const QString& pDataFolder)
{
    // A digest of the program path, the user and the data folder: the same
    // for every start of that program file by that user on those files, and
    // short enough for a socket name. The copy that holds the lock of a data
    // folder is the one that listens under its name.
    QCryptographicHash lHash(QCryptographicHash::Sha256);
    lHash.addData(QFileInfo(pProgramPath).absoluteFilePath().toUtf8());
    lHash.addData(QByteArrayView("\n"));
    lHash.addData(QByteArray::number(::getuid()));
    lHash.addData(QByteArrayView("\n"));
    lHash.addData(QDir::cleanPath(pDataFolder).toUtf8());
    return QStringLiteral("pelVarnelITSM-") + QString::fromLatin1(lHash.result().toHex().left(24));
}

bool TSingleInstance::CheckSingleInstance()
{
    // The data folder is where this program file's configuration and logs
    // are, for every start of it; it is made as the start-up would make it.
    const QString lFolder = QString::fromStdString(TdmMain::DataFolder());
    FKey = Key(FProgramPath, lFolder);
    if (!QFileInfo::exists(lFolder)) {
        QDir().mkpath(lFolder);
        ::chmod(QFile::encodeName(lFolder).constData(), 0700);
    }
    FLock = std::make_unique<QLockFile>(lFolder + FKey + QStringLiteral(".lock"));
    // Only a live owner keeps the lock: the lock of a crashed copy (its process
    // gone) is taken over at once, however old or new it is.
    FLock->setStaleLockTime(0);
    if (FLock->tryLock(0)) {
        StartListening();
        return true;
    }
    if (FLock->error() != QLockFile::LockFailedError) {
        std::fprintf(stderr, "The single-instance lock cannot be taken: the check is skipped.\n");
        FLock.reset();
        return true;
    }
    FLock.reset();
    AskFirstCopyToShow(FKey);
    return false;
}

void TSingleInstance::StartListening()
{
    // An abstract name vanishes with its process: nothing is left to clean up.
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        bool lAsked = false;
        while (QLocalSocket* lSocket = FServer->nextPendingConnection()) {
            lAsked = lAsked || SameUser(lSocket);
            lSocket->disconnectFromServer();
            lSocket->deleteLater();
        }
        if (lAsked)
            emit ActivationRequested();
    });
    if (!FServer->listen(FKey))
        std::fprintf(stderr, "Other copies cannot reach this one: %s\n",
                     qPrintable(FServer->errorString()));
}

bool TSingleInstance::AskFirstCopyToShow(const QString& pSocketName)
{
    // The first copy takes the lock a moment before it listens: try a few times.
    for (int lAttempt = 0; lAttempt < cConnectAttempts; ++lAttempt) {
        QLocalSocket lSocket;
        lSocket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        lSocket.connectToServer(pSocketName);
        if (lSocket.waitForConnected(cConnectWaitMs)) {
            lSocket.write("show\n");
            lSocket.waitForBytesWritten(cConnectWaitMs);
            lSocket.disconnectFromServer();
            return true;
        }
        QThread::msleep(cConnectWaitMs);
    }
    return false;
}

#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int cConnectAttempts = 20;
constexpr int cConnectWaitMs = 100;

// A folder of ours: a real folder (no link), owned by this user, closed to others.
bool IsPrivateFolder(const QString& pFolder)
{
    struct stat lStat {};
    if (::lstat(QFile::encodeName(pFolder).constData(), &lStat) != 0)
        return false;
    return S_ISDIR(lStat.st_mode) && lStat.st_uid == ::getuid() && (lStat.st_mode & 0077) == 0;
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

QString TSingleInstance::RuntimeFolder()
{
    const QString lRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!lRuntime.isEmpty() && QDir::isAbsolutePath(lRuntime) && IsPrivateFolder(lRuntime))
        return lRuntime;
    // The temporary folder is shared by all users: a folder made by somebody
    // else under our name must not be used.
    const QString lFolder =
        QDir::tempPath() + QStringLiteral("/pelVarnelITSM-") + QString::number(::getuid());
    ::mkdir(QFile::encodeName(lFolder).constData(), 0700);
    return IsPrivateFolder(lFolder) ? lFolder : QString();
}

QString TSingleInstance::KeyPath(const QString& pFolder, const QString& pProgramPath)
{
    // The socket path must stay short (sun_path); a digest of the program path
    // and the user keeps it so whatever the path's length.
    QCryptographicHash lHash(QCryptographicHash::Sha256);
    lHash.addData(QFileInfo(pProgramPath).absoluteFilePath().toUtf8());
    lHash.addData(QByteArrayView("\n"));
    lHash.addData(QByteArray::number(::getuid()));
    return pFolder + QStringLiteral("/pelVarnelITSM-") +
           QString::fromLatin1(lHash.result().toHex().left(24));
}

bool TSingleInstance::CheckSingleInstance()
{
    const QString lFolder = RuntimeFolder();
    if (lFolder.isEmpty()) {
        std::fprintf(stderr, "No private runtime folder: the single-instance check is skipped.\n");
        return true;
    }
    FKeyPath = KeyPath(lFolder, FProgramPath);
    FLock = std::make_unique<QLockFile>(FKeyPath + QStringLiteral(".lock"));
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
    AskFirstCopyToShow(FKeyPath + QStringLiteral(".sock"));
    return false;
}

void TSingleInstance::StartListening()
{
    const QString lSocketPath = FKeyPath + QStringLiteral(".sock");
    // We hold the lock, so a socket file left there belongs to a copy that died.
    QLocalServer::removeServer(lSocketPath);
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* lSocket = FServer->nextPendingConnection()) {
            lSocket->disconnectFromServer();
            lSocket->deleteLater();
        }
        emit ActivationRequested();
    });
    if (!FServer->listen(lSocketPath))
        std::fprintf(stderr, "Other copies cannot reach this one: %s\n",
                     qPrintable(FServer->errorString()));
}

bool TSingleInstance::AskFirstCopyToShow(const QString& pSocketPath)
{
    // The first copy takes the lock a moment before it listens: try a few times.
    for (int lAttempt = 0; lAttempt < cConnectAttempts; ++lAttempt) {
        QLocalSocket lSocket;
        lSocket.connectToServer(pSocketPath);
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

#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "appcore/programstate.h"

namespace {

constexpr int cConnectAttempts = 20;
constexpr int cConnectWaitMs = 100;

// A name in the abstract namespace can be taken by anybody: only a copy of
// the same user may make this one come to the front.
bool SameUser(int pSocket)
{
    struct ucred lCredentials {};
    socklen_t lLength = sizeof(lCredentials);
    if (::getsockopt(pSocket, SOL_SOCKET, SO_PEERCRED, &lCredentials, &lLength) != 0)
        return false;
    return lCredentials.uid == ::getuid();
}

// The address of pName in the abstract namespace: a leading zero byte, then
// the name, its length telling where it ends. False when it does not fit.
bool AbstractAddress(const QString& pName, sockaddr_un& pAddress, socklen_t& pLength)
{
    const QByteArray lName = QFile::encodeName(pName);
    pAddress = {};
    pAddress.sun_family = AF_UNIX;
    if (static_cast<size_t>(lName.size()) + 1 > sizeof(pAddress.sun_path))
        return false;
    std::memcpy(pAddress.sun_path + 1, lName.constData(), static_cast<size_t>(lName.size()));
    pLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                     static_cast<size_t>(lName.size()));
    return true;
}

} // namespace

TSingleInstance::TSingleInstance(const QString& pProgramPath, std::string pProfile,
                                 QObject* pParent)
    : QObject(pParent)
    , FProgramPath(pProgramPath)
    , FProfile(std::move(pProfile))
{}

TSingleInstance::~TSingleInstance()
{
    delete FRequests;
    if (FServer >= 0)
        ::close(FServer);
    if (FLock)
        FLock->unlock();
}

QString TSingleInstance::Key(const QString& pProgramPath, const QString& pDataFolder)
{
    // The folder as the file system knows it: the same through every link
    // and every spelling of its path. Should it not be found (it could not
    // be made, and the lock in it fails anyway), its clean path serves.
    QByteArray lFolder;
    struct stat lStat {};
    if (::stat(QFile::encodeName(pDataFolder).constData(), &lStat) == 0)
        lFolder = "dev " + QByteArray::number(static_cast<qulonglong>(lStat.st_dev)) + " ino " +
                  QByteArray::number(static_cast<qulonglong>(lStat.st_ino));
    else
        lFolder = "path " + QDir::cleanPath(QFileInfo(pDataFolder).absoluteFilePath()).toUtf8();
    // A digest of the user, the folder and the configuration file's name:
    // short enough for a socket name. The copy that holds the lock is the
    // one that listens under its name.
    const std::string lConfiguration =
        TDataFolder::IniFileName(QFileInfo(pProgramPath).fileName().toStdString());
    QCryptographicHash lHash(QCryptographicHash::Sha256);
    lHash.addData(QByteArray::number(::getuid()));
    lHash.addData(QByteArrayView("\n"));
    lHash.addData(lFolder);
    lHash.addData(QByteArrayView("\n"));
    lHash.addData(
        QByteArrayView(lConfiguration.data(), static_cast<qsizetype>(lConfiguration.size())));
    return QStringLiteral("pelVarnelITSM-") + QString::fromLatin1(lHash.result().toHex().left(24));
}

bool TSingleInstance::CheckSingleInstance()
{
    // The data folder is where this program file's configuration and logs
    // are, for every start of it; it is made as the start-up would make it.
    const QString lFolder = QString::fromStdString(TDataFolder::DataFolder(FProfile));
    if (!QFileInfo::exists(lFolder)) {
        QDir().mkpath(lFolder);
        ::chmod(QFile::encodeName(lFolder).constData(), 0700);
    }
    FKey = Key(FProgramPath, lFolder); // the folder exists now: its identity is known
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
    sockaddr_un lAddress{};
    socklen_t lLength = 0;
    const char* lWhy = "the name is too long";
    if (AbstractAddress(FKey, lAddress, lLength)) {
        FServer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (FServer >= 0 && ::bind(FServer, reinterpret_cast<sockaddr*>(&lAddress), lLength) == 0 &&
            ::listen(FServer, SOMAXCONN) == 0) {
            FRequests = new QSocketNotifier(FServer, QSocketNotifier::Read);
            connect(FRequests, &QSocketNotifier::activated, this, &TSingleInstance::TakeRequests);
            return;
        }
        lWhy = std::strerror(errno);
        if (FServer >= 0)
            ::close(FServer);
        FServer = -1;
    }
    std::fprintf(stderr, "Other copies cannot reach this one: %s\n", lWhy);
}

void TSingleInstance::TakeRequests()
{
    bool lAsked = false;
    for (;;) {
        const int lClient = ::accept4(FServer, nullptr, nullptr, SOCK_CLOEXEC);
        if (lClient < 0)
            break; // none left (EAGAIN), or one that gave up before it was taken
        lAsked = lAsked || SameUser(lClient);
        ::close(lClient);
    }
    if (lAsked)
        emit ActivationRequested();
}

bool TSingleInstance::AskFirstCopyToShow(const QString& pSocketName)
{
    sockaddr_un lAddress{};
    socklen_t lLength = 0;
    if (!AbstractAddress(pSocketName, lAddress, lLength))
        return false;
    // The first copy takes the lock a moment before it listens: try a few times.
    for (int lAttempt = 0; lAttempt < cConnectAttempts; ++lAttempt) {
        const int lSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (lSocket < 0)
            return false;
        // A connection or a write that waits (a full queue) waits this long at most.
        timeval lWait{0, cConnectWaitMs * 1000};
        ::setsockopt(lSocket, SOL_SOCKET, SO_SNDTIMEO, &lWait, sizeof lWait);
        const bool lConnected =
            ::connect(lSocket, reinterpret_cast<sockaddr*>(&lAddress), lLength) == 0;
        if (lConnected) {
            // The connection itself is the request; the line says what it is.
            [[maybe_unused]] const ssize_t lSent = ::send(lSocket, "show\n", 5, MSG_NOSIGNAL);
        }
        ::close(lSocket);
        if (lConnected)
            return true;
        QThread::msleep(cConnectWaitMs);
    }
    return false;
}

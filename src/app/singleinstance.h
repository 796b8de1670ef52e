// One running copy per program file and user. The first copy holds a lock
// file and listens on a local socket; a later copy of the same program file
// finds the lock taken, asks the first copy to come to the front through the
// socket and ends.
//
// Both are found from what every start of the same user and program file
// shares, whatever its environment (a desktop session, a scheduler that sets
// no XDG_RUNTIME_DIR): the lock lies in the data folder beside the
// configuration file, and the socket's name, in the abstract namespace, is
// derived from the user, the program path and that folder alone. A copy
// that ends because another one runs creates no file.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLockFile;
class QSocketNotifier;

class TSingleInstance : public QObject {
    Q_OBJECT

public:
    // pProgramPath: the absolute path of the program file (the key, with the user).
    explicit TSingleInstance(const QString& pProgramPath, QObject* pParent = nullptr);
    ~TSingleInstance() override;

    // True when this process is the first copy: it keeps the lock and from now
    // on reports activation requests. False when another copy runs: it has
    // been asked to come to the front and this process should end.
    bool CheckSingleInstance();

    // The key of a program path and data folder for this user: names the
    // lock and the socket.
    static QString Key(const QString& pProgramPath, const QString& pDataFolder);

signals:
    // Another copy of the program was started and asks this one to show itself.
    void ActivationRequested();

private:
    void StartListening();
    void TakeRequests();
    static bool AskFirstCopyToShow(const QString& pSocketName);

    QString FProgramPath;
    QString FKey;
    std::unique_ptr<QLockFile> FLock;
    int FServer = -1; // the listening socket
    QSocketNotifier* FRequests = nullptr;
};

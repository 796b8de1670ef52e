// One running copy per program file and user. The first copy holds a lock
// file and listens on a local socket; a later copy of the same program file
// finds the lock taken, asks the first copy to come to the front through the
// socket and ends. Lock and socket live in the user's runtime folder, never
// in the data folder, so that a copy that ends this way leaves no trace there.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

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

    // The folder of the lock and the socket: $XDG_RUNTIME_DIR, else a folder
    // of the user's own in the temporary folder (mode 0700). Empty when no
    // safe folder is available.
    static QString RuntimeFolder();
    // Lock and socket path without suffix for a program path.
    static QString KeyPath(const QString& pFolder, const QString& pProgramPath);

signals:
    // Another copy of the program was started and asks this one to show itself.
    void ActivationRequested();

private:
    void StartListening();
    static bool AskFirstCopyToShow(const QString& pSocketPath);

    QString FProgramPath;
    QString FKeyPath;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
};

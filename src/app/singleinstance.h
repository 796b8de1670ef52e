// One run per configuration: per data folder, configuration file and user.
// The first copy holds a lock file and listens on a local socket; a later
// copy that would use the same files finds the lock taken, asks the first
// copy to come to the front through the socket and ends.
//
// The key is what every such start shares, however it reached the program
// and its files: the data folder's identity (its device and inode, links
// resolved, so a linked or relative XDG_CONFIG_HOME meets the same folder),
// the name of the configuration file, which the program file's name gives
// (a second install of the program in another folder, a copy or a hard link
// under the same name use the same files, and so does a "_debug" build,
// which shares the configuration file), and the user. Nothing that a
// desktop session and a scheduler set differently (XDG_RUNTIME_DIR) plays a
// part: the lock lies in the data folder beside the configuration file, and
// the socket's name, in the abstract namespace, is a digest of the key. A
// program file under another name has files of its own and runs beside. A
// copy that ends because another one runs creates no file.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

class QLockFile;
class QSocketNotifier;

class TSingleInstance : public QObject {
    Q_OBJECT

public:
    // pProgramPath: the program file (its name is part of the key).
    // pProfile: the profile of this start ("" for none); its data folder is
    // part of the key, so two profiles run side by side.
    explicit TSingleInstance(const QString& pProgramPath, std::string pProfile = {},
                             QObject* pParent = nullptr);
    ~TSingleInstance() override;

    // True when this process is the first copy: it keeps the lock and from now
    // on reports activation requests. False when another copy runs: it has
    // been asked to come to the front and this process should end.
    bool CheckSingleInstance();

    // The key of a program file and an existing data folder for this user:
    // names the lock and the socket.
    static QString Key(const QString& pProgramPath, const QString& pDataFolder);

signals:
    // Another copy of the program was started and asks this one to show itself.
    void ActivationRequested();

private:
    void StartListening();
    void TakeRequests();
    static bool AskFirstCopyToShow(const QString& pSocketName);

    QString FProgramPath;
    std::string FProfile;
    QString FKey;
    std::unique_ptr<QLockFile> FLock;
    int FServer = -1; // the listening socket
    QSocketNotifier* FRequests = nullptr;
};

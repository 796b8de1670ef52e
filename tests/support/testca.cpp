/*
 * Builds a small certificate tree by running openssl once or twice per certificate, each run
 * waited for before the next. The constructor makes the two CAs and then the leaves, which need
 * the CA's key and certificate on disk. Files are found again by name alone: a pName stands for
 * pName.pem, pName.key and pName.log in the temporary folder, so the paths handed out hold only
 * while the object lives.
 */
#include "testca.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Runs the openssl tool with its output in pLog; throws with that output when it fails.
void RunOpenssl(const std::vector<std::string>& pArgs, const std::string& pLog)
{
    // The argument vector needs writable char pointers, hence the copies. They point into lProgram
    // and lCopy, which must stay unchanged until the spawn is done.
    std::vector<char*> lArgv;
    std::string lProgram = "openssl";
    lArgv.push_back(lProgram.data());
    std::vector<std::string> lCopy(pArgs);
    for (auto& lArg : lCopy)
        lArgv.push_back(lArg.data());
    lArgv.push_back(nullptr);

    posix_spawn_file_actions_t lActions;
    posix_spawn_file_actions_init(&lActions);
    // Input from /dev/null keeps openssl from waiting at a prompt. Standard error is duplicated
    // from descriptor 1 only after that one points to the log, so both streams land there; the
    // rest of the program's descriptors are closed in the child.
    posix_spawn_file_actions_addopen(&lActions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&lActions, 1, pLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&lActions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&lActions, 3);
    pid_t lPid = 0;
    int lError = posix_spawnp(&lPid, "openssl", &lActions, nullptr, lArgv.data(), environ);
    posix_spawn_file_actions_destroy(&lActions);
    if (lError != 0)
        throw std::runtime_error("cannot start openssl");
    int lStatus = 0;
    // A signal can interrupt waitpid, which then returns -1; the wait is simply repeated.
    while (waitpid(lPid, &lStatus, 0) < 0) {
    }
    if (!WIFEXITED(lStatus) || WEXITSTATUS(lStatus) != 0)
        throw std::runtime_error("openssl " + pArgs.front() + " failed: " + ReadFileBytes(pLog));
}

} // namespace

TTestCA::TTestCA()
{
    MakeCA("ca", "/CN=pelVarnelITSM test CA");
    MakeCA("otherca", "/CN=pelVarnelITSM untrusted CA");
    MakeLeaf("server", "ca", "/CN=localhost", "DNS:localhost,IP:127.0.0.1");
    MakeLeaf("wronghost", "ca", "/CN=wrong.example", "DNS:wrong.example");
}

void TTestCA::MakeCA(const std::string& pName, const std::string& pSubject) const
{
    // With -nodes the key is written without a passphrase, so later runs and servers can load it
    // unattended.
    RunOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                "-nodes", "-keyout", FDir.File(pName + ".key"), "-out", FDir.File(pName + ".pem"),
                "-days", "3", "-subj", pSubject, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
               FDir.File(pName + ".log"));
}

void TTestCA::MakeLeaf(const std::string& pName, const std::string& pCaName,
                       const std::string& pSubject, const std::string& pAltNames) const
{
    const std::string lLog = FDir.File(pName + ".log");
    RunOpenssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", FDir.File(pName + ".key"), "-out", FDir.File(pName + ".csr"), "-subj",
                pSubject},
               lLog);
    // Without alternative names the subjectAltName line is left out altogether, which leaves the
    // subject as the only place that names a host.
    WriteFileBytes(FDir.File(pName + ".ext"),
                   (pAltNames.empty() ? std::string() : "subjectAltName=" + pAltNames + "\n") +
                       "basicConstraints=CA:FALSE\n"
                       "keyUsage=digitalSignature,keyEncipherment\n"
                       "extendedKeyUsage=serverAuth\n");
    // The request is signed in a second run, which overwrites the first one's log. The serial file
    // is created with the first leaf of a CA and reused afterwards, so its leaves get different
    // serial numbers.
    RunOpenssl({"x509", "-req", "-in", FDir.File(pName + ".csr"), "-CA",
                FDir.File(pCaName + ".pem"), "-CAkey", FDir.File(pCaName + ".key"),
                "-CAcreateserial", "-CAserial", FDir.File(pCaName + ".srl"), "-out",
                FDir.File(pName + ".pem"), "-days", "3", "-extfile", FDir.File(pName + ".ext")},
               lLog);
}

std::string TTestCA::CaFile() const
{
    return FDir.File("ca.pem");
}
std::string TTestCA::ServerCert() const
{
    return FDir.File("server.pem");
}
std::string TTestCA::ServerKey() const
{
    return FDir.File("server.key");
}
std::string TTestCA::OtherCaFile() const
{
    return FDir.File("otherca.pem");
}
std::string TTestCA::WrongHostCert() const
{
    return FDir.File("wronghost.pem");
}
std::string TTestCA::WrongHostKey() const
{
    return FDir.File("wronghost.key");
}
std::string TTestCA::NameOnlyCert(const std::string& pName, const std::string& pCommonName) const
{
    // The empty last argument is what drops the alternative names. Reusing a pName overwrites that
    // certificate and its key.
    MakeLeaf(pName, "ca", "/CN=" + pCommonName, {});
    return FDir.File(pName + ".pem");
}
std::string TTestCA::KeyOf(const std::string& pName) const
{
    return FDir.File(pName + ".key");
}

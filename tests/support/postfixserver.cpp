/*
 * Runs a private Postfix for a test and reads back what it delivered. The constructor checks root,
 * the installation and the options, makes a folder, and has Start write the configuration, start
 * the master and wait until its three ports accept connections. Mail sent to those ports ends in
 * one Maildir, which WaitForMails polls. FDir is the root of the server's files, FPortLocks holds
 * its port reservations, and FStarted tells Stop whether there is a master to end. Release undoes
 * all of it, both for the destructor and for a constructor that fails halfway.
 */
#include "postfixserver.h"

#include "hostileserver.h"
#include "tempdir.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

bool Accepts(int pPort)
{
    // If socket fails, lSocket is -1, connect then fails on it too and the answer is false.
    const int lSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in lAddress{};
    lAddress.sin_family = AF_INET;
    lAddress.sin_port = htons(static_cast<uint16_t>(pPort));
    lAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool lOk =
        ::connect(lSocket, reinterpret_cast<sockaddr*>(&lAddress), sizeof lAddress) == 0;
    ::close(lSocket);
    return lOk;
}

// The value of the first pName header of a delivered message, unfolded.
std::string Header(const std::string& pEml, const std::string& pName)
{
    const std::string lStart = pName + ": ";
    // A header that opens the message has no line break before it; elsewhere the "\n" keeps pName
    // from matching in the middle of a line.
    const size_t lAt = pEml.rfind(lStart, 0) == 0 ? 0 : pEml.find("\n" + lStart);
    if (lAt == std::string::npos)
        return {};
    const size_t lFrom = lAt + lStart.size() + (lAt == 0 ? 0 : 1);
    // When no line break follows, find gives npos and substr takes the rest of the message.
    std::string lValue = pEml.substr(lFrom, pEml.find('\n', lFrom) - lFrom);
    if (!lValue.empty() && lValue.back() == '\r')
        lValue.pop_back();
    return lValue;
}

// The folder of this server's files: short, since Postfix's sockets live in
// it and a socket path is limited to about a hundred bytes.
std::string NewFolder()
{
    const char* lBuild = std::getenv("PEL_BINARY_DIR");
    fs::path lParent = lBuild && *lBuild ? fs::path(lBuild) / "pfx" : fs::temp_directory_path();
    // mkdtemp swaps the six X for as many other characters, so this is the length the real socket
    // path will have. Above 90 bytes the build tree is given up for the system's temporary folder.
    if ((lParent / "XXXXXX/queue/private/trivial-rewrite").string().size() > 90)
        lParent = fs::temp_directory_path();
    fs::create_directories(lParent);
    // mkdtemp writes the chosen name into lTemplate and opens the folder to its owner alone, hence
    // the wider permissions set after it.
    std::string lTemplate = (lParent / "XXXXXX").string();
    if (!mkdtemp(lTemplate.data()))
        throw std::runtime_error("postfix: mkdtemp failed");
    // Postfix's own users go through it.
    fs::permissions(lTemplate, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    return lTemplate;
}

// Postfix listens with SO_REUSEPORT: two servers given the same port would
// share it and each take the other's mail. Every port a server uses is
// locked first (a lock file per port number, flock'd while it runs; a
// crashed test's lock goes with its process), so no two pick the same.
int ReservePort(std::vector<int>& pLocks)
{
    const fs::path lFolder = fs::temp_directory_path() / "pel-postfix-ports";
    std::error_code lError;
    // An error is not reported here: without the folder each open below fails, and the loop ends
    // in the exception.
    fs::create_directories(lFolder, lError);
    for (int lAttempt = 0; lAttempt < 100; ++lAttempt) {
        const int lPort = ClosedLoopbackPort();
        const std::string lPath = (lFolder / std::to_string(lPort)).string();
        // O_CLOEXEC keeps the descriptor out of the programs started later; a daemon that
        // inherited it would keep the port locked after Release closed it here.
        const int lLock = ::open(lPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        // flock belongs to the open file, so a second open of the same path conflicts even within
        // one process, and the three ports of one server differ as well. LOCK_NB turns a lock held
        // elsewhere into another attempt instead of a wait.
        if (lLock >= 0 && ::flock(lLock, LOCK_EX | LOCK_NB) == 0) {
            pLocks.push_back(lLock);
            return lPort;
        }
        if (lLock >= 0)
            ::close(lLock);
    }
    throw std::runtime_error("postfix: no free port could be locked");
}

} // namespace

TPostfixServer::TPostfixServer(const tyPostfixOptions& pOptions)
{
    // These checks come before NewFolder, so an exception from them leaves nothing to undo.
    if (::geteuid() != 0)
        throw std::runtime_error("postfix: its master process needs root; run the test as root");
    const passwd* lOwner = ::getpwnam("postfix");
    if (!lOwner || ::getgrnam("postdrop") == nullptr || !fs::exists("/usr/sbin/postfix"))
        throw std::runtime_error("postfix is not installed (scripts/install-deps)");
    if (pOptions.CertFile.empty() || pOptions.KeyFile.empty())
        throw std::logic_error("TPostfixServer: TLS needs a certificate and its key");
    FDir = NewFolder();
    try {
        Start(pOptions);
    } catch (...) {
        // No destructor runs for a half-built server: undo what was done.
        Release();
        throw;
    }
}

void TPostfixServer::Start(const tyPostfixOptions& pOptions)
{
    const passwd* lOwner = ::getpwnam("postfix");
    const std::string lUid = std::to_string(lOwner->pw_uid);
    const std::string lGid = std::to_string(lOwner->pw_gid);
    for (const char* lSub : {"queue", "data", "mail", "sasl"})
        fs::create_directory(FDir + "/" + lSub);
    // Mail is delivered under the postfix user's ids (see virtual_uid_maps below), and
    // data_directory has to belong to mail_owner.
    for (const char* lSub : {"data", "mail"})
        if (::chown((FDir + "/" + lSub).c_str(), lOwner->pw_uid, lOwner->pw_gid) != 0)
            throw std::runtime_error("postfix: chown failed");

    // Reserved before the configuration is written, since master.cf names the ports.
    FPlainPort = ReservePort(FPortLocks);
    FSubmissionPort = ReservePort(FPortLocks);
    FSmtpsPort = ReservePort(FPortLocks);

    std::string lRefused;
    for (const std::string& lAddress : pOptions.Refused)
        lRefused += lAddress + " 550 5.1.1 no such user\n";
    WriteFileBytes(FDir + "/refused", lRefused);

    // The empty mydestination leaves no domain to local delivery, so all mail takes the virtual
    // route; the slash in "inbox/" selects Maildir format, which WaitForMails relies on. In both
    // recipient rules the refused table comes first, so a refused address gets its 550 even after
    // a login. maillog_file_prefixes must cover FDir, or Postfix rejects the log path.
    const std::string lMain =
        "compatibility_level = 3.6\n"
        "queue_directory = " +
        FDir +
        "/queue\n"
        "data_directory = " +
        FDir +
        "/data\n"
        "mail_owner = postfix\n"
        "setgid_group = postdrop\n"
        "myhostname = mx.pel.test\n"
        "mydomain = pel.test\n"
        "myorigin = pel.test\n"
        "mydestination =\n"
        "inet_interfaces = loopback-only\n"
        "inet_protocols = ipv4\n"
        "mynetworks = 127.0.0.0/8\n"
        "smtputf8_enable = " +
        std::string(pOptions.SmtpUtf8 ? "yes" : "no") +
        "\n"
        // Every domain is this server's, every receiver one Maildir.
        "virtual_mailbox_domains = static:all\n"
        "virtual_mailbox_base = " +
        FDir +
        "/mail\n"
        "virtual_mailbox_maps = static:inbox/\n"
        "virtual_uid_maps = static:" +
        lUid +
        "\n"
        "virtual_gid_maps = static:" +
        lGid +
        "\n"
        "virtual_minimum_uid = 1\n"
        "alias_maps =\n"
        "alias_database =\n"
        "local_recipient_maps =\n"
        "biff = no\n"
        "smtpd_tls_cert_file = " +
        pOptions.CertFile +
        "\n"
        "smtpd_tls_key_file = " +
        pOptions.KeyFile +
        "\n"
        "smtpd_tls_security_level = may\n"
        "smtpd_sasl_type = cyrus\n"
        "smtpd_sasl_path = smtpd\n"
        "cyrus_sasl_config_path = " +
        FDir +
        "/sasl\n"
        "smtpd_sasl_local_domain = pel.test\n"
        "smtpd_sasl_authenticated_header = yes\n"
        "smtpd_relay_restrictions = permit_mynetworks, permit_sasl_authenticated, "
        "reject_unauth_destination\n"
        "smtpd_recipient_restrictions = check_recipient_access texthash:" +
        FDir +
        "/refused\n"
        // The TLS ports take mail only after a login.
        "pel_login_rcpt = check_recipient_access texthash:" +
        FDir +
        "/refused, permit_sasl_authenticated, reject\n"
        "maillog_file = " +
        FDir +
        "/maillog\n"
        "maillog_file_prefixes = " +
        FDir + "\n";
    WriteFileBytes(FDir + "/main.cf", lMain);
    // Overrides for the two TLS ports. The recipient rule goes through $pel_login_rcpt because an
    // -o value written this way cannot contain spaces.
    const std::string lLogin = " -o smtpd_sasl_auth_enable=yes"
                               " -o smtpd_recipient_restrictions=$pel_login_rcpt"
                               " -o smtpd_client_restrictions=";
    // The fifth column (chroot) is "n" for each service: the tables, the certificate and the log
    // are named by absolute paths outside the queue folder and would be out of reach in a chroot.
    const std::string lMaster =
        "127.0.0.1:" + std::to_string(FPlainPort) + " inet n - n - - smtpd\n" +
        "127.0.0.1:" + std::to_string(FSubmissionPort) + " inet n - n - - smtpd" +
        " -o smtpd_tls_security_level=encrypt -o smtpd_tls_auth_only=yes" + lLogin + "\n" +
        "127.0.0.1:" + std::to_string(FSmtpsPort) + " inet n - n - - smtpd" +
        " -o smtpd_tls_wrappermode=yes" + lLogin + "\n" +
        "cleanup unix n - n - 0 cleanup\n"
        "qmgr unix n - n 300 1 qmgr\n"
        "tlsmgr unix - - n 1000? 1 tlsmgr\n"
        "rewrite unix - - n - - trivial-rewrite\n"
        "bounce unix - - n - 0 bounce\n"
        "defer unix - - n - 0 bounce\n"
        "trace unix - - n - 0 bounce\n"
        "verify unix - - n - 1 verify\n"
        "flush unix n - n 1000? 0 flush\n"
        "proxymap unix - - n - - proxymap\n"
        "error unix - - n - - error\n"
        "retry unix - - n - - error\n"
        "discard unix - - n - - discard\n"
        "virtual unix - n n - - virtual\n"
        "anvil unix - - n - 1 anvil\n"
        "scache unix - - n - 1 scache\n"
        "postlog unix-dgram n - n - 1 postlogd\n";
    WriteFileBytes(FDir + "/master.cf", lMaster);

    WriteFileBytes(FDir + "/sasl/smtpd.conf", "pwcheck_method: auxprop\n"
                                              "auxprop_plugin: sasldb\n"
                                              "mech_list: PLAIN LOGIN\n"
                                              "sasldb_path: " +
                                                  FDir + "/sasl/sasldb2\n");
    // With -p the password is read from standard input, which Run feeds from pInput. The realm
    // after -u has to equal smtpd_sasl_local_domain, or the login would not find the account.
    if (!pOptions.User.empty()) {
        Run({"/usr/sbin/saslpasswd2", "-p", "-c", "-f", FDir + "/sasl/sasldb2", "-u", "pel.test",
             pOptions.User},
            pOptions.Password);
        // smtpd reads it as the postfix user.
        if (::chown((FDir + "/sasl/sasldb2").c_str(), lOwner->pw_uid, lOwner->pw_gid) != 0)
            throw std::runtime_error("postfix: chown of the SASL database failed");
    }

    Run({"/usr/sbin/postfix", "-c", FDir, "start"});
    // Set before the wait, so that a timeout below still makes Release stop the master.
    FStarted = true;
    const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The end of "postfix start" does not prove that the ports are open, so each is tried until
    // all three accept.
    while (!(Accepts(FPlainPort) && Accepts(FSubmissionPort) && Accepts(FSmtpsPort))) {
        if (std::chrono::steady_clock::now() > lDeadline) {
            // The log is copied into the message now, since Release removes its folder before the
            // test sees the exception.
            throw std::runtime_error("postfix did not listen within 30 s: " + Log());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void TPostfixServer::Release() noexcept
{
    // The server is stopped first, while its folder still holds the configuration and the pid file
    // that Stop needs. The ports are unlocked last, so no other server can reserve them during the
    // cleanup.
    try {
        Stop();
    } catch (const std::exception&) {
        // Stopping is best effort here; the folder and the locks go all the same.
    }
    // The overload with an error code is used because an exception leaving this noexcept method
    // would end the program.
    std::error_code lError;
    fs::remove_all(FDir, lError);
    for (const int lLock : FPortLocks)
        ::close(lLock);
    FPortLocks.clear();
}

TPostfixServer::~TPostfixServer()
{
    Release();
}

std::string TPostfixServer::Run(const std::vector<std::string>& pArguments,
                                const std::string& pInput)
{
    QStringList lArgs;
    // Element 0 is the program; the rest reach it as they are, with no shell to split or expand
    // them.
    for (size_t i = 1; i < pArguments.size(); ++i)
        lArgs << QString::fromStdString(pArguments[i]);
    QProcess lProcess;
    lProcess.setProcessChannelMode(QProcess::MergedChannels);
    lProcess.start(QString::fromStdString(pArguments[0]), lArgs);
    if (!lProcess.waitForStarted(10000))
        throw std::runtime_error(pArguments[0] + " did not start");
    lProcess.write(pInput.data(), static_cast<qint64>(pInput.size()));
    // Sends end of input, also when pInput is empty, so a program that reads to the end does not
    // wait for more.
    lProcess.closeWriteChannel();
    if (!lProcess.waitForFinished(60000)) {
        lProcess.kill();
        lProcess.waitForFinished(5000);
        throw std::runtime_error(pArguments[0] + " did not end within 60 s");
    }
    const std::string lOutput = lProcess.readAll().toStdString();
    // The exit code means nothing after a crash, so the exit status is tested as well. Only the
    // last argument and the output are quoted; pInput, which may carry the password, is not.
    if (lProcess.exitStatus() != QProcess::NormalExit || lProcess.exitCode() != 0)
        throw std::runtime_error(pArguments[0] + " " + pArguments.back() + " failed: " + lOutput +
                                 Log());
    return lOutput;
}

void TPostfixServer::Stop()
{
    if (!FStarted)
        return;
    // Cleared first, so a Stop that throws is not repeated by a later call.
    FStarted = false;
    const std::string lPidText = ReadFileBytes(FDir + "/queue/pid/master.pid");
    // atol skips leading blanks and gives 0 for text without a number. The test for more than 0
    // below matters, since kill with 0 would address this process's own group.
    const pid_t lMaster = static_cast<pid_t>(std::atol(lPidText.c_str()));
    Run({"/usr/sbin/postfix", "-c", FDir, "stop"});
    // "stop" only asks; the master and its children go shortly after.
    const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Signal 0 sends nothing and only asks whether the process exists. After 20 s the master is
    // killed instead.
    while (lMaster > 0 && ::kill(lMaster, 0) == 0) {
        if (std::chrono::steady_clock::now() > lDeadline) {
            ::kill(lMaster, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<tyDeliveredMail> TPostfixServer::WaitForMails(std::size_t pCount, int pSeconds) const
{
    const fs::path lNew = fs::path(FDir) / "mail/inbox/new";
    const auto lDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(pSeconds);
    std::vector<tyDeliveredMail> lMails;
    for (;;) {
        // Each round reads the folder afresh, so a mail seen before is not counted twice.
        lMails.clear();
        std::error_code lError;
        // Until the first delivery the folder may not exist; lError is then set and the round
        // finds no mail. Maildir delivery moves finished files into "new", so none is read half
        // written.
        for (fs::directory_iterator lIt(lNew, lError), lEnd; !lError && lIt != lEnd;
             lIt.increment(lError)) {
            tyDeliveredMail lMail;
            lMail.Eml = ReadFileBytes(lIt->path().string());
            lMail.DeliveredTo = Header(lMail.Eml, "Delivered-To");
            lMail.ReturnPath = Header(lMail.Eml, "Return-Path");
            if (lMail.ReturnPath.size() >= 2)
                lMail.ReturnPath = lMail.ReturnPath.substr(1, lMail.ReturnPath.size() - 2);
            lMails.push_back(std::move(lMail));
        }
        // The count is a minimum: mails beyond pCount are returned too. After the deadline the
        // caller gets fewer and has to check the size.
        if (lMails.size() >= pCount || std::chrono::steady_clock::now() > lDeadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Folder order is arbitrary. Mails to the same receiver still come in no fixed order.
    std::sort(lMails.begin(), lMails.end(),
              [](const auto& pA, const auto& pB) { return pA.DeliveredTo < pB.DeliveredTo; });
    return lMails;
}

std::string TPostfixServer::Log() const
{
    return ReadFileBytes(FDir + "/maillog");
}

/*
 * Starts mail peers as Python child processes and as a bare listening socket. The sink's
 * constructor turns its options into command-line arguments, starts the script and blocks until
 * the port line arrives. From then on mails travel through the sink's folder: the script leaves a
 * .json file with an .eml beside it for a mail, and Mails() reads them afresh at each call.
 * Closing the child's input is the signal to stop, so the process must live as long as the sink
 * object.
 */
#include "smtpsink.h"

#include "hostileserver.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QStringList ToQt(const std::vector<std::string>& pList)
{
    QStringList lList;
    for (const auto& lItem : pList)
        lList << QString::fromStdString(lItem);
    return lList;
}

} // namespace

TSmtpSink::TSmtpSink(const tySinkOptions& pOptions)
    : FProcess(std::make_unique<QProcess>())
{
    // Both tables are indexed by the enum's value, so their order must follow TSinkTls and
    // TSinkAuth: StartTls is 1 and picks "starttls", Refuse is 2 and picks "refuse".
    static const char* const cTls[] = {"plain", "starttls", "implicit"};
    static const char* const cAuth[] = {"off", "on", "refuse"};
    std::vector<std::string> lArgs = {std::string(PEL_SOURCE_DIR) + "/tools/smtp-sink/smtpsink.py",
                                      "--folder",
                                      FDir.Path(),
                                      "--tls",
                                      cTls[static_cast<int>(pOptions.Tls)],
                                      "--auth",
                                      cAuth[static_cast<int>(pOptions.Auth)],
                                      "--user",
                                      pOptions.User,
                                      "--password",
                                      pOptions.Password,
                                      "--max-seconds",
                                      "600"};
    if (pOptions.RcptDelaySeconds > 0)
        lArgs.insert(lArgs.end(), {"--rcpt-delay", std::to_string(pOptions.RcptDelaySeconds)});
    if (pOptions.MaxMessageBytes > 0)
        lArgs.insert(lArgs.end(), {"--max-size", std::to_string(pOptions.MaxMessageBytes)});
    if (pOptions.SmtpUtf8)
        lArgs.emplace_back("--smtputf8");
    if (pOptions.LargeReads)
        lArgs.emplace_back("--large-reads");
    for (const std::string& lAddress : pOptions.Refused)
        lArgs.insert(lArgs.end(), {"--refuse", lAddress});
    // Checked before the process starts, so a forgotten certificate shows up as a logic_error here
    // and not as a script that dies early.
    if (pOptions.Tls != TSinkTls::Plain) {
        if (pOptions.CertFile.empty() || pOptions.KeyFile.empty())
            throw std::logic_error("TSmtpSink: TLS needs a certificate and its key");
        lArgs.insert(lArgs.end(), {"--cert", pOptions.CertFile, "--key", pOptions.KeyFile});
    }
    // Only the error channel goes to the test's own output; standard output stays readable here
    // for the port line.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess->start(QStringLiteral("/usr/bin/python3"), ToQt(lArgs));
    if (!FProcess->waitForStarted(30000))
        throw std::runtime_error("smtp sink did not start");
    // The 1000 ms is only a polling step: the loop goes on until a whole line is there or the
    // child has ended. A child that ended silently leaves an empty line, which the check below
    // turns into an exception.
    while (FProcess->state() == QProcess::Running && !FProcess->canReadLine())
        FProcess->waitForReadyRead(1000);
    const QByteArray lLine = FProcess->readLine().trimmed();
    if (!lLine.startsWith("PORT "))
        throw std::runtime_error("smtp sink gave no port: " + lLine.toStdString());
    // Skips the five characters of "PORT ": "PORT 40123" gives 40123.
    FPort = lLine.mid(5).toInt();
}

TSmtpSink::~TSmtpSink()
{
    // Closing its input ends the sink; terminate it if it does not go.
    FProcess->closeWriteChannel();
    if (!FProcess->waitForFinished(10000)) {
        FProcess->kill();
        // The killed child is waited for too, so that QProcess is not destroyed while it still
        // runs.
        FProcess->waitForFinished(5000);
    }
}

std::vector<tyReceivedMail> TSmtpSink::Mails() const
{
    std::vector<tyReceivedMail> lMails;
    const QDir lDir(QString::fromStdString(FDir.Path()));
    // The order of arrival rests on this sort by name, so the script's file names must sort in the
    // order the mails came.
    const QStringList lFiles = lDir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& lFile : lFiles) {
        // Cuts off ".json", five characters, to get the stem both files share: "0001.json" leads
        // to "0001.eml".
        const std::string lStem = lDir.filePath(lFile).chopped(5).toStdString();
        const QJsonObject lMeta =
            QJsonDocument::fromJson(QByteArray::fromStdString(ReadFileBytes(lStem + ".json")))
                .object();
        tyReceivedMail lMail;
        lMail.Eml = ReadFileBytes(lStem + ".eml");
        lMail.MailFrom = lMeta.value(QStringLiteral("mail_from")).toString().toStdString();
        for (const auto& lOption : lMeta.value(QStringLiteral("mail_options")).toArray())
            lMail.MailOptions.push_back(lOption.toString().toStdString());
        for (const auto& lRcpt : lMeta.value(QStringLiteral("rcpt_tos")).toArray())
            lMail.RcptTos.push_back(lRcpt.toString().toStdString());
        lMail.Authenticated = lMeta.value(QStringLiteral("authenticated")).toBool();
        lMail.Login = lMeta.value(QStringLiteral("login")).toString().toStdString();
        lMail.Tls = lMeta.value(QStringLiteral("tls")).toBool();
        // Read as a 64-bit integer, since a double is exact only up to 2^53 and would round large
        // nanosecond counts. A missing key gives 0.
        lMail.DataStartNs = lMeta.value(QStringLiteral("data_start_ns")).toInteger();
        lMail.DataEndNs = lMeta.value(QStringLiteral("data_end_ns")).toInteger();
        lMails.push_back(std::move(lMail));
    }
    return lMails;
}

TSilentSmtpServer::TSilentSmtpServer()
{
    // Nothing accepts here: the kernel completes connections to a listening socket by itself, so a
    // client is connected and then waits.
    FSocket = ListenOnLoopback(FPort);
}

TSilentSmtpServer::~TSilentSmtpServer()
{
    if (FSocket >= 0)
        ::close(FSocket);
}

std::string RunPython(const std::string& pScript, const std::string& pInput,
                      const std::vector<std::string>& pArguments)
{
    QStringList lArgs{QStringLiteral("-c"), QString::fromStdString(pScript)};
    lArgs << ToQt(pArguments);
    QProcess lProcess;
    lProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lProcess.start(QStringLiteral("/usr/bin/python3"), lArgs);
    lProcess.write(pInput.data(), static_cast<qint64>(pInput.size()));
    // Sends end of file once the pending input is written, so a script that reads its input to the
    // end can finish.
    lProcess.closeWriteChannel();
    lProcess.waitForFinished(60000);
    // EXPECT and not ASSERT: a failure is recorded, yet the output collected is still returned to
    // the caller.
    EXPECT_EQ(lProcess.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lProcess.exitCode(), 0) << "python failed";
    return lProcess.readAllStandardOutput().toStdString();
}

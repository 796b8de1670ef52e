// The status line shows what a command's cause quoted from a peer, never a
// secret in it, whatever its form.
#include <QLabel>
#include <gtest/gtest.h>

#include "app/mainwindow.h"
#include "common/base64.h"
#include "common/datetime.h"
#include "common/secretmask.h"
#include "common/trace.h"
#include "support/namedchild.h"
#include "support/tempdir.h"

namespace {

// Each form of the password goes through the status seam inside a made-up server reply, and the
// label's text is read back. The password holds "/", "+" and a two-byte UTF-8 letter, characters
// that encodings may write differently.
TEST(StatusLineSecrets, EveryFormOfASecretIsMasked)
{
    TTempDir lTemp;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(lTemp.File("config")));
    qputenv("PEL_UPDATE_URL", "https://127.0.0.1:1/");
    TfrmMain::SetOpenDocumentFunction([](const QString&) {});
    const std::string cPassword = "Spw-Bj5X/c0+Pn7\xC3\xA9Lo";
    ClearTraceSecrets();
    AddTraceSecret(cPassword);
    {
        // The inner scope ends the window before the secrets, the seam and the environment are
        // reset below.
        TfrmMain lWindow("pelVarnelITSM_Tickets", {}, Now());
        std::vector<std::string> lForms = SecretEchoForms(cPassword);
        std::string lPlain;
        // The SASL PLAIN message: empty identity, NUL, user, NUL, password. The leading NUL needs
        // the counted constructor, as a literal beginning with it would convert to an empty
        // string.
        AppendBase64(lPlain, std::string(1, '\0') + "reporter" + '\0' + cPassword);
        lForms.push_back(lPlain);
        for (const std::string& lForm : lForms) {
            lWindow.Session().Commands().Seams().ShowStatus(
                {"Report not sent: 535 " + lForm + " refused", true});
            const std::string lShown = Named<QLabel>(&lWindow, "lblStatus")->text().toStdString();
            EXPECT_EQ(lShown.find(lForm), std::string::npos) << lForm;
            // Without this check a blank status line would pass.
            EXPECT_TRUE(lShown.starts_with("Report not sent: 535 ") &&
                        lShown.ends_with(" refused") && lShown.find("***") != std::string::npos)
                << lShown;
        }
    }
    ClearTraceSecrets();
    TfrmMain::SetOpenDocumentFunction({});
    qunsetenv("PEL_UPDATE_URL");
    qunsetenv("XDG_CONFIG_HOME");
}

} // namespace

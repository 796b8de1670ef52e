// The optional keys of section "SMTP": absent, they read as off (the limit
// as 50) and stay absent when saved unchanged; named, they are kept up to date.
#include <gtest/gtest.h>

#include "config/configsettings.h"
#include "config/inifile.h"
#include "support/tempdir.h"

namespace {

// Each case goes through one round: read the file, compare the fields, set new values, save, then
// look at the keys as text. The text matters because a key left out and a key holding its default
// read back as the same field value. In "on, then back off", 1/1/7 is read, false/false/50 is
// saved, and the file must then hold 0/0/50, since the keys were already named.
TEST(SmtpOptions, ReadWithDefaultsAndWrittenOnlyWhenNamedOrNotTheDefault)
{
    const struct {
        const char* Name;
        const char* Lines; // the keys' lines in the file
        bool Skip, Found;  // as read
        int Max;
        bool SetSkip, SetFound; // then set to these and saved
        int SetMax;
        const char* SkipWritten; // the values in the file afterwards, "" when absent
        const char* FoundWritten;
        const char* MaxWritten;
    } cCases[] = {
        {"absent", "", false, false, 50, false, false, 50, "", "", ""},
        {"absent, then switched on", "", false, false, 50, true, true, 50, "1", "1", ""},
        {"absent, limit changed", "", false, false, 50, false, false, 3, "", "", "3"},
        {"named with the defaults", "SkipEmptyReport=0\nSendToFound=0\nMaxFoundReceivers=50\n",
         false, false, 50, false, false, 50, "0", "0", "50"},
        {"on, then back off", "SkipEmptyReport=1\nSendToFound=1\nMaxFoundReceivers=7\n", true, true,
         7, false, false, 50, "0", "0", "50"},
        {"a negative limit", "MaxFoundReceivers=-4\n", false, false, 0, false, false, 0, "", "",
         "0"},
        {"not a number", "SendToFound=yes\nMaxFoundReceivers=many\n", false, false, 50, false,
         false, 50, "", "0", "50"},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        // A fresh directory for each case, as what a save writes depends on the keys already in
        // the file; one left by an earlier case would count as named.
        const TTempDir lDir;
        const std::string lIni = lDir.File("settings.ini");
        WriteFileBytes(lIni, std::string("[SMTP]\nServer=mail.test\n") + lCase.Lines);
        tySMTPserver lSmtp;
        lSmtp.SkipEmptyReport = lSmtp.SendToFound = true; // nothing left from before
        // No case expects -99, so a read that skips the limit shows up even where the key is
        // absent and 50 is due.
        lSmtp.MaxFoundReceivers = -99;
        ReadConfigSMTP(lIni, lSmtp);
        EXPECT_EQ(lSmtp.SkipEmptyReport, lCase.Skip);
        EXPECT_EQ(lSmtp.SendToFound, lCase.Found);
        EXPECT_EQ(lSmtp.MaxFoundReceivers, lCase.Max);

        // For "a negative limit" this sets the 0 that -4 was read as, so the save replaces the -4
        // in the file with 0.
        lSmtp.SkipEmptyReport = lCase.SetSkip;
        lSmtp.SendToFound = lCase.SetFound;
        lSmtp.MaxFoundReceivers = lCase.SetMax;
        SaveConfigSMTP(lIni, lSmtp);
        const TIniFile lSaved(lIni);
        const std::pair<const char*, const char*> cKeys[] = {
            {"SkipEmptyReport", lCase.SkipWritten},
            {"SendToFound", lCase.FoundWritten},
            {"MaxFoundReceivers", lCase.MaxWritten}};
        for (const auto& [lKey, lWritten] : cKeys) {
            if (*lWritten) {
                EXPECT_EQ(lSaved.ReadString("SMTP", lKey, ""), lWritten) << lKey;
            } else {
                // Asked by existence, since ReadString would give its fallback here and could not
                // tell an absent key from an empty one.
                EXPECT_FALSE(lSaved.ValueExists("SMTP", lKey)) << lKey;
            }
        }
        // Saving the optional keys must not cost the section its other line.
        EXPECT_EQ(lSaved.ReadString("SMTP", "Server", ""), "mail.test");
    }
}

TEST(SmtpOptions, PlainTextPartIsOffWhenAbsentAndStoredOnceOn)
{
    for (const bool lOn : {false, true}) {
        SCOPED_TRACE(lOn ? "switched on" : "left off");
        const TTempDir lDir;
        const std::string lIni = lDir.File("settings.ini");
        WriteFileBytes(lIni, "[SMTP]\nServer=mail.test\n");
        tySMTPserver lSmtp;
        // Starts as true, so the false expected below can only come from the read.
        lSmtp.PlainTextPart = true;
        ReadConfigSMTP(lIni, lSmtp);
        EXPECT_FALSE(lSmtp.PlainTextPart);
        lSmtp.PlainTextPart = lOn;
        SaveConfigSMTP(lIni, lSmtp);
        const TIniFile lSaved(lIni);
        // lOn is also the expected presence: false leaves the file without the key, true adds it.
        EXPECT_EQ(lSaved.ValueExists("SMTP", "PlainTextPart"), lOn);
        ReadConfigSMTP(lIni, lSmtp);
        EXPECT_EQ(lSmtp.PlainTextPart, lOn);
    }
}

} // namespace

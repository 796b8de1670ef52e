// Known secrets, in every form a peer could echo them in, and control
// characters, kept out of the trace and the run log by the one rule both apply.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "appcore/programstate.h"
#include "common/base64.h"
#include "common/secretmask.h"
#include "common/trace.h"
#include "rest/textencode.h"
#include "support/tempdir.h"

namespace {

// Each with the characters that the encodings treat apart: quote, slash,
// backslash, blank, plus, percent, a non-ASCII letter. The API password ends
// with what the client secret begins with.
const std::string cApiPassword = "Pw\"/\\\xC3\xA9 +&Qz9";
const std::string cClientSecret = "Qz9%41cs= ~k*";
const std::string cToken = "tok.eyJ-_9Zx";
const std::string cSmtpUser = "reporter";
const std::string cSmtpPassword = "Sm+p/Pw\"d\xE2\x82\xAC\xF0\x9F\x94\x91";

std::string Base64Of(std::string_view pBytes, bool pUrl = false)
{
    std::string lOut;
    AppendBase64(lOut, pBytes);
    for (char& lChar : lOut)
        if (pUrl && (lChar == '+' || lChar == '/'))
            lChar = lChar == '+' ? '-' : '_';
    return lOut;
}

std::string AuthPlain(std::string_view pSecret)
{
    return std::string(1, '\0') + cSmtpUser + '\0' + std::string(pSecret);
}

// As the program registers them: the form body members as sent and as
// typed, the bearer token of the Authorization header, and the SMTP password
// with the base64 forms AUTH LOGIN and AUTH PLAIN send.
void RegisterAsTheProgramDoes()
{
    for (const std::string& lSecret : {cClientSecret, cApiPassword}) {
        AddTraceSecret(FormUrlEncode(lSecret));
        AddTraceSecret(lSecret);
    }
    AddTraceSecret(cToken);
    AddTraceSecret(cSmtpPassword);
    AddTraceSecret(Base64Of(cSmtpPassword));
    AddTraceSecret(Base64Of(AuthPlain(cSmtpPassword)));
}

const std::vector<std::string>& Secrets()
{
    static const std::vector<std::string> cSecrets{cApiPassword, cClientSecret, cToken,
                                                   cSmtpPassword};
    return cSecrets;
}

// The forms of pText no test may find after masking.
std::string FirstLeak(const std::string& pText)
{
    for (const std::string& lSecret : Secrets())
        for (const std::string& lForm : SecretEchoForms(lSecret))
            if (pText.find(lForm) != std::string::npos)
                return lForm;
    return {};
}

// Escapes that a peer may choose character by character: every other one.
std::string JsonEveryOther(std::string_view pSecret)
{
    std::string lOut;
    for (size_t i = 0; i < pSecret.size(); ++i) {
        const auto lByte = static_cast<unsigned char>(pSecret[i]);
        if (lByte < 0x80 && (i % 2 == 0 || pSecret[i] == '"' || pSecret[i] == '\\')) {
            char lEscape[8];
            std::snprintf(lEscape, sizeof lEscape, i % 4 ? "\\u%04X" : "\\u%04x", lByte);
            lOut += lEscape;
        } else {
            lOut += pSecret[i];
        }
    }
    return lOut;
}

std::string PercentEveryOther(std::string_view pSecret)
{
    std::string lOut;
    for (size_t i = 0; i < pSecret.size(); ++i) {
        const auto lByte = static_cast<unsigned char>(pSecret[i]);
        if (i % 2 == 1 || pSecret[i] == '%' || lByte >= 0x80) {
            char lEscape[4];
            std::snprintf(lEscape, sizeof lEscape, i % 3 ? "%%%02x" : "%%%02X", lByte);
            lOut += lEscape;
        } else {
            lOut += pSecret[i];
        }
    }
    return lOut;
}

// One byte of the secret %-encoded (and its % signs), the rest as it is: the
// escape at one end of a long find.
std::string PercentOneByte(std::string_view pSecret, size_t pAt)
{
    std::string lOut;
    for (size_t i = 0; i < pSecret.size(); ++i) {
        char lEscape[4];
        std::snprintf(lEscape, sizeof lEscape, "%%%02X", static_cast<unsigned char>(pSecret[i]));
        lOut += i == pAt || pSecret[i] == '%' ? std::string(lEscape) : std::string(1, pSecret[i]);
    }
    return lOut;
}

// Every form to try for a secret: the listed ones, the program's own
// encodings, mixtures, and the AUTH PLAIN string.
std::vector<std::string> FormsToTry(const std::string& pSecret)
{
    std::vector<std::string> lForms = SecretEchoForms(pSecret);
    const std::string lJson = JsonString(pSecret);
    lForms.push_back(lJson.substr(1, lJson.size() - 2));
    lForms.push_back(FormUrlEncode(pSecret));
    lForms.push_back(JsonEveryOther(pSecret));
    lForms.push_back(PercentEveryOther(pSecret));
    lForms.push_back(JsonEveryOther(PercentEveryOther(pSecret)));
    lForms.push_back(PercentEveryOther(JsonEveryOther(pSecret)));
    lForms.push_back(PercentOneByte(pSecret, 0));
    lForms.push_back(PercentOneByte(pSecret, pSecret.size() - 1));
    // Only blanks as +: a + of the secret's own would be read as a blank.
    if (pSecret.find('+') == std::string::npos) {
        std::string lBlanksOnly = pSecret;
        std::replace(lBlanksOnly.begin(), lBlanksOnly.end(), ' ', '+');
        lForms.push_back(lBlanksOnly);
    }
    lForms.push_back(Base64Of(AuthPlain(pSecret)));
    lForms.push_back(Base64Of(AuthPlain(pSecret), true));
    return lForms;
}

std::string Placed(std::string_view pPlace, std::string_view pForm)
{
    std::string lOut;
    for (const char lChar : pPlace) {
        if (lChar == '@')
            lOut += pForm;
        else
            lOut += lChar;
    }
    return lOut;
}

class TraceSecrets : public testing::Test {
protected:
    void SetUp() override
    {
        ClearTraceSecrets();
        RegisterAsTheProgramDoes();
    }
    void TearDown() override { ClearTraceSecrets(); }
};

TEST_F(TraceSecrets, EveryFormOfEverySecretAtEveryPlace)
{
    // '@' stands for the form.
    const char* const cPlaces[] = {"@",
                                   "@ end",
                                   "start @",
                                   "x@y",
                                   "@ and @",
                                   "@@",
                                   "{\"error\":\"bad @\"}",
                                   "password=@&x=1",
                                   "535 5.7.8 @"};
    for (const std::string& lSecret : Secrets()) {
        for (const std::string& lForm : FormsToTry(lSecret)) {
            for (const char* lPlace : cPlaces) {
                const std::string lText = Placed(lPlace, lForm);
                const std::string lMasked = RedactSecrets(lText);
                EXPECT_EQ(FirstLeak(lMasked), "") << lText;
                // The AUTH PLAIN string keeps the user's part in view.
                if (lForm.find(Base64Of(AuthPlain(lSecret)).substr(0, 8)) == 0 ||
                    lForm.find(Base64Of(AuthPlain(lSecret), true).substr(0, 8)) == 0)
                    continue;
                const bool lTwice = std::string_view(lPlace).find("@@") != std::string_view::npos;
                EXPECT_TRUE(lMasked == Placed(lPlace, "***") || (lTwice && lMasked == "***"))
                    << lText << " -> " << lMasked;
            }
        }
    }
}

TEST_F(TraceSecrets, InsideLongerBase64AtEachAlignment)
{
    for (const std::string& lSecret : Secrets()) {
        for (size_t lBefore = 0; lBefore < 6; ++lBefore) {
            for (size_t lAfter = 0; lAfter < 3; ++lAfter) {
                for (const bool lUrl : {false, true}) {
                    const std::string lBytes = std::string("user\0name", lBefore) + lSecret +
                                               std::string("\xFE\xFF", lAfter);
                    const std::string lText = "535 " + Base64Of(lBytes, lUrl) + " again";
                    const std::string lMasked = RedactSecrets(lText);
                    EXPECT_EQ(FirstLeak(lMasked), "") << lText;
                    EXPECT_NE(lMasked.find("***"), std::string::npos) << lText;
                    EXPECT_TRUE(lMasked.starts_with("535 ") && lMasked.ends_with(" again"))
                        << lMasked;
                }
            }
        }
    }
}

// Every character as a JSON \u escape, lower case.
std::string JsonAll(std::string_view pText)
{
    std::string lOut;
    for (const char lChar : pText) {
        char lEscape[8];
        std::snprintf(lEscape, sizeof lEscape, "\\u%04x", static_cast<unsigned char>(lChar));
        lOut += lEscape;
    }
    return lOut;
}

// Long texts are decoded piece by piece around their escapes: a form at any
// place among plain text or among many escapes, and across the cut between
// two pieces (about every 64 kB of text dense with escapes).
TEST_F(TraceSecrets, FormsInLongTexts)
{
    for (const char* lFill : {"plain words ", "a\\nb%20c+d\\/e "}) {
        const size_t lFillSize = std::strlen(lFill);
        std::string lFiller;
        while (lFiller.size() < 140'000)
            lFiller += lFill;
        const auto lCheck = [&](const std::string& pForm, size_t pNear) {
            // Between two copies of the fill, not inside an escape.
            const size_t lAt = pNear / lFillSize * lFillSize;
            std::string lText = lFiller;
            lText.insert(lAt, pForm);
            std::string lExpected = lFiller;
            lExpected.insert(lAt, "***");
            EXPECT_TRUE(RedactSecrets(lText) == lExpected)
                << pForm << " at " << lAt << " among \"" << lFill << "\"";
        };
        for (const std::string& lSecret : Secrets()) {
            const std::string lPercent = SecretEchoForms(lSecret)[5];
            ASSERT_EQ(lPercent.size(), 3 * lSecret.size());
            const std::string lForms[] = {lSecret,
                                          PercentOneByte(lSecret, 0),
                                          PercentOneByte(lSecret, lSecret.size() - 1),
                                          SecretEchoForms(lSecret)[3],
                                          PercentEveryOther(JsonEveryOther(lSecret)),
                                          JsonEveryOther(PercentEveryOther(lSecret)),
                                          JsonAll(lPercent)};
            for (const std::string& lForm : lForms)
                for (const size_t lNear :
                     {size_t{0}, size_t{5000}, size_t{100'000}, lFiller.size()})
                    lCheck(lForm, lNear);
            for (size_t lNear = 65536 - 600; lNear < 65536 + 50; lNear += 3 * lFillSize)
                lCheck(JsonAll(lPercent), lNear);
        }
    }
}

// pText with pBreak after every pWidth characters, as a mail wraps base64.
std::string Wrapped(std::string_view pText, size_t pWidth, std::string_view pBreak)
{
    std::string lOut;
    for (size_t i = 0; i < pText.size(); i += pWidth) {
        if (i > 0)
            lOut += pBreak;
        lOut += pText.substr(i, pWidth);
    }
    return lOut;
}

TEST_F(TraceSecrets, WrappedOverLines)
{
    for (const std::string& lSecret : Secrets()) {
        for (const size_t lWidth : {size_t{3}, size_t{7}, size_t{76}}) {
            for (const char* lBreak : {"\r\n", "\n", "\\r\\n"}) {
                const std::string lBase64 = Base64Of("user\0" + lSecret + "\xFE", lWidth % 2 == 0);
                for (const std::string& lText :
                     {Wrapped(lBase64, lWidth, lBreak), Wrapped(lSecret, lWidth, lBreak),
                      Wrapped(Base64Of(lSecret), lWidth, lBreak)}) {
                    const std::string lMasked = RedactSecrets("535 " + lText + " end");
                    // Joined again, what stays holds no form of a secret.
                    std::string lJoined = lMasked;
                    for (const std::string lShownBreak : {"\\x0d", "\\x0a", "\\r", "\\n"})
                        for (size_t lAt; (lAt = lJoined.find(lShownBreak)) != std::string::npos;)
                            lJoined.erase(lAt, lShownBreak.size());
                    EXPECT_EQ(FirstLeak(lJoined), "") << lText;
                    EXPECT_NE(lMasked.find("***"), std::string::npos) << lText;
                    EXPECT_TRUE(lMasked.starts_with("535 ") && lMasked.ends_with(" end"))
                        << lMasked;
                }
            }
        }
    }
}

TEST_F(TraceSecrets, OverlappingSecretsAreMaskedAsOne)
{
    // The API password's end is the client secret's start.
    const std::string lJoined = cApiPassword + cClientSecret.substr(3);
    const std::string lJson = JsonString(lJoined);
    struct tyCase {
        std::string Text;
        std::string Masked;
    };
    const tyCase cCases[] = {
        {"a " + lJoined + " b", "a *** b"},
        {lJson, "\"***\""},
        {"p=" + FormUrlEncode(lJoined), "p=***"},
        {cToken + cSmtpPassword + cToken, "*********"},
        {"Bearer " + cToken + ", " + cToken, "Bearer ***, ***"},
    };
    for (const tyCase& lCase : cCases)
        EXPECT_EQ(RedactSecrets(lCase.Text), lCase.Masked) << lCase.Text;
}

TEST_F(TraceSecrets, TextsWithoutSecretsAndControlCharacters)
{
    struct tyCase {
        const char* Text;
        const char* Redacted;
    };
    const tyCase cCases[] = {
        {"grant_type=password&client_id=demo%2Dclient&scope=public-api",
         "grant_type=password&client_id=demo%2Dclient&scope=public-api"},
        {"{\"path\":\"a\\/b\\u00e9\\\\\",\"n\":\"%zz%4\"}",
         "{\"path\":\"a\\/b\\u00e9\\\\\",\"n\":\"%zz%4\"}"},
        {"caf\xC3\xA9 \\ud800 \\u12", "caf\xC3\xA9 \\ud800 \\u12"},
        {"bell\a tab\t esc\x1b[2J del\x7f end\r\n",
         "bell\\x07 tab\t esc\\x1b[2J del\\x7f end\\x0d\\x0a"},
        {"", ""},
    };
    for (const tyCase& lCase : cCases)
        EXPECT_EQ(RedactSecrets(lCase.Text), lCase.Redacted) << lCase.Text;
}

TEST(TraceShortSecrets, BelowFourCharactersOnlyWholeValues)
{
    ClearTraceSecrets();
    AddTraceSecret("x");
    AddTraceSecret("ab");
    AddTraceSecret("abcd");
    struct tyCase {
        const char* Text;
        const char* Redacted;
    };
    const tyCase cCases[] = {
        {"x", "***"},
        {"user x, next", "user ***, next"},
        {"The box is ab-x", "The box is ***-***"},
        {"cab %61%62 \\u0061b YWI= YWI", "cab *** *** *** ***"},
        {"xYWI= cabs eA==", "xYWI= cabs ***"},
        // From four characters on, anywhere.
        {"xabcdy YWJjZA== zYWJjZA", "x***y *** z***"},
    };
    for (const tyCase& lCase : cCases)
        EXPECT_EQ(RedactSecrets(lCase.Text), lCase.Redacted) << lCase.Text;
    ClearTraceSecrets();
}

// A long secret is masked whole up to cSecretMostMasked bytes, at its start,
// in its middle and at its end, escaped too; a secret of any size keeps the
// automaton small.
TEST(TraceLongSecrets, MaskedWholeUpToTheirBound)
{
    const auto RandomText = [](size_t pSize) {
        std::string lText;
        for (unsigned lSeed = 7; lText.size() < pSize;) {
            lSeed = lSeed * 1103515245 + 12345;
            lText +=
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/"[(lSeed >> 16) %
                                                                                  63];
        }
        return lText;
    };
    for (const size_t lSize : {cSecretMaxLength + 1, size_t{1500}, cSecretMostMasked}) {
        SCOPED_TRACE(lSize);
        ClearTraceSecrets();
        const std::string lToken = RandomText(lSize);
        AddTraceSecret(lToken);
        const std::string lShown = RedactSecrets("Bearer " + lToken + " end");
        EXPECT_EQ(lShown.find(lToken.substr(lSize - 40)), std::string::npos) << "its end shows";
        EXPECT_EQ(lShown.find(lToken.substr(lSize / 2, 40)), std::string::npos);
        EXPECT_TRUE(lShown.starts_with("Bearer ***")) << lShown.substr(0, 80);
        EXPECT_TRUE(lShown.ends_with("*** end")) << lShown.substr(lShown.size() - 80);
        // JSON-escaped ("/" as "\/"), in the middle of the secret.
        std::string lEscaped;
        for (const char lChar : lToken)
            lEscaped += lChar == '/' ? std::string("\\/") : std::string(1, lChar);
        EXPECT_EQ(RedactSecrets(lEscaped).find(lToken.substr(lSize - 40)), std::string::npos);
    }
    // Beyond the bound only the first cSecretMostMasked bytes are looked for.
    ClearTraceSecrets();
    const std::string lHuge = RandomText(1'000'000);
    AddTraceSecret(lHuge);
    EXPECT_EQ(RedactSecrets(lHuge.substr(0, cSecretMostMasked)).find(lHuge.substr(1000, 40)),
              std::string::npos);
    ClearTraceSecrets();
}

// The scanner of the tests' output files looks for the same forms as the
// program masks.
TEST(TraceSecretForms, ScannerListsTheSameForms)
{
    const std::vector<std::string> cSecrets{cApiPassword,  cClientSecret, cToken,
                                            cSmtpPassword, "ab",          "\xF0\x9F\x94\x91key/+"};
    QStringList lArguments{PEL_SOURCE_DIR "/tests/faults/secretscan.py", "--forms"};
    for (const std::string& lSecret : cSecrets)
        lArguments << QString::fromStdString(lSecret);
    QProcess lScanner;
    lScanner.start("/usr/bin/python3", lArguments);
    ASSERT_TRUE(lScanner.waitForFinished(30000));
    ASSERT_EQ(lScanner.exitCode(), 0) << lScanner.readAllStandardError().toStdString();
    std::map<int, std::set<std::string>> lListed;
    for (const QByteArray& lLine : lScanner.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> lParts = lLine.split(' ');
        if (lParts.size() == 2)
            lListed[lParts[0].toInt()].insert(QByteArray::fromHex(lParts[1]).toStdString());
    }
    for (size_t i = 0; i < cSecrets.size(); ++i) {
        const std::vector<std::string> lForms = SecretEchoForms(cSecrets[i]);
        EXPECT_EQ(std::set<std::string>(lForms.begin(), lForms.end()), lListed[static_cast<int>(i)])
            << cSecrets[i];
    }
}

TEST_F(TraceSecrets, TraceAndRunLogApplyTheSameRule)
{
    TTempDir lDir;
    SendDebugClear();
    TraceSetStreamFile(lDir.File("trace.log"));
    AddTraceSecret("t0ken-value");
    SendDebugError("Erreur API : HTTP 500 Bearer t0ken-value\a x" + Base64Of(cSmtpPassword));
    TraceSetStreamFile({});
    ASSERT_FALSE(TraceTexts().empty());
    EXPECT_EQ(TraceTexts().back(), "Erreur API : HTTP 500 Bearer ***\\x07 x***");
    const std::string lFile = ReadFileBytes(lDir.File("trace.log"));
    EXPECT_EQ(lFile.find("t0ken-value"), std::string::npos);
    EXPECT_EQ(FirstLeak(lFile), "");

    TdmMain lState("pelVarnelITSM_Tickets", 46000.5);
    lState.RunLog().AddLogLine(" - ERROR: the report could not be sent: 535 " +
                               Base64Of(cSmtpPassword) + "\x1b[0m");
    ASSERT_EQ(lState.RunLog().FslLog.size(), 1u);
    const std::string& lLine = lState.RunLog().FslLog.back();
    EXPECT_TRUE(lLine.ends_with(" - ERROR: the report could not be sent: 535 ***\\x1b[0m"))
        << lLine;
}

} // namespace

/*
 * Loads and saves the eight text blocks of the report, each kept in a file of its own.
 * HtmlTextBlocks ties a block's member to its file suffix, ReportBasePath gives the path before
 * the suffix, and DefaultHtmlTexts supplies the wording where a file cannot be had. ReadHtmlTexts
 * notes each block's encoding and whether its file was unreadable; SaveHtmlTexts needs both, so it
 * must get the same record back, with only the lists edited.
 */
#include "htmltextfiles.h"

#include <QFileInfo>
#include <QString>

#include "buildconfig.h"
#include "common/atomicfile.h"
#include "common/filereading.h"
#include "common/trace.h"
#include "report/textfilecodec.h"

namespace {

std::string Quoted(const std::string& pText)
{
    return "\"" + pText + "\"";
}

} // namespace

// A row's position is also its index in Encodings and Unreadable, and its suffix names the users'
// files: row 0 is "_1.html". Changing a suffix would leave the files already written unread. The
// last column is the block's placeholder, or nullptr.
const std::array<tyHtmlTextBlock, 8>& HtmlTextBlocks()
{
    static const std::array<tyHtmlTextBlock, 8> cBlocks = {{
        {&tyHtmlTexts::Unassigned_Title, "_1.html", cPlaceholderNbMinutes},
        {&tyHtmlTexts::Unassigned_With, "_2.html", nullptr},
        {&tyHtmlTexts::Unassigned_Without, "_3.html", nullptr},
        {&tyHtmlTexts::WithoutUpdate_Title, "_4.html", nullptr},
        {&tyHtmlTexts::WithoutUpdate_With, "_5.html", cPlaceholderNbDays},
        {&tyHtmlTexts::WithoutUpdate_Without, "_6.html", nullptr},
        {&tyHtmlTexts::More10, "_7.html", nullptr},
        {&tyHtmlTexts::Why, "_8.html", cPlaceholderVarnelItsm},
    }};
    return cBlocks;
}

std::string ReportBasePath(const std::string& pFichINI, const std::string& pProgramFile)
{
    const QString lFolder = QFileInfo(QString::fromStdString(pFichINI)).absolutePath();
    const QString lName = QFileInfo(QString::fromStdString(pProgramFile)).fileName();
    // Only the last extension goes, so a.b.exe gives a.b. A name that starts with its only dot, or
    // has none, is kept whole.
    const qsizetype lDot = lName.lastIndexOf(QLatin1Char('.'));
    const QString lBase = lDot > 0 ? lName.left(lDot) : lName;
    return (lFolder + QLatin1Char('/') + lBase).toStdString();
}

tyHtmlTexts DefaultHtmlTexts()
{
    // Joined directly to a path that begins with a slash, so the configured address must not end
    // in one. It is filled in here, whereas the placeholders between percent signs stay in the
    // text.
    const std::string lKb = PEL_KNOWLEDGE_BASE_URL;
    tyHtmlTexts lTexts;
    lTexts.Unassigned_Title = {"<h2>Unassigned</h2>"};
    lTexts.Unassigned_With = {"<p>These tickets are not yet assigned.</p>"};
    lTexts.Unassigned_Without = {"<p>All tickets have been assigned.</p>"};
    lTexts.WithoutUpdate_Title = {"<h2>Without update</h2>"};
    // One string is one line of the block. Neighbouring literals without a comma join, so this
    // block has two lines, not three.
    lTexts.WithoutUpdate_With = {
        "<p>These tickets have not been updated for more than %NBDAYS% days.</p>",
        "<p>If the task associated with the ticket is scheduled, change the ticket status from "
        "\"Waiting\" to \"Planned (without SLA)\" and it will no longer appear in this list.</p>"};
    lTexts.WithoutUpdate_Without = {"<p>All tickets have been updated recently.</p>"};
    lTexts.More10 = {
        "<h2>&gt; 10 exchanges</h2>",
        "<p>10 exchanges have been added automatically by the supervisor, no exchanges will be "
        "added to this ticket during the next executions of the control.</p>",
        "<p>The explanation for this message is described in <a href=\"" + lKb +
            "/public/kb/VarnelITSM/article/39\" target=\"_blank\">this article</a>.</p>",
        "<p>Was this ticket managed in accordance with the recommendations in the article <a "
        "href=\"" +
            lKb +
            "/public/kb/VarnelITSM/article/44\" target=\"_blank\">How do I manage tickets "
            "created following a monitoring alert?</a>.</p>",
        "<p>Would it be wise to set up a maintenance window until the issue is resolved?</p>"};
    // The two reasons given to primary recipients are the two cases of ForEachOperatorConcerned,
    // and the copied ones follow TFoundReceivers::Complete; the wording has to change with them.
    lTexts.Why = {
        "<h2>Why did I receive this email?</h2>",
        "<p>The first reason: you have an active account in the <a href=\"%VARNEL_ITSM%\" "
        "target=\"_blank\">Varnel ITSM</a> application.</p>",
        "<p>If you no longer use this application or no longer work for the organizations listed "
        "at the beginning of the email, request that your account be deactivated or modified by "
        "creating <a href=\"" +
            lKb +
            "/public/kb/VarnelITSM/article/41\" target=\"_blank\">a ticket</a>. Create a new "
            "request for the VARNEL-ITSM organization and select the template \"VARNEL-ITSM - "
            "Operator creation/deletion (Kestrow access)\".</p>",
        "<h3>You received the email as the primary recipient.</h3>",
        "<p>There are two possibilities:</p>",
        "<ol>",
        "  <li>If there are unassigned tickets and you are part of the team to which the ticket "
        "is assigned, you will receive this email because someone on the team needs to assign "
        "the ticket.</li>",
        "  <li>Or one of the tickets without updates, or one of the tickets with more than 10 "
        "automatic exchanges is assigned to you.</li>",
        "</ol>",
        "<h3>You are copied on the email.</h3>",
        "<p>If you are copied on this email, it means that you are part of one of the teams for "
        "which tickets are analyzed (see the list at the top of the page). You are receiving this "
        "email for informational purposes only.</p>"};
    return lTexts;
}

// A file that was read gives its text, a missing one the default, and any other state the default
// plus an entry in the returned failures. The loop goes on to the next block in each case.
tyFailures ReadHtmlTexts(const std::string& pBasePath, tyHtmlTexts& pTexts)
{
    TRACE_METHOD("TfrmMain.ReadHtmlTexts");
    tyFailures lFailures;
    const tyHtmlTexts lDefaults = DefaultHtmlTexts();
    const auto& lBlocks = HtmlTextBlocks();
    for (size_t i = 0; i < lBlocks.size(); ++i) {
        const std::string lPath = pBasePath + lBlocks[i].Suffix;
        TStringList& lList = pTexts.*lBlocks[i].List;
        // A text may be a link on purpose (shared wording): followed when the
        // link and its target are the user's; a dangling link counts as missing.
        const tyFileContent lContent = ReadRegularFile(lPath, TLinkRule::lrOwnedLink);
        if (lContent.State == tyFileContent::TState::Read) {
            // Cleared here because pTexts may still carry the flag of an earlier reading, which
            // could hold back a later save.
            pTexts.Unreadable[i] = false;
            tyDecodedTextFile lFile = DecodeTextFile(lContent.Bytes);
            lList = std::move(lFile.Lines);
            pTexts.Encodings[i] = lFile.Encoding;
            SendDebug("Read " + Quoted(lPath));
            continue;
        }
        lList = lDefaults.*lBlocks[i].List;
        // The default is written as UTF-8 if this block is saved, whatever encoding an earlier
        // reading left here.
        pTexts.Encodings[i] = TTextEncoding::Utf8;
        // A missing file is not marked, so the next save creates it with the default wording.
        pTexts.Unreadable[i] = lContent.State != tyFileContent::TState::Missing;
        if (lContent.State == tyFileContent::TState::Missing) {
            SendDebug("Default for " + Quoted(lPath));
            continue;
        }
        // Only this block falls back; the others keep their own wording.
        SendDebugError("Unable to read " + Quoted(lPath) + ": " + lContent.Reason +
                       "; default used");
        lFailures.push_back(
            tyFailure{lPath, {}, 0, 0, TFailureKind::fkReadRefused, lContent.Reason});
    }
    return lFailures;
}

void SaveHtmlTexts(const std::string& pBasePath, const tyHtmlTexts& pTexts)
{
    TRACE_METHOD("TfrmMain.SaveHtmlTexts");
    const auto& lBlocks = HtmlTextBlocks();
    // Compared by content below: change one word of a default that stood in and the lists differ,
    // so the file is written; change it back and the file is left alone.
    const tyHtmlTexts lDefaults = DefaultHtmlTexts();
    for (size_t i = 0; i < lBlocks.size(); ++i) {
        const std::string lPath = pBasePath + lBlocks[i].Suffix;
        // The default that stood in for a file that could not be read is not
        // the user's wording: their file stays as it is until they edit the block.
        if (pTexts.Unreadable[i] && pTexts.*lBlocks[i].List == lDefaults.*lBlocks[i].List) {
            SendDebugWarning("Not written: " + Quoted(lPath) +
                             " could not be read and its block was not edited");
            continue;
        }
        // A text kept as a link of the user's stays a link: its target is written.
        WriteFileAtomicallyThroughLink(
            lPath, EncodeTextFile(pTexts.*lBlocks[i].List, pTexts.Encodings[i]), 0600);
        SendDebug("Write " + Quoted(lPath));
    }
}

std::string HtmlTextForPreview(const TStringList& pLines)
{
    std::string lText;
    // Each line gets a line feed, the last one too; no lines give an empty text. Placeholders are
    // left as they stand.
    for (const std::string& lLine : pLines)
        lText += lLine + "\n";
    return lText;
}

/*
 * Fills the ticket grid model with hand-made tickets and checks what comes back through the Qt
 * model interface and through the grid coordinates used for export. Tickets go in as a list with
 * SetTickets, or as rows built in parts and handed over with SetRows; texts come out cut for
 * display through data, and whole through CellText and CellUtf8. The two ways of reading number
 * rows differently: once the header is fixed, model row 0 is grid row 1. The tests on long texts
 * check the cutting rule itself, first on chosen cases and then on random texts compared with
 * independently decoded code points.
 */
#include <gtest/gtest.h>
#include <random>

#include "common/regional.h"
#include "followup/ticketgridmodel.h"

namespace {

// Gives each test a model of its own, still in its designed state, together with date formats that
// do not depend on the machine.
class TicketGridModelTest : public testing::Test {
protected:
    // Runs after FModel is constructed but before the test body, so the formats are in place
    // before any ticket reaches the model. The expected date texts rest on them:
    // 2024-03-05T14:07:09 must read 05/03/2024 14:07, day first and without seconds. Changing a
    // format here changes the expected texts of several tests.
    void SetUp() override
    {
        tyRegionalSettings lRegional;
        lRegional.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
        lRegional.ShortTimeFormat = QStringLiteral("HH:mm");
        lRegional.LongTimeFormat = QStringLiteral("HH:mm:ss");
        SetRegional(lRegional);
    }

    // Fills all ten columns, so a test needs to change only the field it is about. The creation
    // date carries seconds, a fraction and an offset, and the expected 14:07 is the clock time as
    // written. The last update has no time at all and is expected as 00:00.
    static tyRestTicket Ticket(std::int32_t pId, const std::string& pTitle)
    {
        tyRestTicket lTicket;
        lTicket._type = "INCIDENT";
        lTicket.id = pId;
        lTicket.organization.name = "Acme";
        lTicket.priority.reference = "P2";
        lTicket.title = pTitle;
        lTicket.creationDate = "2024-03-05T14:07:09.123456+01:00";
        lTicket.status._reference = "In progress";
        lTicket.assignedTeam.name = "Service desk";
        lTicket.assignedUser.name = "Jane";
        lTicket.lastUpdate = "2024-03-06";
        return lTicket;
    }

    // Reads the display texts by model row, not by grid row: with tickets present, Row(pModel, 0)
    // is the first ticket, which CellText finds at row 1. Long texts come back cut here.
    static QStringList Row(const TTicketGridModel& pModel, int pRow)
    {
        QStringList lTexts;
        for (int lColumn = 0; lColumn < pModel.columnCount(); ++lColumn)
            lTexts << pModel.data(pModel.index(pRow, lColumn)).toString();
        return lTexts;
    }

    TTicketGridModel FModel;
};

// Before any fill the grid is 10 by 5 empty cells with no fixed header, so model and grid
// coordinates coincide and both row counts are 10.
TEST_F(TicketGridModelTest, DesignedEmptyGridBeforeAnyRetrieval)
{
    EXPECT_TRUE(FModel.Designed());
    EXPECT_FALSE(FModel.HeaderRowFixed());
    EXPECT_EQ(FModel.rowCount(), 10);
    EXPECT_EQ(FModel.columnCount(), 5);
    EXPECT_EQ(FModel.GridRowCount(), 10);
    EXPECT_EQ(FModel.GridColumnCount(), 5);
    for (int lRow = 0; lRow < 10; ++lRow)
        for (int lColumn = 0; lColumn < 5; ++lColumn)
            EXPECT_EQ(FModel.CellText(lRow, lColumn), QString());
    EXPECT_FALSE(FModel.headerData(0, Qt::Horizontal).isValid());
}

TEST_F(TicketGridModelTest, TicketsGiveAFixedHeaderAndOneRowEach)
{
    // The ids are given in descending order, 42 then 7, so the row checks below also show that the
    // model keeps the order of the list and does not sort it.
    FModel.SetTickets({Ticket(42, "Printer down"), Ticket(7, "VPN")});
    EXPECT_FALSE(FModel.Designed());
    EXPECT_TRUE(FModel.HeaderRowFixed());
    EXPECT_EQ(FModel.rowCount(), 2);
    EXPECT_EQ(FModel.columnCount(), 10);
    QStringList lHeaders;
    for (int lColumn = 0; lColumn < 10; ++lColumn)
        lHeaders << FModel.headerData(lColumn, Qt::Horizontal).toString();
    EXPECT_EQ(lHeaders,
              (QStringList{"Type", "Id", "Organization", "Priority", "Title", "CreationDate",
                           "Status", "Assigned Team", "Assigned User", "Last Update"}));
    EXPECT_EQ(Row(FModel, 0),
              (QStringList{"INCIDENT", "42", "Acme", "P2", "Printer down", "05/03/2024 14:07",
                           "In progress", "Service desk", "Jane", "06/03/2024 00:00"}));
    EXPECT_EQ(Row(FModel, 1).at(1), "7");
    // Grid coordinates keep the header as row 0 for the export.
    EXPECT_EQ(FModel.GridRowCount(), 3);
    // Grid row 0 is the header, rows 1 and 2 are the tickets, and row 3 lies just past the end,
    // where an empty text is expected.
    EXPECT_EQ(FModel.CellText(0, 4), "Title");
    EXPECT_EQ(FModel.CellText(1, 4), "Printer down");
    EXPECT_EQ(FModel.CellText(2, 4), "VPN");
    EXPECT_EQ(FModel.CellText(3, 4), QString());
}

// Rows made a part at a time while a list grows show what the whole list
// shows; they tell whether they are the rows of a list.
TEST_F(TicketGridModelTest, RowsMadeInPartsShowTheWholeList)
{
    tyRestTickets lTickets;
    for (int i = 0; i < 9; ++i)
        lTickets.push_back(Ticket(100 + i, "Ticket \xc3\xa9 " + std::to_string(i)));
    // Ticket 4 is the first row of the last part below, so a date of its own there would reveal
    // rows shifted or mixed up where two parts meet. It also brings in a date ending in Z.
    lTickets[4].lastUpdate = "2025-01-02T03:04:05Z";
    TTicketGridModel lWhole;
    lWhole.SetTickets(lTickets);

    TTicketGridModel::TRows lRows;
    tyRestTickets lSoFar;
    // The ends 0, 4, 4, 9 make parts of 0, 4, 0 and 5 tickets, so an empty part is tried both
    // before any row exists and between full ones.
    for (const size_t lEnd : {size_t{0}, size_t{4}, size_t{4}, size_t{9}}) {
        const size_t lFirst = lSoFar.size();
        lSoFar.insert(lSoFar.end(), lTickets.begin() + static_cast<long>(lFirst),
                      lTickets.begin() + static_cast<long>(lEnd));
        // Append gets the whole list so far and the index of the first new ticket, not the new
        // tickets alone. With a wrong index, rows would be repeated or left out and RowsOf would
        // no longer match.
        lRows.Append(lSoFar, lFirst);
        EXPECT_TRUE(lRows.RowsOf(lSoFar));
    }
    // The nine rows must be refused for an empty list, for the first eight tickets, and for the
    // same nine with two neighbours swapped. The last case shows that comparing lengths is not
    // enough.
    EXPECT_FALSE(lRows.RowsOf({}));
    EXPECT_FALSE(lRows.RowsOf(tyRestTickets(lTickets.begin(), lTickets.end() - 1)));
    tyRestTickets lOtherOrder = lTickets;
    std::swap(lOtherOrder[2], lOtherOrder[3]);
    EXPECT_FALSE(lRows.RowsOf(lOtherOrder));

    FModel.SetRows(std::move(lRows));
    EXPECT_TRUE(FModel.HeaderRowFixed());
    // An assertion rather than an expectation, because the loop below takes its bounds from FModel
    // and would compare the wrong cells of lWhole if the sizes differed.
    ASSERT_EQ(FModel.GridRowCount(), lWhole.GridRowCount());
    for (int lRow = 0; lRow < FModel.GridRowCount(); ++lRow)
        for (int lColumn = 0; lColumn < FModel.GridColumnCount(); ++lColumn)
            EXPECT_EQ(FModel.CellText(lRow, lColumn), lWhole.CellText(lRow, lColumn))
                << lRow << "," << lColumn;
    EXPECT_EQ(lRows.Size(), 0u); // taken by the model

    // No row: the grid of an empty list.
    FModel.SetRows(TTicketGridModel::TRows());
    // Empty rows given to SetRows must end in the same state as an empty list given to SetTickets:
    // no fixed header, and the column titles in model row 0.
    EXPECT_FALSE(FModel.HeaderRowFixed());
    EXPECT_EQ(Row(FModel, 0), TTicketGridModel::Headers());
}

// An empty result differs from the designed state: it has all ten columns and a single row holding
// the titles. As that row is ordinary data, headerData must give nothing, or the titles would be
// there twice.
TEST_F(TicketGridModelTest, NoTicketLeavesTheHeaderAsAnOrdinaryRow)
{
    FModel.SetTickets({});
    EXPECT_FALSE(FModel.HeaderRowFixed());
    EXPECT_EQ(FModel.rowCount(), 1);
    EXPECT_EQ(FModel.columnCount(), 10);
    EXPECT_EQ(Row(FModel, 0), TTicketGridModel::Headers());
    EXPECT_FALSE(FModel.headerData(0, Qt::Horizontal).isValid());
}

TEST_F(TicketGridModelTest, EmptyAndMissingDatesShowAsDates)
{
    tyRestTicket lTicket = Ticket(1, "x");
    // One date is empty and the other unreadable; both must end as the same fallback date,
    // 01/01/1899 00:00, not as an empty cell or the raw text.
    lTicket.creationDate.clear();
    lTicket.lastUpdate = "not a date";
    FModel.SetTickets({lTicket});
    EXPECT_EQ(FModel.CellText(1, TTicketGridModel::colCreationDate), "01/01/1899 00:00");
    EXPECT_EQ(FModel.CellText(1, TTicketGridModel::colLastUpdate), "01/01/1899 00:00");
}

TEST_F(TicketGridModelTest, ServiceTextsAreShownAsTheyAre)
{
    // Markup and ampersands must reach the cell unchanged, neither interpreted nor escaped, and a
    // negative id keeps its sign.
    tyRestTicket lTicket = Ticket(-5, "<b>Écran</b> & clavier");
    FModel.SetTickets({lTicket});
    EXPECT_EQ(FModel.CellText(1, TTicketGridModel::colTitle),
              QString::fromUtf8("<b>Écran</b> & clavier"));
    EXPECT_EQ(FModel.CellText(1, TTicketGridModel::colId), "-5");
}

TEST_F(TicketGridModelTest, ResetIsSignalledAndARetrievalReplacesTheRows)
{
    int lResets = 0;
    // Connected before the first fill, so the change from the designed grid to two tickets counts
    // as a reset too. Two fills must give exactly two signals, and the second must replace the
    // rows, not add to them.
    QObject::connect(&FModel, &QAbstractItemModel::modelReset, [&lResets] { ++lResets; });
    FModel.SetTickets({Ticket(1, "a"), Ticket(2, "b")});
    FModel.SetTickets({Ticket(3, "c")});
    EXPECT_EQ(lResets, 2);
    EXPECT_EQ(FModel.rowCount(), 1);
    EXPECT_EQ(FModel.CellText(1, TTicketGridModel::colId), "3");
}

TEST_F(TicketGridModelTest, KeepsItsOwnTextsWhenTheListIsReplaced)
{
    // Empty fields between full ones: every cell must show its own field only.
    std::vector<tyRestTicket> lList = {Ticket(1, "Printer down"), Ticket(2, "")};
    lList[1].organization.name.clear();
    lList[1].assignedUser.name = "Ana Lopez de la Fuente";
    FModel.SetTickets(lList);
    const QStringList lFirst = Row(FModel, 0);
    const QStringList lSecond = Row(FModel, 1);
    // Read before the list is destroyed, to be compared with a second reading afterwards.
    TDateTime lCreation = 0;
    ASSERT_TRUE(FModel.CellDateTime(1, TTicketGridModel::colCreationDate, lCreation));

    // What a later command does to the list it holds.
    lList.assign(3, Ticket(9, std::string(200, 'z')));
    lList.clear();
    // Assigning, clearing and shrinking overwrite and may release the memory the tickets were in,
    // so a model that kept views into the list instead of its own texts would show something else
    // below.
    lList.shrink_to_fit();

    EXPECT_EQ(Row(FModel, 0), lFirst);
    EXPECT_EQ(Row(FModel, 1), lSecond);
    EXPECT_EQ(lSecond,
              (QStringList{"INCIDENT", "2", "", "P2", "", "05/03/2024 14:07", "In progress",
                           "Service desk", "Ana Lopez de la Fuente", "06/03/2024 00:00"}));
    // The seven columns that hold service texts, with empty ones next to full ones. If the limits
    // between stored fields were off by one field, an empty cell would show its neighbour's text.
    const std::pair<int, const char*> cTexts[] = {
        {TTicketGridModel::colType, "INCIDENT"},
        {TTicketGridModel::colOrganization, ""},
        {TTicketGridModel::colPriority, "P2"},
        {TTicketGridModel::colTitle, ""},
        {TTicketGridModel::colStatus, "In progress"},
        {TTicketGridModel::colAssignedTeam, "Service desk"},
        {TTicketGridModel::colAssignedUser, "Ana Lopez de la Fuente"}};
    for (const auto& [lColumn, lExpected] : cTexts) {
        std::string_view lText;
        ASSERT_TRUE(FModel.CellUtf8(2, lColumn, lText)) << lColumn;
        EXPECT_EQ(lText, lExpected) << lColumn;
    }
    std::string_view lText;
    // CellUtf8 reports false where it has no stored text to give: for the id, which is a number,
    // and for grid row 3, past the two tickets.
    EXPECT_FALSE(FModel.CellUtf8(2, TTicketGridModel::colId, lText));
    EXPECT_FALSE(FModel.CellUtf8(3, TTicketGridModel::colTitle, lText));
    TDateTime lAgain = 0;
    ASSERT_TRUE(FModel.CellDateTime(1, TTicketGridModel::colCreationDate, lAgain));
    EXPECT_EQ(lAgain, lCreation);
}

} // namespace

namespace {

// Adds whole pieces until pBytes is reached, so no character is split and the result may run over
// by less than one piece: 4 MB of a three-byte character gives 4194306 bytes, not 4194304. pPiece
// must not be empty, or the loop would never end.
std::string Repeated(std::string_view pPiece, std::size_t pBytes)
{
    std::string lText;
    lText.reserve(pBytes + pPiece.size());
    while (lText.size() < pBytes)
        lText += pPiece;
    return lText;
}

constexpr std::size_t c4MB = 4u << 20;

} // namespace

// A cell shows the first line of its text, at most cShownChars characters of
// it, never a part of a character, with an ellipsis when text was left out;
// the whole text stays for the workbook and the report. Every text column
// follows the same rule.
TEST_F(TicketGridModelTest, LongAndMultiLineTextsAreShownCutAndKeptWhole)
{
    constexpr std::size_t cMax = TTicketGridModel::cShownChars;
    const std::string cEll(TTicketGridModel::cEllipsis);
    const std::string cE = "\xc3\xa9";               // é, two bytes
    const std::string cCjk = "\xe5\xad\x97";         // three bytes
    const std::string cPrinter = "\xf0\x9f\x96\xa8"; // four bytes, a surrogate pair
    const std::string cWoman = "\xf0\x9f\x91\xa9";
    const std::string cJoiner = "\xe2\x80\x8d";
    const std::string cLaptop = "\xf0\x9f\x92\xbb";
    const std::string cThumb = "\xf0\x9f\x91\x8d";
    const std::string cTone = "\xf0\x9f\x8f\xbd";
    const std::string cAcute = "\xcc\x81"; // combining
    // One character short of the limit, so whatever is appended first takes the last place
    // allowed. The name a999 holds only while cMax is 1000; the length follows cMax.
    const std::string a999(cMax - 1, 'a');
    // Shown is the expected text including the ellipsis, where there is one; Text is what must
    // still be readable whole.
    struct tyCase {
        const char* Name;
        std::string Text;
        std::string Shown;
    };
    // The limit counts characters, not bytes, so cMax two-byte characters are 2 * cMax bytes. A
    // cut may fall short of it to keep joined characters together: with a999, "e" and an accent,
    // the "e" is number cMax and its accent would be left out, so both go and a999 remains. For
    // the joined emoji, the woman and the joiner would fit but the laptop would not, so the cut
    // moves back before the woman. Line breaks alone never cause an ellipsis: "Title\r\n" shows as
    // "Title".
    const tyCase cCases[] = {
        {"short", "Printer down", "Printer down"},
        {"exactly the limit", std::string(cMax, 'a'), std::string(cMax, 'a')},
        {"one over the limit", std::string(cMax + 1, 'a'), std::string(cMax, 'a') + cEll},
        {"4 MB of ASCII", std::string(c4MB, 'x'), std::string(cMax, 'x') + cEll},
        {"4 MB of two-byte characters", Repeated(cE, c4MB), Repeated(cE, 2 * cMax) + cEll},
        {"4 MB of three-byte characters", Repeated(cCjk, c4MB), Repeated(cCjk, 3 * cMax) + cEll},
        {"4 MB of surrogate pairs", Repeated(cPrinter, c4MB), Repeated(cPrinter, 4 * cMax) + cEll},
        {"a four-byte character at the limit", a999 + cPrinter + "b", a999 + cPrinter + cEll},
        {"a two-byte character past the limit", std::string(cMax, 'a') + cE,
         std::string(cMax, 'a') + cEll},
        {"a combining mark past the limit", a999 + "e" + cAcute + "z", a999 + cEll},
        {"a mark within the limit", a999.substr(1) + "e" + cAcute + "z",
         a999.substr(1) + "e" + cAcute + cEll},
        {"joined emoji across the limit", a999.substr(1) + cWoman + cJoiner + cLaptop,
         a999.substr(1) + cEll},
        {"an emoji modifier past the limit", a999 + cThumb + cTone, a999 + cEll},
        {"two lines", "First line\nsecond line", "First line" + cEll},
        {"CR LF", "First\r\nSecond", "First" + cEll},
        {"line separator", "One\xe2\x80\xa8Two", "One" + cEll},
        {"next line", "One\xc2\x85Two", "One" + cEll},
        {"blank lines first", "\n\r\n\nTitle", "Title"},
        {"a line break last", "Title\r\n", "Title"},
        {"4 MB of short lines", Repeated("line\n", c4MB), "line" + cEll},
        {"4 MB of multi-byte lines", Repeated(cCjk + cE + "\n", c4MB), cCjk + cE + cEll},
        {"a long first line", std::string(cMax + 5, 'w') + "\nnext", std::string(cMax, 'w') + cEll},
        {"4 MB of bytes that are no UTF-8", std::string(c4MB, '\x80'),
         std::string(cMax, '\x80') + cEll},
        {"a sequence cut short at the limit", a999 + "\xe2\x80" + "bc", a999 + "\xe2\x80" + cEll},
    };
    for (const auto& lCase : cCases) {
        SCOPED_TRACE(lCase.Name);
        tyRestTicket lTicket = Ticket(1, lCase.Text);
        // The same text goes into a second column, so the rule is checked on more than the title.
        lTicket.assignedTeam.name = lCase.Text;
        FModel.SetTickets({lTicket});
        const QString lShown = QString::fromUtf8(lCase.Shown);
        for (const int lColumn : {TTicketGridModel::colTitle, TTicketGridModel::colAssignedTeam}) {
            const QString lData = Row(FModel, 0).at(lColumn);
            EXPECT_EQ(lData.size(), lShown.size()) << lColumn;
            EXPECT_TRUE(lData == lShown) << lColumn; // no 4 MB printed on failure
            // Kept whole for the workbook (CellText) and the report (CellUtf8).
            std::string_view lUtf8;
            ASSERT_TRUE(FModel.CellUtf8(1, lColumn, lUtf8));
            EXPECT_TRUE(lUtf8 == lCase.Text) << lColumn;
            EXPECT_TRUE(FModel.CellText(1, lColumn) == QString::fromUtf8(lCase.Text)) << lColumn;
            // The cut lies between characters: no surrogate is left alone.
            for (qsizetype i = 0; i < lData.size(); ++i)
                if (lData[i].isSurrogate()) {
                    // A high surrogate must be followed directly by its low half; the index then
                    // skips that half, so a low one met by the loop itself is a stray one and
                    // fails.
                    ASSERT_TRUE(lData[i].isHighSurrogate() && i + 1 < lData.size() &&
                                lData[i + 1].isLowSurrogate())
                        << i;
                    ++i;
                }
        }
        // Compares bytes, which is stricter than the cell check above: there, different invalid
        // bytes can decode to the same replacement character.
        EXPECT_TRUE(TTicketGridModel::ShownUtf8(lCase.Text) == lCase.Shown);
    }
}

namespace {

// Works on decoded code points, not bytes: line feed to carriage return, next line, and the line
// and paragraph separators. It is kept apart from the model's own test so that the two can be
// compared.
bool IsLineBreak(char32_t pCode)
{
    return (pCode >= 0x0A && pCode <= 0x0D) || pCode == 0x85 || pCode == 0x2028 || pCode == 0x2029;
}

} // namespace

// Texts made at random of characters of every length, marks, joiners, line
// breaks and bad bytes: wherever the limit or the first line break falls,
// the shown part is a piece of the text on character boundaries, of one
// line and at most cShownChars characters, and it is cut exactly when more
// than line breaks is left out.
TEST_F(TicketGridModelTest, ShownPartHoldsWhereverTheCutFalls)
{
    // The order matters: the first nine pieces are valid single characters without line breaks,
    // and the seven after them are breaks and invalid bytes. The number 9 used below is this
    // boundary, so a new piece must go on the right side of it.
    const char* const cPieces[] = {"a",
                                   "W",
                                   " ",
                                   "\xc3\xa9",
                                   "\xe5\xad\x97",
                                   "\xf0\x9f\x96\xa8",
                                   "\xcc\x81",
                                   "\xe2\x80\x8d",
                                   "\xf0\x9f\x8f\xbd",
                                   "\n",
                                   "\r\n",
                                   "\xe2\x80\xa8",
                                   "\xc2\x85",
                                   "\x80",
                                   "\xff",
                                   "\xe2\x80"};
    // A fixed seed makes the texts the same in each run, so a round number reported by a failure
    // can be run again.
    std::mt19937 lRandom(20261231);
    for (int lRound = 0; lRound < 400; ++lRound) {
        // Mostly one line around the limit; now and then breaks and bad bytes.
        const std::size_t lPieces = lRandom() % 2400;
        // Only rounds 0, 3, 6 and so on may use all the pieces, and there only at each fiftieth
        // position (49, 99, ...). Breaks stay rare enough for many first lines to grow long, and
        // the other rounds consist of valid text on one line.
        const std::size_t lKinds = lRound % 3 == 0 ? std::size(cPieces) : 9;
        std::string lText;
        for (std::size_t i = 0; i < lPieces; ++i)
            lText += cPieces[lRandom() % (i % 50 == 49 ? lKinds : 9)];
        SCOPED_TRACE(lRound);

        const TTicketGridModel::tyShownPart lPart = TTicketGridModel::ShownPart(lText);
        // The part must be a view into lText, even when it is empty. The subtraction and the
        // substr calls below rely on it, which is why these checks stop the test.
        ASSERT_GE(lPart.Text.data(), lText.data());
        ASSERT_LE(lPart.Text.data() + lPart.Text.size(), lText.data() + lText.size());
        const std::size_t lStart = static_cast<std::size_t>(lPart.Text.data() - lText.data());
        const std::string_view lBefore = std::string_view(lText).substr(0, lStart);
        const std::string_view lAfter = std::string_view(lText).substr(lStart + lPart.Text.size());
        const QString lShown = QString::fromUtf8(lPart.Text.data(), lPart.Text.size());
        // Counted in UTF-32, where an emoji is one unit; in the QString it would be two and the
        // limit would seem to be exceeded.
        const std::u32string lCodes = lShown.toStdU32String();
        EXPECT_LE(lCodes.size(), TTicketGridModel::cShownChars);
        for (const char32_t lCode : lCodes)
            ASSERT_FALSE(IsLineBreak(lCode));
        // True for an empty text as well, so a part that reaches the end of the text counts as
        // leaving nothing out. Invalid bytes decode to replacement characters, which are not
        // breaks and so count as text.
        const auto OnlyBreaks = [](std::string_view pText) {
            for (const char32_t lCode :
                 QString::fromUtf8(pText.data(), pText.size()).toStdU32String())
                if (!IsLineBreak(lCode))
                    return false;
            return true;
        };
        EXPECT_TRUE(OnlyBreaks(lBefore));
        // Checked in both directions: for "Title\r\n" only a break is left and Cut must be false,
        // while for "First\r\nSecond" the second line is left and it must be true.
        EXPECT_EQ(lPart.Cut, !OnlyBreaks(lAfter));

        // On valid text the pieces decode to the whole: no character is split,
        // and a cut by length leaves no mark or joined character behind.
        if (QString::fromUtf8(lText).toStdString() != lText)
            continue;
        // Reached only for texts that survive decoding and encoding unchanged. Had the cut split a
        // character, its halves would decode to replacement characters and the three pieces would
        // not add up to the whole.
        EXPECT_TRUE(QString::fromUtf8(lBefore.data(), lBefore.size()) + lShown +
                        QString::fromUtf8(lAfter.data(), lAfter.size()) ==
                    QString::fromUtf8(lText));
        const std::u32string lRest =
            QString::fromUtf8(lAfter.data(), lAfter.size()).toStdU32String();
        // A rest that starts with a line break was cut at the end of the line, where nothing can
        // be joined across the cut; the checks below concern only cuts made by length.
        if (lPart.Cut && !lRest.empty() && !IsLineBreak(lRest.front())) {
            const QChar::Category lNext = QChar::category(lRest.front());
            // The joiner and the skin tones need checks of their own because Unicode does not
            // class them as non-spacing marks.
            EXPECT_NE(lNext, QChar::Mark_NonSpacing);
            EXPECT_NE(lRest.front(), U'\x200D');
            EXPECT_FALSE(lRest.front() >= 0x1F3FB && lRest.front() <= 0x1F3FF);
            // The shown part can be empty, and back() needs at least one character. A joiner at
            // its end would have lost the character it joins to.
            if (!lCodes.empty()) {
                EXPECT_NE(lCodes.back(), U'\x200D');
            }
        }
    }
}

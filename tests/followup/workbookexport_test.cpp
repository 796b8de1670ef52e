/*
 * Exports the ticket grid to .xlsx files and checks what a separate Python reader finds in them. A
 * test fills the grid model, ExportGridToWorkbook writes the file into a temporary folder,
 * ReadBack turns it into JSON through a script, and Cell picks single values from that. The
 * regional formats must be set before exporting, because the date cells follow them. The rules for
 * number-like texts and for translating date formats are also tested directly, without a workbook.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <filesystem>
#include <stdexcept>

#include "common/regional.h"
#include "followup/ticketgridmodel.h"
#include "followup/workbookexport.h"
#include "support/tempdir.h"

namespace {

// The workbook as an independent reader (openpyxl) sees it.
QJsonObject ReadBack(const std::string& pPath)
{
    // Runs the script and parses its standard output. If the script fails or prints no valid JSON,
    // the result is an empty object, so the caller's own checks fail too.
    QProcess lPython;
    lPython.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(PEL_SOURCE_DIR "/tests/followup/check_workbook.py"),
                   QString::fromStdString(pPath)});
    // Waits without a time limit. EXPECT is used because ASSERT needs a function returning void.
    EXPECT_TRUE(lPython.waitForFinished(-1));
    EXPECT_EQ(lPython.exitCode(), 0) << lPython.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(lPython.readAllStandardOutput()).object();
}

// Rows and columns count from 0 and row 0 is the header, so the first ticket is row 1. An empty
// cell comes back as null; a filled one is an object with its value "v", type "t" and format "f".
QJsonValue Cell(const QJsonObject& pSheet, int pRow, int pColumn)
{
    return pSheet[QStringLiteral("rows")].toArray().at(pRow).toArray().at(pColumn);
}

class WorkbookExportTest : public testing::Test {
protected:
    void SetUp() override
    {
        // These two formats joined by a space are what the date cells must show, and the number
        // format expected below is their translation.
        tyRegionalSettings lRegional;
        lRegional.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
        lRegional.ShortTimeFormat = QStringLiteral("HH:mm");
        SetRegional(lRegional);
    }

    // A ticket with just the fields the grid tests need. The assigned team and user stay empty on
    // purpose: the check for empty cells depends on it.
    static tyRestTicket Ticket(std::int32_t pId, const std::string& pTitle)
    {
        tyRestTicket lTicket;
        lTicket._type = "REQUEST";
        lTicket.id = pId;
        lTicket.organization.name = "Acme";
        lTicket.priority.reference = "P3";
        lTicket.title = pTitle;
        lTicket.creationDate = "2024-03-05T14:07:09.123+01:00";
        lTicket.status._reference = "New";
        lTicket.lastUpdate = "2024-03-06T08:00:00.000+01:00";
        return lTicket;
    }

    TTempDir FTemp;
    TTicketGridModel FModel;
};

TEST_F(WorkbookExportTest, HeaderRowsNumbersAndWidths)
{
    // The titles probe when a text becomes a number: "2024" does, "007" would lose its zeros, and
    // "Écran -1.5" merely contains one.
    FModel.SetTickets({Ticket(1234, "Printer down"), Ticket(7, "2024"), Ticket(8, "007"),
                       Ticket(9, "Écran -1.5")});
    const std::string lPath = FTemp.File("tickets.xlsx");
    // Pixel widths, one for each of the ten columns, with values different enough to reveal most
    // mix-ups between columns.
    const std::vector<int> lWidths = {61, 40, 100, 54, 250, 110, 80, 110, 110, 110};
    ExportGridToWorkbook(FModel, lWidths, lPath);

    const QJsonObject lBook = ReadBack(lPath);
    EXPECT_EQ(lBook[QStringLiteral("sheets")].toArray().size(), 1);
    const QJsonArray lRows = lBook[QStringLiteral("rows")].toArray();
    ASSERT_EQ(lRows.size(), 5);
    const QStringList lHeaders = TTicketGridModel::Headers();
    for (int lColumn = 0; lColumn < 10; ++lColumn)
        EXPECT_EQ(Cell(lBook, 0, lColumn)[QStringLiteral("v")].toString(), lHeaders[lColumn]);
    EXPECT_EQ(lRows.at(0).toArray().size(), 10); // columns A to J, nothing beyond

    // Kind is the type letter the reader reports: s for text, n for a number, d for a date.
    struct tyCase {
        int Row, Column;
        QString Value;
        QString Kind;
    };
    const std::vector<tyCase> lCases = {
        {1, 0, "REQUEST", "s"},
        {1, 1, "1234", "n"},
        {1, 4, "Printer down", "s"},
        // Dates are dates (to the second), shown as the grid shows them.
        {1, 5, "2024-03-05T14:07:09", "d"},
        {1, 9, "2024-03-06T08:00:00", "d"},
        {2, 4, "2024", "n"}, // a number-like title
        {3, 4, "007", "s"},  // leading zeros stay text
        {4, 4, QString::fromUtf8("Écran -1.5"), "s"},
    };
    for (const auto& lCase : lCases) {
        const QJsonObject lCell = Cell(lBook, lCase.Row, lCase.Column).toObject();
        EXPECT_EQ(lCell[QStringLiteral("t")].toString(), lCase.Kind)
            << lCase.Row << "," << lCase.Column;
        const QJsonValue lValue = lCell[QStringLiteral("v")];
        // Numbers arrive as doubles and are turned back into text to share one column of
        // expectations. QString::number keeps six significant digits by default, so a longer
        // number in a case would not compare equal.
        EXPECT_EQ(lValue.isDouble() ? QString::number(lValue.toDouble()) : lValue.toString(),
                  lCase.Value)
            << lCase.Row << "," << lCase.Column;
    }
    // The cells hold the seconds, but the format stops at the minutes, as the grid does.
    for (int lColumn : {5, 9})
        EXPECT_EQ(Cell(lBook, 1, lColumn)[QStringLiteral("f")].toString(),
                  QStringLiteral("dd\\/mm\\/yyyy\\ hh:mm"));
    // The grid's rows are 22 pixels high.
    EXPECT_DOUBLE_EQ(lBook[QStringLiteral("rowHeight")].toDouble(), 16.5);
    // At 96 pixels to the inch, 22 pixels are 22 × 72 / 96 = 16.5 points. The flag marks the
    // height as set explicitly, not left to the spreadsheet program.
    EXPECT_TRUE(lBook[QStringLiteral("rowHeightCustom")].toBool());
    // Empty texts (no assigned team or user) are empty cells.
    EXPECT_TRUE(Cell(lBook, 1, 7).isNull());

    // Widths in characters give back the grid's pixels (7 per character, 5 of padding).
    const QJsonObject lWidthsRead = lBook[QStringLiteral("widths")].toObject();
    // The reader names widths by column letter, so the index is translated: column 4 is "E".
    const QString lLetters = QStringLiteral("ABCDEFGHIJ");
    ASSERT_EQ(lWidthsRead.size(), 10);
    for (int lColumn = 0; lColumn < 10; ++lColumn) {
        const double lChars = lWidthsRead[lLetters.mid(lColumn, 1)].toDouble();
        // The stored width already includes the padding, so characters × 7 gives the full pixel
        // width, for example about 8.71 for 61 pixels. One pixel of tolerance absorbs the rounding
        // of the stored value.
        EXPECT_NEAR(lChars * 7, lWidths[static_cast<std::size_t>(lColumn)], 1.0) << lColumn;
    }
    // The fixed header row is bold, as in the grid.
    EXPECT_TRUE(lBook[QStringLiteral("bold")].toArray().contains(QStringLiteral("A1")));
    EXPECT_FALSE(lBook[QStringLiteral("bold")].toArray().contains(QStringLiteral("A2")));
}

TEST_F(WorkbookExportTest, NoTicketGivesTheHeaderRowOnly)
{
    FModel.SetTickets({});
    const std::string lPath = FTemp.File("empty.xlsx");
    // An empty list of widths is accepted; most tests here use it because they do not look at the
    // columns' sizes.
    ExportGridToWorkbook(FModel, {}, lPath);
    const QJsonObject lBook = ReadBack(lPath);
    const QJsonArray lRows = lBook[QStringLiteral("rows")].toArray();
    ASSERT_EQ(lRows.size(), 1);
    EXPECT_EQ(lRows.at(0).toArray().size(), 10);
    EXPECT_EQ(Cell(lBook, 0, 9)[QStringLiteral("v")].toString(), "Last Update");
    EXPECT_TRUE(lBook[QStringLiteral("bold")].toArray().isEmpty()); // an ordinary row
}

// The workbook holds the cells' whole texts, not what the grid's cells show
// (their first line, at most a thousand characters), up to Excel's limit of
// 32,767 UTF-16 units a cell, where a text is cut between characters.
TEST_F(WorkbookExportTest, LongAndMultiLineTextsAreExportedWholeUpToExcelsLimit)
{
    // Counts UTF-16 units, the same unit as QString::size(), so the expected texts can be cut with
    // left().
    constexpr qsizetype cLimit = 32767;
    std::string lPairs; // a surrogate pair each: the limit falls inside one
    // Each character takes 4 bytes in UTF-8 and 2 UTF-16 units, so the 40,000 characters make
    // 80,000 units, well over the limit.
    while (lPairs.size() < 4 * 40000)
        lPairs += "\xf0\x9f\x96\xa8";
    struct tyCase {
        const char* Name;
        std::string Title;
        QString Expected;
    };
    // The limit is odd, so 16,383 pairs fill 32,766 units and the next would be split: the cut
    // falls one unit early. With "a" in front, 1 + 32,766 reaches the limit exactly and nothing is
    // given up.
    const tyCase cCases[] = {
        {"longer than a grid cell shows", std::string(1001, 'x'), QString(1001, QLatin1Char('x'))},
        {"several lines", "First line\nSecond line\nThird", "First line\nSecond line\nThird"},
        {"4 MB", std::string(4u << 20, 'W'), QString(cLimit, QLatin1Char('W'))},
        {"a surrogate pair across the limit", lPairs, QString::fromUtf8(lPairs).left(cLimit - 1)},
        {"surrogate pairs up to the limit", "a" + lPairs,
         QString::fromUtf8("a" + lPairs).left(cLimit)},
    };
    tyRestTickets lTickets;
    for (const auto& lCase : cCases)
        lTickets.push_back(Ticket(static_cast<std::int32_t>(lTickets.size() + 1), lCase.Title));
    FModel.SetTickets(lTickets);
    const std::string lPath = FTemp.File("long.xlsx");
    ExportGridToWorkbook(FModel, {}, lPath);
    const QJsonObject lBook = ReadBack(lPath);
    for (std::size_t i = 0; i < std::size(cCases); ++i) {
        // The cases were added in order, one ticket each, so case i is on row i + 1 below the
        // header.
        const QString lRead = Cell(lBook, static_cast<int>(i) + 1, TTicketGridModel::colTitle)
                                  .toObject()[QStringLiteral("v")]
                                  .toString();
        EXPECT_EQ(lRead.size(), cCases[i].Expected.size()) << cCases[i].Name;
        // Compared as a bool, so that a mismatch does not print tens of thousands of characters;
        // the size check above gives the useful hint.
        EXPECT_TRUE(lRead == cCases[i].Expected) << cCases[i].Name;
    }
}

// SetTickets is deliberately not called: the model is exported in its initial state, which has
// five columns and no header texts, unlike a grid that was given an empty list.
TEST_F(WorkbookExportTest, DesignedGridBeforeAnyRetrievalIsExportedEmpty)
{
    const std::string lPath = FTemp.File("designed.xlsx");
    ExportGridToWorkbook(FModel, {64, 64, 64, 64, 64}, lPath);
    const QJsonObject lBook = ReadBack(lPath);
    const QJsonArray lRows = lBook[QStringLiteral("rows")].toArray();
    // Ten rows of empty cells: no cell holds anything.
    for (const auto& lRow : lRows)
        for (const auto& lCell : lRow.toArray())
            EXPECT_TRUE(lCell.isNull());
    EXPECT_EQ(lBook[QStringLiteral("widths")].toObject().size(), 5);
}

TEST_F(WorkbookExportTest, ExistingFileIsReplaced)
{
    const std::string lPath = FTemp.File("again.xlsx");
    // The old content is no workbook and is long, so an export that opened it for updating, or
    // left its tail behind, would give a file the reader cannot accept.
    WriteFileBytes(lPath, std::string(100000, 'x'));
    FModel.SetTickets({Ticket(5, "first")});
    ExportGridToWorkbook(FModel, {}, lPath);
    FModel.SetTickets({Ticket(6, "second")});
    ExportGridToWorkbook(FModel, {}, lPath);
    const QJsonObject lBook = ReadBack(lPath);
    EXPECT_EQ(Cell(lBook, 1, 4)[QStringLiteral("v")].toString(), "second");
    // The header and one ticket: the second export did not add to the first.
    EXPECT_EQ(lBook[QStringLiteral("rows")].toArray().size(), 2);
}

TEST_F(WorkbookExportTest, UnwritablePlaceThrowsNamingTheFile)
{
    FModel.SetTickets({Ticket(5, "x")});
    // Two different reasons to fail: a folder that does not exist, and a path that is itself a
    // folder.
    const std::vector<std::string> lPaths = {FTemp.File("missing/folder/t.xlsx"), FTemp.Path()};
    for (const auto& lPath : lPaths) {
        try {
            ExportGridToWorkbook(FModel, {}, lPath);
            // Reached only if the export returned normally. An exception of another type is not
            // caught below and fails the test through the framework.
            ADD_FAILURE() << "no error for " << lPath;
        } catch (const std::runtime_error& lError) {
            EXPECT_NE(std::string(lError.what()).find(lPath), std::string::npos) << lError.what();
        }
    }
}

TEST(IsNumberLikeText, Cases)
{
    // Accepted are an optional sign, digits without a superfluous leading zero, and a decimal part
    // with digits on both sides of the separator. The point works even though the comma is passed
    // as separator. Fifteen digits pass and sixteen do not, which keeps long identifiers from
    // being altered as numbers.
    const std::vector<std::pair<std::string, bool>> lCases = {
        {"0", true},
        {"42", true},
        {"-42", true},
        {"+7", true},
        {"3.25", true},
        {"0.5", true},
        {"3,25", true}, // the regional separator given below
        {"", false},
        {"-", false},
        {"1.", false},
        {".5", false},
        {"007", false},
        {"1 000", false},
        {"12a", false},
        {"1e5", false},
        {"1234567890123456", false}, // more digits than a double holds exactly
        {"123456789012345", true}};
    for (const auto& [lText, lExpected] : lCases)
        EXPECT_EQ(IsNumberLikeText(lText, ','), lExpected) << lText;
}

} // namespace

// The cell shows the grid's text: Qt's date and time formats in Excel's
// words, every literal kept as it is.
TEST(ExcelDateTimeFormat, Cases)
{
    struct tyCase {
        const char* Qt;
        const char* Excel;
    };
    // Spaces, slashes, hyphens and quoted text are escaped with a backslash character by
    // character, so 'at' becomes \a\t, while colons and dots pass as they are. Months and minutes
    // both end up as m, since Excel tells them apart by the hours or seconds beside them. A
    // doubled quote stands for one literal quote, and zzz becomes 000.
    const tyCase cCases[] = {
        {"dd/MM/yyyy HH:mm", "dd\\/mm\\/yyyy\\ hh:mm"},
        {"M/d/yy h:mm AP", "m\\/d\\/yy\\ h:mm\\ AM/PM"},
        {"yyyy-MM-dd HH:mm:ss", "yyyy\\-mm\\-dd\\ hh:mm:ss"},
        {"d. MMMM yyyy", "d.\\ mmmm\\ yyyy"},
        {"dddd d MMM yyyy 'at' H:mm", "dddd\\ d\\ mmm\\ yyyy\\ \\a\\t\\ h:mm"},
        {"HH'h'mm", "hh\\hmm"},
        {"hh:mm ap", "hh:mm\\ am/pm"},
        {"dd''MM", "dd\\'mm"},
        {"HH:mm:ss.zzz", "hh:mm:ss.000"},
    };
    for (const auto& lCase : cCases)
        EXPECT_EQ(ExcelDateTimeFormat(QString::fromLatin1(lCase.Qt)), lCase.Excel) << lCase.Qt;
}

// Excel cannot show every date of ours: before 1 March 1900 (a missing
// timestamp is day 0) the grid's text is written instead.
TEST_F(WorkbookExportTest, DatesExcelCannotShowStayText)
{
    // Excel counts a 29 February 1900 that did not exist, so its day numbers before 1 March are
    // one off from the real calendar. The empty timestamp and 28 February, the last day before
    // that limit, both fall on the text side.
    tyRestTicket lTicket = Ticket(1, "Old");
    lTicket.creationDate = "";
    lTicket.lastUpdate = "1900-02-28T10:00:00.000+01:00";
    FModel.SetTickets({lTicket});
    const std::string lPath = FTemp.File("old.xlsx");
    ExportGridToWorkbook(FModel, {}, lPath);
    const QJsonObject lBook = ReadBack(lPath);
    for (int lColumn : {5, 9}) {
        const QJsonObject lCell = Cell(lBook, 1, lColumn).toObject();
        EXPECT_EQ(lCell[QStringLiteral("t")].toString(), QStringLiteral("s")) << lColumn;
        // Row 1 is the first ticket in the model as well as in the workbook, so the exported text
        // can be compared with the grid's own.
        EXPECT_EQ(lCell[QStringLiteral("v")].toString(), FModel.CellText(1, lColumn)) << lColumn;
    }
}

// A date is exported to the second the grid shows: the milliseconds are cut,
// never rounded up into the next second, minute or day (nor month).
TEST_F(WorkbookExportTest, DatesAreCutToTheSecondNotRounded)
{
    // Fractions of .500 and above would round up, and at 23:59:59 that would carry into the next
    // day, month or year, as with 31 December. The offsets differ to show that the time is
    // exported as written in the timestamp: 14:07:58.999Z stays 14:07:58, and -11:00 shifts
    // nothing.
    const struct {
        const char* Timestamp;
        const char* Exported;
    } cCases[] = {
        {"2024-03-05T14:07:59.600+01:00", "2024-03-05T14:07:59"},
        {"2024-03-05T14:07:59.500+01:00", "2024-03-05T14:07:59"},
        {"2024-03-05T14:07:59.499+01:00", "2024-03-05T14:07:59"},
        {"2024-03-05T14:07:59.000+01:00", "2024-03-05T14:07:59"},
        {"2024-03-05T14:07:58.999Z", "2024-03-05T14:07:58"},
        {"2024-01-31T23:59:59.999+01:00", "2024-01-31T23:59:59"},
        {"2024-02-29T23:59:59.500-11:00", "2024-02-29T23:59:59"},
        {"2024-12-31T23:59:59.999+01:00", "2024-12-31T23:59:59"},
        {"2024-04-30T23:59:59.999999+02:00", "2024-04-30T23:59:59"},
        {"2024-04-30T00:00:00.001+02:00", "2024-04-30T00:00:00"},
    };
    tyRestTickets lTickets;
    for (const auto& lCase : cCases) {
        tyRestTicket lTicket = Ticket(static_cast<std::int32_t>(lTickets.size() + 1), "t");
        // Both date columns get the same timestamp, so each case checks the two of them.
        lTicket.creationDate = lCase.Timestamp;
        lTicket.lastUpdate = lCase.Timestamp;
        lTickets.push_back(lTicket);
    }
    FModel.SetTickets(lTickets);
    const std::string lPath = FTemp.File("seconds.xlsx");
    ExportGridToWorkbook(FModel, {}, lPath);
    const QJsonObject lBook = ReadBack(lPath);
    // Case i is on row i + 1, and the type is checked before the value because a date written as
    // text could look right and still not be a date.
    for (std::size_t i = 0; i < std::size(cCases); ++i)
        for (int lColumn : {TTicketGridModel::colCreationDate, TTicketGridModel::colLastUpdate}) {
            const QJsonObject lCell = Cell(lBook, static_cast<int>(i) + 1, lColumn).toObject();
            EXPECT_EQ(lCell[QStringLiteral("t")].toString(), QStringLiteral("d"))
                << cCases[i].Timestamp;
            EXPECT_EQ(lCell[QStringLiteral("v")].toString().toStdString(), cCases[i].Exported)
                << cCases[i].Timestamp << ", column " << lColumn;
        }
}

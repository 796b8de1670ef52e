// Column sizing gives what measuring every text of every column gives, for
// texts the shortcut could get wrong: kerning pairs, wide and narrow letters
// of the same count, accents, other scripts, combining marks, empty texts.
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QStringList>
#include <QTableView>
#include <gtest/gtest.h>
#include <thread>

#include "common/regional.h"
#include "followup/gridcolumnwidths.h"
#include "followup/ticketgridmodel.h"
#include "gridcolumnwidths_reference.h"

namespace {

tyRestTickets Tickets()
{
    const std::vector<std::string> cTexts = {
        "",
        "iiiiiiiiii",
        "WWWWWWWWWW",
        "AVAVAVAVAV To To Ty Yo",
        "Printer down on floor 3",
        "Caf\xc3\xa9 cr\xc3\xa8me \xc3\xa0 l'\xc3\xa9tage",
        "\xe6\x89\x93\xe5\x8d\xb0\xe6\x9c\xba\xe6\x95\x85\xe9\x9a\x9c", // CJK
        "\xd8\xb7\xd8\xa7\xd8\xa8\xd8\xb9\xd8\xa9 "
        "\xd9\x85\xd8\xb9\xd8\xb7\xd9\x84\xd8\xa9", // Arabic
        "e\xcc\x81"
        "e\xcc\x81"
        "e\xcc\x81",                // combining
        "\xf0\x9f\x96\xa8 printer", // emoji
        "mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm",
        "A long ticket title that is the widest of all the ordinary ones here",
        "ffi ffl fi fl",
        "\t tab and  two  blanks ",
    };
    tyRestTickets lTickets;
    int lId = 1;
    for (size_t i = 0; i < cTexts.size(); ++i)
        for (size_t j = 0; j < cTexts.size(); j += 3) {
            tyRestTicket lTicket;
            lTicket.id = lId;
            lId = lId * 7 + 3;
            // Kept within ±10^8 so the next step cannot overflow.
            if (lId > 100000000 || lId < -100000000)
                lId = -lId / 1000;
            lTicket._type = cTexts[(i + 1) % cTexts.size()];
            lTicket.organization.name = cTexts[j];
            lTicket.priority.reference = cTexts[(i + j) % cTexts.size()];
            lTicket.title = cTexts[i] + cTexts[j];
            lTicket.creationDate = "2024-0" + std::to_string(1 + i % 9) + "-1" +
                                   std::to_string(j % 10) + "T1" + std::to_string(i % 10) + ":4" +
                                   std::to_string(j % 10) + ":00.000+01:00";
            lTicket.status._reference = cTexts[(3 * i + j) % cTexts.size()];
            lTicket.assignedTeam.name = cTexts[(i * j) % cTexts.size()];
            lTicket.assignedUser.name = cTexts[(i + 2 * j) % cTexts.size()];
            lTickets.push_back(lTicket);
        }
    return lTickets;
}

// Texts that the cells show cut, with an ellipsis, and one of the limit's
// length shown whole: all nearly as wide, so that the widest is told apart
// only by what comes last (a narrow letter, a kerning pair before the
// ellipsis, a second line, a character past the limit).
tyRestTickets CutTickets()
{
    constexpr std::size_t cMax = TTicketGridModel::cShownChars;
    const std::vector<std::string> cTexts = {
        std::string(cMax, 'W'),
        std::string(cMax - 1, 'W') + "ii",
        std::string(cMax - 1, 'W') + "TA",
        std::string(cMax - 1, 'W') + ".x",
        std::string(cMax - 2, 'W') + "AVx",
        std::string(cMax - 1, 'W') + "f\nsecond line",
        std::string(cMax, 'W') + "\xc3\xa9",
        std::string(cMax - 1, 'W') + "\xc3\xa9x",
    };
    tyRestTickets lTickets;
    for (std::size_t i = 0; i < cTexts.size(); ++i) {
        tyRestTicket& lTicket = lTickets.emplace_back();
        lTicket.id = static_cast<std::int32_t>(i);
        lTicket.title = cTexts[i];
        lTicket.organization.name = cTexts[(i + 3) % cTexts.size()];
        lTicket.assignedUser.name = cTexts[(i + 1) % cTexts.size()];
    }
    return lTickets;
}

// Fonts of other families, sizes and kerning.
std::vector<QFont> Fonts()
{
    tyRegionalSettings lRegional;
    lRegional.ShortDateFormat = QStringLiteral("d MMMM yyyy");
    lRegional.ShortTimeFormat = QStringLiteral("HH:mm");
    SetRegional(lRegional);

    std::vector<QFont> lFonts;
    for (const QString& lFamily : QFontDatabase::families())
        if (lFonts.size() < 4)
            lFonts.emplace_back(lFamily);
    lFonts.push_back(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QFont lBig = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    lBig.setPointSize(15);
    lFonts.push_back(lBig);
    QFont lNoKerning = lBig;
    lNoKerning.setKerning(false);
    lFonts.push_back(lNoKerning);
    return lFonts;
}

QFont HeaderFont(const QFont& pFont)
{
    QFont lHeader = pFont;
    lHeader.setBold(true);
    lHeader.setPixelSize(11);
    return lHeader;
}

TEST(GridColumnWidths, SameAsMeasuringEveryText)
{
    const std::vector<QFont> lFonts = Fonts();
    const tyRestTickets lTickets = Tickets();
    struct tyCase {
        const char* Name;
        std::function<void(TTicketGridModel&)> Fill;
    };
    const tyCase cCases[] = {
        {"designed", [](TTicketGridModel&) {}},
        {"no ticket", [](TTicketGridModel& p) { p.SetTickets({}); }},
        {"tickets", [&](TTicketGridModel& p) { p.SetTickets(lTickets); }},
        {"one ticket", [&](TTicketGridModel& p) { p.SetTickets({lTickets[7]}); }},
        {"cut texts", [](TTicketGridModel& p) { p.SetTickets(CutTickets()); }},
    };
    for (const QFont& lFont : lFonts)
        for (const auto& lCase : cCases) {
            TTicketGridModel lModel;
            lCase.Fill(lModel);
            const QFont lHeader = HeaderFont(lFont);
            EXPECT_EQ(GridColumnWidths(lModel, lFont, lHeader, 5),
                      ReferenceColumnWidths(lModel, lFont, lHeader, 5))
                << lCase.Name << " in " << lFont.key().toStdString();
        }
}

// Rows measured a part at a time, as a retrieval adds them organization
// after organization, give the widths of all the rows measured at once. The
// parts split runs of equal texts, and the widest texts come in every part.
TEST(GridColumnWidths, RowsAddedInPartsGiveTheWidthsOfTheWhole)
{
    const tyRestTickets lTickets = Tickets();
    for (const QFont& lFont : Fonts()) {
        const QFont lHeader = HeaderFont(lFont);
        TTicketGridModel lWhole;
        lWhole.SetTickets(lTickets);
        const std::vector<int> lExpected = ReferenceColumnWidths(lWhole, lFont, lHeader, 5);

        for (const std::vector<size_t>& lEnds :
             {std::vector<size_t>{lTickets.size()},
              {1, 2, lTickets.size()},
              {0, 7, 7, 40, lTickets.size() - 1, lTickets.size()}}) {
            TTicketGridModel::TRows lRows;
            TGridColumnWidths lWidths(lFont, lHeader, 5);
            tyRestTickets lSoFar;
            for (const size_t lEnd : lEnds) {
                const size_t lFirst = lSoFar.size();
                lSoFar.insert(lSoFar.end(), lTickets.begin() + static_cast<long>(lFirst),
                              lTickets.begin() + static_cast<long>(lEnd));
                lRows.Append(lSoFar, lFirst);
                lWidths.Add(lRows, lFirst);
            }
            EXPECT_EQ(lWidths.Widths(), lExpected)
                << lEnds.size() << " parts in " << lFont.key().toStdString();
        }

        // No row at all: the headers are an ordinary row, in the cells' font.
        TTicketGridModel lEmpty;
        lEmpty.SetTickets({});
        EXPECT_EQ(TGridColumnWidths(lFont, lHeader, 5).Widths(),
                  ReferenceColumnWidths(lEmpty, lFont, lHeader, 5));
    }
}

// Pages made on other threads at once, as the workers make them while they
// read (the kerning pairs unknown to the first ones, measured for the later
// ones by the pages added before), added in page order: the widths and the
// cells of the whole list, cut texts and texts of other scripts included.
TEST(GridColumnWidths, PagesMadeOnWorkersGiveTheWidthsAndRowsOfTheWhole)
{
    tyRestTickets lTickets = Tickets();
    for (tyRestTicket& lCut : CutTickets()) {
        lCut.id += 5000;
        lTickets.push_back(std::move(lCut));
    }
    for (const QFont& lFont : Fonts()) {
        const QFont lHeader = HeaderFont(lFont);
        TTicketGridModel lWhole;
        lWhole.SetTickets(lTickets);
        const std::vector<int> lExpected = ReferenceColumnWidths(lWhole, lFont, lHeader, 5);
        for (const std::size_t lPageSize : {std::size_t{7}, lTickets.size()}) {
            std::vector<tyRestTickets> lPages;
            for (std::size_t i = 0; i < lTickets.size(); i += lPageSize)
                lPages.emplace_back(
                    lTickets.begin() + static_cast<long>(i),
                    lTickets.begin() + static_cast<long>(std::min(i + lPageSize, lTickets.size())));
            TGridColumnWidths lWidths(lFont, lHeader, 5);
            const TGridColumnWidths::TPartMaker lMaker = lWidths.PartMaker();
            std::vector<TGridPagePart> lParts(lPages.size());
            const auto MakeOnThreads = [&](std::size_t pFrom, std::size_t pTo) {
                std::vector<std::thread> lThreads;
                for (std::size_t i = pFrom; i < pTo; ++i)
                    lThreads.emplace_back([&, i] { lParts[i] = lMaker.Make(lPages[i]); });
                for (std::thread& lThread : lThreads)
                    lThread.join();
            };
            const std::size_t lHalf = (lPages.size() + 1) / 2;
            MakeOnThreads(0, lHalf);
            TTicketGridModel::TRows lRows;
            for (std::size_t i = 0; i < lPages.size(); ++i) {
                if (i == lHalf)
                    MakeOnThreads(lHalf, lPages.size());
                lWidths.Add(lParts[i]);
                lRows.Append(std::move(lParts[i].Rows));
            }
            EXPECT_EQ(lWidths.Widths(), lExpected)
                << "pages of " << lPageSize << " in " << lFont.key().toStdString();
            ASSERT_TRUE(lRows.RowsOf(lTickets));
            for (std::size_t lRow = 0; lRow < lTickets.size(); ++lRow)
                for (int lColumn = 0; lColumn < TTicketGridModel::cColumns; ++lColumn)
                    ASSERT_EQ(lRows.CellText(lRow, lColumn),
                              lWhole.CellText(static_cast<int>(lRow) + 1, lColumn))
                        << lRow << " " << lColumn;
        }
    }
}

// Texts of megabytes, on one line, in multi-byte characters or of many lines,
// in any text column: the grid is filled, sized and painted at once, because
// it measures and paints only what a cell shows (the first line's first
// characters), and the widths are still those of what the cells show.
TEST(GridColumnWidths, TextsOfMegabytesAreSizedAndPaintedAtOnce)
{
    constexpr std::size_t c4MB = 4u << 20;
    const auto Repeated = [](const std::string& pPiece) {
        std::string lText;
        while (lText.size() < c4MB)
            lText += pPiece;
        return lText;
    };
    const std::string cLong[] = {std::string(c4MB, 'W'),
                                 Repeated("\xc3\xa9\xe5\xad\x97\xf0\x9f\x96\xa8"),
                                 Repeated("A line of the title\n")};
    tyRestTickets lTickets = Tickets();
    lTickets.resize(4);
    for (std::size_t i = 0; i < std::size(cLong); ++i) {
        lTickets[i].title = cLong[i];
        lTickets[i].assignedTeam.name = cLong[i];
        lTickets[i].assignedUser.name = cLong[(i + 1) % std::size(cLong)];
    }
    lTickets[3].organization.name = Repeated("Org\xc3\xa9 ");

    QElapsedTimer lTime;
    lTime.start();
    TTicketGridModel lModel;
    lModel.SetTickets(lTickets);
    QTableView lView;
    lView.setModel(&lModel);
    lView.resize(1200, 400);
    const QFont lHeader = HeaderFont(lView.font());
    const std::vector<int> lWidths = GridColumnWidths(lModel, lView.font(), lHeader, 5);
    TTicketGridModel::TRows lRows;
    lRows.Append(lTickets);
    TGridColumnWidths lInParts(lView.font(), lHeader, 5);
    lInParts.Add(lRows, 0);
    for (int lColumn = 0; lColumn < static_cast<int>(lWidths.size()); ++lColumn)
        lView.setColumnWidth(lColumn, lWidths[static_cast<std::size_t>(lColumn)]);
    lView.show();
    // Painted as a window is while a run goes on: again and again, scrolled.
    const int cScrolledTo[] = {0, TTicketGridModel::colTitle, TTicketGridModel::colAssignedTeam,
                               TTicketGridModel::colAssignedUser};
    for (const int lColumn : cScrolledTo) {
        lView.scrollTo(lModel.index(0, lColumn), QAbstractItemView::PositionAtTop);
        EXPECT_FALSE(lView.grab().toImage().isNull());
    }
    EXPECT_LT(lTime.elapsed(), 20000) << "ms to fill, size and paint";
    EXPECT_EQ(lWidths, ReferenceColumnWidths(lModel, lView.font(), lHeader, 5));
    EXPECT_EQ(lInParts.Widths(), lWidths);
    // A thousand characters are wide, but nowhere near megabytes.
    const QFontMetrics lCells(lView.font());
    const int lTitle = lWidths[TTicketGridModel::colTitle];
    EXPECT_GE(lTitle, lCells.horizontalAdvance(QString(999, QLatin1Char('W'))));
    EXPECT_LT(lTitle, lCells.horizontalAdvance(QString(1100, QLatin1Char('W'))));
}

} // namespace

// Column sizing gives what measuring every text of every column gives, for
// texts the shortcut could get wrong: kerning pairs, wide and narrow letters
// of the same count, accents, other scripts, combining marks, empty texts.
#include <QFontDatabase>
#include <QStringList>
#include <gtest/gtest.h>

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

TEST(GridColumnWidths, SameAsMeasuringEveryText)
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
    };
    for (const QFont& lFont : lFonts)
        for (const auto& lCase : cCases) {
            TTicketGridModel lModel;
            lCase.Fill(lModel);
            QFont lHeader = lFont;
            lHeader.setBold(true);
            lHeader.setPixelSize(11);
            EXPECT_EQ(GridColumnWidths(lModel, lFont, lHeader, 5),
                      ReferenceColumnWidths(lModel, lFont, lHeader, 5))
                << lCase.Name << " in " << lFont.key().toStdString();
        }
}

} // namespace

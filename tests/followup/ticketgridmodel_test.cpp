/*
 * Checks the model behind the ticket grid in its three states: the designed blank grid, a list
 * without tickets and a list with tickets. With tickets the header is fixed and read through
 * headerData, and model row 0 is the first ticket. Without tickets the header texts are an
 * ordinary row 0. CellText, CellUtf8 and CellDateTime use grid coordinates instead, where the
 * header counts as row 0 and the first ticket is row 1. Mixing up the two numberings is the
 * easiest mistake to make when changing these tests.
 */
#include <gtest/gtest.h>

#include "common/regional.h"
#include "followup/ticketgridmodel.h"

namespace {

// Google Test makes a new fixture object for each test, so FModel starts in its designed state
// every time. The regional settings are set outside the object and therefore have to be set again
// in SetUp.
class TicketGridModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The expected date texts rest on these formats. The short ones give "05/03/2024 14:07",
        // which is why the seconds of the test tickets do not show.
        tyRegionalSettings lRegional;
        lRegional.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
        lRegional.ShortTimeFormat = QStringLiteral("HH:mm");
        lRegional.LongTimeFormat = QStringLiteral("HH:mm:ss");
        SetRegional(lRegional);
    }

    // The two dates differ in form on purpose: creationDate has a fraction of a second and an
    // offset, lastUpdate has no time at all and is expected to show as midnight, "06/03/2024
    // 00:00".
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

    // Reads through index() and data(), so pRow is a model row. With a fixed header, row 0 is the
    // first ticket; with an empty list, it is the row of header texts.
    static QStringList Row(const TTicketGridModel& pModel, int pRow)
    {
        QStringList lTexts;
        for (int lColumn = 0; lColumn < pModel.columnCount(); ++lColumn)
            lTexts << pModel.data(pModel.index(pRow, lColumn)).toString();
        return lTexts;
    }

    TTicketGridModel FModel;
};

TEST_F(TicketGridModelTest, DesignedEmptyGridBeforeAnyRetrieval)
{
    EXPECT_TRUE(FModel.Designed());
    EXPECT_FALSE(FModel.HeaderRowFixed());
    EXPECT_EQ(FModel.rowCount(), 10);
    EXPECT_EQ(FModel.columnCount(), 5);
    EXPECT_EQ(FModel.GridRowCount(), 10);
    EXPECT_EQ(FModel.GridColumnCount(), 5);
    // Qt compares a null QString equal to an empty one, so this accepts either as a blank cell.
    for (int lRow = 0; lRow < 10; ++lRow)
        for (int lColumn = 0; lColumn < 5; ++lColumn)
            EXPECT_EQ(FModel.CellText(lRow, lColumn), QString());
    EXPECT_FALSE(FModel.headerData(0, Qt::Horizontal).isValid());
}

TEST_F(TicketGridModelTest, TicketsGiveAFixedHeaderAndOneRowEach)
{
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
    // Grid row 0 is the header, rows 1 and 2 are the two tickets, and row 3 lies past the
    // GridRowCount of 3 and gives an empty text.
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
    // The é takes two bytes in UTF-8 but is one character when shown, so a mix-up of byte and
    // character positions between parts would change the titles.
    for (int i = 0; i < 9; ++i)
        lTickets.push_back(Ticket(100 + i, "Ticket \xc3\xa9 " + std::to_string(i)));
    // Ticket 4 is the first one of the last part. As the others share one lastUpdate, a date taken
    // from a neighbouring row would show here.
    lTickets[4].lastUpdate = "2025-01-02T03:04:05Z";
    TTicketGridModel lWhole;
    lWhole.SetTickets(lTickets);

    TTicketGridModel::TRows lRows;
    tyRestTickets lSoFar;
    // These ends add 0, 4, 0 and 5 tickets, so an empty part is tried both before any row exists
    // and in the middle.
    for (const size_t lEnd : {size_t{0}, size_t{4}, size_t{4}, size_t{9}}) {
        const size_t lFirst = lSoFar.size();
        lSoFar.insert(lSoFar.end(), lTickets.begin() + static_cast<long>(lFirst),
                      lTickets.begin() + static_cast<long>(lEnd));
        // Append takes the whole list so far and the index of its first new ticket, not the new
        // part alone.
        lRows.Append(lSoFar, lFirst);
        EXPECT_TRUE(lRows.RowsOf(lSoFar));
    }
    EXPECT_FALSE(lRows.RowsOf({}));
    EXPECT_FALSE(lRows.RowsOf(tyRestTickets(lTickets.begin(), lTickets.end() - 1)));
    // The list has the same size and the same tickets, with ids 102 and 103 exchanged: RowsOf must
    // look at the order too.
    tyRestTickets lOtherOrder = lTickets;
    std::swap(lOtherOrder[2], lOtherOrder[3]);
    EXPECT_FALSE(lRows.RowsOf(lOtherOrder));

    FModel.SetRows(std::move(lRows));
    EXPECT_TRUE(FModel.HeaderRowFixed());
    // A different row count ends the test here, before the cell by cell comparison with the model
    // filled in one go.
    ASSERT_EQ(FModel.GridRowCount(), lWhole.GridRowCount());
    for (int lRow = 0; lRow < FModel.GridRowCount(); ++lRow)
        for (int lColumn = 0; lColumn < FModel.GridColumnCount(); ++lColumn)
            EXPECT_EQ(FModel.CellText(lRow, lColumn), lWhole.CellText(lRow, lColumn))
                << lRow << "," << lColumn;
    EXPECT_EQ(lRows.Size(), 0u); // taken by the model

    // No row: the grid of an empty list.
    FModel.SetRows(TTicketGridModel::TRows());
    EXPECT_FALSE(FModel.HeaderRowFixed());
    EXPECT_EQ(Row(FModel, 0), TTicketGridModel::Headers());
}

TEST_F(TicketGridModelTest, NoTicketLeavesTheHeaderAsAnOrdinaryRow)
{
    // An empty list is not the designed state: it gives 1 row of 10 header texts instead of 10
    // rows of 5 blank cells.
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
    // An empty text and an unreadable one end up as the same date, 1 January 1899 at midnight, and
    // the cell is not left blank.
    lTicket.creationDate.clear();
    lTicket.lastUpdate = "not a date";
    FModel.SetTickets({lTicket});
    EXPECT_EQ(FModel.CellText(1, TTicketGridModel::colCreationDate), "01/01/1899 00:00");
    EXPECT_EQ(FModel.CellText(1, TTicketGridModel::colLastUpdate), "01/01/1899 00:00");
}

TEST_F(TicketGridModelTest, ServiceTextsAreShownAsTheyAre)
{
    tyRestTicket lTicket = Ticket(-5, "<b>Écran</b> & clavier");
    FModel.SetTickets({lTicket});
    // The tags and the ampersand must come back unchanged, neither interpreted nor escaped, and
    // the letter É must survive the conversion from UTF-8.
    EXPECT_EQ(FModel.CellText(1, TTicketGridModel::colTitle),
              QString::fromUtf8("<b>Écran</b> & clavier"));
    EXPECT_EQ(FModel.CellText(1, TTicketGridModel::colId), "-5");
}

TEST_F(TicketGridModelTest, ResetIsSignalledAndARetrievalReplacesTheRows)
{
    int lResets = 0;
    // The lambda refers to a local counter while FModel outlives the test body, so the model must
    // not be reset after the body ends. Each SetTickets call is expected to signal one reset.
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
    // Together with the empty title, this leaves blanks between filled fields of the second
    // ticket. If texts were cut at the wrong place, a neighbour's text would appear in one of
    // them.
    lList[1].organization.name.clear();
    lList[1].assignedUser.name = "Ana Lopez de la Fuente";
    FModel.SetTickets(lList);
    // These texts are read before the list is changed, to be compared with what the model shows
    // afterwards.
    const QStringList lFirst = Row(FModel, 0);
    const QStringList lSecond = Row(FModel, 1);
    TDateTime lCreation = 0;
    ASSERT_TRUE(FModel.CellDateTime(1, TTicketGridModel::colCreationDate, lCreation));

    // What a later command does to the list it holds.
    lList.assign(3, Ticket(9, std::string(200, 'z')));
    lList.clear();
    lList.shrink_to_fit();

    EXPECT_EQ(Row(FModel, 0), lFirst);
    EXPECT_EQ(Row(FModel, 1), lSecond);
    EXPECT_EQ(lSecond,
              (QStringList{"INCIDENT", "2", "", "P2", "", "05/03/2024 14:07", "In progress",
                           "Service desk", "Ana Lopez de la Fuente", "06/03/2024 00:00"}));
    const std::pair<int, const char*> cTexts[] = {
        {TTicketGridModel::colType, "INCIDENT"},
        {TTicketGridModel::colOrganization, ""},
        {TTicketGridModel::colPriority, "P2"},
        {TTicketGridModel::colTitle, ""},
        {TTicketGridModel::colStatus, "In progress"},
        {TTicketGridModel::colAssignedTeam, "Service desk"},
        {TTicketGridModel::colAssignedUser, "Ana Lopez de la Fuente"}};
    // Grid row 2 is the second ticket. A cell with an empty text still returns true, so the result
    // tells whether the cell has such a text, not whether it is filled.
    for (const auto& [lColumn, lExpected] : cTexts) {
        std::string_view lText;
        ASSERT_TRUE(FModel.CellUtf8(2, lColumn, lText)) << lColumn;
        EXPECT_EQ(lText, lExpected) << lColumn;
    }
    std::string_view lText;
    // CellUtf8 refuses the id column, although CellText shows a text there, and a row past the
    // last ticket.
    EXPECT_FALSE(FModel.CellUtf8(2, TTicketGridModel::colId, lText));
    EXPECT_FALSE(FModel.CellUtf8(3, TTicketGridModel::colTitle, lText));
    TDateTime lAgain = 0;
    ASSERT_TRUE(FModel.CellDateTime(1, TTicketGridModel::colCreationDate, lAgain));
    EXPECT_EQ(lAgain, lCreation);
}

} // namespace

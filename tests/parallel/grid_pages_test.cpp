// The grid that the workers make page by page as they read "Get tickets" is
// the grid of its list made at once: cells and column widths, whatever the
// bound, and when the ceiling cuts a page or the organizations that follow.
#include <QFont>
#include <QFontDatabase>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "appcore/ticketgrid.h"
#include "common/regional.h"
#include "followup/gridcolumnwidths.h"
#include "followup/ticketretrieval.h"
#include "rest/serviceclient.h"
#include "rest/ticketpagework.h"
#include "support/recordingprogress.h"
#include "support/suitesimulator.h"
#include "support/ticketingorganizations.h"

namespace {

// The feed's page work, with the pages it made on other threads counted.
class TCountedWork final : public ITicketPageWork {
public:
    explicit TCountedWork(std::shared_ptr<ITicketPageWork> pWork)
        : FWork(std::move(pWork))
    {}
    std::shared_ptr<void> Make(const tyRestTickets& pTickets) const override
    {
        // Calls on the thread that built this object are not counted. Make is const and may run on
        // several workers at once, hence the mutable atomic counter.
        if (std::this_thread::get_id() != FOwner)
            ++FMadeElsewhere;
        return FWork->Make(pTickets);
    }
    void Taken(std::shared_ptr<void> pMade, std::size_t pMadeFor, const tyRestTickets& pList,
               std::size_t pFirst) override
    {
        FWork->Taken(std::move(pMade), pMadeFor, pList, pFirst);
    }
    mutable std::atomic<int> FMadeElsewhere{0};

private:
    std::shared_ptr<ITicketPageWork> FWork;
    // Taken at construction, so the object must be built on the thread that calls GetTickets, or
    // the counts mean nothing.
    const std::thread::id FOwner = std::this_thread::get_id();
};

// Cells row by row, then the widths, in one list: a single comparison covers both.
std::vector<QString> GridOf(const TTicketGridModel& pModel, const std::vector<int>& pWidths)
{
    std::vector<QString> lCells;
    for (int lRow = 0; lRow < pModel.GridRowCount(); ++lRow)
        for (int lColumn = 0; lColumn < pModel.GridColumnCount(); ++lColumn)
            lCells.push_back(pModel.CellText(lRow, lColumn));
    for (const int lWidth : pWidths)
        lCells.push_back(QString::number(lWidth));
    return lCells;
}

TEST(GridPages, TheWorkersPagesGiveTheGridOfTheList)
{
    // Each of the 3 organizations has 1234 tickets, so a whole run reads 3702.
    TVarnelSim* lSim = StartSuiteSimulator({{}, "organizations=3,tickets=1234,seed=5", 0, {}});
    tyRegionalSettings lRegional;
    // Fixed formats keep the date cells independent of the machine's own settings; they must be
    // set before any grid is made.
    lRegional.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    lRegional.ShortTimeFormat = QStringLiteral("HH:mm");
    SetRegional(lRegional);
    tyVarnelITSM lICI;
    lSim->UseFor(lICI);
    {
        // GetToken leaves the token in lICI, so the TdmRest of each run below needs no login of
        // its own.
        TdmRest lRest;
        ASSERT_TRUE(lRest.GetToken(lICI));
    }
    const tyRestOrganizations lSelected = TicketingOrganizations(lICI);
    QFont lHeader = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    lHeader.setBold(true);
    lHeader.setPixelSize(11);
    const tyGridFonts lFonts{QFontDatabase::systemFont(QFontDatabase::GeneralFont), lHeader, 5};

    // Whole, and cut by the ceiling inside the second organization's pages.
    for (const std::int32_t lMaxTickets : {200000, 1234 + 777, 1234 + 200})
        for (const int lBound : {1, 6}) {
            // The ceilings 2011 and 1434 both lie above the first organization's 1234 tickets and
            // below the 3702 of all three.
            SCOPED_TRACE(std::to_string(lBound) + " at most " + std::to_string(lMaxTickets));
            lICI.MaxParallelRequests = lBound;
            lICI.MaxTickets = lMaxTickets;
            // A new model and feed for each run, so no row or width is left from the one before.
            TTicketGridModel lModel;
            TTicketGridFeed lFeed(lModel);
            tyRestTickets lTickets;
            std::vector<std::string> lLog;
            TDateTime lExtraction = 0;
            tyGetTicketsData lData{lSelected,
                                   lICI,
                                   lLog,
                                   lTickets,
                                   lExtraction,
                                   [&](const tyRestTickets& pTickets, std::size_t pFirst) {
                                       // Called while GetTickets is still running, so the feed,
                                       // the model and the fonts must outlive that call.
                                       lFeed.Prepare(pTickets, pFirst, lFonts);
                                   }};
            // The pointer is kept to read the counter after the run. At 500 tickets a page, 1234
            // tickets take 3 pages (500 + 500 + 234): with workers, a whole run makes at least 3 x
            // 3 = 9 pages aside, and a cut one at least the first organization's 3.
            const auto lWork = std::make_shared<TCountedWork>(lFeed.PageWork(lFonts));
            lData.FPageWork = lWork;
            TNullProgress lProgress;
            TdmRest lRest;
            ASSERT_TRUE(GetTickets(lRest, lData, lProgress, [] {}));
            // The ceiling counts the searches' tickets too.
            if (lMaxTickets < 3 * 1234)
                ASSERT_LT(lTickets.size(), static_cast<size_t>(lMaxTickets));
            else
                ASSERT_EQ(lTickets.size(), 3u * 1234);
            // Show comes after GetTickets has returned, with the finished list; the model is read
            // only then.
            const std::vector<int> lWidths = lFeed.Show(lTickets, lFonts);
            const std::vector<QString> lShown = GridOf(lModel, lWidths);

            TTicketGridModel lAtOnce;
            // The reference: the same list given to a second model in one go and measured with the
            // same fonts and padding.
            lAtOnce.SetTickets(lTickets);
            EXPECT_EQ(lShown, GridOf(lAtOnce, GridColumnWidths(lAtOnce, lFonts.Cell, lFonts.Header,
                                                               lFonts.Padding)));
            // Without workers nothing is made aside; with them every page read is.
            if (lBound == 1)
                EXPECT_EQ(lWork->FMadeElsewhere, 0);
            else
                EXPECT_GE(lWork->FMadeElsewhere, lMaxTickets < 3 * 1234 ? 3 : 3 * 3);
        }
    StopSuiteSimulator(lSim);
}

} // namespace

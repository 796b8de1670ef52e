#include "ticketgrid.h"

#include "followup/gridcolumnwidths.h"
#include "rest/ticketpagework.h"

// The workers make each page's rows and the texts that could widen a column;
// this thread adds them as the page joins the list, and measures only those
// texts. A page that did not join the list whole (a ceiling cut it) or that
// comes out of order has its rows made here, as without workers.
class TTicketGridFeed::TPageWork final : public ITicketPageWork {
public:
    TPageWork(TTicketGridFeed& pFeed, TGridColumnWidths::TPartMaker pMaker)
        : FFeed(pFeed)
        , FMaker(pMaker)
    {}

    std::shared_ptr<void> Make(const tyRestTickets& pTickets) const override
    {
        return std::make_shared<TGridPagePart>(FMaker.Make(pTickets));
    }

    void Taken(std::shared_ptr<void> pMade, std::size_t pMadeFor, const tyRestTickets& pList,
               std::size_t pFirst) override
    {
        // A feed that started another list, or rows that do not lead up to
        // this page: Prepare makes them again.
        if (FFeed.FPageWork != this || !FFeed.FPreparedWidths ||
            FFeed.FPreparedRows.Size() != pFirst)
            return;
        if (!pMade || pMadeFor != pList.size() - pFirst) {
            FFeed.MakeRows(pList, pFirst);
            return;
        }
        auto& lPart = *static_cast<TGridPagePart*>(pMade.get());
        FFeed.FPreparedWidths->Add(lPart);
        FFeed.FPreparedRows.Append(std::move(lPart.Rows));
    }

private:
    TTicketGridFeed& FFeed;
    const TGridColumnWidths::TPartMaker FMaker;
};

TTicketGridFeed::TTicketGridFeed(TTicketGridModel& pModel)
    : FModel(pModel)
{}

TTicketGridFeed::~TTicketGridFeed() = default;

std::shared_ptr<ITicketPageWork> TTicketGridFeed::PageWork(const tyGridFonts& pFonts)
{
    FPreparedRows.Clear();
    FPreparedWidths =
        std::make_unique<TGridColumnWidths>(pFonts.Cell, pFonts.Header, pFonts.Padding);
    auto lWork = std::make_shared<TPageWork>(*this, FPreparedWidths->PartMaker());
    FPageWork = lWork.get();
    FChecked = 0;
    return lWork;
}

void TTicketGridFeed::MakeRows(const tyRestTickets& pTickets, std::size_t pFirst)
{
    FPreparedRows.Append(pTickets, pFirst);
    FPreparedWidths->Add(FPreparedRows, pFirst);
}

void TTicketGridFeed::Prepare(const tyRestTickets& pTickets, std::size_t pFirst,
                              const tyGridFonts& pFonts)
{
    const bool lMadeFor =
        FPreparedWidths && FPreparedWidths->MadeFor(pFonts.Cell, pFonts.Header, pFonts.Padding);
    // The page work made them already as the pages joined the list. The
    // list changes only from where the organization just added begins: the
    // rows before were compared with it at the previous organization.
    if (lMadeFor && FPageWork && FChecked == pFirst && FPreparedRows.RowsOf(pTickets, pFirst)) {
        FChecked = pTickets.size();
        return;
    }
    // A new list, or one that does not go on from the rows made so far.
    if (pFirst == 0 || pFirst != FPreparedRows.Size() || !lMadeFor) {
        FPreparedRows.Clear();
        FPreparedWidths =
            std::make_unique<TGridColumnWidths>(pFonts.Cell, pFonts.Header, pFonts.Padding);
        pFirst = 0;
    }
    FPageWork = nullptr; // the rows are made here from now on
    MakeRows(pTickets, pFirst);
    FChecked = pTickets.size();
}

std::vector<int> TTicketGridFeed::Show(const tyRestTickets& pTickets, const tyGridFonts& pFonts)
{
    std::vector<int> lWidths;
    if (FPreparedWidths && FPreparedRows.RowsOf(pTickets) &&
        FPreparedWidths->MadeFor(pFonts.Cell, pFonts.Header, pFonts.Padding)) {
        lWidths = FPreparedWidths->Widths();
        FModel.SetRows(std::move(FPreparedRows));
    } else {
        FModel.SetTickets(pTickets);
        lWidths = GridColumnWidths(FModel, pFonts.Cell, pFonts.Header, pFonts.Padding);
    }
    FPreparedRows.Clear();
    FPreparedWidths.reset();
    FPageWork = nullptr;
    return lWidths;
}

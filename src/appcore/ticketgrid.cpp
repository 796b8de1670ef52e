#include "ticketgrid.h"

#include "followup/gridcolumnwidths.h"

TTicketGridFeed::TTicketGridFeed(TTicketGridModel& pModel)
    : FModel(pModel)
{}

TTicketGridFeed::~TTicketGridFeed() = default;

void TTicketGridFeed::Prepare(const tyRestTickets& pTickets, std::size_t pFirst,
                              const tyGridFonts& pFonts)
{
    // A new list, or one that does not go on from the rows made so far.
    if (pFirst == 0 || pFirst != FPreparedRows.Size() || !FPreparedWidths) {
        FPreparedRows.Clear();
        FPreparedWidths =
            std::make_unique<TGridColumnWidths>(pFonts.Cell, pFonts.Header, pFonts.Padding);
        pFirst = 0;
    }
    FPreparedRows.Append(pTickets, pFirst);
    FPreparedWidths->Add(FPreparedRows, pFirst);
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
    return lWidths;
}

// The ticket grid as the commands fill it, for the window that shows it: the
// model behind the grid, and the rows and column widths that "Get tickets"
// makes while it builds its list, handed to the model when it ends. The
// window gives the fonts it draws in; nothing here needs a widget.
#pragma once

#include <QFont>
#include <cstddef>
#include <memory>
#include <vector>

#include "followup/ticketgridmodel.h"
#include "records/restrecords.h"

class ITicketPageWork;
class TGridColumnWidths;

// The fonts a grid is drawn in and the padding on each side of a cell.
struct tyGridFonts {
    QFont Cell;
    QFont Header;
    int Padding = 0;
};

class TTicketGridFeed {
public:
    explicit TTicketGridFeed(TTicketGridModel& pModel);
    ~TTicketGridFeed();
    TTicketGridFeed(const TTicketGridFeed&) = delete;
    TTicketGridFeed& operator=(const TTicketGridFeed&) = delete;

    TTicketGridModel& Model() { return FModel; }
    const TTicketGridModel& Model() const { return FModel; }

    // A new list: the rows and widths of its pages are made by the workers
    // that read them (see ITicketPageWork), and added as the pages join it.
    std::shared_ptr<ITicketPageWork> PageWork(const tyGridFonts& pFonts);
    // The list so far, and where the tickets just added begin (0: a new
    // list). Rows the page work made already are not made again.
    void Prepare(const tyRestTickets& pTickets, std::size_t pFirst, const tyGridFonts& pFonts);
    // The model shows pTickets; returns the column widths to give its view,
    // each column sized to its widest text (header included).
    std::vector<int> Show(const tyRestTickets& pTickets, const tyGridFonts& pFonts);

private:
    class TPageWork;
    // The rows of pTickets from pFirst on, made here.
    void MakeRows(const tyRestTickets& pTickets, std::size_t pFirst);

    TTicketGridModel& FModel;
    // Made while "Get tickets" builds its list, shown when it ends.
    TTicketGridModel::TRows FPreparedRows;
    std::unique_ptr<TGridColumnWidths> FPreparedWidths;
    // The page work whose pages the prepared rows are made of (none: made here).
    const TPageWork* FPageWork = nullptr;
    std::size_t FChecked = 0; // prepared rows known to be those of the list
};

// Work on a page of tickets done by the worker that read it, right after it
// read it (the grid's rows of those tickets, for example), so that the thread
// that gathers the pages need not do it; what it made goes with the page to
// that thread, in page order.
#pragma once

#include <cstddef>
#include <memory>

#include "records/restrecords.h"

class ITicketPageWork {
public:
    virtual ~ITicketPageWork() = default;
    // On a worker, on the tickets of one page as read; safe on several
    // workers at once.
    virtual std::shared_ptr<void> Make(const tyRestTickets& pTickets) const = 0;
    // On the thread that finishes the call, page after page: the page's
    // tickets now are pList[pFirst..] to its end, and pMade is what Make made
    // of pMadeFor tickets (none: nothing was made). A page the ceiling cut
    // holds fewer tickets than it was made for.
    virtual void Taken(std::shared_ptr<void> pMade, std::size_t pMadeFor,
                       const tyRestTickets& pList, std::size_t pFirst) = 0;
};

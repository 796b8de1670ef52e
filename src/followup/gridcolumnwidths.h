// The widths of the ticket grid's columns sized to their widest text.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <array>
#include <cstddef>
#include <vector>

#include "followup/ticketgridmodel.h"

class TAsciiBound;

// For each column of pGrid: the widest text the column shows (the model's
// display texts, cut as TTicketGridModel::ShownText cuts them), in pixels as
// QFontMetrics::horizontalAdvance gives it, plus pPadding on each side. A
// fixed header row is measured in pHeaderFont (the view's header), every
// other cell in pCellFont. The result is the same as measuring every text;
// only texts that could widen their column are measured, each once.
std::vector<int> GridColumnWidths(const TTicketGridModel& pGrid, const QFont& pCellFont,
                                  const QFont& pHeaderFont, int pPadding);

// What is made of a page of tickets on the worker that read it: the page's
// rows, and for each column the texts among them that could widen it, those
// that could be widest first (a bound of each text's width, from the pairs
// measured so far). The thread that sizes the grid then measures only the
// few of them that are wider than the column so far.
class TGridPagePart {
public:
    TTicketGridModel::TRows Rows;

private:
    friend class TGridColumnWidths;
    struct tyCandidate {
        double Bound; // negative: none known (measured in any case)
        std::size_t Row;
    };
    std::array<std::vector<tyCandidate>, TTicketGridModel::cColumns> FCandidates;
};

// The same widths for rows made a part at a time (TTicketGridModel::TRows):
// each part is measured as it comes, and Widths() is what GridColumnWidths
// gives for a model showing all the rows added.
class TGridColumnWidths {
public:
    // Makes the page parts for these widths; copied to the workers, and used
    // there while the widths measure on their own thread (no font is used).
    class TPartMaker {
    public:
        TGridPagePart Make(const tyRestTickets& pTickets) const;

    private:
        friend class TGridColumnWidths;
        explicit TPartMaker(const TAsciiBound* pBound)
            : FBound(pBound)
        {}
        const TAsciiBound* FBound; // kept for the program run
    };

    TGridColumnWidths(const QFont& pCellFont, const QFont& pHeaderFont, int pPadding);
    ~TGridColumnWidths();
    TGridColumnWidths(const TGridColumnWidths&) = delete;
    TGridColumnWidths& operator=(const TGridColumnWidths&) = delete;

    // The rows of pRows from pFirst on; those before were added already.
    void Add(const TTicketGridModel::TRows& pRows, std::size_t pFirst);
    // The rows of pPart, which come after those added so far (the caller
    // then appends pPart.Rows to its rows).
    void Add(const TGridPagePart& pPart);
    TPartMaker PartMaker() const { return TPartMaker(FBound); }
    std::vector<int> Widths() const;
    // True when made for these fonts and this padding.
    bool MadeFor(const QFont& pCellFont, const QFont& pHeaderFont, int pPadding) const;

private:
    class TColumn;
    QFont FCellFont;
    QFont FHeaderFont;
    int FPadding;
    QFontMetrics FCellMetrics;
    TAsciiBound* FBound;
    std::vector<TColumn> FColumns;
    std::size_t FRows = 0;
};

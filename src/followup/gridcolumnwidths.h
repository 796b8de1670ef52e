// The widths of the ticket grid's columns sized to their widest text.
#pragma once

#include <QFont>
#include <QFontMetrics>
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

// The same widths for rows made a part at a time (TTicketGridModel::TRows):
// each part is measured as it comes, and Widths() is what GridColumnWidths
// gives for a model showing all the rows added.
class TGridColumnWidths {
public:
    TGridColumnWidths(const QFont& pCellFont, const QFont& pHeaderFont, int pPadding);
    ~TGridColumnWidths();
    TGridColumnWidths(const TGridColumnWidths&) = delete;
    TGridColumnWidths& operator=(const TGridColumnWidths&) = delete;

    // The rows of pRows from pFirst on; those before were added already.
    void Add(const TTicketGridModel::TRows& pRows, std::size_t pFirst);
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

// The plain way of sizing the grid's columns: every text of every column
// measured, header included. What GridColumnWidths must give, and the cost
// it is compared with.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <vector>

#include "followup/ticketgridmodel.h"

inline std::vector<int> ReferenceColumnWidths(const TTicketGridModel& pGrid, const QFont& pCell,
                                              const QFont& pHeader, int pPadding)
{
    const QFontMetrics lCell(pCell);
    const QFontMetrics lHeader(pHeader);
    std::vector<int> lWidths;
    for (int lColumn = 0; lColumn < pGrid.columnCount(); ++lColumn) {
        int lWidth = 0;
        if (pGrid.HeaderRowFixed())
            lWidth =
                lHeader.horizontalAdvance(pGrid.headerData(lColumn, Qt::Horizontal).toString());
        for (int lRow = 0; lRow < pGrid.rowCount(); ++lRow)
            lWidth = std::max(
                lWidth, lCell.horizontalAdvance(pGrid.index(lRow, lColumn).data().toString()));
        lWidths.push_back(lWidth + 2 * pPadding);
    }
    return lWidths;
}

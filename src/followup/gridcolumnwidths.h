// The widths of the ticket grid's columns sized to their widest text.
#pragma once

#include <QFont>
#include <vector>

class TTicketGridModel;

// For each column of pGrid: the widest text of the column, in pixels as
// QFontMetrics::horizontalAdvance gives it, plus pPadding on each side. A
// fixed header row is measured in pHeaderFont (the view's header), every
// other cell in pCellFont. The result is the same as measuring every text;
// only texts that could widen their column are measured, each once.
std::vector<int> GridColumnWidths(const TTicketGridModel& pGrid, const QFont& pCellFont,
                                  const QFont& pHeaderFont, int pPadding);

// Saves what the ticket grid shows as an Excel workbook: one sheet, the
// grid's rows from A1 (header row first), its column widths and row height,
// number-like texts stored as numbers and dates as dates shown in the grid's
// format, so that they sort as numbers and dates in a spreadsheet. Texts are
// the cells' whole texts (CellText), not the one cut line a cell paints, up
// to Excel's limit of 32,767 UTF-16 units a cell.
#pragma once

#include <QString>
#include <string>
#include <vector>

class TTicketGridModel;

// Excel's column width in characters for a width in pixels (Calibri 11:
// 7 pixels a character plus 5 pixels of padding).
double PixelsToExcelWidth(int pPixels);
// True when a cell text is a number Excel can hold without changing what is
// shown: an optional sign, digits, and a fraction after "." or pDecimalSeparator.
// Texts with leading zeros ("007") or more than 15 significant digits stay text.
bool IsNumberLikeText(const std::string& pText, char pDecimalSeparator = '.');

// The Excel number format that shows a date and time as the Qt format
// pQtFormat does (d, M, y, h, H, m, s, z, AP and quoted text); every literal
// is escaped, so Excel's regional separators never replace it.
std::string ExcelDateTimeFormat(const QString& pQtFormat);

// Writes the grid to pFileName, replacing an existing file. pColumnWidthsPx
// gives the width of each grid column in pixels (missing entries: Excel's
// default width). Throws std::runtime_error naming the file when it cannot
// be written.
void ExportGridToWorkbook(const TTicketGridModel& pGrid, const std::vector<int>& pColumnWidthsPx,
                          const std::string& pFileName);

#include "workbookexport.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>

#include <xlsxwriter.h>

#include "common/regional.h"
#include "ticketgridmodel.h"

namespace {

constexpr int cMaxCellChars = 32767; // Excel's limit for one cell
constexpr double cGridRowPixels = 22;
constexpr double cPointsPerPixel = 0.75; // 96 pixels an inch
// Excel's day numbers equal ours from 1 March 1900 on (Excel counts a
// 29 February 1900 that never was), up to the last day Excel knows.
constexpr double cFirstExcelDate = 61;
constexpr double cLastExcelDate = 2958466;
constexpr double cMsPerDay = 86400000.0;

struct TWorkbookCloser {
    void operator()(lxw_workbook* pWorkbook) const
    {
        // Only reached when an error left the workbook open: the file is
        // abandoned anyway, so the close result does not matter.
        if (pWorkbook)
            workbook_close(pWorkbook);
    }
};

std::runtime_error WriteError(const std::string& pFileName, const std::string& pReason)
{
    return std::runtime_error("Unable to write to " + pFileName + ": " + pReason);
}

} // namespace

std::string ExcelDateTimeFormat(const QString& pQtFormat)
{
    std::string lExcel;
    const auto lLiteral = [&lExcel](QChar pChar) {
        // ':' and '.' stay bare: Excel reads "m" after "h:" as minutes and
        // ".000" as milliseconds only so.
        if (pChar != QLatin1Char(':') && pChar != QLatin1Char('.'))
            lExcel += '\\';
        lExcel += QString(pChar).toStdString();
    };
    const qsizetype lSize = pQtFormat.size();
    for (qsizetype i = 0; i < lSize;) {
        const QChar lChar = pQtFormat[i];
        if (lChar == QLatin1Char('\'')) {
            // Quoted text; two quotes stand for one.
            qsizetype j = i + 1;
            if (j < lSize && pQtFormat[j] == QLatin1Char('\'')) {
                lLiteral(lChar);
                i = j + 1;
                continue;
            }
            for (; j < lSize; ++j) {
                if (pQtFormat[j] == QLatin1Char('\'')) {
                    if (j + 1 < lSize && pQtFormat[j + 1] == QLatin1Char('\'')) {
                        lLiteral(pQtFormat[j]);
                        ++j;
                        continue;
                    }
                    break;
                }
                lLiteral(pQtFormat[j]);
            }
            i = j + 1;
            continue;
        }
        if (pQtFormat.mid(i, 2).compare(QLatin1String("ap"), Qt::CaseInsensitive) == 0) {
            lExcel += lChar == QLatin1Char('A') ? "AM/PM" : "am/pm";
            i += 2;
            continue;
        }
        if (lChar == QLatin1Char('A') || lChar == QLatin1Char('a')) {
            lExcel += lChar == QLatin1Char('A') ? "AM/PM" : "am/pm";
            ++i;
            continue;
        }
        qsizetype lRun = 1;
        while (i + lRun < lSize && pQtFormat[i + lRun] == lChar)
            ++lRun;
        const auto lLetters = [&lExcel](char pLetter, qsizetype pCount) {
            lExcel.append(static_cast<std::size_t>(pCount), pLetter);
        };
        switch (lChar.unicode()) {
        case 'd':
            lLetters('d', std::min<qsizetype>(lRun, 4));
            break;
        case 'M':
            lLetters('m', std::min<qsizetype>(lRun, 4));
            break;
        case 'y':
            lLetters('y', lRun >= 4 ? 4 : 2);
            break;
        case 'h':
        case 'H':
            lLetters('h', std::min<qsizetype>(lRun, 2));
            break;
        case 'm':
            lLetters('m', std::min<qsizetype>(lRun, 2));
            break;
        case 's':
            lLetters('s', std::min<qsizetype>(lRun, 2));
            break;
        case 'z':
            lExcel += "000";
            break;
        case 't':
            break; // no time zone in a spreadsheet's date
        default:
            for (qsizetype k = 0; k < lRun; ++k)
                lLiteral(lChar);
        }
        i += lRun;
    }
    return lExcel;
}

double PixelsToExcelWidth(int pPixels)
{
    if (pPixels <= 0)
        return 0;
    if (pPixels <= 12)
        return pPixels / 12.0;
    return (pPixels - 5) / 7.0;
}

bool IsNumberLikeText(const std::string& pText, char pDecimalSeparator)
{
    std::size_t lPos = 0;
    if (lPos < pText.size() && (pText[lPos] == '-' || pText[lPos] == '+'))
        ++lPos;
    const std::size_t lIntegerStart = lPos;
    while (lPos < pText.size() && std::isdigit(static_cast<unsigned char>(pText[lPos])))
        ++lPos;
    const std::size_t lIntegerDigits = lPos - lIntegerStart;
    if (lIntegerDigits == 0)
        return false;
    if (lIntegerDigits > 1 && pText[lIntegerStart] == '0')
        return false; // "007" would lose its zeros
    std::size_t lFractionDigits = 0;
    if (lPos < pText.size() && (pText[lPos] == '.' || pText[lPos] == pDecimalSeparator)) {
        ++lPos;
        while (lPos < pText.size() && std::isdigit(static_cast<unsigned char>(pText[lPos]))) {
            ++lPos;
            ++lFractionDigits;
        }
        if (lFractionDigits == 0)
            return false;
    }
    return lPos == pText.size() && lIntegerDigits + lFractionDigits <= 15;
}

void ExportGridToWorkbook(const TTicketGridModel& pGrid, const std::vector<int>& pColumnWidthsPx,
                          const std::string& pFileName)
{
    lxw_workbook_options lOptions{};
    lOptions.constant_memory = LXW_TRUE; // rows are written in order; large grids stay small
    std::unique_ptr<lxw_workbook, TWorkbookCloser> lWorkbook(
        workbook_new_opt(pFileName.c_str(), &lOptions));
    if (!lWorkbook)
        throw WriteError(pFileName, "the workbook could not be created");
    lxw_worksheet* lSheet = workbook_add_worksheet(lWorkbook.get(), nullptr);
    if (!lSheet)
        throw WriteError(pFileName, "the worksheet could not be created");

    const int lRows = pGrid.GridRowCount();
    const int lColumns = pGrid.GridColumnCount();
    for (int lColumn = 0; lColumn < lColumns && lColumn < static_cast<int>(pColumnWidthsPx.size());
         ++lColumn) {
        const double lWidth =
            PixelsToExcelWidth(pColumnWidthsPx[static_cast<std::size_t>(lColumn)]);
        worksheet_set_column(lSheet, static_cast<lxw_col_t>(lColumn),
                             static_cast<lxw_col_t>(lColumn), lWidth, nullptr);
    }

    worksheet_set_default_row(lSheet, cGridRowPixels * cPointsPerPixel, LXW_FALSE);

    // Dates show the grid's text: its short date, a blank and its short time.
    const std::string lDateFormatText = ExcelDateTimeFormat(
        Regional().ShortDateFormat + QLatin1Char(' ') + Regional().ShortTimeFormat);
    lxw_format* lDateFormat = workbook_add_format(lWorkbook.get());
    format_set_num_format(lDateFormat, lDateFormatText.c_str());

    // The fixed header row is bold in the grid; an ordinary first row is not.
    lxw_format* lHeaderFormat = nullptr;
    if (pGrid.HeaderRowFixed()) {
        lHeaderFormat = workbook_add_format(lWorkbook.get());
        format_set_bold(lHeaderFormat);
    }

    const char lDecimal = Regional().DecimalSeparator.toLatin1();
    for (int lRow = 0; lRow < lRows; ++lRow) {
        lxw_format* lFormat = lRow == 0 ? lHeaderFormat : nullptr;
        for (int lColumn = 0; lColumn < lColumns; ++lColumn) {
            QString lText = pGrid.CellText(lRow, lColumn);
            if (lText.isEmpty())
                continue; // an empty cell is no cell in the sheet
            // Excel counts UTF-16 units; a surrogate pair that does not fit
            // whole is left out, not halved.
            if (lText.size() > cMaxCellChars)
                lText.truncate(lText.at(cMaxCellChars - 1).isHighSurrogate() ? cMaxCellChars - 1
                                                                             : cMaxCellChars);
            const std::string lUtf8 = lText.toStdString();
            lxw_error lError;
            TDateTime lDate = 0;
            if (pGrid.CellDateTime(lRow, lColumn, lDate) && lDate >= cFirstExcelDate &&
                lDate <= cLastExcelDate) {
                // Whole seconds: a time just short of a minute must not be
                // rounded up to the next one the grid does not show.
                const double lSeconds = std::floor(std::round(lDate * cMsPerDay) / 1000.0);
                lError = worksheet_write_number(lSheet, static_cast<lxw_row_t>(lRow),
                                                static_cast<lxw_col_t>(lColumn),
                                                lSeconds * 1000.0 / cMsPerDay, lDateFormat);
            } else if (IsNumberLikeText(lUtf8, lDecimal)) {
                std::string lNumber = lUtf8;
                for (char& lChar : lNumber)
                    if (lChar == lDecimal)
                        lChar = '.';
                if (lNumber.front() == '+')
                    lNumber.erase(0, 1); // from_chars takes no plus sign
                // from_chars: no dependence on the C locale the GUI may have set.
                double lValue = 0;
                std::from_chars(lNumber.data(), lNumber.data() + lNumber.size(), lValue);
                lError = worksheet_write_number(lSheet, static_cast<lxw_row_t>(lRow),
                                                static_cast<lxw_col_t>(lColumn), lValue, lFormat);
            } else {
                lError =
                    worksheet_write_string(lSheet, static_cast<lxw_row_t>(lRow),
                                           static_cast<lxw_col_t>(lColumn), lUtf8.c_str(), lFormat);
            }
            if (lError != LXW_NO_ERROR)
                throw WriteError(pFileName, lxw_strerror(lError));
        }
    }

    const lxw_error lClose = workbook_close(lWorkbook.release());
    if (lClose != LXW_NO_ERROR)
        throw WriteError(pFileName, lxw_strerror(lClose));
}

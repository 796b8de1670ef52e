#include "gridcolumnwidths.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "ticketgridmodel.h"

namespace {

// An upper bound of the width of any printable ASCII text in one font, as
// QFontMetrics gives it (the shaped advance rounded to a pixel): the sum of
// its characters' advances plus, for each pair of neighbours, what that pair
// is wider than its two characters (kerning), rounded the same way. Advances
// are multiples of 1/64 pixel, so the sums are exact. A pair is measured the
// first time it is met. Texts with other characters get no bound: they are
// measured.
class TAsciiBound {
public:
    explicit TAsciiBound(const QFont& pFont)
        : FMetrics(pFont)
    {
        for (int c = cFirst; c <= cLast; ++c)
            FAdvance[Index(c)] = FMetrics.horizontalAdvance(QString(QChar(c)));
        FPairExtra.fill(cUnknown);
    }

    // A bound of the text's width, or a negative value when there is none.
    template <class TText> double Of(const TText& pText)
    {
        double lSum = 0.0;
        int lPrevious = -1;
        for (const auto lChar : pText) {
            const int lCode = static_cast<int>(Code(lChar));
            if (lCode < cFirst || lCode > cLast)
                return -1;
            lSum += FAdvance[Index(lCode)];
            if (lPrevious >= 0)
                lSum += PairExtra(lPrevious, lCode);
            lPrevious = lCode;
        }
        return std::floor(lSum + 0.5); // qRound, as QFontMetrics rounds
    }

private:
    static constexpr int cFirst = 0x20;
    static constexpr int cLast = 0x7E;
    static constexpr int cCount = cLast - cFirst + 1;
    static constexpr float cUnknown = -1e9f;

    static unsigned char Code(char pByte) { return static_cast<unsigned char>(pByte); }
    static char16_t Code(QChar pChar) { return pChar.unicode(); }
    static std::size_t Index(int pCode) { return static_cast<std::size_t>(pCode - cFirst); }

    double PairExtra(int pFirst, int pSecond)
    {
        float& lExtra = FPairExtra[Index(pFirst) * cCount + Index(pSecond)];
        if (lExtra == cUnknown) {
            const QChar lPair[2] = {QChar(pFirst), QChar(pSecond)};
            const double lMeasured = FMetrics.horizontalAdvance(QString(lPair, 2)) -
                                     FAdvance[Index(pFirst)] - FAdvance[Index(pSecond)];
            // Rounded up to what a float holds, never below the true value.
            lExtra = static_cast<float>(std::max(0.0, lMeasured));
            if (static_cast<double>(lExtra) < lMeasured)
                lExtra = std::nextafter(lExtra, 1e9f);
        }
        return lExtra;
    }

    QFontMetricsF FMetrics;
    std::array<double, cCount> FAdvance{};
    std::array<float, cCount * cCount> FPairExtra{};
};

// The bound of a font is kept for the program run (the grid is sized on the
// GUI thread only).
TAsciiBound& AsciiBound(const QFont& pFont)
{
    static std::mutex sMutex;
    static std::unordered_map<std::string, std::unique_ptr<TAsciiBound>> sBounds;
    const std::lock_guard lLock(sMutex);
    auto& lBound = sBounds[pFont.key().toStdString()];
    if (!lBound)
        lBound = std::make_unique<TAsciiBound>(pFont);
    return *lBound;
}

// The widest text of one column so far, each distinct text measured once.
class TColumnWidth {
public:
    // pStart: the width the column has already (its header's).
    TColumnWidth(const QFontMetrics& pMetrics, TAsciiBound& pBound, int pStart)
        : FMetrics(pMetrics)
        , FBound(pBound)
        , FWidest(pStart)
    {}

    void AddUtf8(std::string_view pText)
    {
        const double lBound = FBound.Of(pText);
        if (lBound >= 0 && lBound <= FWidest)
            return; // cannot widen the column
        auto lFound = FMeasured.find(pText);
        if (lFound == FMeasured.end())
            lFound = FMeasured
                         .emplace(pText, FMetrics.horizontalAdvance(QString::fromUtf8(
                                             pText.data(), static_cast<qsizetype>(pText.size()))))
                         .first;
        FWidest = std::max(FWidest, lFound->second);
    }

    void AddText(const QString& pText)
    {
        const double lBound = FBound.Of(pText);
        if (lBound >= 0 && lBound <= FWidest)
            return;
        FWidest = std::max(FWidest, FMetrics.horizontalAdvance(pText));
    }

    int Widest() const { return FWidest; }

private:
    const QFontMetrics& FMetrics;
    TAsciiBound& FBound;
    std::unordered_map<std::string_view, int> FMeasured;
    int FWidest;
};

} // namespace

std::vector<int> GridColumnWidths(const TTicketGridModel& pGrid, const QFont& pCellFont,
                                  const QFont& pHeaderFont, int pPadding)
{
    const QFontMetrics lCellMetrics(pCellFont);
    const QFontMetrics lHeaderMetrics(pHeaderFont);
    TAsciiBound& lBound = AsciiBound(pCellFont);
    const int lRows = pGrid.GridRowCount();
    std::vector<int> lWidths;
    for (int lColumn = 0; lColumn < pGrid.GridColumnCount(); ++lColumn) {
        // After a retrieval row 0 holds the headers, shown by the view's
        // header when it is fixed.
        int lHeaderWidth = 0;
        int lRow = 0;
        if (!pGrid.Designed()) {
            const QString lHeader = pGrid.CellText(0, lColumn);
            lHeaderWidth = pGrid.HeaderRowFixed() ? lHeaderMetrics.horizontalAdvance(lHeader)
                                                  : lCellMetrics.horizontalAdvance(lHeader);
            lRow = 1;
        }
        TColumnWidth lWidth(lCellMetrics, lBound, lHeaderWidth);
        std::string_view lText;
        std::string_view lPrevious; // the same text as the row above adds nothing
        bool lHasPrevious = false;
        for (; lRow < lRows; ++lRow) {
            if (pGrid.CellUtf8(lRow, lColumn, lText)) {
                if (lHasPrevious && lText == lPrevious)
                    continue;
                lWidth.AddUtf8(lText);
                lPrevious = lText;
                lHasPrevious = true;
            } else {
                lWidth.AddText(pGrid.CellText(lRow, lColumn));
            }
        }
        lWidths.push_back(lWidth.Widest() + 2 * pPadding);
    }
    return lWidths;
}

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

namespace {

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

// Heterogeneous lookup: a text is looked up as a view, kept as a copy.
struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view pText) const
    {
        return std::hash<std::string_view>{}(pText);
    }
};

} // namespace

// The widest text of one column so far, each distinct text measured once.
// The texts it measured are kept as copies: the rows they came from may grow
// and move between two additions.
class TGridColumnWidths::TColumn {
public:
    // pStart: a width the column will have in any case.
    explicit TColumn(int pStart)
        : FWidest(pStart)
    {}

    void AddUtf8(const QFontMetrics& pMetrics, TAsciiBound& pBound, std::string_view pText)
    {
        const double lBound = pBound.Of(pText);
        if (lBound >= 0 && lBound <= FWidest)
            return; // cannot widen the column
        auto lFound = FMeasured.find(pText);
        if (lFound == FMeasured.end())
            lFound = FMeasured
                         .emplace(std::string(pText),
                                  pMetrics.horizontalAdvance(QString::fromUtf8(
                                      pText.data(), static_cast<qsizetype>(pText.size()))))
                         .first;
        FWidest = std::max(FWidest, lFound->second);
    }

    void AddText(const QFontMetrics& pMetrics, TAsciiBound& pBound, const QString& pText)
    {
        const double lBound = pBound.Of(pText);
        if (lBound >= 0 && lBound <= FWidest)
            return;
        FWidest = std::max(FWidest, pMetrics.horizontalAdvance(pText));
    }

    int Widest() const { return FWidest; }

private:
    std::unordered_map<std::string, int, TTextHash, std::equal_to<>> FMeasured;
    int FWidest;
};

TGridColumnWidths::TGridColumnWidths(const QFont& pCellFont, const QFont& pHeaderFont, int pPadding)
    : FCellFont(pCellFont)
    , FHeaderFont(pHeaderFont)
    , FPadding(pPadding)
    , FCellMetrics(pCellFont)
    , FBound(&AsciiBound(pCellFont))
{
    // With rows, the header row is fixed and shown in the header's font: the
    // column is at least that wide.
    const QFontMetrics lHeaderMetrics(pHeaderFont);
    const QStringList lHeaders = TTicketGridModel::Headers();
    for (const QString& lHeader : lHeaders)
        FColumns.emplace_back(lHeaderMetrics.horizontalAdvance(lHeader));
}

TGridColumnWidths::~TGridColumnWidths() = default;

bool TGridColumnWidths::MadeFor(const QFont& pCellFont, const QFont& pHeaderFont,
                                int pPadding) const
{
    return FCellFont == pCellFont && FHeaderFont == pHeaderFont && FPadding == pPadding;
}

void TGridColumnWidths::Add(const TTicketGridModel::TRows& pRows, std::size_t pFirst)
{
    const std::size_t lRows = pRows.Size();
    for (std::size_t lColumn = 0; lColumn < FColumns.size(); ++lColumn) {
        TColumn& lWidth = FColumns[lColumn];
        const int lIndex = static_cast<int>(lColumn);
        std::string_view lText;
        std::string_view lPrevious; // the same text as the row above adds nothing
        bool lHasPrevious = false;
        for (std::size_t lRow = pFirst; lRow < lRows; ++lRow) {
            if (pRows.CellUtf8(lRow, lIndex, lText)) {
                if (lHasPrevious && lText == lPrevious)
                    continue;
                // What the cell shows is measured, never a text of megabytes.
                const TTicketGridModel::tyShownPart lShown = TTicketGridModel::ShownPart(lText);
                if (lShown.Cut)
                    lWidth.AddUtf8(FCellMetrics, *FBound, TTicketGridModel::ShownUtf8(lText));
                else
                    lWidth.AddUtf8(FCellMetrics, *FBound, lShown.Text);
                lPrevious = lText;
                lHasPrevious = true;
            } else {
                lWidth.AddText(FCellMetrics, *FBound, pRows.CellText(lRow, lIndex));
            }
        }
    }
    FRows = std::max(FRows, lRows);
}

std::vector<int> TGridColumnWidths::Widths() const
{
    std::vector<int> lWidths;
    const QStringList lHeaders = TTicketGridModel::Headers();
    for (std::size_t lColumn = 0; lColumn < FColumns.size(); ++lColumn) {
        // Without a ticket the headers are an ordinary row, in the cells' font.
        const int lWidest =
            FRows == 0 ? FCellMetrics.horizontalAdvance(lHeaders.at(static_cast<int>(lColumn)))
                       : FColumns[lColumn].Widest();
        lWidths.push_back(lWidest + 2 * FPadding);
    }
    return lWidths;
}

std::vector<int> GridColumnWidths(const TTicketGridModel& pGrid, const QFont& pCellFont,
                                  const QFont& pHeaderFont, int pPadding)
{
    // The designed grid's cells are all empty.
    if (pGrid.Designed())
        return std::vector<int>(static_cast<std::size_t>(pGrid.GridColumnCount()), 2 * pPadding);
    TGridColumnWidths lWidths(pCellFont, pHeaderFont, pPadding);
    lWidths.Add(pGrid.Rows(), 0);
    return lWidths.Widths();
}

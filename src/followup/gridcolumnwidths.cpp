#include "gridcolumnwidths.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ticketgridmodel.h"

// An upper bound of the width of any printable ASCII text in one font, as
// QFontMetrics gives it (the shaped advance rounded to a pixel): the sum of
// its characters' advances plus, for each pair of neighbours, what that pair
// is wider than its two characters (kerning), rounded the same way. Advances
// are multiples of 1/64 pixel, so the sums are exact. A pair is measured the
// first time it is met. Texts with other characters get no bound: they are
// measured. The ellipsis that ends a cut cell text counts as one more
// character after the text, its pair with the last one measured the same way.
// Only the GUI thread measures; the workers that make rows as they read read
// the pairs known so far (Peek), and a text with a pair not measured yet gets
// no bound from them.
class TAsciiBound {
public:
    explicit TAsciiBound(const QFont& pFont)
        : FMetrics(pFont)
        , FEllipsis(QString::fromUtf8(TTicketGridModel::cEllipsis.data(),
                                      static_cast<qsizetype>(TTicketGridModel::cEllipsis.size())))
        , FEllipsisAdvance(FMetrics.horizontalAdvance(FEllipsis))
    {
        for (int c = cFirst; c <= cLast; ++c)
            FAdvance[Index(c)] = FMetrics.horizontalAdvance(QString(QChar(c)));
        for (auto& lExtra : FPairExtra)
            lExtra.store(cUnknown, std::memory_order_relaxed);
        for (auto& lExtra : FEllipsisExtra)
            lExtra.store(cUnknown, std::memory_order_relaxed);
    }

    // A bound of the text's width, or a negative value when there is none.
    template <class TText> double Of(const TText& pText)
    {
        int lLast = -1;
        const double lSum = Sum<true>(pText, lLast);
        return lSum < 0 ? -1 : std::floor(lSum + 0.5); // qRound, as QFontMetrics rounds
    }

    // The same for pText followed by the ellipsis.
    double OfCut(std::string_view pText) { return Cut<true>(pText); }

    // Of and OfCut with the pairs measured so far, from any thread: no bound
    // when a pair was not measured yet.
    template <class TText> double PeekOf(const TText& pText) const
    {
        int lLast = -1;
        const double lSum = const_cast<TAsciiBound*>(this)->Sum<false>(pText, lLast);
        return lSum < 0 ? -1 : std::floor(lSum + 0.5);
    }
    double PeekOfCut(std::string_view pText) const
    {
        return const_cast<TAsciiBound*>(this)->Cut<false>(pText);
    }

private:
    static constexpr int cFirst = 0x20;
    static constexpr int cLast = 0x7E;
    static constexpr int cCount = cLast - cFirst + 1;
    static constexpr float cUnknown = -1e9f;

    static unsigned char Code(char pByte) { return static_cast<unsigned char>(pByte); }
    static char16_t Code(QChar pChar) { return pChar.unicode(); }
    static std::size_t Index(int pCode) { return static_cast<std::size_t>(pCode - cFirst); }

    // pMeasure: a pair not known yet is measured (GUI thread), else the
    // text gets no bound.
    template <bool pMeasure> double Cut(std::string_view pText)
    {
        int lLast = -1;
        double lSum = Sum<pMeasure>(pText, lLast);
        if (lSum < 0)
            return -1;
        lSum += FEllipsisAdvance;
        if (lLast >= 0) {
            std::atomic<float>& lExtra = FEllipsisExtra[Index(lLast)];
            const float lKnown = lExtra.load(std::memory_order_relaxed);
            if (lKnown != cUnknown)
                lSum += lKnown;
            else if (!pMeasure)
                return -1;
            else
                lSum += Extra(lExtra, QString(QChar(lLast)) + FEllipsis,
                              FAdvance[Index(lLast)] + FEllipsisAdvance);
        }
        return std::floor(lSum + 0.5);
    }

    // The sum of the advances and pair extras of pText, or -1 when it has a
    // character other than printable ASCII (or, without pMeasure, a pair not
    // measured yet); pLast: its last character.
    template <bool pMeasure, class TText> double Sum(const TText& pText, int& pLast)
    {
        double lSum = 0.0;
        int lPrevious = -1;
        for (const auto lChar : pText) {
            const int lCode = static_cast<int>(Code(lChar));
            if (lCode < cFirst || lCode > cLast)
                return -1;
            lSum += FAdvance[Index(lCode)];
            if (lPrevious >= 0) {
                const double lExtra = PairExtra<pMeasure>(lPrevious, lCode);
                if (lExtra < 0)
                    return -1;
                lSum += lExtra;
            }
            lPrevious = lCode;
        }
        pLast = lPrevious;
        return lSum;
    }

    // Never negative when known (Extra keeps no less than 0).
    template <bool pMeasure> double PairExtra(int pFirst, int pSecond)
    {
        // Known pairs are most: their text is made (an allocation) only to
        // measure a new one.
        std::atomic<float>& lExtra = FPairExtra[Index(pFirst) * cCount + Index(pSecond)];
        const float lKnown = lExtra.load(std::memory_order_relaxed);
        if (lKnown != cUnknown)
            return lKnown;
        if (!pMeasure)
            return -1;
        const QChar lPair[2] = {QChar(pFirst), QChar(pSecond)};
        return Extra(lExtra, QString(lPair, 2), FAdvance[Index(pFirst)] + FAdvance[Index(pSecond)]);
    }

    // What pPair is wider than its two parts (pParts), kept in pExtra.
    double Extra(std::atomic<float>& pExtra, const QString& pPair, double pParts)
    {
        const double lMeasured = FMetrics.horizontalAdvance(pPair) - pParts;
        // Rounded up to what a float holds, never below the true value.
        float lExtra = static_cast<float>(std::max(0.0, lMeasured));
        if (static_cast<double>(lExtra) < lMeasured)
            lExtra = std::nextafter(lExtra, 1e9f);
        pExtra.store(lExtra, std::memory_order_relaxed);
        return lExtra;
    }

    QFontMetricsF FMetrics;
    QString FEllipsis;
    double FEllipsisAdvance;
    std::array<double, cCount> FAdvance{};
    std::array<std::atomic<float>, cCount * cCount> FPairExtra;
    std::array<std::atomic<float>, cCount> FEllipsisExtra;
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

    // A cell text: what it shows, measured only when it could widen the column.
    void AddShown(const QFontMetrics& pMetrics, TAsciiBound& pBound, std::string_view pText)
    {
        const TTicketGridModel::tyShownPart lShown = TTicketGridModel::ShownPart(pText);
        if (!lShown.Cut)
            AddUtf8(pMetrics, lShown.Text, pBound.Of(lShown.Text));
        else if (const double lBound = pBound.OfCut(lShown.Text); lBound < 0 || lBound > FWidest)
            AddUtf8(pMetrics, TTicketGridModel::ShownUtf8(pText), lBound);
    }

    // pBound: a bound of the text's width, or a negative value.
    void AddUtf8(const QFontMetrics& pMetrics, std::string_view pText, double pBound)
    {
        if (pBound >= 0 && pBound <= FWidest)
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
                lWidth.AddShown(FCellMetrics, *FBound, lText);
                lPrevious = lText;
                lHasPrevious = true;
            } else {
                lWidth.AddText(FCellMetrics, *FBound, pRows.CellText(lRow, lIndex));
            }
        }
    }
    FRows = std::max(FRows, lRows);
}

void TGridColumnWidths::Add(const TGridPagePart& pPart)
{
    const TTicketGridModel::TRows& lRows = pPart.Rows;
    for (std::size_t lColumn = 0; lColumn < FColumns.size(); ++lColumn) {
        TColumn& lWidth = FColumns[lColumn];
        const int lIndex = static_cast<int>(lColumn);
        std::string_view lText;
        for (const TGridPagePart::tyCandidate& lCandidate : pPart.FCandidates[lColumn]) {
            // The widest possible first: none after this one can widen the column.
            if (lCandidate.Bound >= 0 && lCandidate.Bound <= lWidth.Widest())
                break;
            if (lRows.CellUtf8(lCandidate.Row, lIndex, lText))
                lWidth.AddShown(FCellMetrics, *FBound, lText);
            else
                lWidth.AddText(FCellMetrics, *FBound, lRows.CellText(lCandidate.Row, lIndex));
        }
    }
    FRows += lRows.Size();
}

TGridPagePart TGridColumnWidths::TPartMaker::Make(const tyRestTickets& pTickets) const
{
    TGridPagePart lPart;
    lPart.Rows.Append(pTickets);
    const TTicketGridModel::TRows& lRows = lPart.Rows;
    const std::size_t lCount = lRows.Size();
    std::unordered_set<std::string_view> lSeen;
    for (std::size_t lColumn = 0; lColumn < lPart.FCandidates.size(); ++lColumn) {
        std::vector<TGridPagePart::tyCandidate>& lCandidates = lPart.FCandidates[lColumn];
        const int lIndex = static_cast<int>(lColumn);
        lSeen.clear();
        std::string_view lText;
        for (std::size_t lRow = 0; lRow < lCount; ++lRow) {
            if (lRows.CellUtf8(lRow, lIndex, lText)) {
                // Each text once: a text met again adds nothing.
                if (!lSeen.insert(lText).second)
                    continue;
                const TTicketGridModel::tyShownPart lShown = TTicketGridModel::ShownPart(lText);
                lCandidates.push_back(
                    {lShown.Cut ? FBound->PeekOfCut(lShown.Text) : FBound->PeekOf(lShown.Text),
                     lRow});
            } else {
                lCandidates.push_back({FBound->PeekOf(lRows.CellText(lRow, lIndex)), lRow});
            }
        }
        // Those without a bound first, then the widest bound first.
        std::stable_sort(
            lCandidates.begin(), lCandidates.end(),
            [](const TGridPagePart::tyCandidate& a, const TGridPagePart::tyCandidate& b) {
                return (a.Bound < 0 ? 1e300 : a.Bound) > (b.Bound < 0 ? 1e300 : b.Bound);
            });
    }
    return lPart;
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

#include "ticketgridmodel.h"

#include <QChar>
#include <algorithm>
#include <iterator>
#include <utility>

#include "common/regional.h"
#include "timestamps.h"

TTicketGridModel::TTicketGridModel(QObject* pParent)
    : QAbstractTableModel(pParent)
{}

QStringList TTicketGridModel::Headers()
{
    // The order must follow the TColumn values, because a column number is used directly as an
    // index into this list.
    static const QStringList cHeaders = {
        QStringLiteral("Type"),          QStringLiteral("Id"),
        QStringLiteral("Organization"),  QStringLiteral("Priority"),
        QStringLiteral("Title"),         QStringLiteral("CreationDate"),
        QStringLiteral("Status"),        QStringLiteral("Assigned Team"),
        QStringLiteral("Assigned User"), QStringLiteral("Last Update")};
    return cHeaders; // implicitly shared: no copy of the texts
}

namespace {

// The ticket fields the grid shows as they are: each with its column, in the
// order a row keeps them.
struct tyTextField {
    int Column;
    const TText& (*Of)(const tyRestTicket&);
};
// The position of an entry here is the field number used in Bounds, and is independent of the
// column number: colTitle is column 4 but field 3. Id and the two dates are absent because their
// texts are made from stored values on demand.
constexpr tyTextField cTextFieldTable[] = {
    {TTicketGridModel::colType, [](const tyRestTicket& t) -> const TText& { return t._type; }},
    {TTicketGridModel::colOrganization,
     [](const tyRestTicket& t) -> const TText& { return t.organization.name; }},
    {TTicketGridModel::colPriority,
     [](const tyRestTicket& t) -> const TText& { return t.priority.reference; }},
    {TTicketGridModel::colTitle, [](const tyRestTicket& t) -> const TText& { return t.title; }},
    {TTicketGridModel::colStatus,
     [](const tyRestTicket& t) -> const TText& { return t.status._reference; }},
    {TTicketGridModel::colAssignedTeam,
     [](const tyRestTicket& t) -> const TText& { return t.assignedTeam.name; }},
    {TTicketGridModel::colAssignedUser,
     [](const tyRestTicket& t) -> const TText& { return t.assignedUser.name; }},
};

// The length of the line break at the start of pText (LF, VT, FF, CR, NEL,
// line and paragraph separators), or 0.
std::size_t LineBreakAt(std::string_view pText)
{
    if (pText.empty())
        return 0;
    const auto lByte = static_cast<unsigned char>(pText[0]);
    if (lByte >= 0x0A && lByte <= 0x0D)
        return 1;
    if (pText.substr(0, 2) == "\xc2\x85")
        return 2;
    if (pText.substr(0, 3) == "\xe2\x80\xa8" || pText.substr(0, 3) == "\xe2\x80\xa9")
        return 3;
    return 0;
}

// The length of the character at the start of pText: a lead byte with the
// continuation bytes it announces that follow it. A byte that leads nothing
// valid is a character of its own, so that a cut never lies inside a
// sequence and bad bytes count too.
std::size_t LeadLength(unsigned char pLead)
{
    return pLead < 0xC0 ? 1 : pLead < 0xE0 ? 2 : pLead < 0xF0 ? 3 : pLead < 0xF8 ? 4 : 1;
}

std::size_t CharacterAt(std::string_view pText)
{
    const std::size_t lLength = LeadLength(static_cast<unsigned char>(pText[0]));
    std::size_t lEnd = 1;
    while (lEnd < lLength && lEnd < pText.size() &&
           (static_cast<unsigned char>(pText[lEnd]) & 0xC0) == 0x80)
        ++lEnd;
    return lEnd;
}

// The code point of the character at the start of pText (of CharacterAt's
// length), or U+FFFD when its bytes are not a valid sequence.
char32_t CodePointAt(std::string_view pText)
{
    const std::size_t lLength = CharacterAt(pText);
    const auto lLead = static_cast<unsigned char>(pText[0]);
    if (lLead < 0x80)
        return lLead;
    if (lLength == 1 || lLength != LeadLength(lLead))
        return 0xFFFD;
    char32_t lCode = lLead & (0x7F >> lLength);
    for (std::size_t i = 1; i < lLength; ++i)
        lCode = (lCode << 6) | (static_cast<unsigned char>(pText[i]) & 0x3F);
    return lCode;
}

// True when a cut before pNext, after pPrevious, would split what is seen as
// one character: a combining mark or an emoji modifier goes with the
// character before it, and a zero-width joiner with both its neighbours.
bool JoinsAcross(char32_t pPrevious, char32_t pNext)
{
    constexpr char32_t cJoiner = 0x200D;
    if (pPrevious == cJoiner || pNext == cJoiner || (pNext >= 0x1F3FB && pNext <= 0x1F3FF))
        return true;
    const QChar::Category lCategory = QChar::category(pNext);
    return lCategory == QChar::Mark_NonSpacing || lCategory == QChar::Mark_SpacingCombining ||
           lCategory == QChar::Mark_Enclosing;
}

// The start of the character that ends at pEnd (pEnd > 0).
std::size_t PreviousCharacter(std::string_view pText, std::size_t pEnd)
{
    std::size_t lStart = pEnd - 1;
    while (lStart > 0 && pEnd - lStart < 4 &&
           (static_cast<unsigned char>(pText[lStart]) & 0xC0) == 0x80)
        --lStart;
    // Continuation bytes that their lead does not claim are characters of
    // their own, as CharacterAt counts them.
    return lStart + CharacterAt(pText.substr(lStart)) == pEnd ? lStart : pEnd - 1;
}

} // namespace

TTicketGridModel::tyShownPart TTicketGridModel::ShownPart(std::string_view pUtf8)
{
    // Blank lines before the first line of text show nothing.
    std::size_t lStart = 0;
    while (const std::size_t lBreak = LineBreakAt(pUtf8.substr(lStart)))
        lStart += lBreak;
    std::size_t lEnd = lStart;
    for (std::size_t lChars = 0; lEnd < pUtf8.size(); ++lChars) {
        const std::string_view lRest = pUtf8.substr(lEnd);
        if (LineBreakAt(lRest) != 0) {
            // Line breaks alone after the line hide nothing.
            std::size_t lAfter = lEnd;
            while (const std::size_t lBreak = LineBreakAt(pUtf8.substr(lAfter)))
                lAfter += lBreak;
            return {pUtf8.substr(lStart, lEnd - lStart), lAfter < pUtf8.size()};
        }
        if (lChars == cShownChars) {
            // Whole characters as they are seen: marks and joined emoji are
            // not split from what they belong to (bounded: back to lStart).
            while (lEnd > lStart) {
                const std::size_t lPrevious = PreviousCharacter(pUtf8, lEnd);
                if (!JoinsAcross(CodePointAt(pUtf8.substr(lPrevious)),
                                 CodePointAt(pUtf8.substr(lEnd))))
                    break;
                lEnd = lPrevious;
            }
            return {pUtf8.substr(lStart, lEnd - lStart), true};
        }
        lEnd += CharacterAt(lRest);
    }
    return {pUtf8.substr(lStart), false};
}

QString TTicketGridModel::ShownText(std::string_view pUtf8)
{
    const tyShownPart lPart = ShownPart(pUtf8);
    QString lText = QString::fromUtf8(lPart.Text.data(), static_cast<qsizetype>(lPart.Text.size()));
    if (lPart.Cut)
        lText += QString::fromUtf8(cEllipsis.data(), static_cast<qsizetype>(cEllipsis.size()));
    return lText;
}

std::string TTicketGridModel::ShownUtf8(std::string_view pUtf8)
{
    const tyShownPart lPart = ShownPart(pUtf8);
    std::string lText(lPart.Text);
    if (lPart.Cut)
        lText += cEllipsis;
    return lText;
}

void TTicketGridModel::TRows::Append(const tyRestTickets& pTickets, std::size_t pFirst)
{
    static_assert(std::size(cTextFieldTable) == cTextFields);
    if (pFirst >= pTickets.size())
        return;
    // A part of its own: the rows made before are never moved to make room.
    tyPart lPart;
    std::size_t lSize = 0;
    for (std::size_t i = pFirst; i < pTickets.size(); ++i)
        for (const tyTextField& lField : cTextFieldTable)
            lSize += lField.Of(pTickets[i]).size();
    lPart.Texts.reserve(lSize);
    lPart.Rows.reserve(pTickets.size() - pFirst);
    for (std::size_t i = pFirst; i < pTickets.size(); ++i) {
        const tyRestTicket& lTicket = pTickets[i];
        tyRow& lRow = lPart.Rows.emplace_back();
        std::size_t lField = 0;
        for (const tyTextField& lText : cTextFieldTable) {
            lRow.Bounds[lField++] = lPart.Texts.size();
            lPart.Texts += lText.Of(lTicket).view();
        }
        lRow.Bounds[cTextFields] = lPart.Texts.size();
        lRow.Id = lTicket.id;
        lRow.CreationDate = RestTimestamp2DateTime(lTicket.creationDate);
        lRow.LastUpdate = RestTimestamp2DateTime(lTicket.lastUpdate);
    }
    FEnds.push_back(Size() + lPart.Rows.size());
    FParts.push_back(std::move(lPart));
}

void TTicketGridModel::TRows::Append(TRows&& pRows)
{
    for (tyPart& lPart : pRows.FParts)
        if (!lPart.Rows.empty()) {
            FEnds.push_back(Size() + lPart.Rows.size());
            FParts.push_back(std::move(lPart));
        }
    pRows.Clear();
}

void TTicketGridModel::TRows::Clear()
{
    std::vector<tyPart>().swap(FParts);
    std::vector<std::size_t>().swap(FEnds);
}

bool TTicketGridModel::TRows::RowsOf(const tyRestTickets& pTickets, std::size_t pFirst) const
{
    if (Size() != pTickets.size())
        return false;
    std::size_t i = 0;
    for (std::size_t lPart = 0; lPart < FParts.size(); ++lPart) {
        const std::vector<tyRow>& lRows = FParts[lPart].Rows;
        if (FEnds[lPart] <= pFirst) {
            i = FEnds[lPart];
            continue;
        }
        for (std::size_t j = pFirst > i ? pFirst - i : 0; j < lRows.size(); ++j)
            if (lRows[j].Id != pTickets[i + j].id)
                return false;
        i = FEnds[lPart];
    }
    return true;
}

int TTicketGridModel::TRows::TextField(int pColumn)
{
    for (std::size_t i = 0; i < std::size(cTextFieldTable); ++i)
        if (cTextFieldTable[i].Column == pColumn)
            return static_cast<int>(i);
    return -1;
}

std::string_view TTicketGridModel::TRows::FieldText(const tyPart& pPart, const tyRow& pRow,
                                                    int pField)
{
    const auto lField = static_cast<std::size_t>(pField);
    return std::string_view(pPart.Texts)
        .substr(pRow.Bounds[lField], pRow.Bounds[lField + 1] - pRow.Bounds[lField]);
}

std::pair<const TTicketGridModel::TRows::tyPart*, const TTicketGridModel::TRows::tyRow*>
TTicketGridModel::TRows::RowAt(std::size_t pRow) const
{
    const auto lEnd = std::upper_bound(FEnds.begin(), FEnds.end(), pRow);
    const auto lPart = static_cast<std::size_t>(lEnd - FEnds.begin());
    const std::size_t lStart = lPart == 0 ? 0 : FEnds[lPart - 1];
    return {&FParts[lPart], &FParts[lPart].Rows[pRow - lStart]};
}

bool TTicketGridModel::TRows::CellUtf8(std::size_t pRow, int pColumn, std::string_view& pText) const
{
    const int lField = TextField(pColumn);
    if (pRow >= Size() || lField < 0)
        return false;
    const auto [lPart, lRow] = RowAt(pRow);
    pText = FieldText(*lPart, *lRow, lField);
    return true;
}

bool TTicketGridModel::TRows::CellDateTime(std::size_t pRow, int pColumn, TDateTime& pValue) const
{
    if (pRow >= Size())
        return false;
    const tyRow& lRow = *RowAt(pRow).second;
    if (pColumn == colCreationDate)
        pValue = lRow.CreationDate;
    else if (pColumn == colLastUpdate)
        pValue = lRow.LastUpdate;
    else
        return false;
    return true;
}

QString TTicketGridModel::TRows::CellText(std::size_t pRow, int pColumn) const
{
    if (pRow >= Size())
        return {};
    const auto [lPart, lRowAt] = RowAt(pRow);
    const tyRow& lRow = *lRowAt;
    if (const int lField = TextField(pColumn); lField >= 0) {
        const std::string_view lText = FieldText(*lPart, lRow, lField);
        return QString::fromUtf8(lText.data(), static_cast<qsizetype>(lText.size()));
    }
    switch (pColumn) {
    case colId:
        return QString::number(lRow.Id);
    case colCreationDate:
        return DateTimeToShortStr(lRow.CreationDate);
    case colLastUpdate:
        return DateTimeToShortStr(lRow.LastUpdate);
    default:
        return {};
    }
}

void TTicketGridModel::SetTickets(const tyRestTickets& pTickets)
{
    // Made apart and swapped in: a failure leaves the previous content whole.
    TRows lRows;
    lRows.Append(pTickets);
    SetRows(std::move(lRows));
}

void TTicketGridModel::SetRows(TRows&& pRows)
{
    // The row count, the column count and the place of the headers can all change at once, so
    // every change lies between the begin and end of the reset.
    beginResetModel();
    FDesigned = false;
    std::swap(FRows, pRows);
    // After the swap pRows holds the former content; clearing it frees that memory now and leaves
    // the caller with empty rows.
    pRows.Clear();
    // Read after the swap, so it reflects the new rows: without tickets the headers stay an
    // ordinary row.
    FHeaderRowFixed = FRows.Size() != 0;
    endResetModel();
}

int TTicketGridModel::GridRowCount() const
{
    // The added 1 is the header row, so a retrieval without tickets still gives one row.
    return FDesigned ? cDesignedRows : static_cast<int>(FRows.Size()) + 1;
}

int TTicketGridModel::GridColumnCount() const
{
    return FDesigned ? cDesignedColumns : cColumns;
}

QString TTicketGridModel::CellText(int pRow, int pColumn) const
{
    if (FDesigned || pRow < 0 || pRow >= GridRowCount() || pColumn < 0 || pColumn >= cColumns)
        return {};
    if (pRow == 0)
        return Headers().at(pColumn);
    return FRows.CellText(static_cast<std::size_t>(pRow - 1), pColumn);
}

bool TTicketGridModel::CellUtf8(int pRow, int pColumn, std::string_view& pText) const
{
    // Row 0 is the header and has no ticket behind it. Testing for at least 1 also keeps a
    // negative row from becoming a huge unsigned index.
    return !FDesigned && pRow >= 1 &&
           FRows.CellUtf8(static_cast<std::size_t>(pRow - 1), pColumn, pText);
}

bool TTicketGridModel::CellDateTime(int pRow, int pColumn, TDateTime& pValue) const
{
    return !FDesigned && pRow >= 1 &&
           FRows.CellDateTime(static_cast<std::size_t>(pRow - 1), pColumn, pValue);
}

int TTicketGridModel::rowCount(const QModelIndex& pParent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    if (pParent.isValid())
        return 0;
    // A fixed header row is shown by the view's header, not as a row.
    return GridRowCount() - (FHeaderRowFixed ? 1 : 0);
}

int TTicketGridModel::columnCount(const QModelIndex& pParent) const
{
    return pParent.isValid() ? 0 : GridColumnCount();
}

QVariant TTicketGridModel::data(const QModelIndex& pIndex, int pRole) const
{
    if (!pIndex.isValid() || pRole != Qt::DisplayRole)
        return {};
    const int lRow = pIndex.row() + (FHeaderRowFixed ? 1 : 0);
    std::string_view lText;
    if (CellUtf8(lRow, pIndex.column(), lText))
        return ShownText(lText);
    return CellText(lRow, pIndex.column()); // headers, ids and dates: short
}

QVariant TTicketGridModel::headerData(int pSection, Qt::Orientation pOrientation, int pRole) const
{
    if (pOrientation != Qt::Horizontal || pRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(pSection, pOrientation, pRole);
    // Without a fixed header the names are already shown as the first row, or the grid is still
    // the designed one, so the sections stay blank.
    if (!FHeaderRowFixed || pSection < 0 || pSection >= cColumns)
        return {};
    return Headers().at(pSection);
}

/*
 * Holds the tickets as compact rows and serves them to the view and to callers that read the grid
 * cell by cell. Append copies the shown fields of each ticket into one shared text buffer, and
 * SetRows puts finished rows into the model within a reset. Two row numberings meet here: grid
 * coordinates count the header as row 0, while TRows counts from the first ticket, so the model's
 * cell functions subtract 1. The view's own rows match the grid's only while the header is not
 * fixed; data() makes up the difference.
 */
#include "ticketgridmodel.h"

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

} // namespace

void TTicketGridModel::TRows::Append(const tyRestTickets& pTickets, std::size_t pFirst)
{
    // Bounds has a fixed size in the header, so adding a field to the table without raising
    // cTextFields stops the build here instead of writing past the array.
    static_assert(std::size(cTextFieldTable) == cTextFields);
    // A first pass adds up the text lengths, so the buffer grows at most once for the whole part.
    std::size_t lSize = FTexts.size();
    for (std::size_t i = pFirst; i < pTickets.size(); ++i)
        for (const tyTextField& lField : cTextFieldTable)
            lSize += lField.Of(pTickets[i]).size();
    FTexts.reserve(lSize);
    // The min keeps the unsigned subtraction from wrapping: with 3 tickets and pFirst 5 it gives 3
    // - 3 = 0, and no row is added.
    FRows.reserve(FRows.size() + (pTickets.size() - std::min(pFirst, pTickets.size())));
    for (std::size_t i = pFirst; i < pTickets.size(); ++i) {
        const tyRestTicket& lTicket = pTickets[i];
        tyRow& lRow = FRows.emplace_back();
        std::size_t lField = 0;
        for (const tyTextField& lText : cTextFieldTable) {
            // Bounds are offsets, not pointers, so they stay valid when FTexts moves as it grows.
            // If the buffer holds 100 bytes and the first two fields are "INC" and "ACME", Bounds
            // starts 100, 103, 107.
            lRow.Bounds[lField++] = FTexts.size();
            FTexts += lText.Of(lTicket).view();
        }
        // The closing bound gives the last field its end, so FieldText needs no special case for
        // it.
        lRow.Bounds[cTextFields] = FTexts.size();
        lRow.Id = lTicket.id;
        lRow.CreationDate = RestTimestamp2DateTime(lTicket.creationDate);
        lRow.LastUpdate = RestTimestamp2DateTime(lTicket.lastUpdate);
    }
}

void TTicketGridModel::TRows::Clear()
{
    // Swapping with an empty temporary releases the memory, whereas clear() would keep the
    // capacity.
    std::vector<tyRow>().swap(FRows);
    std::string().swap(FTexts);
}

// Compares ids only, so a ticket whose texts changed under the same id still matches.
bool TTicketGridModel::TRows::RowsOf(const tyRestTickets& pTickets) const
{
    if (FRows.size() != pTickets.size())
        return false;
    for (std::size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Id != pTickets[i].id)
            return false;
    return true;
}

int TTicketGridModel::TRows::TextField(int pColumn)
{
    for (std::size_t i = 0; i < std::size(cTextFieldTable); ++i)
        if (cTextFieldTable[i].Column == pColumn)
            return static_cast<int>(i);
    return -1;
}

std::string_view TTicketGridModel::TRows::FieldText(const tyRow& pRow, int pField) const
{
    const auto lField = static_cast<std::size_t>(pField);
    // The length is the distance to the next bound, so an empty field gives an empty view. The
    // view points into FTexts and does not outlive a change of it.
    return std::string_view(FTexts).substr(pRow.Bounds[lField],
                                           pRow.Bounds[lField + 1] - pRow.Bounds[lField]);
}

bool TTicketGridModel::TRows::CellUtf8(std::size_t pRow, int pColumn, std::string_view& pText) const
{
    const int lField = TextField(pColumn);
    // On false pText keeps its former value, so callers must test the result before reading it.
    if (pRow >= FRows.size() || lField < 0)
        return false;
    pText = FieldText(FRows[pRow], lField);
    return true;
}

bool TTicketGridModel::TRows::CellDateTime(std::size_t pRow, int pColumn, TDateTime& pValue) const
{
    if (pRow >= FRows.size())
        return false;
    const tyRow& lRow = FRows[pRow];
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
    if (pRow >= FRows.size())
        return {};
    const tyRow& lRow = FRows[pRow];
    if (const int lField = TextField(pColumn); lField >= 0) {
        const std::string_view lText = FieldText(lRow, lField);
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
    // With a fixed header the view's row 0 is the first ticket, which is grid row 1; otherwise
    // view and grid rows are the same.
    return CellText(pIndex.row() + (FHeaderRowFixed ? 1 : 0), pIndex.column());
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

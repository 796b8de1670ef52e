#include "ticketgridmodel.h"

#include <iterator>

#include "common/regional.h"
#include "timestamps.h"

TTicketGridModel::TTicketGridModel(QObject* pParent)
    : QAbstractTableModel(pParent)
{}

QStringList TTicketGridModel::Headers()
{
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
    const std::string& (*Of)(const tyRestTicket&);
};
constexpr tyTextField cTextFieldTable[] = {
    {TTicketGridModel::colType,
     [](const tyRestTicket& t) -> const std::string& { return t._type; }},
    {TTicketGridModel::colOrganization,
     [](const tyRestTicket& t) -> const std::string& { return t.organization.name; }},
    {TTicketGridModel::colPriority,
     [](const tyRestTicket& t) -> const std::string& { return t.priority.reference; }},
    {TTicketGridModel::colTitle,
     [](const tyRestTicket& t) -> const std::string& { return t.title; }},
    {TTicketGridModel::colStatus,
     [](const tyRestTicket& t) -> const std::string& { return t.status._reference; }},
    {TTicketGridModel::colAssignedTeam,
     [](const tyRestTicket& t) -> const std::string& { return t.assignedTeam.name; }},
    {TTicketGridModel::colAssignedUser,
     [](const tyRestTicket& t) -> const std::string& { return t.assignedUser.name; }},
};

} // namespace

void TTicketGridModel::SetTickets(const tyRestTickets& pTickets)
{
    static_assert(std::size(cTextFieldTable) == cTextFields);
    beginResetModel();
    FDesigned = false;
    std::size_t lSize = 0;
    for (const auto& lTicket : pTickets)
        for (const tyTextField& lField : cTextFieldTable)
            lSize += lField.Of(lTicket).size();
    // Made apart and swapped in: a failure leaves the previous content whole.
    std::string lTexts;
    lTexts.reserve(lSize);
    std::vector<tyRow> lRows;
    lRows.reserve(pTickets.size());
    for (const auto& lTicket : pTickets) {
        tyRow& lRow = lRows.emplace_back();
        std::size_t lField = 0;
        for (const tyTextField& lText : cTextFieldTable) {
            lRow.Bounds[lField++] = lTexts.size();
            lTexts += lText.Of(lTicket);
        }
        lRow.Bounds[cTextFields] = lTexts.size();
        lRow.Id = lTicket.id;
        lRow.CreationDate = RestTimestamp2DateTime(lTicket.creationDate);
        lRow.LastUpdate = RestTimestamp2DateTime(lTicket.lastUpdate);
    }
    FRows.swap(lRows);
    FTexts.swap(lTexts);
    FHeaderRowFixed = !FRows.empty();
    endResetModel();
}

int TTicketGridModel::GridRowCount() const
{
    return FDesigned ? cDesignedRows : static_cast<int>(FRows.size()) + 1;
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
    return TicketCellText(FRows[static_cast<std::size_t>(pRow - 1)], pColumn);
}

bool TTicketGridModel::CellUtf8(int pRow, int pColumn, std::string_view& pText) const
{
    const int lField = TextField(pColumn);
    if (FDesigned || pRow < 1 || pRow >= GridRowCount() || lField < 0)
        return false;
    pText = FieldText(FRows[static_cast<std::size_t>(pRow - 1)], lField);
    return true;
}

int TTicketGridModel::TextField(int pColumn)
{
    for (std::size_t i = 0; i < std::size(cTextFieldTable); ++i)
        if (cTextFieldTable[i].Column == pColumn)
            return static_cast<int>(i);
    return -1;
}

std::string_view TTicketGridModel::FieldText(const tyRow& pRow, int pField) const
{
    const auto lField = static_cast<std::size_t>(pField);
    return std::string_view(FTexts).substr(pRow.Bounds[lField],
                                           pRow.Bounds[lField + 1] - pRow.Bounds[lField]);
}

bool TTicketGridModel::CellDateTime(int pRow, int pColumn, TDateTime& pValue) const
{
    if (FDesigned || pRow < 1 || pRow >= GridRowCount())
        return false;
    const tyRow& lRow = FRows[static_cast<std::size_t>(pRow - 1)];
    if (pColumn == colCreationDate)
        pValue = lRow.CreationDate;
    else if (pColumn == colLastUpdate)
        pValue = lRow.LastUpdate;
    else
        return false;
    return true;
}

QString TTicketGridModel::TicketCellText(const tyRow& pRow, int pColumn) const
{
    if (const int lField = TextField(pColumn); lField >= 0) {
        const std::string_view lText = FieldText(pRow, lField);
        return QString::fromUtf8(lText.data(), static_cast<qsizetype>(lText.size()));
    }
    switch (pColumn) {
    case colId:
        return QString::number(pRow.Id);
    case colCreationDate:
        return DateTimeToShortStr(pRow.CreationDate);
    case colLastUpdate:
        return DateTimeToShortStr(pRow.LastUpdate);
    default:
        return {};
    }
}

int TTicketGridModel::rowCount(const QModelIndex& pParent) const
{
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
    return CellText(pIndex.row() + (FHeaderRowFixed ? 1 : 0), pIndex.column());
}

QVariant TTicketGridModel::headerData(int pSection, Qt::Orientation pOrientation, int pRole) const
{
    if (pOrientation != Qt::Horizontal || pRole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(pSection, pOrientation, pRole);
    if (!FHeaderRowFixed || pSection < 0 || pSection >= cColumns)
        return {};
    return Headers().at(pSection);
}

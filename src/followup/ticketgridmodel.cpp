#include "ticketgridmodel.h"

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

void TTicketGridModel::SetTickets(const tyRestTickets& pTickets)
{
    beginResetModel();
    FDesigned = false;
    FRows.clear();
    FRows.reserve(pTickets.size());
    for (const auto& lTicket : pTickets) {
        tyRow lRow;
        lRow.Type = lTicket._type;
        lRow.Id = lTicket.id;
        lRow.Organization = lTicket.organization.name;
        lRow.Priority = lTicket.priority.reference;
        lRow.Title = lTicket.title;
        lRow.CreationDate = RestTimestamp2DateTime(lTicket.creationDate);
        lRow.Status = lTicket.status._reference;
        lRow.AssignedTeam = lTicket.assignedTeam.name;
        lRow.AssignedUser = lTicket.assignedUser.name;
        lRow.LastUpdate = RestTimestamp2DateTime(lTicket.lastUpdate);
        FRows.push_back(std::move(lRow));
    }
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

const std::string* TTicketGridModel::CellUtf8(int pRow, int pColumn) const
{
    if (FDesigned || pRow < 1 || pRow >= GridRowCount())
        return nullptr;
    return TextField(FRows[static_cast<std::size_t>(pRow - 1)], pColumn);
}

const std::string* TTicketGridModel::TextField(const tyRow& pRow, int pColumn)
{
    switch (pColumn) {
    case colType:
        return &pRow.Type;
    case colOrganization:
        return &pRow.Organization;
    case colPriority:
        return &pRow.Priority;
    case colTitle:
        return &pRow.Title;
    case colStatus:
        return &pRow.Status;
    case colAssignedTeam:
        return &pRow.AssignedTeam;
    case colAssignedUser:
        return &pRow.AssignedUser;
    default:
        return nullptr;
    }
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
    if (const std::string* lText = TextField(pRow, pColumn))
        return QString::fromStdString(*lText);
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

#include "ticketgridmodel.h"

namespace {
constexpr int cDesignedRows = 5;
constexpr int cColumns = 10;
} // namespace

TTicketGridModel::TTicketGridModel(QObject* pParent)
    : QAbstractTableModel(pParent)
{
}

QStringList TTicketGridModel::Headers()
{
    return {}; // TODO(followup): the ten headers
}

void TTicketGridModel::SetTickets(const tyRestTickets& pTickets)
{
    beginResetModel();
    FDesigned = false;
    FTickets = pTickets;
    FHeaderRowFixed = !FTickets.empty();
    endResetModel();
}

int TTicketGridModel::rowCount(const QModelIndex& pParent) const
{
    if (pParent.isValid())
        return 0;
    if (FDesigned)
        return cDesignedRows;
    return static_cast<int>(FTickets.size()) + (FHeaderRowFixed ? 0 : 1);
}

int TTicketGridModel::columnCount(const QModelIndex& pParent) const
{
    return pParent.isValid() ? 0 : cColumns;
}

QVariant TTicketGridModel::data(const QModelIndex& pIndex, int pRole) const
{
    return {};
}

QVariant TTicketGridModel::headerData(int pSection, Qt::Orientation pOrientation, int pRole) const
{
    return {};
}

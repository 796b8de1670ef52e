// Read-only table of the loaded tickets behind the grid asgTickets.
// Before any retrieval it is the designed empty grid of 5 rows x 10 columns.
// After a retrieval it has the ten column headers and one row per ticket:
// with at least one ticket the header row is fixed (shown by the view as its
// horizontal header, HeaderRowFixed() true); with none, the headers are an
// ordinary first row and the view hides its header.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include "rest/restrecords.h"

class TTicketGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TTicketGridModel(QObject* pParent = nullptr);

    // Replaces the content by the headers and one row per ticket.
    void SetTickets(const tyRestTickets& pTickets);
    bool HeaderRowFixed() const { return FHeaderRowFixed; }
    // The ten column headers.
    static QStringList Headers();

    int rowCount(const QModelIndex& pParent = {}) const override;
    int columnCount(const QModelIndex& pParent = {}) const override;
    QVariant data(const QModelIndex& pIndex, int pRole = Qt::DisplayRole) const override;
    QVariant headerData(int pSection, Qt::Orientation pOrientation,
                        int pRole = Qt::DisplayRole) const override;

private:
    bool FDesigned = true;        // the empty 5 x 10 grid before any retrieval
    bool FHeaderRowFixed = false;
    tyRestTickets FTickets;
};

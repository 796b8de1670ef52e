// Read-only table of the loaded tickets behind the grid asgTickets.
// Before any retrieval it is the designed empty grid of 10 rows x 5 columns.
// After a retrieval it has the ten column headers and one row per ticket:
// with at least one ticket the header row is fixed (shown by the view as its
// horizontal header, HeaderRowFixed() true); with none, the headers are an
// ordinary first row and the view hides its header.
//
// Grid coordinates (GridRowCount, GridColumnCount, CellText) always count the
// header row as row 0 after a retrieval, whether it is fixed or not: they are
// what the grid shows, cell by cell, for the workbook export.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

#include "rest/restrecords.h"

class TTicketGridModel : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int cDesignedRows = 10;
    static constexpr int cDesignedColumns = 5;
    static constexpr int cColumns = 10;
    enum TColumn {
        colType,
        colId,
        colOrganization,
        colPriority,
        colTitle,
        colCreationDate,
        colStatus,
        colAssignedTeam,
        colAssignedUser,
        colLastUpdate
    };

    explicit TTicketGridModel(QObject* pParent = nullptr);

    // Replaces the content by the headers and one row per ticket.
    void SetTickets(const tyRestTickets& pTickets);
    bool HeaderRowFixed() const { return FHeaderRowFixed; }
    // True until the first SetTickets.
    bool Designed() const { return FDesigned; }
    // The ten column headers.
    static QStringList Headers();

    // The whole grid, header row included (see above).
    int GridRowCount() const;
    int GridColumnCount() const;
    QString CellText(int pRow, int pColumn) const;
    // The UTF-8 text of a cell that shows a ticket's text field as it is
    // (type, organization, priority, title, status, team, user); null for
    // the other cells. Lets a caller read many cells without making texts.
    const std::string* CellUtf8(int pRow, int pColumn) const;
    // True, with the value in pValue, when the cell shows a date and time
    // (its text is DateTimeToShortStr of that value).
    bool CellDateTime(int pRow, int pColumn, TDateTime& pValue) const;

    int rowCount(const QModelIndex& pParent = {}) const override;
    int columnCount(const QModelIndex& pParent = {}) const override;
    QVariant data(const QModelIndex& pIndex, int pRole = Qt::DisplayRole) const override;
    QVariant headerData(int pSection, Qt::Orientation pOrientation,
                        int pRole = Qt::DisplayRole) const override;

private:
    // What a row shows, kept compact: whole ticket records are large, and the
    // grid may hold tens of thousands of them. Texts are made on demand.
    struct tyRow {
        std::string Type;
        std::int32_t Id = 0;
        std::string Organization;
        std::string Priority;
        std::string Title;
        TDateTime CreationDate = 0;
        std::string Status;
        std::string AssignedTeam;
        std::string AssignedUser;
        TDateTime LastUpdate = 0;
    };
    QString TicketCellText(const tyRow& pRow, int pColumn) const;
    static const std::string* TextField(const tyRow& pRow, int pColumn);

    bool FDesigned = true;
    bool FHeaderRowFixed = false;
    std::vector<tyRow> FRows;
};

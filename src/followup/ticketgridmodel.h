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
#include <array>
#include <string>
#include <string_view>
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

    // Replaces the content by the headers and one row per ticket. The model
    // keeps what it shows itself, so that it never points into a list that a
    // later command replaces.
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
    // True, with the UTF-8 text in pText, when the cell shows a ticket's text
    // field as it is (type, organization, priority, title, status, team,
    // user). Lets a caller read many cells without making texts; pText
    // serves until the next SetTickets.
    bool CellUtf8(int pRow, int pColumn, std::string_view& pText) const;
    // True, with the value in pValue, when the cell shows a date and time
    // (its text is DateTimeToShortStr of that value).
    bool CellDateTime(int pRow, int pColumn, TDateTime& pValue) const;

    int rowCount(const QModelIndex& pParent = {}) const override;
    int columnCount(const QModelIndex& pParent = {}) const override;
    QVariant data(const QModelIndex& pIndex, int pRole = Qt::DisplayRole) const override;
    QVariant headerData(int pSection, Qt::Orientation pOrientation,
                        int pRole = Qt::DisplayRole) const override;

private:
    // The ticket fields shown as they are, in the order a row keeps them.
    static constexpr int cTextFields = 7;
    // What a row shows, kept compact: whole ticket records are large, and the
    // grid may hold tens of thousands of them. The text fields of every row
    // lie one after the other in FTexts (no text of its own per field, so
    // filling and dropping the grid costs no allocation per cell); a row
    // keeps where each starts, and where the last ends. Display texts are
    // made on demand.
    struct tyRow {
        std::array<std::size_t, cTextFields + 1> Bounds{};
        std::int32_t Id = 0;
        TDateTime CreationDate = 0;
        TDateTime LastUpdate = 0;
    };
    QString TicketCellText(const tyRow& pRow, int pColumn) const;
    // The field a column shows as it is (0 .. cTextFields-1), else -1.
    static int TextField(int pColumn);
    std::string_view FieldText(const tyRow& pRow, int pField) const;

    bool FDesigned = true;
    bool FHeaderRowFixed = false;
    std::vector<tyRow> FRows;
    std::string FTexts;
};
